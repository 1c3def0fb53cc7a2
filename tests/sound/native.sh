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
# Prints the figures (share in place, breaks, silent blocks, the server's underruns,
# load); exit code 77 (skipped) when the sound server or its tools cannot be installed. Every wait polls
# with a limit. VELUNAR=path runs another build of the intro (a measurement of an
# older one; the checks stay the same), KEEP=dir keeps the recording and the render
# (tests/support/sound_check.sh), SERVER_REALTIME=1 runs the server's main thread
# realtime (tests/support/sound_server.sh).
# Usage: tests/sound/native.sh
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
hogs=${HOGS:-16} show_seconds=${SHOW_SECONDS:-45} require=${REQUIRE:-99.5} measured=40

# Without a sound server, a recorder or the hogs the check cannot run here: a skip (77), not a pass.
tools/setup-debian.sh >/dev/null 2>&1
for tool in pulseaudio parecord pactl stress-ng Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "sound test: SKIPPED: $tool cannot be installed on this machine"; exit 77; }
done
. tests/support/quiet_build.sh
. tests/support/sound_server.sh
. tests/support/sound_check.sh
name="sound test"
cmake --preset default >/dev/null 2>&1
quiet_build "$name" cmake --build --preset default --target velunar velunar-capture velunar-soundmatch
velunar=${VELUNAR:-$root/build/intro/velunar}

sound_check_start || exit 1

# Starts the intro on the screen, its sound to the test's server.
launch() {
  SDL_AUDIODRIVER=pulseaudio "$velunar" --window >"$work/out" 2>"$work/err" &
  show=$!
  sound_wait 60 bash -c "xdotool search --onlyvisible --pid $show | grep -q . || ! kill -0 $show" &&
    kill -0 "$show" 2>/dev/null || { echo "$name: the show's window did not appear"; cat "$work/err"; return 1; }
}
window() { xdotool search --onlyvisible --pid "$show" | head -1; }

sound_server_start "$work/pulse" || exit 1
sound_check_loaded || exit 1
sound_check_lost || exit 1
[ "$(grep -c . "$work/err")" -eq 1 ]
check $? "nothing else is said ($(grep -c . "$work/err") lines)"

[ $failures -eq 0 ] && echo "$name: passed" || echo "$name: $failures FAILED"
[ $failures -eq 0 ]
