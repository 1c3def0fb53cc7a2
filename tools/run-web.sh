#!/usr/bin/env bash
# Installs what is missing, builds the web page into build-web/ and serves it on
# 127.0.0.1 (Ctrl+C stops). Open the printed address in a browser with WebGL 2
# and Web Audio. Usage: tools/run-web.sh [PORT]   (default 8000)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build-web.sh
port=${1:-8000}
echo "The show: http://127.0.0.1:$port/   (skip the question: ?answer=no or ?answer=yes; a still: ?still=SECONDS)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build-web
