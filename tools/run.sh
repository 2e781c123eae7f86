#!/usr/bin/env bash
# `make run`: writes the demo album and starts the built player. On a desktop the player opens
# on it (drop the album's folder on its window, or choose its files with OPEN). On a machine
# without a screen (no DISPLAY, or none that answers) the demo runs on a virtual display
# instead: tools/demo.sh, which drives the player through the album and checks what played.
# Usage: tools/run.sh [BUILD-FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
demo="$build/demo"

"$build/tools/demo-album/demo-album" "$demo/album" "$demo/expected"
echo "The demo album (four short tracks, DSF and DFF, with a cover in Art/) is in:"
echo "  $demo/album"

if [ -n "${DISPLAY:-}" ] && xdpyinfo > /dev/null 2>&1; then
  echo "Starting the player. Without a DSD sound card, choose \"Virtual DSD output\" in the audio"
  echo "device window. Then drop the album's folder on the player, and press Space."
  exec "$build/app/Ardent-X"
fi

echo "No screen here: the demo runs on a virtual display."
exec "$root/tools/demo.sh" "$build" "$demo"
