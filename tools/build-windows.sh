#!/usr/bin/env bash
# Builds the show for 64-bit Windows into build-windows/: velunar.exe (one
# statically linked, stripped exe needing only Windows' own DLLs) and
# velunar-windows-x64.zip (the exe and its readme). The assets are made by the
# native tools, built first into build/. Compiler: Debian's mingw-w64 (POSIX threads).
# Usage: tools/build-windows.sh [extra cmake -D options for the Windows build...]
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup-debian.sh --windows-build

# The native tools that make the embedded assets.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
[ -f build/CMakeCache.txt ] || cmake --preset default "${launcher[@]}" >/dev/null
cmake --build build --target velunar-scramble velunar-tunec

cmake --preset windows "${launcher[@]}" "$@" >/dev/null
cmake --build --preset windows --target velunar-zip
echo "build-windows: $(pwd)/build-windows/velunar.exe $(stat -c %s build-windows/velunar.exe) bytes," \
  "velunar-windows-x64.zip $(stat -c %s build-windows/velunar-windows-x64.zip) bytes"
