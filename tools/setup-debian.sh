#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need (only the missing ones).
# Usage: tools/setup-debian.sh [--web] [--windows] [--pictures] [extra packages...]
#   --web:     also what the web page's build and its test need (emscripten, binaryen,
#              stb_image, Chromium, Node.js, Python 3);
#   --windows-build: also what the Windows exe's build needs (mingw-w64 with POSIX
#              threads, stb_image);
#   --windows: that and what its test needs (wine64, xdotool, openbox: a small
#              window manager for the checks of focus and minimizing);
#   --pictures: also what tools/assets/build-pictures.sh needs to redraw the pictures
#              (rsvg-convert, ImageMagick, pngquant, DejaVu fonts).
set -euo pipefail

extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --web) extra+=(emscripten binaryen libstb-dev chromium nodejs python3) ;;
    --windows-build) extra+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libstb-dev) ;;
    --windows) extra+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libstb-dev wine64 xdotool openbox) ;;
    --pictures) extra+=(librsvg2-bin imagemagick pngquant) ;;
    *) break ;;
  esac
  shift
done

packages=(build-essential cmake ninja-build pkg-config
  libsdl2-dev libpng-dev zlib1g-dev libglm-dev libepoxy-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev ffmpeg
  libgl1-mesa-dri libegl-mesa0 libegl1 libgles2
  xvfb zenity xdotool x11-utils lintian libcli11-dev fonts-dejavu-core
  pulseaudio pulseaudio-utils stress-ng "${extra[@]}" "$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
