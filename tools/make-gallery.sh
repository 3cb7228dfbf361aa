#!/usr/bin/env bash
# Makes the README's gallery: for each of the nine transition kinds, an
# animated GIF of the built-in picture coming in with that kind, rendered
# headless by tolva-render on a 480 x 360 screen; then a photo as read and
# fitted (fit.jpg), and a portrait photo fitted, on black and on its fill
# (fill.jpg).
#
# The kinds are random per picture; the seed of each GIF is the first seed
# from 0 whose first picture comes in with the wanted kind, so the same
# build gives the same GIFs.
#
# Usage: tools/make-gallery.sh BUILD_DIR [OUT_DIR]   (OUT_DIR: docs/gallery)
# Needs ImageMagick's convert.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [OUT_DIR]" >&2; exit 2; }
render=$1/tolva-render
out=${2:-$root/docs/gallery}
[ -x "$render" ] || { echo "make-gallery: no $render; build first" >&2; exit 1; }
command -v convert >/dev/null || { echo "make-gallery: ImageMagick's convert is missing" >&2; exit 1; }
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

screen=480x360
max_bytes=300000  # a GIF larger than this is made again with fewer frames
names=(line-wipe circle-wipe random-tiles flying-zoom block-fade radial-sweep tile-flip
  random-rays mosaic)
# No pictures: the show uses its built-in one. Speed 20 and display wait 0,
# the longest: the hold after the appearance lasts 150 events, more than the
# gap between two frames, so that the whole picture is sure to be in one.
printf '0\n20\n0' >"$tmp/tolva.ints"
frame() { printf '%s/f/frame-%08d.png' "$tmp" "$1"; }
run() { "$render" --settings "$tmp/tolva.ints" --screen "$screen" "$@"; }

# One palette for every frame, from the built-in picture and black:
# unchanged pixels keep their colour from frame to frame, so that the GIF
# stores only what changed.
convert "$root/res/builtin.jpg" +dither -colors 127 -unique-colors \
  \( -size 1x1 xc:black \) +append "$tmp/palette.png"

for kind in $(seq 0 8); do
  name=$kind-${names[$kind]}
  # The first picture's appear kind is known before the first event.
  seed=0
  until [ "$(run --seed "$seed" --events 0 | sed -n 's/.* kind=\([0-8]\) .*/\1/p')" = "$kind" ]; do
    seed=$((seed + 1))
    [ $seed -le 1000 ] || { echo "make-gallery: no seed up to 1000 shows kind $kind" >&2; exit 1; }
  done
  # The events where the appearance starts and where the hold starts. The
  # longest appearance takes fewer than 2000 events.
  read -r a h < <(run --seed "$seed" --events 2500 |
    awk '/ phase=0 / && !a { a = substr($1, 4) } / phase=-2 / { print a, substr($1, 4); exit }')
  # One frame every K events gives about N frames; a transition that changes
  # the whole picture in every frame gets fewer of them.
  for n in 24 16 12 8; do
    k=$(( (h - a + n - 1) / n ))
    rm -rf "$tmp/f" && mkdir "$tmp/f"
    run --seed "$seed" --events "$((h + k))" --frames "$tmp/f" --every "$k" >/dev/null
    # Black, the appearance in 2.4 s, then the whole picture held.
    args=(-delay 60 "$(frame 0)" -delay $((240 / n)))
    for ((e = (a / k) * k + k; e < h; e += k)); do args+=("$(frame "$e")"); done
    args+=(-delay 200 "$(frame $(( (h / k + 1) * k )))")
    convert "${args[@]}" +dither -remap "$tmp/palette.png" -loop 0 -layers Optimize "$out/$name.gif"
    [ "$(stat -c %s "$out/$name.gif")" -le $max_bytes ] && break
  done
  echo "$name.gif: seed $seed, events $a to $h every $k, $(stat -c %s "$out/$name.gif") bytes"
done

# fit.jpg: a photo of 1800 x 1200 held on the same screen, as read (its top
# left corner, all sky) and with fit=1 (the whole photo), side by side.
photo=$root/tests/testdata/jpeg/good/exif-orientation-examples/Landscape_1.jpg
shots=()
for option in "" "fit=1"; do
  printf '1\n20\n0\n%s\n%s' "$photo" "$option" >"$tmp/tolva.ints"
  rm -rf "$tmp/f" && mkdir "$tmp/f"
  # Event 600 lies in the first picture's hold at that speed and wait.
  run --seed 3 --events 600 --frames "$tmp/f" --every 600 >/dev/null
  mv "$(frame 600)" "$tmp/fit-${#shots[@]}.png"
  shots+=("$tmp/fit-${#shots[@]}.png")
done
shots=(\( "${shots[0]}" -bordercolor '#808080' -border 2 \) \( "${shots[1]}" -bordercolor '#808080' -border 2 \))
convert "${shots[@]}" +append -quality 88 "$out/fit.jpg"
echo "fit.jpg: $(stat -c %s "$out/fit.jpg") bytes"

# fill.jpg: a portrait photo fitted to the same screen, on black and with
# fill=1 (on its blurred fill), side by side, held as above.
photo=$root/tests/testdata/jpeg/good/exif-orientation-examples/Portrait_1.jpg
shots=()
for option in "fit=1" "fit=1
fill=1"; do
  printf '1\n20\n0\n%s\n%s' "$photo" "$option" >"$tmp/tolva.ints"
  rm -rf "$tmp/f" && mkdir "$tmp/f"
  run --seed 3 --events 600 --frames "$tmp/f" --every 600 >/dev/null
  mv "$(frame 600)" "$tmp/fill-${#shots[@]}.png"
  shots+=("$tmp/fill-${#shots[@]}.png")
done
shots=(\( "${shots[0]}" -bordercolor '#808080' -border 2 \) \( "${shots[1]}" -bordercolor '#808080' -border 2 \))
convert "${shots[@]}" +append -quality 88 "$out/fill.jpg"
echo "fill.jpg: $(stat -c %s "$out/fill.jpg") bytes"
