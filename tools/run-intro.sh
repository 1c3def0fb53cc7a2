#!/usr/bin/env bash
# Installs what is missing, builds, and runs the intro.
# Without a display (no $DISPLAY / $WAYLAND_DISPLAY) it runs under a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."
extra=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then extra=(xvfb xauth); fi
tools/setup-debian.sh "${extra[@]}"
tools/build.sh
if [ ${#extra[@]} -gt 0 ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" build/intro/velunar
fi
exec build/intro/velunar
