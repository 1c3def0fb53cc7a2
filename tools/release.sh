#!/usr/bin/env bash
# Makes a release into dist/, every file named with the project's version (the
# one in the top CMakeLists.txt):
#   velunar-V.tar.gz              the source, as git holds it (git archive of HEAD)
#   velunar_V_amd64.deb           the Debian package (cpack from build/)
#   velunar-V-windows-x64.zip     velunar.exe, README.txt, LICENSE.txt, THIRD-PARTY-NOTICES.txt
#   velunar-V-web.zip             the web site (build-web/) with LICENSE.txt, THIRD-PARTY-NOTICES.txt
#                                 and SERVING.txt (the .wasm MIME type, compression)
#   velunar-V-show.mp4            the whole first loop of the tune, 1280x720 at 60 fps with its sound
#   velunar-V-poster.png          a still of the show (50 s: the logo, the face and the first greetings)
#   LICENSE, THIRD-PARTY-NOTICES  the terms of the video and the poster (the show's own, and its font's)
#   RELEASE-NOTES.txt             this version's entry of packaging/changelog
#   SHA256SUMS                    sha256sum -c SHA256SUMS checks them all
# Uses build/ (normal build), build-windows/ and build-web/, building what is missing
# or out of date (tools/build-windows.sh, tools/build-web.sh).
#
# --check: the same with a 5-s video (and the poster at 5 s), into a temporary folder, then checks that each
# file holds the licence and its notices, that every version agrees (the program's,
# every tool's, the exe's version resource and --version under wine, the page's, the
# package's and the names), that the checksums verify, that lintian passes the .deb,
# that the zip's exe starts under wine (--version; skipped where wine cannot be
# installed) and that the unpacked site starts and draws in headless Chromium (the
# page test's still mode, tests/web/run.sh). Exit code 0 when all hold.
# Usage: tools/release.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
check=0
[ "${1:-}" = "--check" ] && check=1

version=$(sed -n 's/^project(Velunar VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release: no version in CMakeLists.txt"; exit 1; }
seconds_of_show=""   # the whole first loop
poster=50            # the logo, the face and the first greetings
[ $check = 1 ] && seconds_of_show=5 poster=5
if [ $check = 1 ]; then
  dist=$(mktemp -d)
  trap 'rm -rf "$dist"' EXIT
else
  dist=$root/dist
fi
step() { echo "release: $*"; }

tools/setup-debian.sh --web >/dev/null
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
[ -f build/CMakeCache.txt ] || cmake --preset default "${launcher[@]}" >/dev/null

started=$SECONDS
out=$dist.part
rm -rf "$out"
mkdir -p "$out"

step "source tarball (git archive of $(git rev-parse --short HEAD))"
[ -z "$(git status --porcelain --untracked-files=no)" ] || echo "release: note: changes not committed are not in the tarball"
git archive --format=tar.gz --prefix="velunar-$version/" -o "$out/velunar-$version.tar.gz" HEAD

step "the program, the tools and the Debian package (build/)"
cmake --build build --target velunar velunar-capture velunar-tunec velunar-tune2wav velunar-scramble velunar-stilldiff \
  velunar-stillfigures velunar-soundcheck velunar-soundmatch velunar-soak velunar_packed_docs >/dev/null
pack=$(mktemp -d)
(cd build && cpack -B "$pack" >/dev/null)
mv "$pack"/velunar_"$version"_*.deb "$out/"
rm -rf "$pack"

step "the Windows zip (build-windows/)"
log=$(mktemp)
tools/build-windows.sh >"$log" 2>&1 || { tail -30 "$log"; echo "release: the Windows build failed"; exit 1; }
rm -f "$log"
cp build-windows/velunar-windows-x64.zip "$out/velunar-$version-windows-x64.zip"

step "the web site (build-web/)"
tools/build-web.sh >/dev/null
site=$(mktemp -d)
mkdir "$site/velunar-$version-web"
cp -p build-web/* "$site/velunar-$version-web/"
sed "s/@VERSION@/$version/" packaging/SERVING.txt >"$site/velunar-$version-web/SERVING.txt"
(cd "$site" && cmake -E tar cf "$out/velunar-$version-web.zip" --format=zip "velunar-$version-web")
rm -rf "$site"

step "the video${seconds_of_show:+ ($seconds_of_show s)} and the poster (velunar-capture)"
capture=build/tools/capture/velunar-capture
video=$(mktemp -d)
"$capture" --out "$video/show.mp4" ${seconds_of_show:+--seconds "$seconds_of_show"} >/dev/null
# The licence travels in the video's own tags too.
ffmpeg -loglevel error -i "$video/show.mp4" -map 0 -c copy \
  -metadata title="Velunar DOve2013 Intro $version" -metadata artist="the Velunar authors" \
  -metadata copyright="2013-2026 the Velunar authors; MIT licence (LICENSE); font: DejaVu Sans Bold, Bitstream Vera licence (THIRD-PARTY-NOTICES)" \
  -metadata comment="velunar $version" "$out/velunar-$version-show.mp4"
"$capture" --still "$poster" --dir "$video" >/dev/null
mv "$video"/still-*.png "$out/velunar-$version-poster.png"
rm -rf "$video"
cp LICENSE "$out/LICENSE"
packaging/notices.sh video "$out/THIRD-PARTY-NOTICES"

step "release notes and checksums"
# This version's entry: from its heading to its signature line.
awk -v v="($version)" '$2 == v { on = 1 } on { print } on && /^ -- / { exit }' packaging/changelog >"$out/RELEASE-NOTES.txt"
[ -s "$out/RELEASE-NOTES.txt" ] || { echo "release: packaging/changelog has no entry for $version"; exit 1; }
(cd "$out" && sha256sum -- * >SHA256SUMS)

rm -rf "$dist"
mv "$out" "$dist"
step "dist: $(cd "$dist" && ls | tr '\n' ' ')($((SECONDS - started)) s)"
[ $check = 1 ] || { echo "release: $dist"; exit 0; }

# --- the checks ----------------------------------------------------------------------------
set +e
failures=0
ok() { # status what
  if [ "$1" -eq 0 ]; then echo "ok: $2"; else echo "FAILED: $2"; failures=$((failures + 1)); fi
}
has() { grep -q "$@" 2>/dev/null; }
look=$(mktemp -d)
trap 'rm -rf "$dist" "$look"' EXIT

(cd "$dist" && sha256sum --quiet -c SHA256SUMS); ok $? "SHA256SUMS verifies every file"
for f in velunar-$version.tar.gz velunar_${version}_amd64.deb velunar-$version-windows-x64.zip \
         velunar-$version-web.zip velunar-$version-show.mp4 velunar-$version-poster.png RELEASE-NOTES.txt; do
  [ -s "$dist/$f" ]; ok $? "$f is there, named with the version $version"
done

# The source: the licence and the copyright file with the font's terms.
tar -xzf "$dist/velunar-$version.tar.gz" -C "$look"
src=$look/velunar-$version
has -q "MIT License" "$src/LICENSE" && has -q "^License: Bitstream-Vera" "$src/packaging/copyright"
ok $? "the source tarball holds LICENSE and packaging/copyright (with the font's licence)"

# The package: the licence in Debian's copyright file, the notices, the version, lintian.
dpkg-deb -x "$dist/velunar_${version}_amd64.deb" "$look/deb"
doc=$look/deb/usr/share/doc/velunar
has -q "^License: Expat" "$doc/copyright" && has -q "Permission is hereby granted" "$doc/copyright" &&
  has -q "DejaVu" "$doc/THIRD-PARTY-NOTICES"
ok $? "the .deb holds the licence (copyright) and THIRD-PARTY-NOTICES"
[ "$(dpkg-deb -f "$dist/velunar_${version}_amd64.deb" Version)" = "$version" ]; ok $? "the .deb's version is $version"
lint=$(lintian "$dist/velunar_${version}_amd64.deb" 2>&1 || true)
! printf '%s\n' "$lint" | grep -qE '^[EW]: '; ok $? "lintian finds no error or warning in the .deb"
printf '%s\n' "$lint" | grep -E '^[EW]: ' || true

# Every program says the same version.
versions_ok=0
for p in build/intro/velunar build/tools/*/velunar-*; do
  [ -x "$p" ] && [ -f "$p" ] || continue
  said=$("$p" --version 2>&1 || true)
  [ "$said" = "$(basename "$p") $version" ] || { echo "  $p --version: $said"; versions_ok=1; }
done
ok $versions_ok "velunar and every tool answer --version with $version"

# The Windows zip: the files, the exe's version resource, and the exe started under wine.
mkdir "$look/win"
(cd "$look/win" && cmake -E tar xf "$dist/velunar-$version-windows-x64.zip")
w=$look/win
[ -f "$w/velunar.exe" ] && has -q "MIT License" "$w/LICENSE.txt" && has -q "GCC RUNTIME LIBRARY EXCEPTION" "$w/THIRD-PARTY-NOTICES.txt" &&
  has -q "mingw-w64" "$w/THIRD-PARTY-NOTICES.txt" && has -q "stb" "$w/THIRD-PARTY-NOTICES.txt" && has -q "$version" "$w/README.txt"
ok $? "the Windows zip holds velunar.exe, README.txt, LICENSE.txt and THIRD-PARTY-NOTICES.txt (MinGW-w64, GCC runtime, stb, font)"
# (grep -c reads to the end: with pipefail, grep -q would cut strings off with SIGPIPE)
[ "$(strings -el "$w/velunar.exe" | grep -A1 -x ProductVersion | grep -cx "$version")" -ge 1 ]
ok $? "the exe's version resource says $version"
if [ -x /usr/lib/wine/wine64 ]; then
  said=$(WINEPREFIX=$look/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY= \
         timeout 300 /usr/lib/wine/wine64 "$w/velunar.exe" --version 2>/dev/null | tr -d '\r' || true)
  WINEPREFIX=$look/wineprefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  [ "$said" = "velunar $version" ]; ok $? "the zip's exe starts under wine and says 'velunar $version' (said: '$said')"
else
  echo "skipped: the zip's exe under wine (wine64 is not installed here)"
fi

# The site: the files and their notices, the version inside, and the unpacked site started in Chromium.
(cd "$look" && cmake -E tar xf "$dist/velunar-$version-web.zip")
s=$look/velunar-$version-web
has -q "MIT License" "$s/LICENSE.txt" && has -q "musl" "$s/THIRD-PARTY-NOTICES.txt" && has -q "libcxx" "$s/THIRD-PARTY-NOTICES.txt" &&
  has -q "application/wasm" "$s/SERVING.txt" && has -q 'id="about"' "$s/index.html"
ok $? "the web zip holds the site, LICENSE.txt, THIRD-PARTY-NOTICES.txt (emscripten, musl, libc++, stb, font) and SERVING.txt"
[ "$(strings "$s/velunar.wasm" | grep -cx "$version")" -ge 1 ]; ok $? "the page's about line reads $version from velunar.wasm"
tests/web/run.sh --site "$s" --still 1 --fps 10 --out "$look/site-still.png" >"$look/site.log" 2>&1
ok $? "the unpacked site starts and draws in headless Chromium (tests/web/run.sh --site)"
[ -s "$look/site-still.png" ] || tail -20 "$look/site.log"

# The video and the poster.
probe=$(ffprobe -v error -show_entries stream=codec_name,width,height,r_frame_rate:format_tags=copyright,comment \
        -of compact=p=0:nk=1 "$dist/velunar-$version-show.mp4" 2>&1)
printf '%s\n' "$probe" | grep -q "h264|1280|720|60/1" && printf '%s\n' "$probe" | grep -q "aac" &&
  printf '%s\n' "$probe" | grep -q "MIT licence" && printf '%s\n' "$probe" | grep -q "velunar $version"
ok $? "the video is 1280x720 H.264 at 60 fps with AAC sound, tagged with the licence and version $version"
has -q "DejaVu" "$dist/THIRD-PARTY-NOTICES" && has -q "MIT License" "$dist/LICENSE"
ok $? "LICENSE and THIRD-PARTY-NOTICES stand beside the video and the poster"
head -c 24 "$dist/velunar-$version-poster.png" | od -An -tx1 | tr -d ' \n' | grep -q "^89504e470d0a1a0a0000000d4948445200000500000002d0"
ok $? "the poster is a 1280x720 PNG"
head -1 "$dist/RELEASE-NOTES.txt" | grep -q "^velunar ($version)"; ok $? "the release notes are the changelog's entry for $version"

echo "release --check: $failures failed ($((SECONDS - started)) s)"
[ $failures -eq 0 ]
