#!/usr/bin/env bash
# tolva-render's output for lists of JPEG and BMP files (no EXIF rotation, no
# folders) stays byte-identical: each case's output is checked against the
# sha256 recorded in render_same.tsv. Over the cases every transition kind
# appears, in both directions, on odd screen sizes, with pictures larger and
# smaller than the screen, one that is missing and one that is broken. A row
# may end in a ninth column of option lines (separated by blanks, e.g. fit=1),
# written after the names; each case runs with a state folder of its own
# (XDG_STATE_HOME), empty at its start.
#   render_same.sh TOLVA_RENDER TESTDATA            check
#   render_same.sh TOLVA_RENDER TESTDATA --record   print fresh rows
set -u
render=$1
data=$2
record=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
kinds=""
while IFS=$'\t' read -r name screen seed events speed wait files sum options; do
  case $name in '#'* | '') continue ;; esac
  set -f
  list=($files)
  set +f
  {
    printf '%s\n%s\n%s' "${#list[@]}" "$speed" "$wait"
    for f in "${list[@]}"; do printf '\n%s' "$data/$f"; done
    for o in $options; do printf '\n%s' "$o"; done
  } >"$work/$name.ints"
  XDG_STATE_HOME="$work/state-$name" \
    "$render" --settings "$work/$name.ints" --screen "$screen" --seed "$seed" --events "$events" >"$work/$name.out" ||
    { echo "FAIL: $name: tolva-render failed"; fail=1; continue; }
  got=$(sha256sum <"$work/$name.out" | cut -c1-64)
  kinds="$kinds $(grep -o 'kind=[0-8]' "$work/$name.out" | sort -u | tr '\n' ' ')"
  if [ "$record" = --record ]; then
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s%s\n' "$name" "$screen" "$seed" "$events" "$speed" "$wait" "$files" "$got" \
      "${options:+$'\t'$options}"
  elif [ "$got" != "$sum" ]; then
    echo "FAIL: $name: output changed (sha256 $got)"
    fail=1
  fi
done <"$here/render_same.tsv"
n=$(printf '%s\n' $kinds | sort -u | wc -l)
[ "$n" = 9 ] || { echo "FAIL: only $n kinds over all cases"; fail=1; }
[ $fail = 0 ] && [ "$record" != --record ] && echo "all passed"
exit $fail
