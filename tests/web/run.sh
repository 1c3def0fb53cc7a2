#!/usr/bin/env bash
# Builds the web page (tools/build-web.sh), serves build-web/ on 127.0.0.1 and
# tries it in headless Chromium as visitors would (tests/web/page_check.mjs: a
# click and S seconds of show and sound, keys at the question and during the show,
# a touch screen, a phone upright and on its side, a gzip host on a slow link,
# reduced motion, no sound device, the dead ends; the sound held against the tune
# rendered offline by velunar-tune2wav, also with the CPU throttled and the page's
# thread blocked for B seconds). Screenshots of the phone go to build-web-shots/.
# Exit code 0 when every check passes.
# Usage: tests/web/run.sh [--seconds S] [--busy-seconds B]   (default 20, 30; B 120 is the long run)
#        tests/web/run.sh --site DIR [page_check.mjs options...]   (a built site as it is, e.g. an
#        unpacked release: --still T --fps N --out FILE.png only checks that it starts and draws)
set -euo pipefail
cd "$(dirname "$0")/../.."
site=build-web
seconds=20
busy=30
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --site) site=$2; shift 2 ;;
    --busy-seconds) busy=$2; shift 2 ;;
    *) extra+=("$1"); shift ;;
  esac
done
if [ "$site" = build-web ]; then
  . tests/support/quiet_build.sh
  quiet_build "web test" tools/build-web.sh
fi

reference=$(mktemp --suffix=.wav)
log=$(mktemp)
# Unbuffered, so its "Serving HTTP on ... port N (http://...) ..." line reaches the log when it is ready.
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$site" >"$log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; rm -f "$log" "$reference"' EXIT
# The tune rendered offline, from its score, for as long as the page plays it (a still needs none).
case " ${extra[*]-} " in
  *" --still "*) ;;
  *) cmake --build build --target velunar-tune2wav velunar-soundmatch >/dev/null
     build/tools/tune2wav/velunar-tune2wav -y assets/music/velunar.score "$reference" $(( (seconds > busy ? seconds : busy) + 40 )) >/dev/null ;;
esac
port=""
# Wait for the whole line (the number is complete once "(http" follows it) while the server runs.
for _ in $(seq 600); do
  port=$(sed -n 's/.*port \([0-9][0-9]*\) (http.*/\1/p' "$log" | head -1)
  [ -n "$port" ] && break
  kill -0 $server 2>/dev/null || break
  sleep 0.05
done
[ -n "$port" ] || { echo "web test: the HTTP server did not start"; cat "$log"; exit 1; }
node tests/web/page_check.mjs "http://127.0.0.1:$port/index.html" --site "$site" --shots build-web-shots --seconds "$seconds" \
  --busy-seconds "$busy" --reference "$reference" --soundmatch build/tools/soundcheck/velunar-soundmatch ${extra[@]+"${extra[@]}"}
