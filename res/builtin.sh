#!/bin/sh
# Renders res/builtin.pov and makes tolva's built-in picture and icons:
#   res/builtin.jpg  384 x 307, baseline JFIF, 8-bit YCbCr, quality 90,
#                    no metadata
#   res/icon.png     32 x 32 RGB close-up of the same scene (the windows'
#                    icon, compiled into the program)
#   res/icons/NxN/tolva.png
#                    the same close-up for the desktop's icon theme, at
#                    16, 22, 24, 32, 48, 64, 128 and 256 pixels
#
# Needs povray (3.7), cjpeg (libjpeg-turbo-progs) and ImageMagick.
# Usage: res/builtin.sh [picture] [icon] [icons]
#   (from anywhere; with no argument it makes all three; renders with
#   THREADS threads, 2 by default)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
threads=${THREADS:-2}
[ $# -gt 0 ] || set -- picture icon icons
for what in "$@"; do
    case "$what" in
        picture|icon|icons) ;;
        *) echo "builtin.sh: unknown target '$what' (picture, icon, icons)" >&2; exit 2 ;;
    esac
done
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

# A square close-up rendered at $1 pixels, reduced to $2 x $2 in file $3.
icon() {
    [ -e "$tmp/icon-$1.png" ] ||
        render +I"$here/builtin.pov" +O"$tmp/icon-$1.png" Declare=Icon=1 +W"$1" +H"$1"
    convert "$tmp/icon-$1.png" -filter Lanczos -resize "$2x$2" -strip \
        -depth 8 -type TrueColor "PNG24:$3"
}

for what in "$@"; do
    case "$what" in
    picture)
        render +I"$here/builtin.pov" +O"$tmp/builtin.png" +W384 +H307
        # PNG -> plain binary PPM -> baseline JFIF.  cjpeg writes a JFIF
        # APP0 marker and nothing else; 2x2 chroma subsampling is its
        # default.
        convert "$tmp/builtin.png" -strip -depth 8 -type TrueColor "ppm:$tmp/builtin.ppm"
        cjpeg -quality 90 -baseline -optimize -dct int \
            -outfile "$here/builtin.jpg" "$tmp/builtin.ppm"
        ls -l "$here/builtin.jpg"
        ;;
    icon)
        # Rendered at 128 x 128, reduced to 32 x 32.
        icon 128 32 "$here/icon.png"
        ls -l "$here/icon.png"
        ;;
    icons)
        # One render at four times the largest size; every size is reduced
        # from it, so the small ones are as sharp as a render of their own
        # at four times their size.
        for n in 16 22 24 32 48 64 128 256; do
            mkdir -p "$here/icons/${n}x$n"
            icon 1024 "$n" "$here/icons/${n}x$n/tolva.png"
        done
        ls -l "$here"/icons/*/tolva.png
        ;;
    esac
done
