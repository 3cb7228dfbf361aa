# A storm of outputs on Wayland: with allmonitors=1 the show runs on two
# outputs of a sway inside a headless sway (start_inner_sway), and the second
# output is unplugged and a new one plugged in 100 times, a change every
# 0.3 s (a minute for the 200) or as fast as sway makes outputs. The show is still running after it, covers the
# outputs there are, holds as many open files and frame buffers as before,
# and its resident memory outside those buffers is within 8 MiB of what it
# was before (the outputs' buffers of some 3 MiB each are made anew all the
# time; what the allocator keeps of them may stay); a key then ends it with
# status 0. The frame buffers are shared memory that counts as resident once
# a page of it has been written: a buffer that the pictures have crossed
# all over holds 3 MiB where a fresh one held 0.6, so they are counted by
# number, not by their pages.
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sway.sh"
cd "$WORK"

convert -size 200x150 xc:"$PICTURE" -type TrueColor BMP3:"$WORK/pic.bmp" &&
  convert -size 200x150 xc:'#00ff00' -type TrueColor BMP3:"$WORK/other.bmp" || fail "cannot make the pictures"
printf '2\n20\n16\n%s\n%s\nallmonitors=1\n' "$WORK/pic.bmp" "$WORK/other.bmp" >"$WORK/tolva.ints"
chmod 644 "$WORK/pic.bmp" "$WORK/other.bmp" "$WORK/tolva.ints"
start_sway 1 2048x768
INNER_CONFIG='output * bg #336600 solid_color'
start_inner_sway 2

start_inner_show "$WORK/tolva" "$WORK/tolva.err"
runner=$SHOW_RUNNER pid=$SHOW_PID

# Prints the resident memory outside shared memory (kB), the open files and
# the frame buffers mapped.
measure() {
  echo "$(awk '/^Rss(Anon|File):/ { kb += $2 } END { print kb }' "/proc/$pid/status")" \
    "$(ls "/proc/$pid/fd" | wc -l)" "$(frame_buffers "$pid")"
}
# Unplugs output $second and plugs a new one in, $1 times.
changes() {
  local i
  for i in $(seq "$1"); do
    unplug_output "$second" || fail "cannot unplug $second"
    second=$(plug_output) || fail "cannot plug an output in"
  done
}

second=WL-2
inner_covered WL-1 20 && inner_covered WL-2 10 || fail "the show does not cover both outputs"
# A few changes first: the show has made its outputs' buffers, and the
# allocator its pools, once.
changes 5
sleep 3
read -r rss0 fds0 frames0 < <(measure)
# Two frame buffers an output: the black one each surface began with goes
# once the compositor has let it go for the show's own.
[ "$frames0" = 4 ] || fail "$frames0 frame buffers for the two outputs, not 4"
# The storm, from one shell in the session: a change every 0.3 s, or as
# fast as sway makes outputs where that is slower, each one asked for
# without waiting for the show (the inner sway names its outputs WL-1,
# WL-2 ... in the order they come, never twice).
n=${second#WL-}
start=$(date +%s%N)
as_inner bash -c '
  outer=$1 n=$2 due=$(date +%s%N)
  for _ in $(seq 100); do
    SWAYSOCK=$outer swaymsg "[title=\"^wlroots - WL-$n\$\"] kill" >/dev/null || { echo "cannot unplug WL-$n"; exit 1; }
    due=$((due + 300000000)); now=$(date +%s%N)
    if [ "$now" -lt "$due" ]; then sleep "0.$(printf %09d $((due - now)))"; fi
    swaymsg create_output >/dev/null || { echo "cannot plug in after WL-$n"; exit 1; }
    n=$((n + 1))
    due=$((due + 300000000)); now=$(date +%s%N)
    if [ "$now" -lt "$due" ]; then sleep "0.$(printf %09d $((due - now)))"; fi
  done' storm "$SWAYSOCK_PATH" "$n" || fail "the storm's changes failed"
ms=$((($(date +%s%N) - start) / 1000000))
second=WL-$((n + 100))
for _ in $(seq 50); do [ "$(inner_outputs | sort | tr '\n' ' ')" = "WL-1 $second " ] && break; sleep 0.1; done
[ "$(inner_outputs | sort | tr '\n' ' ')" = "WL-1 $second " ] || fail "the inner sway's outputs after the storm: $(inner_outputs)"
sleep 3
alive "$pid" || { cat "$WORK/tolva.err"; fail "the show ended in the storm"; }
read -r rss1 fds1 frames1 < <(measure)
echo "200 output changes in $ms ms: resident memory $rss0 kB before, $rss1 kB after; open files $fds0 before, $fds1 after; frame buffers $frames0 before, $frames1 after"
inner_covered WL-1 10 && inner_covered "$second" 10 || fail "the outputs are not covered after the storm"
[ "$fds1" -le "$fds0" ] || fail "open files grew from $fds0 to $fds1"
[ "$frames1" -le "$frames0" ] || fail "frame buffers grew from $frames0 to $frames1"
[ "$rss1" -le $((rss0 + 8192)) ] || fail "resident memory grew from $rss0 kB to $rss1 kB"
as_inner wtype -s 500 x
wait_exit "$runner" 10 || fail "a key did not end the show"
[ "$rc" = 0 ] || fail "exit status $rc: $(cat "$WORK/tolva.err")"
echo "all passed"
