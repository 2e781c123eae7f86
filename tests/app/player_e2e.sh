#!/usr/bin/env bash
# The whole road of a typical use, on the real program with the virtual device, driven like a
# person and checked on the screen and in what the device played: an album folder dropped by a
# real XDND drag, two files joined through the open dialog, Space, the title and time lines
# moving and the highlight following, pause, next, a double click on NEXT, the popup menu's two
# sorts while playing, stop, a run that ends by itself with a minimise and restore on the way,
# the shortcuts, a drag of the window that ends on no surface, and the close mark. At the end
# the device's capture must be the album's own bytes, run by run, and the last run gapless.
# Usage: player_e2e.sh PROGRAM XDND-SOURCE DEMO-ALBUM CAPTURE-CHECK
set -euo pipefail
. "$(dirname "$0")/e2e_session.sh" "$@"
xdnd_source=$2
demo_album=$3
capture_check=$4

album="$work/album"
# Three times the demo's length (tracks of 12 to 18 s): a track is still heard when a step that
# waits for it comes, however slowly the steps before it went on a loaded machine.
"$demo_album" --scale 3 "$album" "$work/expected" || fail "no demo album"
first="01 Harbour Lights" second="02 Copper Rain" third="03 Slow Machine" fourth="04 Weathervane"

# Settings of an earlier run: the virtual device, covers on. The device is found again, so the
# main window comes straight after the splash.
settings_file 1 > "$bin/ax.is"
# The open dialog: a stand-in first on PATH that notes its arguments and answers two of the
# album's files, joined by the separator it was asked for.
mkdir -p "$work/stubs"
cat > "$work/stubs/zenity" <<EOF
#!/bin/sh
sep='|'
for a in "\$@"; do
  echo "\$a" >> '$work/zenity-args'
  case "\$a" in --separator=*) sep="\${a#--separator=}" ;; esac
done
printf '%s%s%s\n' '$album/$third.dsf' "\$sep" '$album/$first.dsf'
EOF
chmod +x "$work/stubs/zenity"
export PATH="$work/stubs:$PATH"
export FELL_VIRTUAL_CAPTURE="$work/capture.raw" FELL_VIRTUAL_STREAM="$work/stream.raw"
capture="$work/capture.raw"

# Regions of the main window (client coordinates).
title=$(region TITLE) timeline=$(region TIME) summary=$(region SUMMARY) cover=$(region COVER)
rate=$(region RATE) play=$(region PLAY) pause=$(region PAUSE) list=$(region PLAYLIST)
read -r list_x list_y < <(centre PLAYLIST)
row() { region "ROW$1"; }
# The highlight is on row $1 of the first $2 rows: that row looks unlike its plain look, all
# others like theirs.
highlight_on() {
  local r
  shot "$main"
  for r in $(seq 0 $(($2 - 1))); do
    if [ "$r" = "$1" ]; then
      [ "$(part "$(row "$r")")" != "${plain[$r]}" ] || return 1
    else
      [ "$(part "$(row "$r")")" = "${plain[$r]}" ] || return 1
    fi
  done
}
# A shot of the main window once everything given to it before has been handled and drawn:
# the events it has to handle first come before the close mark's lighting under the cursor.
settled_shot() {
  event_loop_ready "$main"
  shot "$main"
}
follows() {  # waits up to 20 s for the highlight on row $1 of $2
  local r seen=""
  within 200 highlight_on "$1" "$2" && return 0
  for r in $(seq 0 $(($2 - 1))); do
    [ "$(part "$(row "$r")")" = "${plain[$r]}" ] && seen+=" plain" || seen+=" other"
  done
  fail "the highlight is not on row $1 of $2; the rows look:$seen"
}

echo "start: the main window, idle and empty"
start
main=$(main_window) || fail "no main window"
event_loop_ready "$main"
read -r mx my < <(origin "$main")
shot "$main"
blank_title=$(part $title) blank_time=$(part $timeline) blank_summary=$(part $summary)
blank_cover=$(part $cover) blank_rate=$(part $rate) idle_play=$(part $play)
idle_pause=$(part $pause)
declare -a blank_row plain
for r in $(seq 0 11); do blank_row[$r]=$(part "$(row "$r")"); done

echo "a folder dropped by an XDND drag: its four tracks, the total, the cover and the rate"
"$xdnd_source" "$main" $((mx + list_x)) $((my + list_y)) "file://$album/" ||
  fail "the main window did not take the drop"
changes "$main" "$(row 3)" "${blank_row[3]}" 200 ||
  fail "the dropped folder's tracks did not appear"
# The add ends with the total, the cover and the rate: wait for all of them.
dropped() {
  local r
  shot "$main"
  for r in 0 1 2 3; do [ "$(part "$(row "$r")")" != "${blank_row[$r]}" ] || return 1; done
  [ "$(part $summary)" != "$blank_summary" ] && [ "$(part $cover)" != "$blank_cover" ] &&
    [ "$(part $rate)" != "$blank_rate" ]
}
within 200 dropped || fail "the drop did not show four rows, the total, the cover and the rate"
settled_shot
for r in 0 1 2 3; do plain[$r]=$(part "$(row "$r")"); done
[ "$(part "$(row 4)")" = "${blank_row[4]}" ] || fail "a fifth row after a drop of four tracks"

echo "JOIN: the open dialog's two files, appended in its order"
click_at "$main" $(centre JOIN)
changes "$main" "$(row 5)" "${blank_row[5]}" 200 ||
  fail "the files from the open dialog did not appear"
grep -qx -- '--file-selection' "$work/zenity-args" && grep -qx -- '--multiple' "$work/zenity-args" ||
  fail "the dialog was not asked for several files: $(cat "$work/zenity-args")"
settled_shot
for r in 4 5; do plain[$r]=$(part "$(row "$r")"); done
[ "${plain[4]}" != "${plain[5]}" ] || fail "the joined files look alike"

echo "Space: the first track plays, its title and time move, PLAY lights"
press "$main" space
grows_past "$capture" 200 0 || fail "nothing played after Space"
changes "$main" $title "$blank_title" 200 || fail "no title during the run"
title_one=$(region_sum "$main" $title)
changes "$main" $play "$idle_play" 200 || fail "PLAY does not show the run"
follows 0 6
changes "$main" $timeline "$(region_sum "$main" $timeline)" 200 || fail "the time line stands still"

echo "Space pauses (the capture stops growing) and goes on"
press "$main" space
changes "$main" $pause "$idle_pause" 200 || fail "PAUSE does not show the pause"
held=$(stops_growing "$capture") || fail "the capture went on growing in the pause"
sleep 1
[ "$(size_of "$capture")" = "$held" ] || fail "the capture grew during the pause"
press "$main" space
grows_past "$capture" 200 "$held" || fail "the run did not go on after the pause"
becomes "$main" $pause "$idle_pause" 200 || fail "PAUSE still shows the pause"

echo "the second track: its title, the highlight follows"
changes "$main" $title "$title_one" 600 "$blank_title" || fail "the second track's title never came"
title_two=$(region_sum "$main" $title)
follows 1 6

echo "N: the third track at once"
press "$main" n
changes "$main" $title "$title_two" 200 "$blank_title" || fail "N did not move on"
title_three=$(region_sum "$main" $title)
follows 2 6

echo "a double click on NEXT skips one track, not two"
read -r mx my < <(origin "$main")
read -r next_x next_y < <(centre NEXT)
move_to $((mx + next_x)) $((my + next_y))
xdotool click --repeat 2 --delay 60 1
changes "$main" $title "$title_three" 200 "$blank_title" || fail "the double click did not move on"
follows 3 6

echo "the popup menu's sorts while playing"
read -r mx my < <(origin "$main")
sorted_before=$(region_sum "$main" $list)
move_to $((mx + list_x)) $((my + list_y))
xdotool click 3
menu_item() {  # the menu's item $1 (1 or 2), once the menu is up
  local menu
  menu=$(within 200 popup) || fail "no popup menu over the playlist"
  click_at "$menu" 30 $((24 * $1 - 12))
}
popup() {
  local menu
  menu=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | grep -vx "$main" | head -n1) || true
  [ -n "$menu" ] && echo "$menu"
}
menu_item 1
changes "$main" $list "$sorted_before" 200 || fail "Sort by name changed nothing"
grows_past "$capture" 200 "$(size_of "$capture")" || fail "the run stopped with the sort"
for _ in 1 2 3 4; do  # a shuffle may give the same order again: ask until it does not
  sorted=$(region_sum "$main" $list)
  move_to $((mx + list_x)) $((my + list_y))
  xdotool click 3
  menu_item 2
  changes "$main" $list "$sorted" 100 && break
done
[ "$(region_sum "$main" $list)" != "$sorted" ] ||
  fail "Sort by random never changed the order"

echo "S stops: the track display is blank"
press "$main" s
becomes "$main" $title "$blank_title" 200 || true
shot "$main"
[ "$(part $title)" = "$blank_title" ] && [ "$(part $timeline)" = "$blank_time" ] ||
  fail "the track display is not blank after S"
[ "$(part $play)" = "$idle_play" ] || fail "PLAY still shows a run after S"

echo "Sort by name again, Up and Down to the fifth entry, P: the run ends by itself"
move_to $((mx + list_x)) $((my + list_y))
xdotool click 3
menu_item 1
# Each row's plain look in the sorted order, from two pictures with the highlight elsewhere.
press "$main" Up Up Up Up Up Up
settled_shot
for r in 1 2 3 4 5; do plain[$r]=$(part "$(row "$r")"); done
on_first=$(part "$(row 0)")
press "$main" Down Down Down Down
settled_shot
plain[0]=$(part "$(row 0)")
[ "${plain[0]}" != "$on_first" ] || fail "Down did not move the highlight from the first row"
follows 4 6
press "$main" p
grows_past "$capture" 200 "$(size_of "$capture")" || fail "nothing played after P"
sleep 1.5
xdotool windowminimize --sync "$main" 2>/dev/null || xdotool windowminimize "$main"
sleep 1.5
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowmap "$main"
within 200 eval 'xwininfo -id "$main" | grep -q IsViewable' || fail "the window did not come back"
changes "$main" $timeline "$(region_sum "$main" $timeline)" 200 ||
  fail "the time line stands still after the restore"
run_ended() {
  shot "$main"
  [ "$(part $title)" = "$blank_title" ] && [ "$(part $play)" = "$idle_play" ]
}
within 900 run_ended || fail "the run did not end by itself"
follows 5 6

echo "the shortcuts: Shift+Up moves, Delete removes, a drag ends on no surface, C empties"
shot "$main"
above=$(part "$(row 4)") below=$(part "$(row 5)")
press "$main" shift+Up
moved_up() {
  shot "$main"
  [ "$(part "$(row 4)")" != "$above" ] && [ "$(part "$(row 5)")" != "$below" ]
}
within 200 moved_up || fail "Shift+Up did not move the last entry up"
press "$main" Delete
becomes "$main" "$(row 5)" "${blank_row[5]}" 200 || fail "Delete left six rows"
read -r mx my < <(origin "$main")
before=$(size_of "$capture")
read -r play_x play_y < <(centre PLAY)
move_to $((mx + play_x)) $((my + play_y))  # on PLAY
# The hand presses, moves, waits until the window has followed, and lets go.
xdotool mousedown 1
sleep 0.3
xdotool mousemove --sync $((mx + play_x)) $((my + play_y + 60))
followed() { [ "$(origin "$main" | cut -d' ' -f2)" = $((my + 60)) ]; }
within 200 followed || true  # judged below, with the pointer let go
xdotool mouseup 1
sleep 0.3
move_to $((mx + 250)) $((my + 60 + 600))  # off the button, which the pointer came along with
sleep 1.5
read -r nx ny < <(origin "$main")
[ "$ny" = $((my + 60)) ] || fail "the window did not follow the drag ($my -> $ny)"
[ "$(size_of "$capture")" = "$before" ] || fail "a drag from PLAY that ended on no surface played"
becomes "$main" $play "$idle_play" 200 || fail "PLAY shows a run after the drag"
press "$main" c
becomes "$main" "$(row 0)" "${blank_row[0]}" 200 || true
shot "$main"
[ "$(part "$(row 0)")" = "${blank_row[0]}" ] || fail "C left rows"
[ "$(part $summary)" = "$blank_summary" ] || fail "C left the total"
[ "$(part $cover)" = "$blank_cover" ] || fail "C left the cover"
[ "$(part $rate)" = "$blank_rate" ] || fail "C left the rate"

echo "the close mark ends the program"
close_by_mark "the close mark"

echo "what played: the album's own bytes, run by run"
runs=$("$capture_check" --stream "$work/stream.raw" "$capture" "$work/expected/"*.raw) ||
  fail "the played bytes are not the album's: $runs"
echo "$runs"
mapfile -t line <<< "$runs"
[ "${#line[@]}" = 4 ] || fail "four runs expected"
[[ "${line[0]}" == "$first | $second@"* ]] || fail "run 1: $first, then $second until N"
[[ "${line[1]}" == "$third@"* ]] || fail "run 2: $third until the double click"
[[ "${line[2]}" == "$fourth"* ]] || fail "run 3: from $fourth, one track after $third"
[ "${line[3]}" = "$third | $fourth" ] || fail "run 4: the last two entries to their end"
echo "ok"
