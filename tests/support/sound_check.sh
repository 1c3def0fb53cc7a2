# Sourced by the sound checks (tests/sound/native.sh, tests/windows/sound.sh) after
# tests/support/sound_server.sh. The caller sets `name` (its test's name), `root`,
# `hogs`, `show_seconds`, `measured`, `require`, and defines
#   launch   starts the show on the screen (`show` = its process, its stderr in
#            $work/err) and returns once its window is up (1 when it is not)
#   window   prints the show's window
#   sound_check_start       a temporary folder (`work`), removed with all started here at exit
#                           (after the caller's sound_check_ending, if it defines one), a screen of
#                           its own (Xvfb) exported as DISPLAY, and the offline render the
#                           recordings are matched with ($work/render.wav)
#   sound_check_escape      Escape to the show; its exit code (124 when it does not end within 30 s)
#   sound_check_loaded      the show recorded for show_seconds beside `hogs` CPU hogs, from its sound
#                           stream on; Escape ends it with 0, and velunar-soundmatch must find
#                           `require` % of the blocks of `measured` seconds in place
#   sound_check_lost        the sound server killed under a running show: one line, the show goes on,
#                           Escape ends it with 0
#   check STATUS TEXT       "ok: TEXT" or "FAILED: TEXT" (counted in `failures`)
# KEEP=dir keeps the recording and the render.

failures=0
check() { # condition-status description
  if [ "$1" -eq 0 ]; then echo "ok: $2"; else echo "FAILED: $2"; failures=$((failures + 1)); fi
}

work="" xvfb="" show=""
sound_check_cleanup() {
  [ -n "$show" ] && kill "$show" 2>/dev/null
  declare -F sound_check_ending >/dev/null && sound_check_ending
  sound_server_stop
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  [ -n "$work" ] && rm -rf "$work"
}

sound_check_start() {
  work=$(mktemp -d)
  trap sound_check_cleanup EXIT
  sound_check_screen && sound_check_render
}

sound_check_screen() {
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 3>"$work/display" &
  xvfb=$!
  sound_wait 30 bash -c "[ \$(wc -l <'$work/display') -ge 1 ]" || { echo "$name: Xvfb did not start"; return 1; }
  export DISPLAY=:$(head -1 "$work/display")
}

sound_check_render() {
  "$root/build/tools/capture/velunar-capture" --wav "$work/render.wav" --seconds $((show_seconds + 15)) -y 2>/dev/null ||
    { echo "$name: the offline render failed"; return 1; }
}

sound_check_escape() {
  xdotool windowfocus --sync "$(window)" key Escape 2>/dev/null || xdotool key Escape
  sound_wait 30 bash -c "! kill -0 $show" || { kill "$show"; wait "$show"; show=""; return 124; }
  wait "$show"
  local code=$?
  show=""
  return $code
}

# Waits (up to 300 s: the set-up is slow on a busy machine) for more sound streams than `before`.
sound_check_stream() { # before
  sound_wait 300 bash -c "[ \$(pactl list short sink-inputs | grep -c .) -gt $1 ]" ||
    echo "$name: the show's sound stream never appeared"
}

sound_check_loaded() {
  local before load figures underruns
  sound_record_start "$work/heard.wav" || return 1
  before=$(pactl list short sink-inputs | grep -c .)
  sound_hogs_start "$hogs"
  launch || return 1
  sound_check_stream "$before"
  sleep "$show_seconds" # the stretch played and recorded
  load=$(sound_load) underruns=$(sound_underruns)
  sound_check_escape
  check $? "Escape ends the show with exit code 0 after ${show_seconds} s beside $hogs CPU hogs"
  sound_hogs_stop
  sound_record_stop
  ! grep -aq "gone" "$work/err"
  check $? "the show kept its sound device ($(tr '\n' ' ' <"$work/err"))"
  figures=$("$root/build/tools/soundcheck/velunar-soundmatch" "$work/heard.wav" "$work/render.wav" \
    --seconds "$measured" --require "$require")
  check $? "at least $require % of the sound in place: $figures"
  [ -n "${KEEP:-}" ] && cp "$work/heard.wav" "$KEEP/$name-heard.wav" && cp "$work/render.wav" "$KEEP/render.wav" &&
    cp "$sound_server_dir/server.log" "$KEEP/$name-server.log" && cp "$work/err" "$KEEP/$name-err.txt"
  echo "figure: $hogs CPU hogs beside the show, $load at its end; the sound server ran dry $underruns times"
}

sound_check_lost() {
  launch || return 1
  sound_check_stream 0
  sound_server_stop
  sound_wait 20 grep -aq "gone" "$work/err"
  check $? "a lost sound server is one line: $(grep -a -m1 gone "$work/err")"
  sleep 2 # the show runs on without its server
  kill -0 "$show" 2>/dev/null
  check $? "the show goes on without its sound server"
  sound_check_escape
  check $? "Escape ends it with exit code 0"
}
