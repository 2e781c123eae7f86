#!/usr/bin/env bash
# The real program on its own X server with a window manager, a private HOME and its own folder,
# driven like a person with xdotool: the first run's windows, the settings file they write, the
# main window that follows (closed with its close mark, then with the window manager's close), a
# second start that needs no windows, Escape in either window, and a second copy.
# Usage: first_run_e2e.sh <path of the built program>
set -euo pipefail
before_cleanup() {
  if [ -d "$work/installed" ]; then
    chattr -i "$work/installed" 2>/dev/null || true
    chmod 755 "$work/installed"
  fi
}
. "$(dirname "$0")/e2e_session.sh" "$@"
# The options window: the cover toggle clicked twice (on, then off again), then Start.
choose_options() {
  toggle_cover "$1"
  sleep 0.6  # two separate presses, not one double click (both count, but keep it plain)
  toggle_cover "$1"
  sleep 0.6
  start_from_options "$1"
}
expected="$work/expected.is"
settings_file 0 > "$expected"

echo "first run: splash, device window, options window, settings written"
start
splash=$(window "Ardent X") || fail "no splash window"
# The splash: its 10-pixel frame in the window colour, inside it the skin picture shifted by
# (-50, -220). It stays at least 800 ms after it is drawn; pictures are taken until it is.
skin="$(dirname "$0")/../../assets/skin.png"
splash_drawn() {  # pictures of the window alone: quick, and in client coordinates
  grab "$splash" "$work/splash.png" || return 1
  [ "$(pixel "$work/splash.png" 0 0)" = "#697B82" ] || return 1
  local x y
  for at in "10 10" "200 300" "379 469"; do
    read -r x y <<< "$at"
    [ "$(pixel "$work/splash.png" "$x" "$y")" = "$(pixel "$skin" $((x + 40)) $((y + 210)))" ] ||
      return 1
  done
}
# Looked at until a picture shows it drawn, or until it has gone.
drawn=no
splash_looked_at() {
  splash_drawn && drawn=yes
  [ "$drawn" = yes ] || ! xwininfo -id "$splash" > /dev/null 2>&1
}
within 200 splash_looked_at || true
[ "$drawn" = yes ] || fail "the splash does not show its frame and the skin region"
device=$(window "audio device") || fail "no audio device window"
# The device's label lights in the hover colour while the cursor is over it, and only then.
read -r dx dy < <(origin "$device")
label_pixels() { colour_count "$device" "$(region DEVICE0)" "$1"; }  # of device label 0
move_to $((dx + 200)) $((dy + 400))
unlit() { [ "$(label_pixels '#CDCDE6')" -gt 0 ] && [ "$(label_pixels '#EDEDF6')" = 0 ]; }
within 200 unlit || fail "the device label is not drawn in the dialog text colour"
read -r lx ly < <(centre DEVICE0)
move_to $((dx + lx)) $((dy + ly))
lights "$device" "$(region DEVICE0)" || fail "the device label does not light under the cursor"
click_at "$device" $(centre DEVICE0)
options=$(window "options") || fail "no options window after choosing the device"
choose_options "$options"
main=$(main_window) || fail "no main window after Start"
xprop -id "$main" _NET_WM_PID | grep -q "= $app\$" || fail "the main window does not carry the program's pid"
cmp "$expected" "$bin/ax.is" || fail "settings file bytes: $(xxd "$bin/ax.is")"
# The close mark lights under the cursor, and a click on it ends the program.
close_mark_lights "$main" 20 || fail "the close mark does not light under the cursor"
[ "$(pixel "$work/ready.png" 3 400)" = "#697B82" ] || fail "no window colour in the frame"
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
alt_f4_ends() {
  gone "Alt+F4 on the main window" 1 && return 0
  has_keyboard "$main" && xdotool key --clearmodifiers alt+F4
  gone "Alt+F4 on the main window" 10
}
within 400 alt_f4_ends || fail "Alt+F4 on the main window: the program did not end"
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
click_at "$device" $(centre DEVICE0)
options=$(window "options") || fail "no options window"
key_at "$options" 200 300 Escape
ended "Escape in the options window"
[ ! -e "$bin/ax.is" ] || fail "settings written after Escape"

echo "an engine library that cannot be installed: its message, then the end"
mv "$HOME/.local/share/Marwenholt/vx20" "$work/engine-folder"
touch "$HOME/.local/share/Marwenholt/vx20"  # a file where the folder should be
start
engine_box() {
  # The box's title is UTF-8 only, which xdotool's name search does not read.
  local box
  box=$(xwininfo -root -tree | awk '/ "Velora": /{print $1; exit}') || true
  [ -n "$box" ] && xwininfo -id "$box" 2>/dev/null | grep -q IsViewable && echo "$box"
}
box=$(within 200 engine_box) || fail "no message box titled Velora"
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
  click_at "$device" $(centre DEVICE0)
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
