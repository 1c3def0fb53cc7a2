#!/usr/bin/env bash
# Installs what is missing, builds, and runs the intro; arguments go to it (--window, --fullscreen).
# Without a display (no $DISPLAY / $WAYLAND_DISPLAY) nothing could be seen: the show is rendered
# to a video instead, with velunar-capture, and the script says where it is and how to watch it.
#   VELUNAR_SECONDS  length of that video in seconds of show time (default 30; the tune's loop is 130)
#   VELUNAR_VIDEO    its file (default velunar-show.mp4 in the current folder, replaced by each run;
#                    a file named here is not replaced: remove it first)
set -euo pipefail
video=${VELUNAR_VIDEO:-velunar-show.mp4}
replace=()
[ -n "${VELUNAR_VIDEO:-}" ] || replace=(--force)  # our own default video: a new run replaces it
case $video in /*) ;; *) video=$PWD/$video ;; esac
seconds=${VELUNAR_SECONDS:-30}
cd "$(dirname "$0")/.."
tools/setup-debian.sh
tools/build.sh
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/intro/velunar "$@"
fi
echo "No display here: rendering the first $seconds s of the show to $video instead"
echo "(at 30 frames a second, on the CPU; VELUNAR_SECONDS=130 gives the whole tune)."
build/tools/capture/velunar-capture --out "$video" --seconds "$seconds" --fps 30 "${replace[@]}"
echo
echo "The show is in $video"
echo "Watch it where there is a screen: mpv '$video', ffplay '$video' or any video player"
echo "(from another machine: scp $(hostname):'$video' . )."
