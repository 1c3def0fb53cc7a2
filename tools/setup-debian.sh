#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need (only the missing ones).
# Usage: tools/setup-debian.sh [--web] [extra packages...]
#   --web: also what the web page's build and its test need (emscripten, binaryen,
#          stb_image, Chromium, Node.js, Python 3).
set -euo pipefail

web=()
if [ "${1:-}" = "--web" ]; then
  web=(emscripten binaryen libstb-dev chromium nodejs python3)
  shift
fi

packages=(build-essential cmake ninja-build pkg-config
  libsdl2-dev libpng-dev zlib1g-dev libglm-dev libepoxy-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev ffmpeg
  libgl1-mesa-dri libegl-mesa0 libegl1 libgles2
  xvfb zenity xdotool x11-utils lintian "${web[@]}" "$@")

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
