#!/usr/bin/env bash
# The Windows exe's sound under wine through a real sound path on a busy machine:
# wine's PulseAudio driver plays into a PulseAudio server of the test's own with a
# null sink (tests/support/sound_server.sh), whose monitor is recorded while the
# exe (--window, on an Xvfb screen of its own) plays for SHOW_SECONDS (default 45)
# with HOGS CPU hogs beside it (default 16, stress-ng); velunar-soundmatch aligns
# the recording once with the offline render (velunar-capture --wav) and must find
# at least REQUIRE % (default 99.5) of the 50-ms blocks of the first 40 s in place.
# Then the sound server is killed under the running exe: it says so in one line,
# goes on, and ends with exit code 0 at Escape.
# Prints the figures. Skips (exit 0, one line) only when wine cannot be installed.
# EXE=path runs another build of the exe (a measurement of an older one).
# Usage: tests/windows/sound.sh
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
hogs=${HOGS:-16} show_seconds=${SHOW_SECONDS:-45} require=${REQUIRE:-99.5} measured=40

if ! tools/setup-debian.sh --windows >/dev/null 2>&1 || [ ! -x /usr/lib/wine/wine64 ]; then
  echo "windows sound test: SKIPPED: wine64 cannot be installed on this machine"
  exit 0
fi
. tests/support/quiet_build.sh
. tests/support/sound_server.sh
[ -n "${EXE:-}" ] || quiet_build "windows sound test" tools/build-windows.sh
cmake --preset default >/dev/null 2>&1
quiet_build "windows sound test" cmake --build --preset default --target velunar-capture velunar-soundmatch
exe=${EXE:-$root/build-windows/velunar.exe}
wine=/usr/lib/wine/wine64

failures=0
check() { # condition-status description
  if [ "$1" -eq 0 ]; then echo "ok: $2"; else echo "FAILED: $2"; failures=$((failures + 1)); fi
}

work=$(mktemp -d)
xvfb="" show=""
cleanup() {
  [ -n "$show" ] && kill "$show" 2>/dev/null
  WINEPREFIX=$work/prefix /usr/lib/wine/wineserver -k 2>/dev/null
  sound_server_stop
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 3>"$work/display" &
xvfb=$!
sound_wait 30 bash -c "[ \$(wc -l <'$work/display') -ge 1 ]" || { echo "windows sound test: Xvfb did not start"; exit 1; }
export DISPLAY=:$(head -1 "$work/display")

"$root/build/tools/capture/velunar-capture" --wav "$work/render.wav" --seconds $((show_seconds + 15)) -y 2>/dev/null ||
  { echo "windows sound test: the offline render failed"; exit 1; }

sound_server_start "$work/pulse" || exit 1
# Sound through wine's PulseAudio driver only; no Mono or Gecko set-up.
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winealsa.drv,wineoss.drv="
$wine wineboot -i >"$work/wineboot.log" 2>&1
/usr/lib/wine/wineserver -w
/usr/lib/wine/wineserver -p

streams() { pactl list short sink-inputs | grep -c .; }
launch() {
  $wine "$exe" --window >"$work/out" 2>"$work/err" &
  show=$!
  sound_wait 120 bash -c "xdotool search --onlyvisible --name '^\$' | grep -q ." ||
    { echo "windows sound test: the show's window did not appear"; cat "$work/err"; return 1; }
}
escape() {
  local id
  id=$(xdotool search --onlyvisible --name '^$' | head -1)
  xdotool windowfocus --sync "$id" key Escape 2>/dev/null || xdotool key Escape
  sound_wait 30 bash -c "! kill -0 $show" || { kill "$show"; wait "$show"; show=""; return 124; }
  wait "$show"
  local code=$?
  show=""
  return $code
}

sound_record_start "$work/heard.wav" || exit 1
before=$(streams)
sound_hogs_start "$hogs"
launch || exit 1
sound_wait 300 bash -c "[ \$(pactl list short sink-inputs | grep -c .) -gt $before ]" ||
  echo "windows sound test: the exe's sound stream never appeared"
sleep "$show_seconds" # the stretch played and recorded
load=$(sound_load)
escape
check $? "Escape ends the exe with exit code 0 after ${show_seconds} s beside $hogs CPU hogs"
sound_hogs_stop
sound_record_stop
figures=$("$root/build/tools/soundcheck/velunar-soundmatch" "$work/heard.wav" "$work/render.wav" --seconds "$measured" --require "$require")
check $? "at least $require % of the sound in place: $figures"
[ -n "${KEEP:-}" ] && cp "$work/heard.wav" "$KEEP"/wine-heard.wav
echo "figure: $hogs CPU hogs beside the exe, $load at its end ($($wine --version 2>/dev/null))"

# The sound server ends under the running exe: one line, the show goes on to Escape.
launch || exit 1
sound_wait 300 bash -c "[ \$(pactl list short sink-inputs | grep -c .) -gt 0 ]" ||
  echo "windows sound test: the exe's sound stream never appeared"
sleep 2
sound_server_stop
sound_wait 20 grep -q "gone" "$work/err"
check $? "a lost sound server is one line: $(grep -a -m1 gone "$work/err")"
sleep 2 # the show runs on without its server
kill -0 "$show" 2>/dev/null
check $? "the exe goes on without its sound server"
escape
check $? "Escape ends it with exit code 0"

[ $failures -eq 0 ] && echo "windows sound test: passed" || echo "windows sound test: $failures FAILED"
[ $failures -eq 0 ]
