#!/usr/bin/env bash
# Capture benchmark: 60 s of the show at 60 fps to MP4 (H.264 + AAC), wall time
# printed by the tool's summary line. Goal: at most 1.5 s of wall time per second of show.
# Usage: tools/capture/bench-capture.sh [seconds] [out.mp4]   (after tools/build.sh)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
out=${2:-${TMPDIR:-/tmp}/velunar-bench-capture.mp4}
replace=()
[ -n "${2:-}" ] || replace=(--force)  # the benchmark's own default video: each run replaces it
start=$(date +%s.%N)
build/tools/capture/velunar-capture --out "$out" --seconds "$seconds" --fps 60 "${replace[@]}" 2>&1 | tail -1
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" -v n="$seconds" \
  'BEGIN { w = e - s; printf "bench-capture: %s s of show at 60 fps in %.1f s wall (%.2fx real time), goal <= %s s\n", n, w, n / w, n * 1.5 }'
