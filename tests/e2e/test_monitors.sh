# The show with two monitors, the primary on the right (not the first at
# 0,0): the picture shows on the primary, the other monitor is all black, and
# input on the black one ends the show as it does on the show's own.
# xvfb: -screen 0 2048x768x24
set -u
source "$(dirname "$0")/lib.sh"
cd "$WORK"

use_picture
split_screen

pid=""
trap 'kill $pid 2>/dev/null' EXIT

start_show() {
  xdotool mousemove 500 400   # the pointer rests on the left monitor
  sleep 0.2
  "$TOLVA" /s &
  pid=$!
  wait_picture 200 150 30 "$PICTURE" "$RIGHT" >/dev/null || fail "the picture never showed on the primary"
}

echo "-- the picture on the primary, the other monitor black"
start_show
n=$(other_pixels "$LEFT" "#000000")
[ "$n" = 0 ] || fail "the left monitor is not all black ($n other pixels)"
n=$(other_pixels "$RIGHT" "#000000 $PICTURE")
[ "$n" = 0 ] || fail "the primary is not black around the picture ($n other pixels)"
echo "-- monitors unplugged and plugged in during the show: it goes on, every one covered"
xrandr --delmonitor LEFT >/dev/null || fail "cannot unplug the left monitor"
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the show ended when a monitor went away"
xrandr --setmonitor LEFT 1024/270x768/203+0+0 none >/dev/null || fail "cannot plug the left monitor in"
for _ in $(seq 30); do [ "$(other_pixels "$LEFT" "#000000")" = 0 ] && break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null || fail "the show ended when a monitor came"
n=$(other_pixels "$LEFT" "#000000")
[ "$n" = 0 ] || fail "the monitor plugged in during the show is not black ($n other pixels)"
xdotool mousemove 500 400   # the pointer rests where it was: the show goes on
sleep 0.3

echo "-- a move of 3 pixels over the black monitor keeps the show"
xdotool mousemove 503 400
sleep 0.5
kill -0 "$pid" 2>/dev/null || fail "a 3-pixel move on the black monitor ended the show"

for input in "click 1" "mousemove 510 400"; do
  echo "-- on the black monitor, $input ends the show"
  [ "$input" = "click 1" ] || start_show
  xdotool $input
  wait_exit "$pid" 5 || fail "$input on the black monitor did not end the show"
  [ "$rc" = 0 ] || fail "exit status $rc after $input"
  for _ in $(seq 20); do [ "$(pixel_at 100 100)" = "$DESKTOP" ] && break; sleep 0.1; done
  [ "$(pixel_at 100 100)" = "$DESKTOP" ] || fail "the black window stayed after the show ended"
done
echo "all passed"
