#!/usr/bin/env bash
# Checks what gets installed: the desktop entry and the AppStream file
# validate; the Debian package builds with its dependencies, installs into a
# scratch root, and the installed program answers --version, --help and a
# wrong option. Usage: check-package.sh BUILD_DIR (a built tree).
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
id=example.tavelock.Voxmere

echo "-- desktop entry and AppStream file"
desktop-file-validate "$root/dist/$id.desktop"
appstreamcli validate --no-net "$build/$id.metainfo.xml"

echo "-- package"
(cd "$build" && cpack -G DEB -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(ls "$scratch"/pkg/tavelock-voxmere_"$version"_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for need in lame vorbis-tools libqt6core6 libqt6widgets6 libqt6svg6 libpulse0 libavformat qt6-qpa-plugins; do
  [[ ", $depends" == *", $need"* ]] || fail "the package does not depend on $need"
done

echo "-- install into a scratch root"
dest=$scratch/root
mkdir -p "$dest/var/lib/dpkg/info" "$dest/var/lib/dpkg/updates" "$dest/var/lib/dpkg/triggers"
touch "$dest/var/lib/dpkg/status"
force=(--force-depends --force-script-chrootless)
[ "$(id -u)" -eq 0 ] || force+=(--force-not-root)
dpkg --root="$dest" --log=/dev/null "${force[@]}" -i "$deb" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; fail "dpkg -i"; }
dpkg --root="$dest" -s tavelock-voxmere | grep -q '^Status: install ok installed' || fail "not installed"

for f in usr/bin/tavelock-voxmere "usr/share/applications/$id.desktop" "usr/share/metainfo/$id.metainfo.xml" \
         usr/share/man/man1/tavelock-voxmere.1.gz usr/share/icons/hicolor/scalable/apps/tavelock-voxmere.svg; do
  [ -e "$dest/$f" ] || fail "missing /$f"
done
for size in 16 22 24 32 48 64 128 256; do
  png=$dest/usr/share/icons/hicolor/${size}x${size}/apps/tavelock-voxmere.png
  file "$png" | grep -q "PNG image data, $size x $size" || fail "icon $png is not $size x $size"
done
desktop-file-validate "$dest/usr/share/applications/$id.desktop"
appstreamcli validate --no-net "$dest/usr/share/metainfo/$id.metainfo.xml"
grep -qx 'Categories=AudioVideo;Audio;Recorder;' "$dest/usr/share/applications/$id.desktop" || fail "categories"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$dest/usr/share/man/man1/tavelock-voxmere.1.gz" 2>&1 >/dev/null || true)
[ -z "$warnings" ] || fail "manual page: $warnings"
# The hot key library and the FFmpeg module lie in the program's private
# library folder, which is on its search path.
for lib in libvexhook.so libvox_ffmpeg.so; do
  [ -n "$(find "$dest/usr/lib" -path "*/tavelock-voxmere/$lib" -print -quit)" ] || fail "missing $lib"
done
readelf -d "$dest/usr/bin/tavelock-voxmere" | grep -q 'RUNPATH.*\$ORIGIN/\.\./lib' || fail "no RUNPATH to the private library folder"

echo "-- the installed program"
program=$dest/usr/bin/tavelock-voxmere
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --version)
[ "$out" = "Tavelock Voxmere $version" ] || fail "--version said: $out"
env -u DISPLAY "$program" --help | grep -q -- '--record' || fail "--help"
status=0
err=$(env -u DISPLAY "$program" --no-such-option 2>&1 >/dev/null) || status=$?
[ "$status" -eq 2 ] || fail "a wrong option ended with $status"
[ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "a wrong option said more than one line: $err"
echo "package checks passed"
