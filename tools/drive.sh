# Sourced by the scripts that drive the player like a person (the demo, the end-to-end tests):
# finding its windows, pointing, clicking, looking at pixels and waiting for its end. They use
# the caller's `app` (the program's process id), `work` (a scratch folder) and `fail` (which
# says what went wrong and ends the script). Everything waits by polling, never by fixed sleeps
# alone: a window manager and a loaded machine take their time. Waits are measured on the clock,
# not in tries: on a loaded machine one look at the screen can take a second.
#
# Where things are comes from the layout tool (tools/layout-table, its path in AX_LAYOUT_TABLE),
# never from numbers written here: `centre NAME` is the client point "X Y" in the middle of an
# element, `region NAME` its rectangle as "WxH+X+Y" (names as the tool prints them: PLAY,
# TITLE, ROW0, DEVICE0, START ...).
layout_table=$("${AX_LAYOUT_TABLE:?the path of the layout tool}") || fail "the layout tool did not answer"
rect_of() {
  awk -v name="$1" '$1 == name { print $2, $3, $4, $5; found = 1 } END { exit !found }' \
    <<< "$layout_table" || fail "no $1 in the layout table"
}
centre() {
  local r
  r=$(rect_of "$1") || exit 1
  set -- $r
  echo $(($1 + $3 / 2)) $(($2 + $4 / 2))
}
region() {
  local r
  r=$(rect_of "$1") || exit 1
  set -- $r
  echo "$3x$4+$1+$2"
}

# Tenths of a second on the clock.
now_tenths() { echo $((${EPOCHREALTIME//[!0-9]/} / 100000)); }
# Runs `$2 ...` every tenth of a second or so until it succeeds, for up to $1 tenths of a second
# on the clock; answers whether it did.
within() {
  local end=$(($(now_tenths) + $1))
  shift
  until "$@"; do
    [ "$(now_tenths)" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# Waits up to 20 s for a window of the running program with this exact title to be on the
# screen (a press before that goes to whatever lies below); prints its id. Polled, because a
# search fails outright when another window goes away during it.
window() { within 200 viewable_window "$1"; }
viewable_window() {
  local id
  id=$(xdotool search --all --pid "$app" --name "^$1\$" 2>/dev/null | head -n1) || true
  [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q IsViewable && echo "$id"
}
# Waits for the main window (titled like the splash, but as wide as MAIN); prints its id.
main_window() {
  local width
  width=$(region MAIN) && width=${width%%x*}
  within 200 viewable_main_window "$width"
}
viewable_main_window() {
  local id
  for id in $(xdotool search --all --pid "$app" --name '^Ardent X$' 2>/dev/null); do
    if xwininfo -id "$id" 2>/dev/null | grep -q IsViewable &&
       xwininfo -id "$id" 2>/dev/null | grep -q "Width: $1\$"; then
      echo "$id"
      return 0
    fi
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
  local x y
  read -r x y < <(origin "$1")
  move_to $((x + $2)) $((y + $3))
  xdotool click 1
}
key_at() {  # window, client x, client y, key
  local x y
  read -r x y < <(origin "$1")
  move_to $((x + $2)) $((y + $3))
  xdotool windowfocus --sync "$1" key "$4"
}
# Presses the keys $2 ... in window $1, once the window manager has made it active (keys reach
# only the active window); fails when it has not within 20 s.
press() {
  local window=$1
  shift
  within 200 has_keyboard "$window" || fail "window $window never took the keyboard for: $*"
  xdotool key --clearmodifiers "$@"
}
has_keyboard() {
  [ "$(xdotool getwindowfocus)" = "$1" ] && return 0
  xdotool windowactivate --sync "$1" 2>/dev/null || true
  [ "$(xdotool getwindowfocus)" = "$1" ]
}
# A picture of window $1 (or of the screen, for "root") in the file $2. Bounded in time: a
# picture of a window that goes away meanwhile can wait for ever.
grab() { timeout 20 import -window "$1" "$2" 2>/dev/null; }
# Counts the pixels of colour $3 in the region $2 (WxH+X+Y) of window $1.
colour_count() {
  grab "$1" "$work/region.png" || { echo 0; return; }
  convert "$work/region.png" -crop "$2" -depth 8 txt:- | grep -c "$3" || true
}
# A picture of window $1 as it is now, for `part`.
shot() { grab "$1" "$work/shot.png" || fail "no picture of the window"; }
# A digest of the pixels in the region $1 (WxH+X+Y, client coordinates) of the last shot.
part() { convert "$work/shot.png" -crop "$1" +repage -depth 8 rgb:- | md5sum | cut -c1-32; }
# A digest of the pixels in the region $2 of window $1 as it is now.
region_sum() {
  shot "$1"
  part "$2"
}
# Waits up to $4 tenths of a second until region $2 of window $1 no longer looks like $3 (nor like
# $5, when given).
changes() { within "$4" looks_unlike "$1" "$2" "$3" "${5:-}"; }
looks_unlike() {
  local now
  now=$(region_sum "$1" "$2")
  [ "$now" != "$3" ] && [ "$now" != "$4" ]
}
# Waits up to $4 tenths of a second until region $2 of window $1 looks like $3.
becomes() { within "$4" looks_like "$1" "$2" "$3"; }
looks_like() { [ "$(region_sum "$1" "$2")" = "$3" ]; }
# The colour of a pixel of a picture as #RRGGBB.
pixel() { convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | tail -n1 | grep -o '#[0-9A-F]\{6\}'; }
# Waits up to $2 tenths of a second for the program to end; answers 1 when it still runs, fails
# when it ended with another code than 0.
gone() {
  local code=0
  within "$2" not_running || return 1
  wait "$app" || code=$?
  [ "$code" = 0 ] || fail "$1: the program ended with code $code"
}
not_running() { ! kill -0 "$app" 2>/dev/null; }
ended() {  # waits up to 20 s for the program to end with code 0; fails otherwise
  gone "$1" 200 || fail "$1: the program did not end"
}
# Waits up to 20 s until region $2 of window $1 shows the dialogs' hover colour: the label
# lights under the cursor once the window takes input.
lights() { within 200 shows_colour "$1" "$2" '#EDEDF6'; }
shows_colour() { [ "$(colour_count "$1" "$2" "$3")" -gt 0 ]; }
# Points at a label of the options window, waits until it lights, and clicks it.
press_label() {  # window, client x, client y, label region
  local x y
  read -r x y < <(origin "$1")
  move_to $((x + $2)) $((y + $3))
  lights "$1" "$4" || fail "the label at $2,$3 does not light under the cursor"
  xdotool click 1
}
# The options window's cover toggle, clicked once: waits until it lights, and after the click
# until its text has changed.
toggle_cover() {
  local toggle before x y cx cy
  toggle=$(region COVER_TOGGLE)
  read -r cx cy < <(centre COVER_TOGGLE)
  read -r x y < <(origin "$1")
  move_to $((x + cx)) $((y + cy))
  lights "$1" "$toggle" || fail "the cover toggle does not light under the cursor"
  before=$(region_sum "$1" "$toggle")
  xdotool click 1
  changes "$1" "$toggle" "$before" 200 || fail "the cover toggle did not change on a click"
}
# The options window's Start.
start_from_options() { press_label "$1" $(centre START) "$(region START)"; }
# Brings the cursor to the close mark of main window $1, from elsewhere on the window, until the
# mark lights under it, at most $2 times; answers 1 when it never did. Start-up drops the events
# of its last moments, so the cursor comes again until the event loop has seen it. The pointer
# stays on the mark; the window's last picture is $work/ready.png.
close_mark_lights() {
  local x y cx cy
  read -r x y < <(origin "$1")
  read -r cx cy < <(centre CLOSE)
  for _ in $(seq "$2"); do
    move_to $((x + 300)) $((y + 790))
    move_to $((x + cx)) $((y + cy))
    within 5 close_mark_is "$1" "#A2C2C6" && return 0
  done
  return 1
}
# Whether the close mark of main window $1 shows colour $2 now; the picture is $work/ready.png.
close_mark_is() {
  local cx cy
  read -r cx cy < <(centre CLOSE)
  grab "$1" "$work/ready.png" && [ "$(pixel "$work/ready.png" "$cx" "$cy")" = "$2" ]
}
# Waits until the main window's event loop answers (its close mark lights under the cursor). The
# pointer is left on the window's frame, and the mark has gone out again.
event_loop_ready() {
  local x y
  close_mark_lights "$1" 40 || fail "the main window does not answer the cursor"
  read -r x y < <(origin "$1")
  move_to $((x + 3)) $((y + 400))
  within 200 close_mark_is "$1" "#92A4A8" || fail "the close mark stays lit with the cursor away"
}
# Clicks the main window's close mark until the program ends (start-up drops the events of its
# last moments, so an early click may be lost); fails when it does not end.
close_by_mark() {
  local main x y cx cy
  main=$(main_window) || fail "$1: no main window"
  read -r x y < <(origin "$main")
  read -r cx cy < <(centre CLOSE)
  move_to $((x + cx)) $((y + cy))
  for _ in $(seq 40); do
    xdotool click 1
    gone "$1" 5 && return 0
  done
  fail "$1: the close mark did not end the program"
}
# The size of a file in bytes (0 when it is not there yet).
size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }
# Waits up to 20 s until the file $1 has stopped growing (the same size half a second apart);
# prints that size.
stops_growing() { within 200 holds_its_size "$1"; }
holds_its_size() {
  local before
  before=$(size_of "$1")
  sleep 0.5
  [ "$(size_of "$1")" = "$before" ] && echo "$before"
}
# Waits up to $2 tenths of a second until the file $1 has grown past $3 bytes.
grows_past() { within "$2" larger_than "$1" "$3"; }
larger_than() { [ "$(size_of "$1")" -gt "$2" ]; }
# Drives the open-files dialog (the real zenity) like a person: the folder typed into its
# location bar, then the first $2 entries of the folder's list selected and opened. GTK lists
# and completes asynchronously and shows nothing a script can wait for, so each step waits a
# little, and the whole is tried again while the dialog stays (for a loaded machine, up to ten
# times). $3, when given, is a picture to take of the dialog before it is accepted.
choose_in_dialog() {  # folder, count, [picture]
  local dialog
  dialog=$(within 200 visible_named '^Open Audio files$') || fail "the open dialog did not appear"
  for _ in $(seq 10); do
    xdotool windowactivate --sync "$dialog" 2>/dev/null || true
    xdotool key --clearmodifiers ctrl+l
    sleep 0.3
    xdotool type --delay 20 "$1/"
    sleep 0.7
    xdotool key Delete  # whatever the completion offered
    sleep 0.3
    xdotool key Return
    sleep 1
    xdotool key Home
    for _ in $(seq $(($2 - 1))); do xdotool key shift+Down; done
    sleep 0.3
    [ -n "${3:-}" ] && grab root "$3"
    xdotool key Return
    within 50 not_viewable "$dialog" && return 0
  done
  fail "the open dialog did not take the files"
}
# The first visible window named like the pattern $1, when there is one.
visible_named() {
  local id
  id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1) || true
  [ -n "$id" ] && echo "$id"
}
not_viewable() { ! xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
