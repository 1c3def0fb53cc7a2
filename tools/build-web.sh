#!/usr/bin/env bash
# Builds the show as a web page into build-web/ (the folder to deploy:
# index.html, page.js, page.css, velunar.js, velunar.wasm). The assets are made
# by the native tools, built first into build/. Compiler: Debian's emscripten.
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
emcmake cmake -S . -B build-wasm -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELUNAR_PLATFORM=web \
  -DVELUNAR_HOST_TOOLS="$root/build" -DVELUNAR_WEB_OUTPUT="$root/build-web" "${launcher[@]}" "$@" >/dev/null
cmake --build build-wasm --target velunar-web
echo "build-web: $root/build-web/index.html"
