#!/usr/bin/env bash
# The player's demo on a machine without a screen: a virtual display (Xvfb with openbox), a copy
# of the program in a folder of its own with a private HOME (nothing of the user's settings is
# touched), and a hand that does what a newcomer would: a first run with the virtual device and
# covers on, the demo album opened through the open dialog, play, pause, next, stop, the album
# played to its end, close. It saves a picture of each step and checks from the virtual device's
# capture that what played is the album's DSD data, byte for byte.
# Usage: tools/demo.sh BUILD-FOLDER OUT-FOLDER
#   OUT-FOLDER/album (written when missing, with OUT-FOLDER/expected), OUT-FOLDER/shots, and
#   OUT-FOLDER/player (the program's copy and its settings) are the demo's.
# The steps' waits are written for a device at real time: FELL_VIRTUAL_SPEED is not passed on.
set -euo pipefail
. "$(dirname "$0")/session.sh" "$@"
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
album="$out/album" expected="$out/expected" shots="$out/shots"
exe="$out/player/Ardent-X"
fail() {
  echo "The demo stopped: $*" >&2
  [ -f "$work/program.log" ] && tail -n 20 "$work/program.log" >&2
  exit 1
}
# Where the windows' elements are, for tools/drive.sh.
export AX_LAYOUT_TABLE="$build/tools/layout-table/layout-table"
start_session demo
say() { echo "  $*"; }
# A picture of the screen (or of window $2) for step $1.
picture() {
  if [ -n "${2:-}" ]; then
    grab "$2" "$shots/$1.png" || fail "no picture of $1"
  else
    grab root "$shots/$1.png" || fail "no picture of $1"
  fi
  say "picture: $shots/$1.png"
}

if [ ! -d "$album" ] || [ ! -d "$expected" ]; then
  "$build/tools/demo-album/demo-album" "$album" "$expected" || fail "the demo album was not written"
fi
rm -rf "$shots" "$out/player"
mkdir -p "$shots" "$out/player"
cp "$build/app/Ardent-X" "$exe"
# The open dialog without a desktop session: settings in memory, no accessibility bus.
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
export FELL_VIRTUAL_CAPTURE="$work/capture.raw" FELL_VIRTUAL_STREAM="$work/stream.raw"
unset FELL_VIRTUAL_SPEED

echo "Demo on the virtual display $DISPLAY; pictures of each step in $shots"
echo "1. First run: the splash, then the audio device window"
start
window "Ardent X" > /dev/null || fail "no splash window"
picture 01-splash
device=$(window "audio device") || fail "no audio device window"
read -r dx dy < <(origin "$device")
read -r lx ly < <(centre DEVICE0)
move_to $((dx + lx)) $((dy + ly))
sleep 0.5
picture 02-audio-device
say "choosing \"Virtual DSD output\""
click_at "$device" $(centre DEVICE0)

echo "2. The options window: covers on, then Start"
options=$(window "options") || fail "no options window"
toggle_cover "$options"
picture 03-options
start_from_options "$options"

echo "3. The main window fades in"
main=$(main_window) || fail "no main window"
event_loop_ready "$main"
picture 04-empty "$main"

echo "4. OPEN, and the demo album chosen in the open dialog"
click_at "$main" $(centre OPEN)
choose_in_dialog "$album" 4 "$shots/05-open-dialog.png"
say "picture: $shots/05-open-dialog.png"
row3=$(region ROW3) title=$(region TITLE)  # regions of the main window
changes "$main" $row3 "$(region_sum "$main" $row3)" 100 || true
sleep 0.5
picture 06-idle "$main"
title_blank=$(region_sum "$main" $title)
# Waits up to $1 tenths of a second until the title line shows a title other than $2's (a
# blank line between two runs does not count).
title_changes() { changes "$main" $title "$2" "$1" "$title_blank"; }

echo "5. PLAY: the first track"
click_at "$main" $(centre PLAY)
title_changes 200 "$title_blank" || fail "nothing plays"
sleep 2
picture 07-playing "$main"

echo "6. PAUSE, and PAUSE again"
click_at "$main" $(centre PAUSE)
held=$(stops_growing "$FELL_VIRTUAL_CAPTURE") || fail "the device went on during the pause"
sleep 1
[ "$(size_of "$FELL_VIRTUAL_CAPTURE")" = "$held" ] || fail "the device went on during the pause"
picture 08-paused "$main"
say "nothing played for a second"
click_at "$main" $(centre PAUSE)
grows_past "$FELL_VIRTUAL_CAPTURE" 200 "$held" || fail "the run did not go on"
sleep 1

echo "7. NEXT: the second track"
first_title=$(region_sum "$main" $title)
click_at "$main" $(centre NEXT)
title_changes 200 "$first_title" || fail "NEXT did not move on"
sleep 1.5
picture 09-next "$main"

echo "8. STOP"
click_at "$main" $(centre STOP)
becomes "$main" $title "$title_blank" 200 || true
picture 10-stopped "$main"

echo "9. The first track chosen, PLAY: the album plays to its end by itself"
click_at "$main" $(centre ROW0)
sleep 0.5
click_at "$main" $(centre PLAY)
title_changes 200 "$title_blank" || fail "nothing plays"
read -r mx my < <(origin "$main")
move_to $((mx + 3)) $((my + 400))  # the pointer off the buttons for the pictures
sleep 8
picture 11-album-playing "$main"
becomes "$main" $title "$title_blank" 1800 || fail "the album did not come to its end"
sleep 0.5
picture 12-ended "$main"

echo "10. The close mark"
close_by_mark "the close mark"
say "the player ended with code 0"

echo "11. What the virtual device played"
runs=$("$build/tools/capture-check/capture-check" --stream "$FELL_VIRTUAL_STREAM" \
  "$FELL_VIRTUAL_CAPTURE" "$expected/"*.raw) || fail "the played bytes are not the album's"
mapfile -t line <<< "$runs"
[ "${#line[@]}" = 3 ] && [[ "${line[0]}" == "01 Harbour Lights@"* ]] &&
  [[ "${line[1]}" == "02 Copper Rain@"* ]] &&
  [ "${line[2]}" = "01 Harbour Lights | 02 Copper Rain | 03 Slow Machine | 04 Weathervane" ] ||
  fail "other runs than the demo's: $runs"
say "first run: ${line[0]%@*}, its first ${line[0]#*@} bytes (until NEXT)"
say "second run: ${line[1]%@*}, its first ${line[1]#*@} bytes (until STOP)"
say "third run: ${line[2]}, whole and without a gap"
echo "What the virtual device played is the album's DSD data, byte for byte."
