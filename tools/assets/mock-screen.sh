#!/usr/bin/env bash
# Composes a still of the intro's picture layer from the committed pictures, to
# check the layout: face at (530, 70) with the eyes at (593, 277), the two hands,
# a few glow dots, the skyline along the bottom, the logo at (820, 10) and one page
# of greetings typed with the bitmap font. Pure black is keyed out as the loaders do;
# the eyes and glow dots are added like light.
# Usage: tools/assets/mock-screen.sh OUTPUT.png [PAGE]   (needs ImageMagick)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
a=$root/assets
out=$1
page=${2:-0}

args=(-size 1280x720 xc:black)
args+=( "$a/face.png" -geometry +530+70 -compose over -composite )
args+=( "$a/eyes.png" -geometry +593+277 -compose plus -composite )
args+=( \( "$a/hand.png" -transparent black \) -geometry +800+300 -compose over -composite )
args+=( \( "$a/hand.png" -transparent black -flop \) -geometry +250+300 -compose over -composite )
for xy in 610,440 690,470 650,520 720,500 630,560; do
    args+=( \( "$a/glow.png" -resize 160x160 \) -geometry +$(( ${xy%,*} - 80 ))+$(( ${xy#*,} - 80 )) -compose plus -composite )
done
args+=( \( "$a/logo.png" -transparent black \) -geometry +820+10 -compose over -composite )

# One page of greetings: the n-th character of a line at x = 50 + 20 n, lines 65 apart from y = 80.
if [ -f "$a/greetings.txt" ]; then
    mapfile -t lines < <(sed -n "$((page * 7 + 1)),$((page * 7 + 7))p" "$a/greetings.txt")
    for i in "${!lines[@]}"; do
        line=${lines[$i]^^}
        for (( n = 1; n <= ${#line}; n++ )); do
            ch=${line:n-1:1}
            c=$(( $(printf '%d' "'$ch") - 32 ))
            [ $c -le 0 ] && continue
            row=$(( c * 21 / 210 )); sx=$(( c * 21 - row * 210 )); sy=$(( row * 53 ))
            args+=( \( "$a/font.png" -crop 21x53+$sx+$sy +repage -transparent black \)
                    -geometry +$(( 50 + 20 * n ))+$(( 80 + 65 * i )) -compose over -composite )
        done
    done
fi
args+=( \( "$a/skyline.png" -transparent black \) -geometry +0+547 -compose over -composite )
convert "${args[@]}" "$out"
