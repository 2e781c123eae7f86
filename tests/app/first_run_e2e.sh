#!/usr/bin/env bash
# The real program on its own X server with a window manager, a private HOME and its own folder,
# driven like a person with xdotool: the first run's windows, the settings file they write, the
# main window that follows (closed with its close mark, then with the window manager's close), a
# second start that needs no windows, Escape in either window, and a second copy.
# Usage: first_run_e2e.sh <path of the built program>
set -euo pipefail
# The single-instance guard counts every copy of the player on the machine, so a copy that
# another test run starts meanwhile would make ours end at once: where the system allows it, the
# test runs in a process namespace of its own, which shows it only its own processes.
if [ -z "${AX_E2E_OWN_PIDS:-}" ] && unshare --pid --fork --mount-proc true 2> /dev/null; then
  AX_E2E_OWN_PIDS=1 exec unshare --pid --fork --mount-proc "$0" "$@"
fi
program=$1
work=$(mktemp -d /tmp/ax-e2e.XXXXXX)
pids=()
cleanup() {
  # Each process group as a whole: message boxes run in child processes of their own.
  for pid in "${pids[@]}"; do kill -KILL -- -"$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true; done
  if [ -d "$work/installed" ]; then
    chattr -i "$work/installed" 2>/dev/null || true
    chmod 755 "$work/installed"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  cat "$work/program.log" >&2
  xwininfo -root -tree | grep -E '"(Ardent X|audio device|options)"' >&2 || true
  exit 1
}

# A name with the development-build marker, so the single-instance guard counts this copy.
bin="$work/bin"
mkdir -p "$bin" "$work/home"
exe="$bin/Ardent-X-ax-devbuild"
cp "$program" "$exe"

export HOME="$work/home"
unset XDG_DATA_HOME
. "$(cd "$(dirname "$0")/../../tools" && pwd)/virtual-display.sh"
start_virtual_display "$work" || fail "no virtual display"

# In the address-sanitizer build the desktop's libraries (dbus, fontconfig, the X and GL drivers
# that SDL loads and unloads) leave caches behind that show as leaks without usable stacks. Our
# own code's leaks are checked by the unit tests, which run start-up with the real engine
# libraries; here only memory errors end the program.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
# In the thread-sanitizer build, the software GL driver's own threads are set aside likewise.
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/desktop_races.supp"

start() {
  setsid "$exe" > "$work/program.log" 2>&1 &
  app=$!
  pids+=($app)
}
# Waits up to 20 s for a window of the running program with this exact title to be on the
# screen (a press before that goes to whatever lies below); prints its id. Polled, because a
# search fails outright when another window goes away during it.
window() {
  local id
  for _ in $(seq 200); do
    id=$(xdotool search --all --pid "$app" --name "^$1\$" 2>/dev/null | head -n1) || true
    if [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q IsViewable; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  return 1
}
# Waits for the main window (titled like the splash, but 484 pixels wide); prints its id.
main_window() {
  local id
  for _ in $(seq 200); do
    for id in $(xdotool search --all --pid "$app" --name '^Ardent X$' 2>/dev/null); do
      if xwininfo -id "$id" 2>/dev/null | grep -q IsViewable &&
         xwininfo -id "$id" 2>/dev/null | grep -q 'Width: 484'; then
        echo "$id"
        return 0
      fi
    done
    sleep 0.1
  done
  return 1
}
# The window's client origin on the screen as "x y".
origin() { xdotool getwindowgeometry --shell "$1" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x, y}'; }
# Moves the pointer to a screen point and waits until it is there (a synchronous move to where
# the pointer already is would wait for a motion that never comes).
move_to() {
  local at
  at=$(xdotool getmouselocation --shell | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x, y}')
  [ "$at" = "$1 $2" ] || xdotool mousemove --sync "$1" "$2"
}
click_at() {  # window, client x, client y
  read -r x y < <(origin "$1")
  move_to $((x + $2)) $((y + $3))
  xdotool click 1
}
key_at() {  # window, client x, client y, key
  read -r x y < <(origin "$1")
  move_to $((x + $2)) $((y + $3))
  xdotool windowfocus --sync "$1" key "$4"
}
# Clicks the main window's close mark until the program ends (start-up drops the events of its
# last moments, so an early click may be lost); fails when it does not end.
close_by_mark() {
  local main x y
  main=$(main_window) || fail "$1: no main window"
  read -r x y < <(origin "$main")
  move_to $((x + 461)) $((y + 21))
  for _ in $(seq 40); do
    xdotool click 1
    gone "$1" 5 && return 0
  done
  fail "$1: the close mark did not end the program"
}
# Counts the pixels of colour $3 in the region $2 (WxH+X+Y) of window $1.
colour_count() {
  import -window "$1" "$work/region.png" 2>/dev/null || { echo 0; return; }
  convert "$work/region.png" -crop "$2" -depth 8 txt:- | grep -c "$3" || true
}
# A digest of the pixels in the region $2 (WxH+X+Y) of window $1.
region_sum() {
  import -window "$1" "$work/region.png" 2>/dev/null || { echo none; return; }
  convert "$work/region.png" -crop "$2" -depth 8 txt:- | md5sum
}
# Points at a label of the options window, waits until it lights (so the window takes input),
# and clicks it.
press_label() {  # window, client x, client y, label region
  read -r x y < <(origin "$1")
  move_to $((x + $2)) $((y + $3))
  for _ in $(seq 40); do
    [ "$(colour_count "$1" "$4" '#EDEDF6')" -gt 0 ] && break
    sleep 0.05
  done
  xdotool click 1
}
# The options window: the cover toggle clicked twice (on, then off again), each time until its
# text has changed, then Start.
choose_options() {
  local toggle=160x24+168+120 before changed
  for _ in 1 2; do
    read -r x y < <(origin "$1")
    move_to $((x + 180)) $((y + 130))
    for _ in $(seq 40); do
      [ "$(colour_count "$1" "$toggle" '#EDEDF6')" -gt 0 ] && break
      sleep 0.05
    done
    before=$(region_sum "$1" "$toggle")
    xdotool click 1
    changed=no
    for _ in $(seq 40); do
      [ "$(region_sum "$1" "$toggle")" != "$before" ] && { changed=yes; break; }
      sleep 0.05
    done
    [ "$changed" = yes ] || fail "the cover toggle did not change on a click"
    sleep 0.6  # two separate presses, not one double click (both count, but keep it plain)
  done
  press_label "$1" 210 390 60x24+200+380
}
# The colour of a pixel of a picture as #RRGGBB.
pixel() { convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | tail -n1 | grep -o '#[0-9A-F]\{6\}'; }
# Waits up to $2 tenths of a second for the program to end; answers 1 when it still runs, fails
# when it ended with another code than 0.
gone() {
  local code=0
  for _ in $(seq "$2"); do
    if ! kill -0 "$app" 2>/dev/null; then
      wait "$app" || code=$?
      [ "$code" = 0 ] || fail "$1: the program ended with code $code"
      return 0
    fi
    sleep 0.1
  done
  return 1
}
ended() {  # waits up to 20 s for the program to end with code 0; fails otherwise
  gone "$1" 200 || fail "$1: the program did not end"
}
expected="$work/expected.is"
{ printf '\x2c\x62\x34\x01'; printf 'Virtual DSD output' | iconv -t UTF-16LE
  printf '\x0d\x00\x0a\x00\x00\x01\x01\x01\x00\x00\xff'; } > "$expected"

echo "first run: splash, device window, options window, settings written"
start
splash=$(window "Ardent X") || fail "no splash window"
# The splash: its 10-pixel frame in the window colour, inside it the skin picture shifted by
# (-50, -220). It stays at least 800 ms after it is drawn; pictures are taken until it is.
skin="$(dirname "$0")/../../assets/skin.png"
splash_drawn() {  # pictures of the window alone: quick, and in client coordinates
  import -window "$splash" "$work/splash.png" 2>/dev/null || return 1
  [ "$(pixel "$work/splash.png" 0 0)" = "#697B82" ] || return 1
  local x y
  for at in "10 10" "200 300" "379 469"; do
    read -r x y <<< "$at"
    [ "$(pixel "$work/splash.png" "$x" "$y")" = "$(pixel "$skin" $((x + 40)) $((y + 210)))" ] ||
      return 1
  done
}
drawn=no
for _ in $(seq 20); do splash_drawn && { drawn=yes; break; }; sleep 0.05; done
[ "$drawn" = yes ] || fail "the splash does not show its frame and the skin region"
device=$(window "audio device") || fail "no audio device window"
# The device's label lights in the hover colour while the cursor is over it, and only then.
read -r dx dy < <(origin "$device")
label_pixels() { colour_count "$device" 360x22+20+60 "$1"; }  # of device label 0
move_to $((dx + 200)) $((dy + 400))
lit=no
for _ in $(seq 20); do
  [ "$(label_pixels '#CDCDE6')" -gt 0 ] && [ "$(label_pixels '#EDEDF6')" = 0 ] && { lit=yes; break; }
  sleep 0.1
done
[ "$lit" = yes ] || fail "the device label is not drawn in the dialog text colour"
move_to $((dx + 40)) $((dy + 70))
lit=no
for _ in $(seq 20); do [ "$(label_pixels '#EDEDF6')" -gt 0 ] && { lit=yes; break; }; sleep 0.1; done
[ "$lit" = yes ] || fail "the device label does not light under the cursor"
click_at "$device" 40 70
options=$(window "options") || fail "no options window after choosing the device"
choose_options "$options"
main=$(main_window) || fail "no main window after Start"
xprop -id "$main" _NET_WM_PID | grep -q "= $app\$" || fail "the main window does not carry the program's pid"
cmp "$expected" "$bin/ax.is" || fail "settings file bytes: $(xxd "$bin/ax.is")"
# The close mark lights under the cursor, and a click on it ends the program. Start-up drops the
# events of its last moments, so the cursor comes again until the event loop has seen it.
read -r mx my < <(origin "$main")
lit=no
for _ in $(seq 20); do
  move_to $((mx + 300)) $((my + 790))
  move_to $((mx + 461)) $((my + 21))
  sleep 0.2
  import -window "$main" "$work/main.png" 2>/dev/null &&
    [ "$(pixel "$work/main.png" 461 21)" = "#A2C2C6" ] && { lit=yes; break; }
done
[ "$lit" = yes ] || fail "the close mark does not light under the cursor"
[ "$(pixel "$work/main.png" 3 400)" = "#697B82" ] || fail "no window colour in the frame"
xdotool click 1
ended "after the close mark"
for lib in fell.dll tarn.dll scree.dll; do
  [ -f "$HOME/.local/share/Marwenholt/vx20/$lib" ] || fail "$lib not installed"
done

echo "second run: the device is found again, no configuration window"
before=$(stat -c %Y.%s "$bin/ax.is")
start
window "Ardent X" > /dev/null || fail "no splash window on the second run"
main=$(main_window) || fail "no main window on the second run"
# The window manager's close (Alt+F4) reaches the window once it has the keyboard focus; a close
# given while start-up drops its last events is lost, so it is given again until the end.
closed=no
for _ in $(seq 20); do
  xdotool windowactivate --sync "$main" 2>/dev/null || true
  for _ in $(seq 20); do [ "$(xdotool getwindowfocus)" = "$main" ] && break; sleep 0.05; done
  xdotool key --clearmodifiers alt+F4
  gone "Alt+F4 on the main window" 10 && { closed=yes; break; }
done
[ "$closed" = yes ] || fail "Alt+F4 on the main window: the program did not end"
[ "$(stat -c %Y.%s "$bin/ax.is")" = "$before" ] || fail "second run rewrote the settings"

echo "Escape in the audio device window ends without writing"
rm "$bin/ax.is"
start
device=$(window "audio device") || fail "no audio device window"
key_at "$device" 200 300 Escape
ended "Escape in the device window"
[ ! -e "$bin/ax.is" ] || fail "settings written after Escape"

echo "Escape in the options window ends without writing"
start
device=$(window "audio device")
click_at "$device" 40 70
options=$(window "options") || fail "no options window"
key_at "$options" 200 300 Escape
ended "Escape in the options window"
[ ! -e "$bin/ax.is" ] || fail "settings written after Escape"

echo "an engine library that cannot be installed: its message, then the end"
mv "$HOME/.local/share/Marwenholt/vx20" "$work/engine-folder"
touch "$HOME/.local/share/Marwenholt/vx20"  # a file where the folder should be
start
box=""
for _ in $(seq 200); do
  # The box's title is UTF-8 only, which xdotool's name search does not read.
  box=$(xwininfo -root -tree | awk '/ "Velora": /{print $1; exit}') || true
  [ -n "$box" ] && xwininfo -id "$box" 2>/dev/null | grep -q IsViewable && break
  box=""
  sleep 0.1
done
[ -n "$box" ] || fail "no message box titled Velora"
xdotool windowfocus --sync "$box" key Return
ended "after the engine message"
rm "$HOME/.local/share/Marwenholt/vx20"
mv "$work/engine-folder" "$HOME/.local/share/Marwenholt/vx20"

echo "installed where its user cannot write: the settings live in ~/.config/Ardent X/"
installed="$work/installed"
mkdir -p "$installed"
cp "$program" "$installed/Ardent-X-ax-devbuild"
chmod 555 "$installed"
# Permissions do not stop root; the immutable attribute does.
[ -w "$installed" ] && chattr +i "$installed" 2>/dev/null
if [ -w "$installed" ]; then
  echo "skipped: this file system lets us make no folder unwritable"
else
  beside=$exe
  exe="$installed/Ardent-X-ax-devbuild"
  start
  device=$(window "audio device") || fail "no audio device window for the installed program"
  click_at "$device" 40 70
  options=$(window "options") || fail "no options window for the installed program"
  choose_options "$options"
  close_by_mark "installed, first run"
  cmp "$expected" "$HOME/.config/Ardent X/ax.is" ||
    fail "settings in the configuration folder: $(xxd "$HOME/.config/Ardent X/ax.is")"
  [ ! -e "$installed/ax.is" ] || fail "settings written beside an unwritable program"
  start  # found again: straight to the main window
  main_window > /dev/null || fail "no main window on the installed program's second run"
  xwininfo -root -tree | grep -q '"audio device"' && fail "the installed program asked again"
  close_by_mark "installed, second run"
  exe=$beside
fi

echo "a second copy ends silently while the first runs on"
start
first=$app
window "audio device" > /dev/null || fail "no audio device window"
start
ended "second copy"
kill -0 "$first" 2>/dev/null || fail "the first copy ended"
echo "ok"
