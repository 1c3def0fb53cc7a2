#!/usr/bin/env bash
# Builds the web page (tools/build-web.sh), serves build-web/ on 127.0.0.1 and
# tries it in headless Chromium as visitors would (tests/web/page_check.mjs: a
# click and S seconds of show and sound, keys at the question, a touch screen, the
# dead ends). Exit code 0 when every check passes.
# Usage: tests/web/run.sh [--seconds S]   (default 20)
set -euo pipefail
cd "$(dirname "$0")/../.."
build_log=$(mktemp)
if ! tools/build-web.sh >"$build_log" 2>&1; then
  echo "web test: the web build failed:"
  tail -40 "$build_log"
  rm -f "$build_log"
  exit 1
fi
rm -f "$build_log"
seconds=20
[ "${1:-}" = "--seconds" ] && seconds=$2

log=$(mktemp)
python3 -m http.server 0 --bind 127.0.0.1 --directory build-web >"$log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; rm -f "$log"' EXIT
port=""
for _ in $(seq 50); do
  port=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$log" | head -1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "web test: the HTTP server did not start"; cat "$log"; exit 1; }
node tests/web/page_check.mjs "http://127.0.0.1:$port/index.html" --site build-web --seconds "$seconds"
