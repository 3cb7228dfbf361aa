#!/usr/bin/env bash
# The HEIF/AVIF and JPEG XL decoders are not loaded when a program starts:
# none of their libraries (nor the codecs libheif brings) is among those the
# dynamic loader maps at exec. They are opened when such a picture comes, and
# the picture is shown at its own size; a damaged one gives the built-in
# picture, as every picture that cannot be read does.
# Usage: late_decoders.sh TOLVA_RENDER SOURCE_DIR [PROGRAM...]
set -u
render=$1 src=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
decoders='lib(heif|jxl|jxl_threads|de265|x265|aom|dav1d|hwy)\.so'

for program in "$render" "$@"; do
  loaded=$(LD_TRACE_LOADED_OBJECTS=1 "$program" 2>&1) || fail "$program: the loader's list failed: $loaded"
  grep -Eq 'libQt6Core\.so' <<<"$loaded" || fail "$program: no list of loaded libraries: $loaded"
  at_start=$(grep -E "$decoders" <<<"$loaded")
  [ -z "$at_start" ] || fail "$(basename "$program") loads decoders at its start: $at_start"
done
echo "OK no decoder library loaded at the start of: $(for p in "$render" "$@"; do basename "$p"; done | xargs)"

# A JPEG XL picture of 32 x 32, made from PngSuite's basn2c08.
cjxl "$src/tests/testdata/png/pngsuite/basn2c08.png" "$work/picture.jxl" -d 0 >/dev/null 2>&1 ||
  fail "cjxl could not make a JPEG XL picture"
cp "$src/tests/testdata/heif/example.avif" "$work/picture.avif"
head -c 200 "$work/picture.avif" >"$work/damaged.avif"

# FILE WIDTH HEIGHT LIBRARY: the show of FILE alone begins with a stage of
# WIDTH x HEIGHT, and LIBRARY was opened while it ran (or, with LIBRARY -, its
# stage is the built-in picture's).
while read -r file width height library; do
  printf '1\n20\n20\n%s' "$work/$file" >"$work/tolva.ints"
  LD_DEBUG=files "$render" --settings "$work/tolva.ints" --screen 1024x768 --seed 1 --events 3 \
    >"$work/out" 2>"$work/debug" || fail "$file: tolva-render failed"
  stage=$(sed -n 's/^ev=0 .* stage=[0-9-]*,[0-9-]*,\([0-9]*\),\([0-9]*\),.*/\1x\2/p' "$work/out")
  [ "$stage" = "${width}x$height" ] || fail "$file: a stage of '$stage', not ${width}x$height"
  if [ "$library" != - ]; then
    grep -Eq "file=$library\.so[.0-9]* \[0\];  dynamically loaded by" "$work/debug" ||
      fail "$file: $library was not opened while the show ran: $(grep -E "file=$library" "$work/debug")"
  fi
  if [ "$library" = - ]; then
    echo "OK $file: the built-in picture"
  else
    echo "OK $file: shown at ${width}x$height, $library opened for it"
  fi
done <<EOT
picture.avif 800 533 libheif
picture.jxl 32 32 libjxl
damaged.avif 384 307 -
EOT
echo "all passed"
