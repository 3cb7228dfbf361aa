# tolva as the saver of the real xsecurelock, on two monitors: xsecurelock
# runs `tolva -root` once per monitor, each in its own process group, in a
# window of the monitor's size inside the Composite overlay window; each shows
# the picture within its monitor. Stopped (SIGTERM), xsecurelock ends the
# savers, and tolva is gone.
# xvfb: -screen 0 2048x768x24
set -u
source "$(dirname "$0")/lib.sh"
cd "$WORK"

use_picture
split_screen

XSECURELOCK_SAVER=$TOLVA xsecurelock >"$WORK/xsecurelock.log" 2>&1 &
lock=$!
trap 'kill $lock 2>/dev/null' EXIT
report() { sed 's/^/    xsecurelock: /' "$WORK/xsecurelock.log"; fail "$*"; }

echo "-- one tolva -root per monitor, each in its own process group"
savers=""
for _ in $(seq 100); do
  savers=$(pgrep -f "^$TOLVA -root\$" | tr '\n' ' ')
  [ "$(wc -w <<<"$savers")" = 2 ] && break
  sleep 0.1
done
[ "$(wc -w <<<"$savers")" = 2 ] || { ps -ef | grep -e xsecure -e saver; report "not two savers: $savers"; }
for p in $savers; do
  [ "$(ps -o pgid= -p "$p" | tr -d ' ')" = "$p" ] || fail "saver $p does not lead its own process group"
done

echo "-- the picture shows on each monitor"
wait_picture 200 150 30 "$PICTURE" "$LEFT" >/dev/null || report "no picture on the left monitor"
wait_picture 200 150 30 "$PICTURE" "$RIGHT" >/dev/null || report "no picture on the right monitor"
for p in $savers; do alive "$p" || report "saver $p ended"; done

echo "-- xsecurelock stopped: the savers end"
kill -TERM "$lock"
wait_exit "$lock" 5 || report "xsecurelock did not end on SIGTERM"
for p in $savers; do wait_gone "$p" 2 || report "tolva $p still runs after xsecurelock ended"; done
for _ in $(seq 20); do [ "$(pixel_at 1500 400)" = "$DESKTOP" ] && break; sleep 0.1; done
[ "$(pixel_at 1500 400)" = "$DESKTOP" ] || fail "the screen did not come back"
echo "all passed"
