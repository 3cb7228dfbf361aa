#!/bin/sh
# Renders res/builtin.pov and makes tolva's built-in picture and icon:
#   res/builtin.jpg  384 x 307, baseline JFIF, 8-bit YCbCr, quality 90,
#                    no metadata
#   res/icon.png     32 x 32 RGB close-up of the same scene
#
# Needs povray (3.7), cjpeg (libjpeg-turbo-progs) and ImageMagick.
# Usage: res/builtin.sh   (from anywhere; renders with THREADS threads, 2
# by default)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
threads=${THREADS:-2}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

for tool in povray cjpeg convert; do
    command -v "$tool" >/dev/null 2>&1 || {
        echo "builtin.sh: $tool not found" >&2
        exit 1
    }
done

# One render: +FN writes PNG, -D opens no display window.  povray prints a
# long banner; keep its output and show it only on failure.
render() {
    povray "$@" +FN -D +A0.3 +WT"$threads" >"$tmp/povray.log" 2>&1 || {
        cat "$tmp/povray.log" >&2
        exit 1
    }
}

# Main picture.
render +I"$here/builtin.pov" +O"$tmp/builtin.png" +W384 +H307

# PNG -> plain binary PPM -> baseline JFIF.  cjpeg writes a JFIF APP0
# marker and nothing else; 2x2 chroma subsampling is its default.
convert "$tmp/builtin.png" -strip -depth 8 -type TrueColor "ppm:$tmp/builtin.ppm"
cjpeg -quality 90 -baseline -optimize -dct int \
    -outfile "$here/builtin.jpg" "$tmp/builtin.ppm"

# Icon: a square close-up rendered at 128 x 128, reduced to 32 x 32.
render +I"$here/builtin.pov" +O"$tmp/icon.png" Declare=Icon=1 +W128 +H128
convert "$tmp/icon.png" -filter Lanczos -resize 32x32 -strip \
    -depth 8 -type TrueColor "PNG24:$here/icon.png"

ls -l "$here/builtin.jpg" "$here/icon.png"
