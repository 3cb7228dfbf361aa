#!/usr/bin/env bash
# The show in a Wayland session for a long time with allmonitors=1 on two
# outputs, the second one unplugged and plugged in again and again. Records
# tolva's resident memory and open files at every cycle.
#
#   tests/soak/wayland_soak.sh TOLVA [SECONDS [PERIOD]]   (default 28800 = 8 h, and 60)
#
# The session is a sway inside a headless sway (start_inner_sway in
# tests/e2e/sway.sh), whose outputs can go for real: each PERIOD the second
# output is unplugged, and a new one plugged in PERIOD / 2 later; the show
# must cover it within that time. Runs as root, with sway as nobody. Passes
# when the show is still running at the end, a key then ends it with status
# 0, its open files at the end are those after the first cycle, and its
# resident memory does not grow (see memory_trend in broken_list.sh: within
# 5 MiB). Prints the first and last samples and the memory trend;
# SOAK_SAMPLES=FILE keeps the samples, "SECONDS CYCLE RSS_KB FDS" a line,
# updated at every cycle.
set -u
tolva=$(realpath "$1") seconds=${2:-28800} period=${3:-60}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/broken_list.sh"
source "$here/../e2e/lib.sh"
source "$here/../e2e/sway.sh"
start_soak
WORK=$work
cp "$tolva" "$work/tolva"
convert -size 200x150 xc:'#ff00ff' -type TrueColor BMP3:"$work/a.bmp" &&
  convert -size 300x200 xc:'#00ff00' -type TrueColor BMP3:"$work/b.bmp" || fail "cannot make the pictures"
printf '2\n20\n16\n%s\n%s\nallmonitors=1\n' "$work/a.bmp" "$work/b.bmp" >"$work/tolva.ints"
chmod 644 "$work"/*.bmp "$work/tolva.ints"
start_sway 1 2048x768
# The session's end ends sway too (start_sway set its own trap).
trap 'stop_sway; soak_cleanup' EXIT
INNER_CONFIG='output * bg #336600 solid_color'
start_inner_sway 2

start_inner_show "$work/tolva" "$work/stderr"
runner=$SHOW_RUNNER pid=$SHOW_PID
pids+=("$runner")

sample() {  # cycle
  local rss fds
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)
  fds=$(ls "/proc/$pid/fd" 2>/dev/null | wc -l)
  echo "$SECONDS $1 ${rss:-0} $fds" >>"$work/samples"
}
: >"$work/samples"
sleep 5
sample 0
start=$SECONDS cycles=0 uncovered=0
half=$(awk -v p="$period" 'BEGIN { print p / 2 }')
second=$(inner_outputs | grep -vx WL-1 | head -n 1)
inner_covered WL-1 10 && inner_covered "$second" 10 || fail "the show does not cover both outputs"
while [ $((SECONDS - start)) -lt "$seconds" ]; do
  unplug_output "$second" || fail "cannot unplug $second"
  sleep "$half"
  second=$(plug_output) || fail "cannot plug an output in"
  sleep "$half"
  cycles=$((cycles + 1))
  alive "$pid" || { head -c 4000 "$work/stderr"; fail "the show ended after $cycles cycles"; }
  inner_covered "$second" 5 || uncovered=$((uncovered + 1))
  sample "$cycles"
  [ -z "${SOAK_SAMPLES:-}" ] || cp "$work/samples" "$SOAK_SAMPLES"
done

as_inner wtype -s 500 x
wait_exit "$runner" 10 || fail "a key did not end the show"
[ "$rc" = 0 ] || fail "exit status $rc: $(head -c 2000 "$work/stderr")"

read -r _ _ rss0 fds0 < <(sed -n 1p "$work/samples")
read -r _ _ rss1 fds1 < <(sed -n 2p "$work/samples")
read -r _ _ rssN fdsN < <(tail -n 1 "$work/samples")
awk '{ print $3 }' "$work/samples" >"$work/rss"
read -r early late < <(memory_trend "$work/rss")
echo "cycles: $cycles in $((SECONDS - start)) s (period $period s); the output plugged in was not covered within 5 s $uncovered times"
echo "before: RSS $rss0 kB, $fds0 open files; after one cycle: RSS $rss1 kB, $fds1; at the end: RSS $rssN kB, $fdsN"
echo "resident memory peaked at $early kB from the first tenth to the half, $late kB after"
[ "$uncovered" = 0 ] || fail "outputs plugged in were left uncovered"
[ "$fdsN" -le "$fds1" ] || fail "open files grew from $fds1 to $fdsN"
[ "$late" -le $((early + 5120)) ] || fail "resident memory grew by more than 5 MiB"
echo "passed"
