#!/usr/bin/env bash
# Checks the first fifty seconds of the show as captured at 60 fps: the warm-up
# is black, every frame reads the music position of its number, the hands show
# at 42 s, the logo arrives with the first frame past 47.5 s and its pixels are
# on screen at 50 s with the first line of the greetings typed at y = 80.
# Minutes of drawing (about 3000 frames), hence not part of the normal test run.
# The frames it looks at are left in ${TMPDIR:-/tmp}/velunar-show-check/.
# Usage: tools/capture/check-show.sh   (after tools/build.sh)
set -euo pipefail
cd "$(dirname "$0")/../../build"
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} LP_NUM_THREADS=${LP_NUM_THREADS:-2}
start=$(date +%s)
tests/capture/test_capture --gtest_also_run_disabled_tests --gtest_filter='CaptureShow.*'
echo "check-show: $(( $(date +%s) - start )) s"
