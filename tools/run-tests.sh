#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (headless: SDL's offscreen
# video driver on Mesa's software rasterizer, no sound card needed).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup-debian.sh
tools/build.sh
cd build
exec ctest --output-on-failure -j2
