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
# Prints the figures. Skips (exit code 77, one line) only when wine cannot be installed.
# EXE=path runs another build of the exe (a measurement of an older one); SERVER_REALTIME=1 and
# KEEP=dir as in tests/sound/native.sh. tools/run-tests.sh runs it with HOGS=0: beside CPU hogs
# wine's own driver runs the server dry whatever the exe keeps queued (4 hogs: 23 % in place with
# every sound thread realtime), and wine ends the exe with SIGKILL at its exit under 16.
# Usage: tests/windows/sound.sh
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
hogs=${HOGS:-16} show_seconds=${SHOW_SECONDS:-45} require=${REQUIRE:-99.5} measured=40

if ! tools/setup-debian.sh --windows >/dev/null 2>&1 || [ ! -x /usr/lib/wine/wine64 ]; then
  echo "windows sound test: SKIPPED: wine64 cannot be installed on this machine"
  exit 77
fi
. tests/support/quiet_build.sh
. tests/support/sound_server.sh
. tests/support/sound_check.sh
. tests/support/find_window.sh
name="windows sound test"
[ -n "${EXE:-}" ] || quiet_build "$name" tools/build-windows.sh
cmake --preset default >/dev/null 2>&1
quiet_build "$name" cmake --build --preset default --target velunar-capture velunar-soundmatch
exe=${EXE:-$root/build-windows/velunar.exe}
wine=/usr/lib/wine/wine64

# Wine's server of the run's prefix ends first.
sound_check_ending() { WINEPREFIX=$work/prefix /usr/lib/wine/wineserver -k 2>/dev/null; }
sound_check_start || exit 1

sound_server_start "$work/pulse" || exit 1
# Sound through wine's PulseAudio driver only; no Mono or Gecko set-up.
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winealsa.drv,wineoss.drv="
$wine wineboot -i >"$work/wineboot.log" 2>&1
/usr/lib/wine/wineserver -w
/usr/lib/wine/wineserver -p

# Wine's PulseAudio driver asks the server for about 30 ms of sound queued, which
# any hiccup of the machine's empties: its client is given 100 ms (libpulse's
# PULSE_LATENCY_MSEC; WINE_PULSE_MSEC=0 leaves it as wine asks).
launch() {
  local pulse=()
  [ "${WINE_PULSE_MSEC:-100}" -gt 0 ] && pulse=("PULSE_LATENCY_MSEC=${WINE_PULSE_MSEC:-100}")
  env "${pulse[@]}" $wine "$exe" --window >"$work/out" 2>"$work/err" &
  show=$!
  sound_wait 120 bash -c ". tests/support/find_window.sh; [ -n \"\$(find_window '' 1280x720)\" ] || ! kill -0 $show" &&
    kill -0 "$show" 2>/dev/null || { echo "$name: the show's window did not appear"; cat "$work/err"; return 1; }
  [ -n "${ORDINARY:-}" ] || raise_sound_threads
}
window() { find_window "" 1280x720; }

# Windows runs the threads that ask for time-critical priority (the exe's sound
# threads, wine's mixer and its PulseAudio threads) above every ordinary thread;
# wine leaves them ordinary. The check gives them what Windows would, realtime
# round-robin, once they are all there (each counts on the others). ORDINARY=1
# leaves them as wine does.
sound_threads() { grep -lE '^(velunar_sound|wine_dsound_mix|winepulse_.*)$' /proc/"$show"/task/*/comm 2>/dev/null; }
raise_sound_threads() {
  sound_wait 120 bash -c "[ \$(grep -lE '^(velunar_sound|wine_dsound_mix|winepulse_.*)\$' /proc/$show/task/*/comm 2>/dev/null | wc -l) -ge 5 ]" ||
    echo "$name: the show's sound threads did not appear: $(cat /proc/"$show"/task/*/comm 2>/dev/null | sort -u | tr '\n' ' ')"
  local comm tid
  for comm in $(sound_threads); do
    tid=${comm%/comm}
    chrt -r -p 1 "${tid##*/}" 2>/dev/null
  done
}

sound_check_loaded || exit 1
echo "figure: $($wine --version 2>/dev/null)"
sound_check_lost || exit 1

[ $failures -eq 0 ] && echo "$name: passed" || echo "$name: $failures FAILED"
[ $failures -eq 0 ]
