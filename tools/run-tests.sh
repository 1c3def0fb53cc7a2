#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (headless: SDL's offscreen
# video driver on Mesa's software rasterizer, no sound card needed), three times over:
#   build/       the normal build, every test;
#   build-web/   the web page (tools/build-web.sh), tried as visitors would in headless Chromium (tests/web/run.sh, ~1 min);
#   build-asan/  clang with AddressSanitizer + UndefinedBehaviorSanitizer, every test;
#   build-tsan/  clang with ThreadSanitizer, the tests with threads of their own
#                (tune player, synthesizer, audio outputs and clock).
# The three builds are the presets default, asan and tsan of CMakePresets.json.
# Each run ends with CTest's summary; the exit code is non-zero when any build or test fails.
# Usage: tools/run-tests.sh [--quick]     (--quick: the normal build and tests only)
set -uo pipefail
cd "$(dirname "$0")/.."
tools/setup-debian.sh --web || exit 1

status=0
build_and_test() { # preset
  if cmake --preset "$1" >/dev/null && cmake --build --preset "$1"; then
    echo "== tests of preset $1"
    ctest --preset "$1" || status=1
  else
    echo "== build of preset $1 FAILED"
    status=1
  fi
}

build_and_test default
echo "== the web page"
tests/web/run.sh || status=1
[ "${1:-}" = "--quick" ] && exit $status
build_and_test asan
build_and_test tsan
exit $status
