#!/usr/bin/env bash
# `make run`'s demo on a machine without a screen, as a test: tools/demo.sh with this build
# folder, its album, pictures and player copy in a scratch folder. The demo fails when a step
# does not happen on the screen or when what the device played is not the album's bytes.
# Usage: demo_test.sh BUILD-FOLDER
set -euo pipefail
out=$(mktemp -d /tmp/ax-demo-test.XXXXXX)
trap 'rm -rf "$out"' EXIT
here=$(cd "$(dirname "$0")" && pwd)
# The album three times the demo's length: the demo's steps wait for each other at real time, and
# on a loaded machine the first track must still play when NEXT comes.
"$1/tools/demo-album/demo-album" --scale 3 "$out/album" "$out/expected"
"$here/../../tools/demo.sh" "$1" "$out"
for step in 06-idle 07-playing 08-paused 12-ended; do
  [ -s "$out/shots/$step.png" ] || { echo "FAIL: no picture $step" >&2; exit 1; }
done
