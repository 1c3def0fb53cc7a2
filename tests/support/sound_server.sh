# Sourced by the sound checks: a PulseAudio server of the check's own (a null sink,
# no sound card needed; its sink thread realtime, its main thread at nice -11, as
# desktops run it), a recording of what is played into it, CPU hogs beside it.
#   sound_server_start DIR   starts the server with its files in DIR (never another's),
#                            exports PULSE_SERVER so programs started after play there;
#                            waits until it answers (up to 20 s); 1 when it does not
#   sound_record_start FILE  records the sink's monitor into FILE (WAV, 16-bit stereo
#                            44100 Hz, as velunar-capture --wav writes), waits until it runs
#   sound_record_stop        ends the recording (the WAV is complete after it)
#   sound_hogs_start N       N CPU hogs (stress-ng --cpu N); sound_hogs_stop ends them
#   sound_server_stop        ends everything started here (also on the caller's EXIT trap)
#   sound_load               the load average and what the machine runs, one line
#   sound_underruns          how often the server found a stream's queue empty so far (each
#                            one a break in what is heard; a stream's end counts one too)
# Needs pulseaudio, pulseaudio-utils and stress-ng (tools/setup-debian.sh).

sound_server_pid="" sound_record_pid="" sound_hogs_pid="" sound_server_dir=""

# Polls `command` every 0.1 s for up to `seconds` until it succeeds.
sound_wait() { # seconds command...
  local tries=$(($1 * 10))
  shift
  while [ "$tries" -gt 0 ]; do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
    tries=$((tries - 1))
  done
  return 1
}

sound_server_start() { # dir
  sound_server_dir=$1
  mkdir -p "$1/runtime" "$1/home"
  chmod 700 "$1/runtime"
  cat >"$1/server.pa" <<'EOF'
load-module module-null-sink sink_name=velunar rate=44100 channels=2
load-module module-native-protocol-unix auth-anonymous=1
set-default-sink velunar
EOF
  # Its own runtime, state and home folders: a server of another check or user is never touched.
  env HOME="$1/home" XDG_RUNTIME_DIR="$1/runtime" PULSE_RUNTIME_PATH="$1/runtime" PULSE_STATE_PATH="$1/home" \
    pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n -F "$1/server.pa" \
    --log-target=file:"$1/server.log" --log-level=debug --log-time=1 >"$1/server.out" 2>&1 &
  sound_server_pid=$!
  export PULSE_SERVER="unix:$1/runtime/native" PULSE_RUNTIME_PATH="$1/runtime" PULSE_COOKIE="$1/home/cookie"
  if ! sound_wait 20 pactl info; then
    echo "the sound server did not start:"
    tail -5 "$1/server.log" "$1/server.out" 2>/dev/null
    return 1
  fi
  # SERVER_REALTIME=1: the server's main thread (which carries every client's sound to
  # the sink) realtime too, as PipeWire's data thread runs on today's desktops (a
  # PulseAudio desktop runs it at nice -11, as here by default). tools/run-tests.sh
  # asks for it: at nice -11 beside 16 hogs the server itself runs dry, whatever feeds it.
  if [ -n "${SERVER_REALTIME:-}" ]; then
    # Where realtime scheduling is not allowed the check cannot run as asked: a skip, not a pass.
    chrt -r -p 5 "$sound_server_pid" ||
      { echo "SKIPPED: realtime scheduling is not allowed here (the sound server's main thread)"; exit 77; }
  fi
}

sound_record_start() { # file
  parecord -d velunar.monitor --latency-msec=20 --rate=44100 --channels=2 --format=s16le --file-format=wav "$1" &
  sound_record_pid=$!
  # Running once the server lists its stream.
  sound_wait 20 bash -c 'pactl list short source-outputs | grep -q .' || { echo "the recording did not start"; return 1; }
}

sound_record_stop() {
  [ -n "$sound_record_pid" ] || return 0
  kill -INT "$sound_record_pid" 2>/dev/null
  wait "$sound_record_pid" 2>/dev/null
  sound_record_pid=""
}

sound_hogs_start() { # n (0: none)
  [ "$1" -gt 0 ] || return 0
  stress-ng --cpu "$1" --timeout 900 --quiet >/dev/null 2>&1 &
  sound_hogs_pid=$!
}

sound_hogs_stop() {
  [ -n "$sound_hogs_pid" ] || return 0
  kill -INT "$sound_hogs_pid" 2>/dev/null
  wait "$sound_hogs_pid" 2>/dev/null
  sound_hogs_pid=""
}

sound_server_stop() {
  sound_record_stop
  sound_hogs_stop
  if [ -n "$sound_server_pid" ]; then
    kill "$sound_server_pid" 2>/dev/null
    wait "$sound_server_pid" 2>/dev/null
    sound_server_pid=""
  fi
}

sound_underruns() {
  grep -c "Implicit underrun" "$sound_server_dir/server.log"
}

sound_load() {
  echo "load average $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
}
