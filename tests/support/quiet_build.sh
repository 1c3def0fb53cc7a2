# Sourced by the script tests: quiet_build NAME COMMAND... runs a build quietly;
# when it fails, says so with the last lines of its output and ends the test (exit 1).
quiet_build() {
  local name=$1 log
  shift
  log=$(mktemp)
  if ! "$@" >"$log" 2>&1; then
    echo "$name: the build failed:"
    tail -40 "$log"
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
}
