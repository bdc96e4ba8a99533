#!/usr/bin/env bash
# Draws the program's icon, a gas detector's gauge in amber on dark blue, into resources/tarvo.ico
# (16 to 256 pixels). Run by hand after a change; the .ico is committed. Needs ImageMagick.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$root/resources/tarvo.ico}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

navy='#0d2240'
rim='#1d4e89'
amber='#ffb000'
amber_dim='#8a5e00'
red='#e8412c'

# A band of the dial as a filled polygon: centre, radius, width, start and end angle in degrees,
# clockwise from three o'clock. (ImageMagick 6 closes stroked arcs with a chord.)
band() {
    awk -v cx="$1" -v cy="$2" -v r="$3" -v w="$4" -v a1="$5" -v a2="$6" 'BEGIN {
        pi = atan2(0, -1); n = int((a2 - a1) / 3) + 1; s = "polygon"
        for (i = 0; i <= n; i++) { a = (a1 + (a2 - a1) * i / n) * pi / 180
            s = s sprintf(" %.1f,%.1f", cx + (r + w / 2) * cos(a), cy + (r + w / 2) * sin(a)) }
        for (i = n; i >= 0; i--) { a = (a1 + (a2 - a1) * i / n) * pi / 180
            s = s sprintf(" %.1f,%.1f", cx + (r - w / 2) * cos(a), cy + (r - w / 2) * sin(a)) }
        print s }'
}

# One master at 256 px: a rounded dark-blue tile, a gauge dial with an amber scale over 240 degrees
# whose last part is red, ticks, a needle well into the scale and a small level bar below.
ticks=""
for i in $(seq 0 8); do
    a=$(echo "(150 + $i * 30) * 3.14159265 / 180" | bc -l)
    x1=$(printf '%.1f' "$(echo "128 + 78 * c($a)" | bc -l)")
    y1=$(printf '%.1f' "$(echo "124 + 78 * s($a)" | bc -l)")
    x2=$(printf '%.1f' "$(echo "128 + 92 * c($a)" | bc -l)")
    y2=$(printf '%.1f' "$(echo "124 + 92 * s($a)" | bc -l)")
    ticks="$ticks line $x1,$y1 $x2,$y2"
done
needle_a=$(echo "(150 + 165) * 3.14159265 / 180" | bc -l)
nx=$(printf '%.1f' "$(echo "128 + 84 * c($needle_a)" | bc -l)")
ny=$(printf '%.1f' "$(echo "124 + 84 * s($needle_a)" | bc -l)")

convert -size 256x256 xc:none \
    -fill "$navy" -stroke "$rim" -strokewidth 8 -draw "roundrectangle 8,8 247,247 44,44" \
    -stroke none -fill "$amber" -draw "$(band 128 124 100 14 150 330)" \
    -fill "$red" -draw "$(band 128 124 100 14 333 390)" \
    -fill none -stroke "$amber" -strokewidth 6 -draw "$ticks" \
    -stroke "$amber" -strokewidth 10 -draw "line 128,124 $nx,$ny" \
    -stroke none -fill "$amber" -draw "circle 128,124 128,142" \
    -fill "$navy" -draw "circle 128,124 128,134" \
    -fill "$amber_dim" -draw "roundrectangle 70,190 186,214 8,8" \
    -fill "$amber" -draw "roundrectangle 70,190 150,214 8,8" \
    -depth 8 "$tmp/256.png"

# Small sizes keep only what still reads: the tile, the scale and the needle.
convert -size 256x256 xc:none \
    -fill "$navy" -stroke "$rim" -strokewidth 12 -draw "roundrectangle 10,10 245,245 48,48" \
    -stroke none -fill "$amber" -draw "$(band 128 132 92 30 150 330)" \
    -fill "$red" -draw "$(band 128 132 92 30 333 390)" \
    -fill none -stroke "$amber" -strokewidth 26 -draw "line 128,132 $nx,$ny" \
    -stroke none -fill "$amber" -draw "circle 128,132 128,156" \
    -depth 8 "$tmp/small.png"

for s in 128 64 48; do convert "$tmp/256.png" -resize ${s}x${s} "$tmp/$s.png"; done
for s in 32 24 16; do convert "$tmp/small.png" -resize ${s}x${s} "$tmp/$s.png"; done
mkdir -p "$(dirname "$out")"
convert -define png:exclude-chunk=date,time "$tmp/16.png" "$tmp/24.png" "$tmp/32.png" "$tmp/48.png" "$tmp/64.png" "$tmp/128.png" "$tmp/256.png" "$out"
echo "wrote $out"
