#!/usr/bin/env bash
# Starts the built player. On a machine without a screen it first starts a virtual one (Xvfb,
# with openbox as window manager) and runs the player there. Without a DSD-capable sound card the
# audio device window still lists the virtual device, which plays into nothing.
# Usage: tools/run.sh [path of the built program]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/app/Ardent-X}

if [ -n "${DISPLAY:-}" ] && xdpyinfo > /dev/null 2>&1; then
  exec "$program"
fi

work=$(mktemp -d /tmp/ax-run.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM -- -"$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

exec 3> "$work/display"
setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

# openbox runs its start-up command once it handles events; a window mapped before that could
# wait for ever to be shown.
setsid openbox --sm-disable --startup "touch $work/wm-ready" > "$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "$work/wm-ready" ] && break; sleep 0.1; done
[ -e "$work/wm-ready" ] || { echo "openbox did not start" >&2; exit 1; }

echo "No screen here: the player runs on the virtual display $DISPLAY."
echo "Look at it with 'DISPLAY=$DISPLAY import -window root shot.png', drive it with xdotool"
echo "(for example 'DISPLAY=$DISPLAY xdotool key Escape'); Ctrl+C ends it."
status=0
"$program" || status=$?
exit "$status"
