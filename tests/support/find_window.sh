# Sourced by the checks that drive a program's windows through xdotool.
#   find_window CAPTION SIZE   the visible window titled CAPTION ("" = untitled) of SIZE
#                              (as xdotool prints it, e.g. 1280x720), if any; wine keeps
#                              untitled windows of its own, so the title alone is not enough
find_window() { # caption size
  local id
  for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
    xdotool getwindowgeometry "$id" 2>/dev/null | grep -q "Geometry: $2\$" && { echo "$id"; return; }
  done
}
