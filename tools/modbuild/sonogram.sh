#!/bin/sh
# Draws the soundtrack's sonogram with its sections marked, as
# docs/soundtrack-sonogram.png shows it: the module rendered by openmpt123
# without interpolation, mixed to mono, over 0 to 16 kHz and 0 to 2 kHz
# (sox), with a strip of section names between them (ImageMagick).
#
#   tools/modbuild/sonogram.sh [MODULE] [OUT.png]
#
# MODULE defaults to build/release/data/module/hazeloop.mod (cmake --build
# build/release --target module_file), OUT to docs/soundtrack-sonogram.png.
set -eu

module=${1:-build/release/data/module/hazeloop.mod}
out=${2:-docs/soundtrack-sonogram.png}
for tool in openmpt123 sox convert; do
  command -v "$tool" >/dev/null || { echo "sonogram.sh: $tool is not installed" >&2; exit 1; }
done
[ -f "$module" ] || { echo "sonogram.sh: no module at $module" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$module" "$work/song.mod"
openmpt123 --quiet --render --filter 1 --no-float "$work/song.mod" >/dev/null
wav="$work/song.mod.wav"

# sox puts the plot 58 pixels from the left edge; -x sets its width.
plot=1600
left=58
sox "$wav" -n remix - rate 32k spectrogram -x $plot -y 300 -z 85 \
  -t "hazeloop: rainfall, the whole show: openmpt123 render without interpolation, mono, 0-16 kHz" \
  -o "$work/high.png"
sox "$wav" -n remix - rate 4k spectrogram -x $plot -y 400 -z 80 \
  -t "the same, 0-2 kHz: bass, lead and pad notes" -o "$work/low.png"
width=$(identify -format %w "$work/high.png")
seconds=$(soxi -D "$wav")

# The sections, in song time: the scenes follow the song position (a
# position is 2.56 s), and the show fades out from order 38, row 48.
draw=""
row=0
while read -r start name; do
  x=$(awk -v t="$start" -v s="$seconds" -v l=$left -v p=$plot 'BEGIN { printf "%d", l + t / s * p }')
  y=$((row * 22 + 16))
  draw="$draw line $x,2 $x,46 text $((x + 4)),$y '$name'"
  row=$((1 - row))
done <<'SECTIONS'
0.00 dawn
2.56 title
5.12 rip: the hook planted, rows 50-63 answered
15.36 theme
25.60 breakdown
30.72 rip
33.28 breakdown, bass back
38.40 build
43.52 stars, emblem
48.64 discharge: the theme
58.88 rebirth, row pulse
69.12 alien
79.36 credits, a chord a bar
89.60 party
99.20 fade, the slow tail
SECTIONS
convert -size "${width}x48" xc:black -fill none -stroke '#6a6aff' -draw "$(echo "$draw" |
  sed "s/ text [^']*'[^']*'//g")" -stroke none -fill white -pointsize 14 \
  -draw "$(echo "$draw" | sed "s/ line [0-9]*,2 [0-9]*,46//g")" "$work/labels.png"
convert "$work/high.png" "$work/labels.png" "$work/low.png" -append -colors 256 "PNG8:$out"
echo "$out: sonogram of $module (${seconds} s)"
