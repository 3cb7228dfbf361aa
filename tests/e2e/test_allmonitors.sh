# The show with allmonitors=1 on two monitors: each shows pictures of its
# own at once (different ones from the one order with norepeat=1), a monitor
# plugged in during the show gets a show of its own,
# and input on either monitor ends the whole show.
# xvfb: -screen 0 2048x768x24
set -u
source "$(dirname "$0")/lib.sh"
cd "$WORK"

split_screen
xsetroot -solid '#3366cc'
# One picture, so that each monitor's stream shows the same colour. Both
# streams begin together with a pause and a hold of 6 s each, so their first
# holds overlap.
convert -size 200x150 xc:"$PICTURE" -type TrueColor BMP3:"$WORK/pic.bmp" || fail "cannot make the picture"
printf '1\n20\n12\n%s\nallmonitors=1' "$WORK/pic.bmp" >"$WORK/tolva.ints"

pid=""
trap 'kill $pid 2>/dev/null' EXIT

start_show() {
  xdotool mousemove 500 400
  sleep 0.2
  "$TOLVA" /s &
  pid=$!
}

# Waits up to $1 seconds for a moment when both monitors show the whole
# picture at once.
both_show() {
  local end=$((SECONDS + $1)) l r
  while [ $SECONDS -le $end ]; do
    l=$(colour_box "$PICTURE" "$LEFT") r=$(colour_box "$PICTURE" "$RIGHT")
    [ "${l%% *}" = 30000 ] && [ "${r%% *}" = 30000 ] && return 0
    sleep 0.2
  done
  echo "last seen: left $l, right $r" >&2
  return 1
}

echo "-- both monitors show the picture at once"
start_show
both_show 30 || fail "the two monitors never showed a picture at the same time"
n=$(other_pixels "$LEFT" "#000000 $PICTURE")
[ "$n" = 0 ] || fail "the left monitor shows more than a picture on black ($n other pixels)"

echo "-- a monitor unplugged and plugged in: a show of its own again"
xrandr --delmonitor LEFT >/dev/null || fail "cannot unplug the left monitor"
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the show ended when a monitor went away"
xrandr --setmonitor LEFT 1024/270x768/203+0+0 none >/dev/null || fail "cannot plug the left monitor in"
xdotool mousemove 500 400
# The monitor plugged in shows the whole picture at some moment (its stream
# begins anew, so its holds need not meet the other monitor's).
end=$((SECONDS + 30)) l=""
while [ $SECONDS -le $end ]; do
  l=$(colour_box "$PICTURE" "$LEFT")
  [ "${l%% *}" = 30000 ] && break
  sleep 0.2
done
[ "${l%% *}" = 30000 ] || fail "the monitor plugged in never showed a picture (last seen: $l)"

echo "-- with norepeat=1 the two monitors draw different pictures from the one order"
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
OTHER='#00ff00'
convert -size 200x150 xc:"$OTHER" -type TrueColor BMP3:"$WORK/other.bmp" || fail "cannot make the picture"
printf '2\n20\n12\n%s\n%s\nallmonitors=1\nnorepeat=1' "$WORK/pic.bmp" "$WORK/other.bmp" >"$WORK/tolva.ints"
export XDG_STATE_HOME=$WORK/state
start_show
end=$((SECONDS + 30)) seen=""
while [ $SECONDS -le $end ]; do
  l=$(colour_box "$PICTURE" "$LEFT") r=$(colour_box "$OTHER" "$RIGHT")
  l2=$(colour_box "$OTHER" "$LEFT") r2=$(colour_box "$PICTURE" "$RIGHT")
  if { [ "${l%% *}" = 30000 ] && [ "${r%% *}" = 30000 ]; } || { [ "${l2%% *}" = 30000 ] && [ "${r2%% *}" = 30000 ]; }; then
    seen=yes
    break
  fi
  sleep 0.2
done
[ -n "$seen" ] || fail "the monitors never showed the two pictures at once"
orders=("$XDG_STATE_HOME"/tolva/order-*[0-9a-f])
[ "${#orders[@]}" = 1 ] && [ -s "${orders[0]}" ] || fail "not one order kept in the state folder: ${orders[*]}"
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
printf '1\n20\n12\n%s\nallmonitors=1' "$WORK/pic.bmp" >"$WORK/tolva.ints"

for input in "key a" "click 1" "mousemove 510 400"; do
  echo "-- $input ends the whole show"
  start_show
  both_show 30 || fail "no pictures before $input"
  xdotool $input
  wait_exit "$pid" 5 || fail "$input did not end the show"
  [ "$rc" = 0 ] || fail "exit status $rc after $input"
  expect_desktop "after $input" 3
done
echo "all passed"
