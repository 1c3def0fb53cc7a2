#!/usr/bin/env bash
# Renders the bitmap font as a 209x317 truecolour picture: cells of 21x53 pixels,
# 10 per row, 6 rows, cell c - 32 for character code c (space to '['). Each glyph
# of DejaVu Sans Bold is squeezed to at most 16 pixels of ink, centred on the
# 20-pixel letter pitch, filled with a white-to-gold gradient and ringed with a
# two-pixel dark outline that thickens into a shadow below. Glyph and outline stay
# within columns 1..18 (the widest glyphs keep one pixel of outline at their
# sides), so neighbouring letters keep a gap of two pixels whatever their height,
# and a letter reads over bright boxes, over the amber glow and the fire logo, and
# over other letters.
# Cell 0 (the space, never drawn) holds a small snowflake; the '#' cell holds an
# apostrophe.
# Usage: render-font.sh OUTPUT.png   (needs ImageMagick's convert)
set -euo pipefail
out=$1
font=${FONT_FILE:-/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf}
size=46          # cap height about 34 pixels
baseline=42      # glyph baseline inside the 53-pixel cell
maxWidth=16      # widest ink allowed; the outline adds up to two pixels a side (one at this width)
squeeze=46       # common horizontal squeeze of every glyph, percent
outline='#200602'
# Outline reach: two pixels left, right and up, three down (the shadow), rounded.
kernel='5x6+2+2: 0,1,1,1,0 1,1,1,1,1 1,1,1,1,1 1,1,1,1,1 1,1,1,1,1 0,1,1,1,0'

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Colour of the glyph faces, top to bottom.
# Light throughout: the foot stays gold, brighter than the fire and the glow it crosses.
convert \( -size 21x24 gradient:'#ffffff'-'#fff6d0' \) \( -size 21x12 gradient:'#fff6d0'-'#ffd870' \) \
        \( -size 21x17 gradient:'#ffd870'-'#ffb238' \) -append "$tmp/face.png"

for cell in $(seq 0 59); do
    code=$((cell + 32))
    mask=$tmp/mask$cell.png
    if [ $cell -eq 0 ]; then
        # a small six-armed snowflake
        convert -size 21x53 xc:black -stroke white -strokewidth 2 -fill none \
            -draw "line 10,17 10,35" -draw "line 4,22 16,30" -draw "line 4,30 16,22" \
            -draw "polyline 7,19 10,22 13,19" -draw "polyline 7,33 10,30 13,33" "$mask"
    else
        ch=$(printf "\\$(printf '%03o' $code)")
        [ "$ch" = "#" ] && ch=$'\u2019'    # the text writes '#' for an apostrophe
        [ "$ch" = "%" ] && ch='%%'         # escape of ImageMagick's text
        [ "$ch" = "\\" ] && ch='\\\\'
        # Draw on a wide strip with the baseline at row $baseline, then cut out the ink columns.
        convert -size 120x53 xc:black -font "$font" -pointsize $size -fill white \
            -annotate +30+$baseline "$ch" "$tmp/strip.png"
        box=$(convert "$tmp/strip.png" -format '%@' info:)      # WxH+X+Y of the ink
        w=${box%%x*}; rest=${box#*+}; x=${rest%%+*}
        nw=$(( (w * squeeze + 50) / 100 )); [ $nw -gt $maxWidth ] && nw=$maxWidth; [ $nw -lt 2 ] && nw=2
        # An even width centres exactly in columns 2..17 of the 20-pixel pitch.
        [ $((nw % 2)) -eq 1 ] && [ $nw -lt $maxWidth ] && nw=$((nw + 1))
        convert "$tmp/strip.png" -crop ${w}x53+$x+0 +repage -resize ${nw}x53\! \
            -background black -gravity center -extent 20x53 -gravity west -extent 21x53 "$mask"
    fi
    # glyph = face colours through the mask, over the dark outline around it
    convert "$tmp/face.png" "$mask" -alpha off -compose CopyOpacity -composite "$tmp/fg.png"
    convert "$mask" -morphology Dilate "$kernel" -fill black -draw 'rectangle 0,0 0,52' \
        -draw 'rectangle 19,0 20,52' "$tmp/ring_mask.png"
    convert -size 21x53 xc:"$outline" "$tmp/ring_mask.png" -alpha off -compose CopyOpacity -composite "$tmp/ring.png"
    convert -size 21x53 xc:black "$tmp/ring.png" -compose over -composite "$tmp/fg.png" -composite \
        "$tmp/cell$(printf '%02d' $cell).png"
done

# Rows of ten cells; the picture is one pixel narrower than ten full cells.
rows=()
for row in $(seq 0 5); do
    files=()
    for col in $(seq 0 9); do files+=("$tmp/cell$(printf '%02d' $((row * 10 + col))).png"); done
    convert "${files[@]}" +append "$tmp/row$row.png"
    rows+=("$tmp/row$row.png")
done
convert "${rows[@]}" -append -crop 209x317+0+0 +repage -alpha off "$out"
