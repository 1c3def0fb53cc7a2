#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (headless: SDL's offscreen
# video driver on Mesa's software rasterizer, no sound card needed), three times over:
#   build/       the normal build, every test;
#   build-asan/  clang with AddressSanitizer + UndefinedBehaviorSanitizer, every test;
#   build-tsan/  clang with ThreadSanitizer, the tests with threads of their own
#                (tune player and audio outputs: test_music, test_synth).
# Each run ends with CTest's summary; the exit code is non-zero when any build or test fails.
# Usage: tools/run-tests.sh [--quick]     (--quick: the normal build and tests only)
set -uo pipefail
cd "$(dirname "$0")/.."
tools/setup-debian.sh || exit 1

status=0
run() { # name, ctest arguments...
  local dir=$1
  shift
  echo "== tests in $dir"
  (cd "$dir" && ctest --output-on-failure -j2 "$@") || status=1
}

if tools/build.sh; then run build; else echo "== build/ FAILED"; status=1; fi
[ "${1:-}" = "--quick" ] && exit $status

export CC=clang CXX=clang++
sanitized() { # dir, cmake options..., -- targets...
  local dir=$1
  shift
  local options=() targets=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  targets=("$@")
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELUNAR_BENCH=OFF "${options[@]}" >/dev/null &&
    cmake --build "$dir" -j2 ${targets[@]:+--target "${targets[@]}"}
}

if sanitized build-asan -DVELUNAR_SANITIZE=ON; then run build-asan; else echo "== build-asan/ FAILED"; status=1; fi
if sanitized build-tsan -DVELUNAR_TSAN=ON -- test_music test_synth; then
  run build-tsan -R '^test_(music|synth)$'
else
  echo "== build-tsan/ FAILED"
  status=1
fi
exit $status
