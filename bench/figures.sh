#!/usr/bin/env bash
# The player's figures, side by side in one run (not part of `make test` or `make bench`: it
# takes about half an hour). Run it on a quiet machine; the load average at the start and at the
# end is printed with the figures.
#
#  (a) The output callback over 10 minutes of DSD512 at real time: its worst time per call and
#      the times under which all but 1, 0.1 and 0.01 % of the calls stayed (bench_callback),
#      after a minute of the machine's own baseline: a plain copy of as many bytes at the same
#      pace, nothing of the player around it. Goal: at most 100 us.
#  (b) From Space to the first audio byte at the device, the real program on a paced fake card:
#      an album (four tracks of four minutes) and a list of 100 one-second tracks. Goal: 1 s.
#  (c) CPU time of the whole process per audio hour, the real program with its window drawn
#      beside Debian's mpd (a private configuration: a unix socket only, no mixer, native DSD),
#      both playing the same file to the same paced fake card at real time, measured over the
#      same minutes, at DSD64 and at DSD512. Goal: below mpd at every rate.
#
# Usage: bench/figures.sh BUILD-FOLDER
#   FIGURES (default "a b c") picks the figures; FIGURES_CALLBACK_SECONDS (600) and
#   FIGURES_CPU_SECONDS (240, per rate) shorten a check run; FIGURES_NO_MPD=1 leaves mpd out.
set -euo pipefail
. "$(dirname "$0")/../tools/session.sh" "$@"
build=$(cd "$1" && pwd)
figures=${FIGURES:-a b c}
callback_seconds=${FIGURES_CALLBACK_SECONDS:-600}
cpu_seconds=${FIGURES_CPU_SECONDS:-240}
fail() {
  echo "figures: $*" >&2
  [ -f "$work/program.log" ] && tail -n 20 "$work/program.log" >&2
  exit 1
}
# Where the windows' elements are, for tools/drive.sh.
export AX_LAYOUT_TABLE="$build/tools/layout-table/layout-table"
start_session figures
tool="$build/bench/tools/ax-bench-tool"
dsdgen="$build/tools/dsdgen"
for f in "$tool" "$dsdgen" "$build/app/Ardent-X" "$build/bench/bench_callback"; do
  [ -x "$f" ] || fail "$f is missing: build the folder first"
done
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

# The paced fake card of the library's tests, at real time, taking native DSD only. "paced"
# plays into nothing; "paced_file" appends every byte to a file, for the first audio byte.
card="$work/card.raw"
cat > "$HOME/.asoundrc" <<EOF
pcm_type.fakecard { lib "$build/libs/fell/tests/alsa_plugins/libasound_module_pcm_fakecard.so" }
pcm.paced { type fakecard formats "DSD_U32_BE" speed "1"
  hint { show on description "Paced fake DAC" } }
pcm.paced_file { type fakecard formats "DSD_U32_BE" speed "1" file "$card"
  hint { show on description "Paced fake DAC with a file" } }
EOF
: > "$card"

# ---- (a) ------------------------------------------------------------------------------------
if [[ $figures == *a* ]]; then
  echo "(a) the output callback, ${callback_seconds} s of DSD512 at real time"
  "$build/bench/bench_callback" --seconds "$callback_seconds" | sed 's/^/    /' || true
fi

# ---- The program ----------------------------------------------------------------------------
bin="$work/bin"
mkdir -p "$bin" "$work/music" "$work/stubs"
exe="$bin/Ardent-X-ax-devbuild"
cp "$build/app/Ardent-X" "$exe"
# Settings of an earlier run that chose device $1 with its three lowest rates, covers off.
settings_for() {
  printf '\x2c\x62\x34\x01'
  printf '%s' "$1" | iconv -t UTF-16LE
  printf '\x0d\x00\x0a\x00\x00\x01\x01\x01\x00\x00\xff'
}
# The open dialog: a stand-in that answers the files listed in $work/choose, one a line.
cat > "$work/stubs/zenity" <<EOF
#!/bin/sh
sep='|'
for a in "\$@"; do case "\$a" in --separator=*) sep="\${a#--separator=}" ;; esac; done
paste -s -d "\$sep" '$work/choose'
EOF
chmod +x "$work/stubs/zenity"
export PATH="$work/stubs:$PATH"

# Starts the program on device $1 and opens the files listed in $work/choose with OPEN; waits
# until the add has ended (the total duration stands still and the window answers).
start_with() {
  settings_for "$1" > "$bin/ax.is"
  start
  main=$(main_window) || fail "no main window"
  event_loop_ready "$main"
  local total before now
  total=$(region SUMMARY)
  before=$(region_sum "$main" $total)
  click_at "$main" $(centre OPEN)
  changes "$main" $total "$before" 600 || fail "the files were not added"
  for _ in $(seq 120); do
    sleep 1
    now=$(region_sum "$main" $total)
    [ "$now" = "$before" ] && break
    before=$now
  done
  event_loop_ready "$main"
}
# Ends the program with its close mark.
stop_program() {
  press "$main" s
  close_by_mark "the program's end"
}
# The process's CPU time so far in clock ticks (user and system, its threads' included).
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# The player's threads' CPU ticks so far: "main reading other" (the reading thread runs at nice
# 1; the others are the device thread and the toolkit's timer thread).
thread_ticks() {
  local t main=0 reading=0 other=0 ticks nice
  for t in /proc/"$1"/task/*; do
    read -r ticks nice < <(awk '{print $14 + $15, $19}' "$t/stat" 2>/dev/null) || continue
    if [ "${t##*/}" = "$1" ]; then
      main=$((main + ticks))
    elif [ "$nice" = 1 ]; then
      reading=$((reading + ticks))
    else
      other=$((other + ticks))
    fi
  done
  echo "$main $reading $other"
}
# Clock ticks over $seconds as CPU seconds per audio hour.
per_hour() { awk -v t="$1" -v hz="$(getconf CLK_TCK)" -v s="$2" 'BEGIN{printf "%.1f", t / hz * 3600 / s}'; }

# ---- (b) ------------------------------------------------------------------------------------
if [[ $figures == *b* ]]; then
echo "(b) Space to the first audio byte at the device"
"$dsdgen" --rate 2822400 --seconds 240 -o "$work/music/album-1.dsf" > /dev/null
for n in 2 3 4; do cp "$work/music/album-1.dsf" "$work/music/album-$n.dsf"; done
for n in $(seq -w 1 100); do
  "$dsdgen" --rate 2822400 --seconds 1 --seed "$n" -o "$work/music/short-$n.dsf" > /dev/null
done
declare -A first_byte
for list in album short; do
  ls "$work/music/$list-"*.dsf > "$work/choose"
  cat "$work/choose" > /dev/null  # the files are read once, as a listener's would be cached
  start_with "Paced fake DAC with a file"
  has_keyboard "$main" || fail "no keyboard for Space"
  first_byte[$list]=$("$tool" first-byte "$card" xdotool key space)
  stop_program
done
echo "    an album of four 4-minute DSD64 tracks: ${first_byte[album]} ms"
echo "    100 one-second DSD64 tracks: ${first_byte[short]} ms"
fi

# ---- (c) ------------------------------------------------------------------------------------
if [[ $figures == *c* ]]; then
echo "(c) CPU per audio hour beside mpd, ${cpu_seconds} s at each rate"
mpd_dir="$work/mpd"
mkdir -p "$mpd_dir/playlists"
cat > "$mpd_dir/mpd.conf" <<EOF
music_directory "$work/music"
playlist_directory "$mpd_dir/playlists"
db_file "$mpd_dir/database"
state_file "$mpd_dir/state"
bind_to_address "$mpd_dir/socket"
zeroconf_enabled "no"
audio_output {
  type "alsa"
  name "paced"
  device "paced"
  mixer_type "none"
  dop "no"
}
EOF
have_mpd=no
if [ -z "${FIGURES_NO_MPD:-}" ] && command -v mpd > /dev/null; then
  setsid mpd --no-daemon "$mpd_dir/mpd.conf" > "$mpd_dir/log" 2>&1 &
  mpd_pid=$!
  pids+=($mpd_pid)
  for _ in $(seq 100); do [ -S "$mpd_dir/socket" ] && break; sleep 0.1; done
  [ -S "$mpd_dir/socket" ] && have_mpd=yes
fi
[ "$have_mpd" = yes ] || echo "    mpd is not there or did not start: the player alone"
declare -A ours theirs threads
warm=15
for rate in 2822400 22579200; do
  # Two copies of one file: the player will not play a file that another program holds open.
  file="$work/music/rate-$rate.dsf"
  "$dsdgen" --rate "$rate" --seconds $((warm + cpu_seconds + 15)) -o "$file" > /dev/null
  cp "$file" "$work/music/mpd-rate-$rate.dsf"
  echo "$file" > "$work/choose"
  start_with "Paced fake DAC"
  if [ "$have_mpd" = yes ]; then
    # The database's update event comes to this connection once the update has ended.
    "$tool" mpd "$mpd_dir/socket" update "idle database" clear "add mpd-rate-$rate.dsf" play > /dev/null ||
      fail "mpd did not play $file: $(tail -n 5 "$mpd_dir/log")"
  fi
  press "$main" space
  sleep "$warm"
  a0=$(cpu_ticks "$app")
  read -r t0_main t0_reading t0_other < <(thread_ticks "$app")
  [ "$have_mpd" = yes ] && m0=$(cpu_ticks "$mpd_pid")
  sleep "$cpu_seconds"
  a1=$(cpu_ticks "$app")
  read -r t1_main t1_reading t1_other < <(thread_ticks "$app")
  [ "$have_mpd" = yes ] && m1=$(cpu_ticks "$mpd_pid")
  ours[$rate]=$(per_hour $((a1 - a0)) "$cpu_seconds")
  threads[$rate]="main thread $(per_hour $((t1_main - t0_main)) "$cpu_seconds"), reading thread $(per_hour $((t1_reading - t0_reading)) "$cpu_seconds"), the others $(per_hour $((t1_other - t0_other)) "$cpu_seconds")"
  if [ "$have_mpd" = yes ]; then
    theirs[$rate]=$(per_hour $((m1 - m0)) "$cpu_seconds")
    "$tool" mpd "$mpd_dir/socket" stop > /dev/null || true
  else
    theirs[$rate]="-"
  fi
  stop_program
  rm -f "$file" "$work/music/mpd-rate-$rate.dsf"
done
for rate in 2822400 22579200; do
  name=DSD64
  [ "$rate" = 22579200 ] && name=DSD512
  ratio=$(awk -v a="${ours[$rate]}" -v b="${theirs[$rate]}" 'BEGIN{ if (b + 0 > 0) printf "%.2f", a / b; else print "-" }')
  echo "    $name: the player ${ours[$rate]} s, mpd ${theirs[$rate]} s of CPU per audio hour; player / mpd $ratio (goal < 1)"
  echo "      the player's threads: ${threads[$rate]}"
done
fi
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
