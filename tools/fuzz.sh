#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, into build-fuzz/) and runs each for a given time,
# one after another, starting from the kept inputs in tests/fuzz/corpus/<target>/.
# New inputs gather in build-fuzz/fuzz-work/<target>/; a crash, hang (>10 s for one input),
# leak or trap leaves its input in build-fuzz/fuzz-artifacts/<target>/ and fails the run.
#
# Usage: tools/fuzz.sh [SECONDS] [TARGET...]      (default 60 s; every target)
#        tools/fuzz.sh --keep TARGET              merge the new inputs that add coverage into
#                                                 tests/fuzz/corpus/TARGET/ (regression fixtures)
# Targets: tune_loader picture_decode effect_source unscramble
set -euo pipefail
cd "$(dirname "$0")/.."
all=(tune_loader picture_decode effect_source unscramble)

build() {
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz --target "${@/#/fuzz_}"
}

if [ "${1:-}" = "--keep" ]; then
  t=$2
  mkdir -p tests/fuzz/corpus/$t
  build "$t"
  # Adds to the kept set only the inputs that reach code the kept set does not.
  # Edges only (no hit counts), so the kept set stays small.
  build-fuzz/tests/fuzz/fuzz_$t -merge=1 -use_counters=0 tests/fuzz/corpus/$t build-fuzz/fuzz-work/$t
  exit 0
fi

seconds=60
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then seconds=$1; shift; fi
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")
build "${targets[@]}"

status=0
for t in "${targets[@]}"; do
  work=build-fuzz/fuzz-work/$t artifacts=build-fuzz/fuzz-artifacts/$t
  mkdir -p "$work" "$artifacts"
  echo "== fuzz_$t for ${seconds}s"
  # ASan's leak check runs after every input that allocates (-detect_leaks=1).
  if ! build-fuzz/tests/fuzz/fuzz_$t -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -detect_leaks=1 -print_final_stats=1 -artifact_prefix="$artifacts/" \
      "$work" tests/fuzz/corpus/$t; then
    echo "fuzz_$t FAILED: see $artifacts/"
    status=1
  fi
done
exit $status
