#!/usr/bin/env bash
# `cmake --install` and `cpack` of a build folder: the program, its desktop entry and its icon in
# the usual places, and a Debian package holding the same files under /usr that names what the
# program needs. Usage: install_test.sh <build folder>
set -euo pipefail
build=$1
work=$(mktemp -d /tmp/ax-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/usr" > "$work/install.log" || fail "$(cat "$work/install.log")"
[ -x "$work/usr/bin/Ardent-X" ] || fail "no program in bin/"
entry="$work/usr/share/applications/ardent-x.desktop"
icon="$work/usr/share/icons/hicolor/256x256/apps/ardent-x.png"
[ -f "$entry" ] || fail "no desktop entry"
[ -f "$icon" ] || fail "no icon"
# The entry starts the installed program by its name and shows the installed icon.
for line in "Type=Application" "Name=Ardent X" "Exec=Ardent-X %F" "Icon=ardent-x" "Terminal=false" \
            "MimeType=audio/x-dsf;audio/x-dff;"; do
  grep -qx "$line" "$entry" || fail "the desktop entry lacks $line"
done
head -n1 "$entry" | grep -qx '\[Desktop Entry\]' || fail "the desktop entry has no group header"
if command -v desktop-file-validate > /dev/null; then desktop-file-validate "$entry"; fi
[ "$(identify -format '%wx%h' "$icon")" = "256x256" ] || fail "the icon is not 256 x 256"
# The types the entry opens are the system's own, known by their names and their first bytes.
mime_database=/usr/share/mime/packages/freedesktop.org.xml
if [ -f "$mime_database" ]; then
  for type in audio/x-dsf audio/x-dff; do
    grep -q "type=\"$type\"" "$mime_database" ||
      fail "the system's MIME database does not know $type"
  done
fi

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" > "$work/cpack.log" 2>&1 ||
  fail "$(cat "$work/cpack.log")"
deb=$(ls "$work"/package/*.deb)
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/Ardent-X ./usr/share/applications/ardent-x.desktop \
         ./usr/share/icons/hicolor/256x256/apps/ardent-x.png; do
  grep -q " $f\$" <<< "$contents" || fail "the package lacks $f"
done
[ "$(dpkg-deb -f "$deb" Package)" = "ardent-x" ] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libsdl2 libfreetype libpng libasound2 libsoxr0 libsystemd0 zenity fonts-open-sans \
              shared-mime-info; do
  grep -q "$needed" <<< "$depends" || fail "the package does not depend on $needed: $depends"
done
echo "ok: $(basename "$deb")"
