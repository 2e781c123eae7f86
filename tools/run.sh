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

. "$root/tools/virtual-display.sh"
start_virtual_display "$work"

echo "No screen here: the player runs on the virtual display $DISPLAY."
echo "Look at it with 'DISPLAY=$DISPLAY import -window root shot.png', drive it with xdotool"
echo "(for example 'DISPLAY=$DISPLAY xdotool key Escape'); Ctrl+C ends it."
"$program"
