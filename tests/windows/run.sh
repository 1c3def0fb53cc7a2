#!/usr/bin/env bash
# Builds the Windows exe (tools/build-windows.sh) and runs it under wine64 on a
# screen of its own (Xvfb, Mesa llvmpipe through wine's WGL), in a wine prefix
# made for the run in a temporary folder:
#   - started without options the question box appears (found by its caption),
#     No shows the 1280x720 window in the middle of the screen, black through the
#     warm-up, then lit boxes over the town; Escape ends it with exit code 0;
#   - --window opens the window without asking; Escape ends it with 0;
#   - Yes on a screen without a 1280x720 mode at 60 Hz says why in a box (captioned
#     with the program's name, for a user without a console) and gives the window;
#   - a driver without OpenGL 3.3 core (Mesa told to offer 3.1): the reason in that
#     box, then exit code 1;
#   - --fullscreen in wine's own desktop (which lists 1280x720 at 60 Hz) switches the
#     mode and fills the screen; another program in front gives the desktop its mode
#     back and the show steps aside; back to the show, its device reset takes the
#     mode again and the show goes on; Escape gives the desktop its mode back;
#   - under a window manager (openbox): Escape typed into another program (wine's
#     notepad) leaves the show running, Escape in the show ends it with 0; the show
#     minimized draws nothing (its CPU time nearly stops) and draws again when restored;
#   - the unit tests that need neither POSIX nor a display (synthesizer; the
#     platform's clock, effect sources, listeners, picture codec) pass under wine.
# Every wait polls for the window, the box or the exit, up to a limit; none is a
# fixed sleep. Prints figures: exe and zip size, start to the window, Escape to
# the exit, frames per second under wine next to the native SDL build's on the
# same screen. Builds the exe wherever mingw-w64 installs; where wine cannot be
# installed or run, says so in one line and ends with 77 (skipped, not passed).
# Usage: tests/windows/run.sh
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

if ! tools/setup-debian.sh --windows-build >/dev/null 2>&1; then
  echo "windows test: SKIPPED: mingw-w64 cannot be installed on this machine"
  exit 77
fi
. tests/support/quiet_build.sh
. tests/support/lit_frame.env
. tests/support/find_window.sh
quiet_build "windows test" tools/build-windows.sh
quiet_build "windows test" cmake --build --preset windows --target velunar-unit-tests
exe=$root/build-windows/velunar.exe
echo "ok: the Windows exe and its unit tests build"
if ! tools/setup-debian.sh --windows >/dev/null 2>&1 || ! /usr/lib/wine/wine64 --version >/dev/null 2>&1; then
  echo "windows test: the wine part SKIPPED: wine64 cannot be installed or run on this machine"
  exit 77
fi

failures=0
check() { # condition-status description
  if [ "$1" -eq 0 ]; then echo "ok: $2"; else echo "FAILED: $2"; failures=$((failures + 1)); fi
}
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }

work=$(mktemp -d)
xvfb=""
cleanup() {
  [ -n "${show:-}" ] && kill "$show" 2>/dev/null
  WINEPREFIX=$work/prefix /usr/lib/wine/wineserver -k 2>/dev/null
  [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A screen of our own; Xvfb writes its number and a newline once it takes clients.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 3>"$work/display" &
xvfb=$!
for _ in $(seq 300); do
  [ "$(wc -l <"$work/display")" -ge 1 ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
[ "$(wc -l <"$work/display")" -ge 1 ] || { echo "windows test: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=:$(head -1 "$work/display")
# No sound device under wine (its ALSA probe would fill the log), no Mono or Gecko set-up.
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winealsa.drv,winepulse.drv,wineoss.drv="
wine=/usr/lib/wine/wine64
versions="$($wine --version 2>/dev/null), $(dpkg-query -W -f='Mesa ${Version}' libgl1-mesa-dri 2>/dev/null)"

# The prefix: made once, ready when its server has nothing left to do.
start=$(now)
$wine wineboot -i >"$work/wineboot.log" 2>&1
/usr/lib/wine/wineserver -w
echo "figure: a new wine prefix takes $(since "$start") s ($versions)"
# The server stays between the runs, as Windows itself would.
/usr/lib/wine/wineserver -p

# Polls `command` every 0.1 s until it prints something, for up to `seconds`; prints that.
wait_for() { # seconds command...
  local limit=$1
  shift
  local end out
  end=$(awk -v s="$(now)" -v l="$limit" 'BEGIN { printf "%.1f", s + l }')
  while awk -v a="$(now)" -v b="$end" 'BEGIN { exit !(a < b) }'; do
    out=$("$@" 2>/dev/null)
    [ -n "$out" ] && { echo "$out"; return 0; }
    sleep 0.1
  done
  return 1
}
show_window() { find_window "" 1280x720; }
show_gone() { [ -z "$(show_window)" ] && echo gone; }
question_box() { xdotool search --onlyvisible --name '^Velunar DOve2013 Intro$' 2>/dev/null | head -1; }
# The box a user without a console reads the program's words in.
notice_box() { xdotool search --onlyvisible --name '^velunar$' 2>/dev/null | head -1; }
# The window's picture as a 64x36 grid of RGB cells (20x20 pixels each) in `file`.
grid() { # window-id file
  local x y
  eval "$(xdotool getwindowgeometry --shell "$1")"
  x=$X y=$Y
  ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size 1280x720 -i "$DISPLAY+$x,$y" -frames:v 1 \
    -vf scale=64:36:flags=area -pix_fmt rgb24 -f rawvideo "$2"
}
mean() { # file x0 y0 x1 y1: the mean of red, green and blue over those cells
  od -An -v -tu1 -w192 "$1" | awk -v x0="$2" -v y0="$3" -v x1="$4" -v y1="$5" \
    '{ y = NR - 1; if (y < y0 || y >= y1) next; for (i = 3 * x0; i < 3 * x1; ++i) { s += $(i + 1); n++ } }
     END { printf "%.1f", n ? s / n : -1 }'
}
spread() { # file x0 y0 x1 y1: the largest less the smallest cell brightness over those cells
  od -An -v -tu1 -w192 "$1" | awk -v x0="$2" -v y0="$3" -v x1="$4" -v y1="$5" \
    '{ y = NR - 1; if (y < y0 || y >= y1) next
       for (x = x0; x < x1; ++x) { v = ($(3 * x + 1) + $(3 * x + 2) + $(3 * x + 3)) / 3; if (n++ == 0 || v < lo) lo = v; if (n == 1 || v > hi) hi = v } }
     END { printf "%.1f", n ? hi - lo : -1 }'
}
# The show's frames: once lit boxes over the town (sky and town means past the thresholds the web
# test reads too, tests/support/lit_frame.env), the town's dark houses and lit windows side by side
# (a flat desktop has the brightness, not the spread).
lit() { # window-id
  grid "$1" "$work/grid" || return
  local sky town houses
  sky=$(mean "$work/grid" 0 0 64 27)
  town=$(mean "$work/grid" 0 30 64 35)
  houses=$(spread "$work/grid" 0 30 64 34)
  awk -v s="$sky" -v t="$town" -v h="$houses" -v ls="$LIT_SKY" -v lt="$LIT_TOWN" \
    'BEGIN { exit !(s > ls && t > lt && h > 20) }' &&
    echo "sky $sky, town $town, spread $houses"
}
# The lower right of the screen (`window-id` at its origin, right of where notepad opens) in one
# colour: a desktop with nothing on it.
desktop_flat() { # window-id
  grid "$1" "$work/flat" || return
  local spread
  spread=$(spread "$work/flat" 40 18 64 34)
  awk -v s="$spread" 'BEGIN { exit !(s < 8) }' && echo "spread $spread"
}
# Starts the exe with `args` in the background (`show` = its process, its stderr in $work/err).
launch() { $wine "$exe" "$@" >"$work/out" 2>"$work/err" & show=$!; }
# Escape to the show; its exit code, and the time from the key to the exit.
escape_and_wait() { # window-id
  # Under a window manager the window is brought to the front its way; without one, focused straight.
  if [ -n "${wm:-}" ]; then
    xdotool windowactivate --sync "$1" key Escape 2>/dev/null || xdotool key Escape
  else
    xdotool windowfocus --sync "$1" key Escape 2>/dev/null || xdotool key Escape
  fi
  local t0 code
  t0=$(now)
  wait_for 20 bash -c "kill -0 $show 2>/dev/null || echo gone" >/dev/null || kill "$show" 2>/dev/null # no end: fails below
  escape_seconds=$(since "$t0")
  wait "$show"
  code=$?
  show=""
  return $code
}
# Frames per second of whatever draws into the window: distinct frames of its middle
# in 5 s, grabbed at 100 a second (a frame of the show always moves something there).
frames_per_second() { # window-id
  eval "$(xdotool getwindowgeometry --shell "$1")"
  ffmpeg -f x11grab -draw_mouse 0 -framerate 100 -video_size 320x180 -i "$DISPLAY+$((X + 480)),$((Y + 270))" -t 5 \
    -vf mpdecimate=hi=64:lo=32:frac=0.001 -f null - 2>&1 |
    sed -n 's/.*frame= *\([0-9]*\).*/\1/p' | tail -1 | awk '{ printf "%.1f", $1 / 5 }'
}

# The unit tests that run on Windows as they are (tests/windows/CMakeLists.txt).
for test in test_synth test_platform; do
  $wine "$root/build-windows/tests/windows/$test.exe" >"$work/unit" 2>&1
  check $? "$test.exe under wine: $(grep -a -m1 -o 'PASSED.*' "$work/unit" || tail -3 "$work/unit")"
done

echo "figure: velunar.exe $(stat -c %s "$exe") bytes stripped (goal <= 3 MB)," \
  "velunar-windows-x64.zip $(stat -c %s build-windows/velunar-windows-x64.zip) bytes (goal <= 1.5 MB)"
x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/.*DLL Name: //p' | tr '\n' ' ' >"$work/dlls"
# The list must be there (KERNEL32 at least) and hold nothing else.
grep -qi 'KERNEL32\.dll' "$work/dlls" &&
  ! grep -qiv -E '^(KERNEL32|USER32|GDI32|OPENGL32|WINMM|DINPUT8|DSOUND|msvcrt|ADVAPI32|ole32)\.dll$' \
    <(tr ' ' '\n' <"$work/dlls" | grep .)
check $? "only Windows' own DLLs ($(cat "$work/dlls"))"

# 1. The question, No, the frames, Escape.
launch
box=$(wait_for 120 question_box)
check $? "the question box appears, captioned 'Velunar DOve2013 Intro'"
if [ -n "$box" ]; then
  xdotool windowfocus --sync "$box" key n
  window=$(wait_for 30 show_window)
  check $? "No shows the 1280x720 window"
  if [ -n "$window" ]; then
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "$X" -eq 320 ] && [ "$Y" -eq 180 ]
    check $? "the window is centred on the 1920x1080 screen (at $X,$Y)"
    grid "$window" "$work/first"
    black=$(mean "$work/first" 0 0 64 36)
    awk -v b="$black" 'BEGIN { exit !(b < 1) }'
    check $? "black through the warm-up (brightness $black)"
    frames=$(wait_for 30 lit "$window")
    check $? "lit boxes over the town ($frames)"
    escape_and_wait "$window"
    check $? "Escape ends the show with exit code 0 (in $escape_seconds s)"
  fi
fi
[ -n "$show" ] && { kill "$show"; wait "$show"; show=""; }

# 2. --window: no question; the start-up and frame-rate figures.
start=$(now)
launch --window
window=$(wait_for 60 show_window)
check $? "--window opens the window"
if [ -n "$window" ]; then
  echo "figure: start to the window under wine $(since "$start") s (goal <= 1 s)"
  [ -z "$(question_box)" ]
  check $? "--window asks nothing"
  wait_for 30 lit "$window" >/dev/null
  wine_fps=$(frames_per_second "$window")
  escape_and_wait "$window"
  check $? "Escape ends the --window show with exit code 0 (in $escape_seconds s)"
  grep -q "no sound device: playing silently" "$work/err"
  check $? "without a sound device it says so in one line and plays silently"
fi
[ -n "$show" ] && { kill "$show"; wait "$show"; show=""; }

# 3. Yes on a screen that has no 1280x720 mode at 60 Hz: why, in a box, then the window.
launch
box=$(wait_for 60 question_box)
if [ -n "$box" ]; then
  xdotool windowfocus --sync "$box" key y
  notice=$(wait_for 30 notice_box)
  check $? "Yes without a 60 Hz mode says why in a box captioned 'velunar'"
  [ -n "$notice" ] && xdotool windowfocus --sync "$notice" key Return
  window=$(wait_for 30 show_window)
  check $? "Yes without a 60 Hz mode shows the window"
  grep -q "full screen needs a 1280x720 mode at 60 Hz" "$work/err"
  check $? "and says why ($(grep -m1 'full screen' "$work/err"))"
  [ -n "$window" ] && escape_and_wait "$window"
  check $? "Escape ends it with exit code 0"
else
  check 1 "the question box appears a second time"
fi
[ -n "$show" ] && { kill "$show"; wait "$show"; show=""; }

# 4. A driver without OpenGL 3.3 core (Mesa told to offer no more than 3.1): the
# reason in the box a user without a console sees, then exit code 1.
MESA_GL_VERSION_OVERRIDE=3.1 launch --window
notice=$(wait_for 60 notice_box)
check $? "an OpenGL 3.1 driver: the reason in a box captioned 'velunar'"
grep -q "OpenGL 3.3 core profile needed, the driver offers" "$work/err"
check $? "the same words on stderr ($(grep -m1 -o 'OpenGL 3.3.*' "$work/err"))"
[ -n "$notice" ] && xdotool windowfocus --sync "$notice" key Return
wait_for 60 bash -c "kill -0 $show 2>/dev/null || echo gone" >/dev/null || kill "$show"
wait "$show"
code=$?
show=""
[ "$code" -eq 1 ]
check $? "then the program ends with exit code 1 (gave $code)"

# 5. Full screen where the display has the mode: wine's own desktop (one X window)
# lists 1280x720 at 60 Hz. The switch shrinks that desktop to the mode, the show
# fills it; after Escape the desktop has its own size again before it closes.
$wine explorer /desktop=velunar,1920x1080 "$exe" --fullscreen >"$work/out" 2>"$work/err" &
show=$!
desktop_at() { # size
  local id
  id=$(xdotool search --name '^velunar - Wine desktop$' 2>/dev/null | head -1)
  [ -n "$id" ] && xdotool getwindowgeometry "$id" 2>/dev/null | grep -q "Geometry: $1\$" && echo "$id"
}
desktop=$(wait_for 60 desktop_at 1280x720)
check $? "--fullscreen switches the display to 1280x720"
if [ -n "$desktop" ]; then
  frames=$(wait_for 30 lit "$desktop")
  check $? "the show fills the screen ($frames)"
  # Another program comes to the front (notepad, started in the same desktop): the
  # desktop gets its own mode back and the show steps aside, minimized: the lower
  # right of the screen shows the desktop's one colour.
  $wine explorer /desktop=velunar,1920x1080 notepad >/dev/null 2>&1 &
  away=$(wait_for 30 desktop_at 1920x1080)
  check $? "another program in front: the desktop's own mode comes back"
  flat=$(wait_for 20 desktop_flat "$desktop")
  check $? "and the show is minimized, out of its way (the desktop's one colour: $flat)"
  # Back: notepad ended, the show brought to the front as its task-bar button
  # would; the device, lost meanwhile, is reset, which takes the mode again.
  $wine taskkill /f /im notepad.exe >/dev/null 2>&1
  $wine explorer /desktop=velunar,1920x1080 "$root/build-windows/tests/windows/bring_to_front.exe" VelunarWindow
  back=$(wait_for 30 desktop_at 1280x720)
  check $? "back to the show: its device reset switches the display to 1280x720 again"
  frames=$(wait_for 30 lit "$desktop")
  check $? "and the show goes on ($frames)"
  xdotool windowfocus --sync "$desktop" key Escape 2>/dev/null || xdotool key Escape
  restored=$(wait_for 20 desktop_at 1920x1080)
  check $? "after Escape the desktop's own mode comes back"
fi
# (wine's desktop does not pass the show's exit code on: the other runs check it)
wait_for 20 bash -c "kill -0 $show 2>/dev/null || echo gone" >/dev/null
check $? "the full-screen show ends after Escape"
[ -n "$show" ] && { kill "$show" 2>/dev/null; wait "$show"; show=""; }
$wine taskkill /f /im velunar.exe >/dev/null 2>&1
! grep -q "full screen needs" "$work/err"
check $? "no fallback to the window"

# 6. Under a window manager (openbox), as on a desktop: keys count only while the
# show is in front, and a minimized show draws nothing.
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm=$!
wait_for 20 xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null
check $? "the window manager runs"
# CPU time of process `pid` over 3 s, in per cent of one core.
cpu_share() { # pid
  local t0 t1 from ticks
  ticks=$(getconf CLK_TCK)
  t0=$(awk '{ print $14 + $15 }' "/proc/$1/stat")
  from=$(now)
  sleep 3 # the measuring window
  t1=$(awk '{ print $14 + $15 }' "/proc/$1/stat")
  awk -v a="$t0" -v b="$t1" -v t="$ticks" -v s="$(since "$from")" 'BEGIN { printf "%.0f", 100 * (b - a) / t / s }'
}
launch --window
window=$(wait_for 60 show_window)
check $? "--window under the window manager"
if [ -n "$window" ]; then
  wait_for 30 lit "$window" >/dev/null
  # Keys for another program: Escape typed into notepad does not end the show.
  $wine notepad >/dev/null 2>&1 &
  notepad=$!
  pad=$(wait_for 60 bash -c "xdotool search --onlyvisible --name 'Notepad\$' | head -1")
  check $? "notepad opens beside the show"
  if [ -n "$pad" ]; then
    xdotool windowactivate --sync "$pad" type abc
    xdotool key Escape
    ! wait_for 3 bash -c "kill -0 $show 2>/dev/null || echo gone" >/dev/null
    check $? "Escape typed into notepad (after 'abc') leaves the show running"
  fi
  # Minimized: the show draws nothing (its process nearly stops), restored it draws again.
  shown_cpu=$(cpu_share "$show")
  xdotool windowminimize --sync "$window"
  wait_for 10 show_gone >/dev/null
  check $? "the show's window is minimized (no longer on the screen)"
  hidden_cpu=$(cpu_share "$show")
  awk -v h="$hidden_cpu" -v s="$shown_cpu" 'BEGIN { exit !(h < 15 && 2 * h < s) }'
  check $? "minimized it draws nothing: ${hidden_cpu} % of a core, against ${shown_cpu} % shown"
  xdotool windowactivate --sync "$window"
  frames=$(wait_for 30 lit "$window")
  check $? "restored it draws again ($frames)"
  # (Wine refuses the focus to a window still minimized when the window manager's focus
  # arrives: escape_and_wait brings it to the front once more, now that it is restored.)
  escape_and_wait "$window"
  check $? "Escape in the show ends it with exit code 0 (in $escape_seconds s)"
  kill "$notepad" 2>/dev/null
fi
[ -n "$show" ] && { kill "$show"; wait "$show"; show=""; }
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
wm=""

# The native SDL build on the same screen, for the frame rate next to wine's.
native=$root/build/intro/velunar
if [ -x "$native" ] && [ -n "${wine_fps:-}" ]; then
  start=$(now)
  SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$native" --window >/dev/null 2>&1 &
  show=$!
  window=$(wait_for 30 show_window)
  if [ -n "$window" ]; then
    echo "figure: start to the window natively $(since "$start") s"
    wait_for 30 lit "$window" >/dev/null
    native_fps=$(frames_per_second "$window")
    echo "figure: frames/s on llvmpipe, same Xvfb, back to back: wine $wine_fps, native SDL $native_fps (goal: within 20 %)"
    escape_and_wait "$window"
  fi
  [ -n "$show" ] && { kill "$show"; wait "$show"; show=""; }
fi

if [ "$failures" -ne 0 ]; then
  echo "windows test: $failures check(s) FAILED; the show's stderr:"
  cat "$work/err"
  exit 1
fi
echo "windows test: every check passed"
