#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (headless: SDL's offscreen
# video driver on Mesa's software rasterizer, no sound card needed), three times over:
#   build/       the normal build, every test;
#   build-web/   the web page (tools/build-web.sh), tried as visitors would in headless Chromium (tests/web/run.sh, ~1 min);
#   build-windows/  the Windows exe (tools/build-windows.sh) wherever mingw-w64 installs, and its question,
#                window, frames, keys, errors and full screen under wine on Xvfb (tests/windows/run.sh;
#                the wine part reported as skipped where wine cannot run);
#   sound:       the native intro's sound through a PulseAudio server of the test's own (a null sink,
#                recorded) beside 16 CPU hogs, matched with the offline render (tests/sound/native.sh);
#   wine-sound:  the same for the Windows exe under wine, on an otherwise idle machine
#                (tests/windows/sound.sh; skipped where wine cannot run);
#   release:     tools/release.sh --check, every release file made (a 5-s video) and checked;
#   build-asan/  clang with AddressSanitizer + UndefinedBehaviorSanitizer, every test;
#   build-tsan/  clang with ThreadSanitizer, the tests with threads of their own
#                (tune player, synthesizer, audio outputs and clock).
# The three builds are the presets default, asan and tsan of CMakePresets.json.
# Each run ends with CTest's summary, and the script ends with one line per run (passed and failed
# counts, minutes taken, the names of the failed tests); the exit code is non-zero when any build or
# test fails.
# Usage: tools/run-tests.sh [--quick]     (--quick: the normal build and tests only)
set -uo pipefail
cd "$(dirname "$0")/.."
tools/setup-debian.sh --web || exit 1

status=0
summary=()
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Adds the summary line of a run that took from `started` until now.
note() { # name started what
  summary+=("$(printf '%-10s %s (%d:%02d)' "$1" "$3" $(((SECONDS - $2) / 60)) $(((SECONDS - $2) % 60)))")
}

build_and_test() { # preset
  local started=$SECONDS
  if cmake --preset "$1" >/dev/null && cmake --build --preset "$1"; then
    echo "== tests of preset $1"
    ctest --preset "$1" 2>&1 | tee "$log"
    local rc=${PIPESTATUS[0]}
    [ "$rc" -eq 0 ] || status=1
    # CTest's "N% tests passed, F tests failed out of T" and the names under "The following tests FAILED:".
    local counts failed
    counts=$(sed -n 's/.*tests passed, \([0-9]*\) tests\? failed out of \([0-9]*\).*/\1 \2/p' "$log" | tail -1)
    failed=$(sed -n '/The following tests FAILED:/,$s/^[[:space:]]*[0-9]* - \([^ ]*\).*/\1/p' "$log" | tr '\n' ' ' | sed 's/ $//')
    if [ -n "$counts" ]; then
      set -- "$1" $counts
      note "$1" "$started" "$(($3 - $2)) passed, $2 failed${failed:+: $failed}"
    else
      note "$1" "$started" "FAILED: ctest gave no summary (exit code $rc)"
    fi
  else
    echo "== build of preset $1 FAILED"
    status=1
    note "$1" "$started" "FAILED: the build"
  fi
}

# A check's exit code 77 means it could not run here (said why above): skipped, not passed.
run_check() { # name title command...
  local name=$1 started=$SECONDS rc
  echo "== $2"
  shift 2
  "$@"
  rc=$?
  case $rc in
    0) note "$name" "$started" "passed" ;;
    77) note "$name" "$started" "skipped (see above)" ;;
    *) status=1; note "$name" "$started" "FAILED (see above)" ;;
  esac
}

finish() {
  echo
  echo "== summary"
  printf '%s\n' "${summary[@]}"
  exit $status
}

build_and_test default
run_check web "the web page" tests/web/run.sh
run_check windows "the Windows exe under wine" tests/windows/run.sh
run_check sound "the native intro's sound through PulseAudio beside 16 CPU hogs" env SERVER_REALTIME=1 tests/sound/native.sh
run_check wine-sound "the Windows exe's sound under wine through PulseAudio" env SERVER_REALTIME=1 HOGS=0 tests/windows/sound.sh
run_check release "the release files (tools/release.sh --check)" tools/release.sh --check
[ "${1:-}" = "--quick" ] && finish
build_and_test asan
build_and_test tsan
finish
