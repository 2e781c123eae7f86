#!/usr/bin/env bash
# The player on a desktop's session bus, the real program on its own X server and a private bus
# daemon, driven by the desktop's own clients (playerctl, busctl) and checked against what the
# virtual device played and what the window shows: every property of the player controls, every
# method and the PropertiesChanged signals; the media keys on the window; a second copy handing
# its paths over; a first copy started with paths (also on a first run, after its windows); and
# all of it without a session bus, where the paths are not handed over and the second copy says
# so.
# Usage: desktop_e2e.sh PROGRAM DSDGEN
set -euo pipefail
. "$(dirname "$0")/e2e_session.sh" "$@"
dsdgen=$2

mpris=org.mpris.MediaPlayer2.ardentx
object=/org/mpris/MediaPlayer2
root=org.mpris.MediaPlayer2
player=org.mpris.MediaPlayer2.Player

# Two tracks long enough to pause in on a loaded machine, a cover beside them, and a third track
# in a folder of its own.
album="$work/My Album"
mkdir -p "$album" "$work/more"
"$dsdgen" --seconds 30 --payload pattern -o "$album/a.dsf" > /dev/null
"$dsdgen" --seconds 30 --payload pattern --seed 2 --dff -o "$album/b.dff" > /dev/null
"$dsdgen" --seconds 30 --payload pattern --seed 3 -o "$work/more/c.dsf" > /dev/null
cp "$(dirname "$0")/../../assets/icon.png" "$album/cover.png"
settings_file 1 > "$bin/ax.is"
export FELL_VIRTUAL_CAPTURE="$work/capture.raw"
capture="$work/capture.raw"

# The session bus: a daemon of our own.
start_bus() {
  rm -f "$work/bus"
  setsid dbus-daemon --session --nofork --nopidfile --print-address=3 3> "$work/bus" 2> /dev/null &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/bus" ] && break; sleep 0.1; done
  [ -s "$work/bus" ] || fail "no bus daemon"
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
  export DBUS_SESSION_BUS_ADDRESS
}
start_bus

prop() { busctl --user get-property "$mpris" "$object" "$1" "$2" 2> /dev/null || true; }
call() { busctl --user call "$mpris" "$object" "$@" > /dev/null; }
# A field of the metadata as playerctl prints it (an object path without its quotes).
meta() { playerctl -p ardentx metadata --format "{{$1}}" 2> /dev/null | tr -d "'" || true; }
# Waits up to 20 s until `prop $1 $2` reads $3.
prop_becomes() {
  for _ in $(seq 200); do [ "$(prop "$1" "$2")" = "$3" ] && return 0; sleep 0.1; done
  return 1
}
status_is() {
  prop_becomes "$player" PlaybackStatus "s \"$1\"" ||
    fail "$2: PlaybackStatus is $(prop "$player" PlaybackStatus), not $1"
}
# Waits up to 20 s until the track heard is file $1 (its xesam:url).
hearing() {
  local want="file://${1// /%20}"
  for _ in $(seq 200); do [ "$(meta xesam:url)" = "$want" ] && return 0; sleep 0.1; done
  fail "$2: the track heard is $(meta xesam:url), not $want"
}
# The capture stops growing, and a second later has not grown again.
holds_still() {
  local held
  held=$(stops_growing "$capture") || fail "$1: the device still plays"
  sleep 1
  [ "$(size_of "$capture")" = "$held" ] || fail "$1: the device still plays"
}
plays_on() { grows_past "$capture" 100 "$(size_of "$capture")" || fail "$1: nothing more played"; }
# Regions of the main window, from the layout table.
title=$(region TITLE) pause=$(region PAUSE) first_row=$(region ROW0) third_row=$(region ROW2)

echo "the controls of an idle, empty player"
start
main=$(main_window) || fail "no main window"
event_loop_ready "$main"
for _ in $(seq 100); do playerctl -l 2> /dev/null | grep -qx ardentx && break; sleep 0.1; done
playerctl -l | grep -qx ardentx || fail "playerctl does not list the player"
while read -r interface name value; do
  [ "$(prop "$interface" "$name")" = "$value" ] ||
    fail "$name is $(prop "$interface" "$name"), not $value"
done << EOF
$root Identity s "Ardent X"
$root DesktopEntry s "ardent-x"
$root CanQuit b true
$root CanRaise b true
$root HasTrackList b false
$root SupportedUriSchemes as 1 "file"
$root SupportedMimeTypes as 2 "audio/x-dsf" "audio/x-dff"
$player PlaybackStatus s "Stopped"
$player Metadata a{sv} 0
$player Position x 0
$player Rate d 1
$player MinimumRate d 1
$player MaximumRate d 1
$player Volume d 1
$player CanGoNext b false
$player CanGoPrevious b false
$player CanPlay b false
$player CanPause b false
$player CanSeek b false
$player CanControl b true
EOF
shot "$main"
blank_title=$(part $title) idle_pause=$(part $pause) blank_first=$(part $first_row)
blank_third=$(part $third_row)

# Every signal of the player from here on, one line each.
busctl --user --json=short monitor "$mpris" > "$work/monitor.log" 2> /dev/null &
pids+=($!)
for _ in $(seq 100); do
  call "$player" Previous
  grep -q '"Previous"' "$work/monitor.log" && break
  sleep 0.1
done
grep -q '"Previous"' "$work/monitor.log" || fail "the bus monitor does not listen"
signalled() {  # waits up to 20 s for a PropertiesChanged whose payload holds $1
  for _ in $(seq 200); do
    grep PropertiesChanged "$work/monitor.log" | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "no PropertiesChanged with $1"
}

echo "refused while idle: Play and PlayPause with nothing to play, Pause, Next, Stop"
for method in Play PlayPause Pause Next Stop Previous; do call "$player" "$method"; done
call "$player" Seek x 5000000
call "$player" SetPosition ox /org/ardentx/track/2 1000000
sleep 1
[ "$(prop "$player" PlaybackStatus)" = 's "Stopped"' ] || fail "a refused command started a run"
[ "$(size_of "$capture")" = 0 ] || fail "a refused command played"

echo "OpenUri: a folder is added and, the player being idle, played from its first track"
playerctl -p ardentx open "file://${album// /%20}"
status_is Playing "OpenUri"
grows_past "$capture" 100 0 || fail "OpenUri played nothing"
changes "$main" $first_row "$blank_first" 200 || fail "no row for the opened folder"
changes "$main" $title "$blank_title" 200 || fail "no title during the run"
hearing "$album/a.dsf" "OpenUri"
[ "$(meta xesam:title)" = a ] || fail "title $(meta xesam:title)"
[ "$(meta mpris:trackid)" = /org/ardentx/track/2 ] || fail "track id $(meta mpris:trackid)"
[ "$(meta mpris:length)" = 30000000 ] || fail "length $(meta mpris:length) us, not 30 s"
[ "$(meta mpris:artUrl)" = "file://${album// /%20}/cover.png" ] || fail "cover $(meta mpris:artUrl)"
signalled '"PlaybackStatus":{"type":"s","data":"Playing"}'
signalled '"xesam:title":{"type":"s","data":"a"}'
signalled '"CanPause":{"type":"b","data":true}'
position=$(prop "$player" Position | cut -d' ' -f2)
moved_past() { [ "$(prop "$player" Position | cut -d' ' -f2)" -gt "$position" ]; }
within 200 moved_past || fail "Position stands still"
if call "$player" OpenUri s http://example.org/x.dsf 2> /dev/null; then
  fail "OpenUri took a URI of another scheme"
fi

echo "Pause, Play, PlayPause: the device halts and goes on, the window shows it"
playerctl -p ardentx pause
status_is Paused "Pause"
holds_still "Pause"
changes "$main" $pause "$idle_pause" 200 || fail "PAUSE does not show the pause"
signalled '"PlaybackStatus":{"type":"s","data":"Paused"}'
call "$player" Pause  # paused already: nothing
playerctl -p ardentx play
status_is Playing "Play"
plays_on "Play"
becomes "$main" $pause "$idle_pause" 200 || fail "PAUSE still shows the pause"
playerctl -p ardentx play  # playing already: nothing
playerctl -p ardentx play-pause
status_is Paused "PlayPause"
playerctl -p ardentx play-pause
status_is Playing "PlayPause again"

echo "OpenUri of a file during a run: appended, the run goes on"
playerctl -p ardentx open "file://$work/more/c.dsf"
changes "$main" $third_row "$blank_third" 200 || fail "the file was not added"
hearing "$album/a.dsf" "the file added"

echo "Next, then Stop"
playerctl -p ardentx next
for _ in $(seq 200); do [ "$(meta mpris:trackid)" = /org/ardentx/track/4 ] && break; sleep 0.1; done
[ "$(meta mpris:trackid)" = /org/ardentx/track/4 ] || fail "Next: track $(meta mpris:trackid)"
signalled '"data":"/org/ardentx/track/4"'
playerctl -p ardentx stop
status_is Stopped "Stop"
holds_still "Stop"
becomes "$main" $title "$blank_title" 200 || fail "the title stays after Stop"
[ "$(prop "$player" Metadata)" = "a{sv} 0" ] || fail "Metadata after Stop: $(prop "$player" Metadata)"
[ "$(prop "$player" CanPlay)" = "b true" ] || fail "nothing to play after Stop"
playerctl -p ardentx volume 0.5 || true
[ "$(prop "$player" Volume)" = "d 1" ] || fail "the volume changed"
if grep PropertiesChanged "$work/monitor.log" | grep -q '"Position"'; then
  fail "Position was signalled"
fi

echo "the media keys on the window act as Space, S and N"
press "$main" XF86AudioPlay
status_is Playing "the play key"
press "$main" XF86AudioPlay
status_is Paused "the play key again"
for _ in $(seq 200); do heard=$(meta mpris:trackid); [ -n "$heard" ] && break; sleep 0.1; done
press "$main" XF86AudioNext
moved_on() { local now; now=$(meta mpris:trackid); [ -n "$now" ] && [ "$now" != "$heard" ]; }
for _ in $(seq 200); do moved_on && break; sleep 0.1; done
moved_on || fail "the next key did not move on from $heard"
press "$main" XF86AudioStop
status_is Stopped "the stop key"

echo "Raise brings the minimised window back"
xdotool windowminimize --sync "$main" 2> /dev/null || xdotool windowminimize "$main"
for _ in $(seq 50); do xwininfo -id "$main" | grep -q IsViewable || break; sleep 0.1; done
call "$root" Raise
for _ in $(seq 100); do xwininfo -id "$main" | grep -q IsViewable && break; sleep 0.1; done
xwininfo -id "$main" | grep -q IsViewable || fail "Raise did not bring the window back"

echo "a second copy hands its paths over (relative ones against its own folder) and ends"
xdotool windowminimize --sync "$main" 2> /dev/null || xdotool windowminimize "$main"
started=$(date +%s%N)
(cd "$work" && "$exe" more/c.dsf "$album" > "$work/second.log" 2>&1) ||
  fail "the second copy ended with code $?: $(cat "$work/second.log")"
echo "  the second copy took $((($(date +%s%N) - started) / 1000000)) ms"
[ ! -s "$work/second.log" ] || fail "the second copy said: $(cat "$work/second.log")"
hearing "$work/more/c.dsf" "the handed-over path"
status_is Playing "the hand-over"
for _ in $(seq 100); do xwininfo -id "$main" | grep -q IsViewable && break; sleep 0.1; done
xwininfo -id "$main" | grep -q IsViewable || fail "the hand-over did not bring the window back"
# During a run a hand-over only adds.
(cd "$album" && "$exe" b.dff) || fail "the second copy failed"
sleep 1
hearing "$work/more/c.dsf" "a hand-over during the run"

echo "Quit ends the program by the close mark's way"
call "$root" Quit
ended "Quit"

echo "a first copy started with paths plays the first of them"
rm -f "$capture"
cd "$album"
start b.dff ../more/c.dsf
main=$(main_window) || fail "no main window"
hearing "$album/b.dff" "the first start-up path"
grows_past "$capture" 100 0 || fail "nothing played"
playerctl -p ardentx next
hearing "$album/../more/c.dsf" "the second start-up path"
close_by_mark "with paths"

echo "a first run with paths: they come after the first-run windows"
rm -f "$bin/ax.is" "$capture"
start a.dsf
device=$(window "audio device") || fail "no audio device window"
# Not on the bus as a player yet: the controls' name comes with the main window.
! playerctl -l 2> /dev/null | grep -qx ardentx || fail "the controls are on the bus before the main loop"
click_at "$device" $(centre DEVICE0)
options=$(window "options") || fail "no options window"
start_from_options "$options"
main=$(main_window) || fail "no main window after the first run"
hearing "$album/a.dsf" "the path of a first run"
grows_past "$capture" 100 0 || fail "nothing played after the first run"
close_by_mark "the first run"

echo "without a session bus: the paths are opened, a second copy says they were not handed over"
unset DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR
rm -f "$capture"
start a.dsf
main=$(main_window) || fail "no main window without a bus"
grows_past "$capture" 100 0 || fail "the start-up path did not play without a bus"
event_loop_ready "$main"
shot "$main"
rows=$(part "$(region PLAYLIST)")
"$exe" b.dff 2> "$work/second.log" || fail "the second copy failed without a bus"
grep -q "not handed over" "$work/second.log" || fail "the second copy said: $(cat "$work/second.log")"
sleep 1
[ "$(region_sum "$main" "$(region PLAYLIST)")" = "$rows" ] || fail "the playlist changed without a bus"
press "$main" XF86AudioStop
holds_still "the stop key without a bus"
close_by_mark "without a bus"
echo "ok"
