#!/usr/bin/env bash
# Builds the show as a web page: its objects in build-wasm/ (configured on the first
# run, and again when options are given), the site, the folder to deploy, in
# build-web/: velunar.js and velunar.wasm (the show), index.html (web/index.html with
# the show's own facts written in by web/make_page.cmake), page.js, page.css,
# sound_worklet.js, LICENSE.txt and THIRD-PARTY-NOTICES.txt. The native tools that
# make the embedded assets (velunar-scramble, velunar-tunec) are built first into
# build/ (configured with the default preset if it is not yet). Compiler: Debian's
# emscripten. Prints where the page is and the site's size, raw and gzipped.
# Usage: tools/build-web.sh [extra cmake -D options for the web build...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

tools/setup-debian.sh --web

# The native tools that make the embedded assets.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
[ -f build/CMakeCache.txt ] || cmake --preset default "${launcher[@]}" >/dev/null
cmake --build build --target velunar-scramble velunar-tunec

# emscripten's JS optimizer (-O2) needs Debian's acorn module.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
# Configured once (or again when options are given); the build re-runs CMake itself
# when a CMakeLists.txt changes.
if [ ! -f build-wasm/CMakeCache.txt ] || [ $# -gt 0 ]; then
  emcmake cmake -S . -B build-wasm -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELUNAR_PLATFORM=web \
    -DVELUNAR_HOST_TOOLS="$root/build" -DVELUNAR_WEB_OUTPUT="$root/build-web" "${launcher[@]}" "$@" >/dev/null
fi
cmake --build build-wasm --target velunar-site

# The site's size as a visitor fetches it: raw, and gzipped as a server would send it.
out=$(sed -n 's/^VELUNAR_WEB_OUTPUT:PATH=//p' build-wasm/CMakeCache.txt)
raw=0 packed=0
for f in "$out"/*; do
  [ -f "$f" ] || continue
  raw=$((raw + $(stat -c %s "$f")))
  packed=$((packed + $(gzip -9c "$f" | wc -c)))
done
wasm_raw=$(stat -c %s "$out/velunar.wasm")
wasm_packed=$(gzip -9c "$out/velunar.wasm" | wc -c)
echo "build-web: $out/index.html"
echo "build-web: the site is $((raw / 1024)) KB, $((packed / 1024)) KB gzipped (velunar.wasm $((wasm_raw / 1024)) KB / $((wasm_packed / 1024)) KB)"
