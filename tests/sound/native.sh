#!/usr/bin/env bash
# The native intro's sound through a real sound path on a busy machine: a PulseAudio
# server of the test's own with a null sink (tests/support/sound_server.sh), the
# sink's monitor recorded while the intro (--window, on an Xvfb screen of its own,
# SDL's pulseaudio driver) plays for SHOW_SECONDS (default 45) with HOGS CPU hogs
# beside it (default 16, stress-ng); the recording is aligned once with the
# offline render (velunar-capture --wav) by velunar-soundmatch, which must find
# at least REQUIRE % (default 99.5) of the 50-ms blocks of the first 40 s in place.
# Then the sound server is killed under a running show: the show says so in one
# line, goes on, and ends with exit code 0 at Escape.
# Prints the figures (share in place, breaks, silent blocks, load). Every wait polls
# with a limit. VELUNAR=path runs another build of the intro (a measurement of an
# older one; the checks stay the same), KEEP=dir keeps the recording and the render.
# Usage: tests/sound/native.sh
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
hogs=${HOGS:-16} show_seconds=${SHOW_SECONDS:-45} require=${REQUIRE:-99.5} measured=40

tools/setup-debian.sh >/dev/null 2>&1 || { echo "sound test: tools/setup-debian.sh failed"; exit 1; }
. tests/support/quiet_build.sh
. tests/support/sound_server.sh
cmake --preset default >/dev/null 2>&1
quiet_build "sound test" cmake --build --preset default --target velunar velunar-capture velunar-soundmatch
velunar=${VELUNAR:-$root/build/intro/velunar}

failures=0
check() { # condition-status description
  if [ "$1" -eq 0 ]; then echo "ok: $2"; else echo "FAILED: $2"; failures=$((failures + 1)); fi
}

work=$(mktemp -d)
xvfb="" show=""
cleanup() {
  [ -n "$show" ] && kill "$show" 2>/dev/null
  sound_server_stop
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A screen of our own; Xvfb writes its number and a newline once it takes clients.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 3>"$work/display" &
xvfb=$!
sound_wait 30 bash -c "[ \$(wc -l <'$work/display') -ge 1 ]" || { echo "sound test: Xvfb did not start"; exit 1; }
export DISPLAY=:$(head -1 "$work/display")

"$root/build/tools/capture/velunar-capture" --wav "$work/render.wav" --seconds $((show_seconds + 15)) -y 2>/dev/null ||
  { echo "sound test: the offline render failed"; exit 1; }

# Starts the intro on the screen, its sound to the test's server; `show` = its process.
launch() {
  SDL_AUDIODRIVER=pulseaudio "$velunar" --window >"$work/out" 2>"$work/err" &
  show=$!
  sound_wait 60 bash -c "xdotool search --onlyvisible --pid $show | grep -q ." ||
    { echo "sound test: the show's window did not appear"; cat "$work/err"; return 1; }
}
# Escape to the show; its exit code (124 when it does not end within 30 s).
escape() {
  local id
  id=$(xdotool search --onlyvisible --pid "$show" | head -1)
  xdotool windowfocus --sync "$id" key Escape 2>/dev/null || xdotool key Escape
  sound_wait 30 bash -c "! kill -0 $show" || { kill "$show"; wait "$show"; show=""; return 124; }
  wait "$show"
  local code=$?
  show=""
  return $code
}

sound_server_start "$work/pulse" || exit 1
sound_record_start "$work/heard.wav" || exit 1
sound_hogs_start "$hogs"
launch || exit 1
# The set-up takes long on a busy machine: the stretch counts from the show's sound stream on.
sound_wait 300 bash -c "pactl list short sink-inputs | grep -q ." || echo "sound test: the show's stream never appeared"
sleep "$show_seconds" # the stretch played and recorded
load=$(sound_load)
escape
check $? "Escape ends the show with exit code 0 after ${show_seconds} s beside $hogs CPU hogs"
sound_hogs_stop
sound_record_stop
! grep -q "gone" "$work/err"
check $? "the show kept its sound device ($(tr '\n' ' ' <"$work/err"))"
figures=$("$root/build/tools/soundcheck/velunar-soundmatch" "$work/heard.wav" "$work/render.wav" --seconds "$measured" --require "$require")
check $? "at least $require % of the sound in place: $figures"
[ -n "${KEEP:-}" ] && cp "$work/heard.wav" "$work/render.wav" "$KEEP"/
echo "figure: $hogs CPU hogs beside the show, $load at its end"

# The sound server ends under a running show: one line, the show goes on to Escape.
sound_record_start "$work/lost.wav" || exit 1
launch || exit 1
sound_wait 300 bash -c "pactl list short sink-inputs | grep -q ." || echo "sound test: the show's stream never appeared"
sound_server_stop
sound_wait 10 grep -q "gone" "$work/err"
check $? "a lost sound server is one line: $(grep -m1 gone "$work/err")"
sleep 2 # the show runs on without its server
kill -0 "$show" 2>/dev/null
check $? "the show goes on without its sound server"
escape
check $? "Escape ends it with exit code 0"
[ "$(grep -c . "$work/err")" -eq 1 ]
check $? "nothing else is said ($(grep -c . "$work/err") lines)"

[ $failures -eq 0 ] && echo "sound test: passed" || echo "sound test: $failures FAILED"
[ $failures -eq 0 ]
