#!/usr/bin/env bash
# Rebuilds the committed pictures in assets/ from their drawings in assets/src/
# (and the font picture from DejaVu Sans Bold). The normal build uses the committed
# PNGs; only this script needs the Debian packages librsvg2-bin, imagemagick,
# pngquant and fonts-dejavu-core (tools/setup-debian.sh --pictures installs them).
# Usage: tools/assets/build-pictures.sh [name...]   (default: every picture)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
src=$root/assets/src
dst=$root/assets
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Pixels whose brightest channel is below this (0..1) become pure black, so the
# loaders' colour key (opaque black -> transparent) takes the faint fringes too.
cutoff=0.035
# The glow dot is added, not keyed: its faint falloff is kept down to 2/255.
glowCutoff=0.008

flatten() {  # IN OUT [CUTOFF]: drop alpha onto black, clear the faint fringes
    convert "$1" -background black -alpha remove -alpha off \
        -fx "max(max(r,g),b) < ${3:-$cutoff} ? 0 : u" "$2"
}

palette() {  # IN OUT [COLOURS [pngquant options...]]: 8-bit palette PNG
    local in=$1 out=$2 colours=${3:-256}
    shift 2; [ $# -gt 0 ] && shift
    pngquant --force --strip --speed 1 "$@" --output "$tmp/q.png" "$colours" -- "$in"
    # The quantizer may merge pure black with the darkest fringe colour; the corner
    # pixel is background, so its palette colour becomes pure black again.
    local corner
    corner=$(convert "$tmp/q.png" -format '%[pixel:p{0,0}]' info:)
    # pngquant picks a smaller bit depth for small palettes; the catalogue wants 8.
    convert "$tmp/q.png" -fill black -opaque "$corner" \
        -strip -define png:bit-depth=8 -define png:color-type=3 \
        -define png:exclude-chunks=date,time PNG8:"$out"
}

svg() {  # NAME WIDTH HEIGHT: render assets/src/NAME.svg at its size
    rsvg-convert --width "$2" --height "$3" "$src/$1.svg" -o "$tmp/$1.rgba.png"
}

build() {
    case $1 in
    glow)  # truecolour without alpha
        svg glow 32 32
        flatten "$tmp/glow.rgba.png" "$tmp/glow.png" "$glowCutoff"
        convert "$tmp/glow.png" -strip -define png:bit-depth=8 -define png:color-type=2 \
            -define png:exclude-chunks=date,time PNG24:"$dst/glow.png" ;;
    face)    svg face 319 500;    flatten "$tmp/face.rgba.png" "$tmp/face.png";   palette "$tmp/face.png" "$dst/face.png" ;;
    hand)    svg hand 282 272;    flatten "$tmp/hand.rgba.png" "$tmp/hand.png";   palette "$tmp/hand.png" "$dst/hand.png" ;;
    eyes)    svg eyes 147 32;     flatten "$tmp/eyes.rgba.png" "$tmp/eyes.png";   palette "$tmp/eyes.png" "$dst/eyes.png" ;;
    logo)    svg logo 452 278;    flatten "$tmp/logo.rgba.png" "$tmp/logo.png";   palette "$tmp/logo.png" "$dst/logo.png" ;;
    skyline)
        # The sky's fade toward the top stays a true fade: the palette carries an alpha
        # per entry (the loader keeps it), so nothing is dithered. Where the fade is
        # all but gone the pixel becomes opaque black, which the loader keys out.
        svg skyline 1280 173
        convert "$tmp/skyline.rgba.png" -alpha extract -threshold 3.5% -negate "$tmp/gone.png"
        convert "$tmp/skyline.rgba.png" \( -size 1280x173 xc:black \) "$tmp/gone.png" -composite \
            "$tmp/skyline.png"
        pngquant --force --strip --speed 1 --nofs --output "$tmp/q.png" 256 -- "$tmp/skyline.png"
        cp "$tmp/q.png" "$dst/skyline.png" ;;
    font)
        "$root/tools/assets/render-font.sh" "$tmp/font.rgb.png"
        flatten "$tmp/font.rgb.png" "$tmp/font.png"
        palette "$tmp/font.png" "$dst/font.png" 24 --nofs ;;   # flat bands compress far better
    icon)  # the installed program icon, not embedded: truecolour with alpha
        svg icon 256 256
        convert "$tmp/icon.rgba.png" -strip -define png:exclude-chunks=date,time PNG32:"$dst/desktop/velunar.png"
        echo "icon: $(stat -c %s "$dst/desktop/velunar.png") bytes"; return ;;
    *) echo "unknown picture: $1" >&2; exit 1 ;;
    esac
    echo "$1: $(stat -c %s "$dst/$1.png") bytes"
}

names=("$@")
[ ${#names[@]} -eq 0 ] && names=(glow face skyline hand eyes logo font icon)
for n in "${names[@]}"; do build "$n"; done
