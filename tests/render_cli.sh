#!/usr/bin/env bash
# tolva-render from the outside: its output format, reproducibility, frames,
# and a one-line message with exit status 2 for every wrong argument.
set -u
render=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
printf '0\n20\n20' >"$work/tolva.ints"

for args in "" "--screen 800x600 --seed 1 --events 3" \
    "--settings $work/tolva.ints --screen 800 --seed 1 --events 3" \
    "--settings $work/tolva.ints --screen 0x600 --seed 1 --events 3" \
    "--settings $work/tolva.ints --screen 800x600 --seed -1 --events 3" \
    "--settings $work/tolva.ints --screen 800x600 --seed 1 --events x" \
    "--settings $work/tolva.ints --screen 800x600 --seed 1" \
    "--settings $work/tolva.ints --screen 800x600 --seed 1 --events 3 --bogus 1" \
    "--settings $work/tolva.ints --screen 800x600 --seed 1 --events 3 --every 0" \
    "--settings $work/tolva.ints --screen 800x600 --seed 1 --events 3 --frames /nonexistent" \
    "--settings $work/tolva.ints --screen 800x600 --seed 1 --events"; do
  "$render" $args >"$work/out" 2>"$work/err"
  rc=$?
  [ $rc = 2 ] || fail "'$args': exit status $rc"
  [ "$(wc -l <"$work/err")" = 1 ] || fail "'$args': not one line on stderr"
  [ -s "$work/out" ] && fail "'$args': wrote to stdout"
done

"$render" --settings "$work/tolva.ints" --screen 800x600 --seed 7 --events 300 >"$work/a" || fail "run failed"
"$render" --settings "$work/tolva.ints" --screen 800x600 --seed 7 --events 300 >"$work/b" || fail "run failed"
cmp -s "$work/a" "$work/b" || fail "the same seed gave different runs"
# --last: the whole run's last line alone, for every length.
for n in 0 1 150 300; do
  "$render" --settings "$work/tolva.ints" --screen 800x600 --seed 7 --events $n --last >"$work/c" ||
    fail "--last run failed"
  [ "$(cat "$work/c")" = "$(sed -n "$((n + 1))p" "$work/a")" ] || fail "--last after $n events: $(cat "$work/c")"
done
[ "$(wc -l <"$work/a")" = 301 ] || fail "not one line per event plus ev=0"
head -n 2 "$work/a" | grep -Eq '^ev=0 t=0 phase=-1 tick=0 kind=[0-8] interval=1 pic=0 at=[0-9]+,[0-9]+ stage=([-0-9]+,){4}1,[01],[0-9]+,[0-9]+,[0-9a-f]{16} overlay=([-0-9]+,){4}[01],[01],[0-9]+,[0-9]+,[0-9a-f]{16}$' ||
  fail "ev=0 line: $(head -n 1 "$work/a")"
sed -n 2p "$work/a" | grep -q '^ev=1 t=1 phase=-1 tick=1 kind=[0-8] interval=250 ' || fail "ev=1 line: $(sed -n 2p "$work/a")"
sed -n 3p "$work/a" | grep -q '^ev=2 t=251 phase=0 tick=0 kind=[0-8] interval=2 ' || fail "ev=2 line: $(sed -n 3p "$work/a")"

mkdir "$work/frames"
"$render" --settings /nonexistent --screen 320x240 --seed 3 --events 10 --frames "$work/frames" --every 5 >/dev/null ||
  fail "frames run failed"
[ "$(ls "$work/frames" | tr '\n' ' ')" = "frame-00000000.png frame-00000005.png frame-00000010.png " ] ||
  fail "frames: $(ls "$work/frames")"
echo "all passed"
