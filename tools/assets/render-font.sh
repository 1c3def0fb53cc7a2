#!/usr/bin/env bash
# Renders the bitmap font as a 209x317 truecolour picture: cells of 21x53 pixels,
# 10 per row, 6 rows, cell c - 32 for character code c (space to '['). Each glyph
# of DejaVu Sans Bold is squeezed to the 20-pixel letter pitch, filled with a
# white-to-amber gradient and ringed with a thin red glow. Cell 0 (the space,
# never drawn) holds a small snowflake; the '#' cell holds an apostrophe.
# Usage: render-font.sh OUTPUT.png   (needs ImageMagick's convert)
set -euo pipefail
out=$1
font=${FONT_FILE:-/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf}
size=46          # cap height about 34 pixels
baseline=42      # glyph baseline inside the 53-pixel cell
maxWidth=18      # widest ink allowed
squeeze=56       # common horizontal squeeze of every glyph, percent

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Colour of the glyph faces, top to bottom, and the glow.
convert \( -size 21x24 gradient:'#ffffff'-'#fff0b8' \) \( -size 21x12 gradient:'#fff0b8'-'#ffc44a' \) \
        \( -size 21x17 gradient:'#ffc44a'-'#ff7a14' \) -append "$tmp/face.png"

for cell in $(seq 0 59); do
    code=$((cell + 32))
    mask=$tmp/mask$cell.png
    if [ $cell -eq 0 ]; then
        # a small six-armed snowflake
        convert -size 21x53 xc:black -stroke white -strokewidth 2 -fill none \
            -draw "line 10,17 10,35" -draw "line 3,22 17,30" -draw "line 3,30 17,22" \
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
        nw=$(( (w * squeeze + 50) / 100 )); [ $nw -gt $maxWidth ] && nw=$maxWidth; [ $nw -lt 1 ] && nw=1
        convert "$tmp/strip.png" -crop ${w}x53+$x+0 +repage -resize ${nw}x53\! \
            -background black -gravity center -extent 20x53 -gravity west -extent 21x53 "$mask"
    fi
    # glyph = face colours through the mask, over a red glow around it
    convert "$tmp/face.png" "$mask" -alpha off -compose CopyOpacity -composite "$tmp/fg.png"
    convert "$mask" -morphology Dilate Disk:1 -blur 0x1.2 "$tmp/halo_mask.png"
    convert -size 21x53 xc:'#c42a08' "$tmp/halo_mask.png" -alpha off -compose CopyOpacity -composite "$tmp/halo.png"
    convert -size 21x53 xc:black "$tmp/halo.png" -compose over -composite "$tmp/fg.png" -composite \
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
