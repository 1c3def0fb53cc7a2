#!/usr/bin/env bash
# Configures and builds the project into build/ (Release with debug info).
# Usage: tools/build.sh [extra cmake -D options...]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default "$@" >/dev/null
cmake --build --preset default
