#!/usr/bin/env bash
# Makes the Debian package of a built tree and checks it without installing it:
# lintian (no errors), the desktop entry, the files it holds, and the extracted
# programs' --version and one real cut.
#   scripts/check_package.sh BUILD_DIR
set -euo pipefail

build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$build/mediasplit_${version}_$(dpkg --print-architecture).deb"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "package check: $*" >&2; exit 1; }

rm -f "$deb"
# What the tree holds now (the package target would first rebuild a stale tree
# under the tests running beside this check).
(cd "$build" && cpack -G DEB) >"$scratch/cpack.log" 2>&1 \
  || { cat "$scratch/cpack.log" >&2; fail "making the package failed"; }
[ -f "$deb" ] || fail "no $deb"
echo "== $(basename "$deb")"
dpkg-deb --field "$deb" Package Version Architecture Section Depends Recommends
dpkg-deb --contents "$deb" | awk '{print $1, $6}'
# "完成后自动打开输出文件夹" needs xdg-open; Qt's own dialogs need Qt's Chinese catalogue.
dpkg-deb --field "$deb" Depends | grep -qw xdg-utils || fail "the package does not depend on xdg-utils"
dpkg-deb --field "$deb" Recommends | grep -qw qt6-translations-l10n \
  || fail "the package does not recommend qt6-translations-l10n"

echo "== lintian"
# Errors fail the check; warnings and the rest are shown.
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reported errors"

dpkg-deb -x "$deb" "$scratch/root"
root="$scratch/root/usr"
for file in bin/mediasplit bin/mediasplit-cli share/applications/mediasplit.desktop \
            share/icons/hicolor/scalable/apps/mediasplit.svg \
            share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48,64x64,128x128,256x256}/apps/mediasplit.png \
            share/man/man1/mediasplit.1.gz share/man/man1/mediasplit-cli.1.gz \
            share/doc/mediasplit/copyright share/doc/mediasplit/changelog.gz \
            lib/mediasplit/mediasplit-probe lib/mediasplit/mediasplit-probe-av.so; do
  [ -f "$root/$file" ] || fail "the package lacks /usr/$file"
done

echo "== library search paths"
# The programs link system libraries only: a search path of their own would
# make the loader look in folders the package does not own.
for program in bin/mediasplit bin/mediasplit-cli lib/mediasplit/mediasplit-probe \
               lib/mediasplit/mediasplit-probe-av.so; do
  if readelf -d "$root/$program" | grep -E 'RPATH|RUNPATH'; then
    fail "/usr/$program carries a library search path"
  fi
done

zcat "$root/share/man/man1/mediasplit-cli.1.gz" | grep -q '^\.SH EXAMPLES' \
  || fail "mediasplit-cli(1) has no EXAMPLES"

echo "== desktop entry"
desktop-file-validate "$root/share/applications/mediasplit.desktop" \
  || fail "desktop-file-validate rejected the entry"
grep -qx 'Exec=mediasplit %F' "$root/share/applications/mediasplit.desktop" \
  || fail "the entry does not open files with mediasplit %F"

echo "== extracted programs"
[ "$("$root/bin/mediasplit-cli" --version)" = "mediasplit-cli $version" ] \
  || fail "mediasplit-cli --version does not say $version"
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/bin/mediasplit" --version)" = "mediasplit $version" ] \
  || fail "mediasplit --version does not say $version"
zcat "$root/share/man/man1/mediasplit-cli.1.gz" | grep -qF -- '\-\-shard' \
  || fail "the manual page of mediasplit-cli lacks its options"

ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:duration=4" "$scratch/tone.wav"
echo "== probe helper"
# It starts without FFmpeg's libraries: its module beside it loads them.
if readelf -d "$root/lib/mediasplit/mediasplit-probe" | grep -E 'NEEDED.*\[lib(av|sw|postproc)'; then
  fail "/usr/lib/mediasplit/mediasplit-probe links an FFmpeg library"
fi
answer=$(printf '%s\n' "$scratch/tone.wav" | "$root/lib/mediasplit/mediasplit-probe")
expected=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$scratch/tone.wav")
[ "$answer" = "{\"duration\":\"$expected\"}" ] \
  || fail "the extracted mediasplit-probe answered $answer, ffprobe says $expected"
"$root/bin/mediasplit-cli" --parts 2 -o "$scratch/out" "$scratch/tone.wav" >"$scratch/cut.log" 2>&1 \
  || { cat "$scratch/cut.log" >&2; fail "the extracted mediasplit-cli could not cut"; }
pieces=$(ls "$scratch/out/split_output")
[ "$pieces" = $'tone_part1.wav\ntone_part2.wav' ] || fail "unexpected pieces: $pieces"
for piece in "$scratch"/out/split_output/*; do
  seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$piece")
  awk -v s="$seconds" 'BEGIN { exit !(s > 1.9 && s < 2.1) }' || fail "$piece lasts $seconds s"
done
echo "package check passed: $(basename "$deb")"
