#!/usr/bin/env bash
# Soak run (not part of the tests): builds, then runs the show offline for half an hour of
# show time at 10 frames a second (about 12 minutes on llvmpipe) and prints the figures
# once a show minute. Arguments go to velunar-soak (--minutes M, --fps F).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} LP_NUM_THREADS=2
exec build/tools/soak/velunar-soak "$@"
