# `tolva --idle` on a real X server: it waits, starts the show each time the
# server's own screen saver would start (xset s SECONDS), and waits again
# once input ends the show; a client holding the saver off keeps the show
# away; a saver already on starts the show at once; only one `--idle` runs on
# a display; the show does not hold off display power saving; with the
# timeout off it says so once and follows the timeout once it is on; and
# --idle SECONDS sets the timeout itself.
set -u
source "$(dirname "$0")/lib.sh"
cd "$WORK"

use_picture

idle="" holder="" tracer=""
trap 'kill $idle $holder $tracer 2>/dev/null' EXIT

expect_idle_running() { kill -0 "$idle" 2>/dev/null || fail "$1: tolva --idle ended"; }

start_tracer "$WORK/idle.trace"
xset s 2
echo "-- two seconds without input: the show starts"
DISPLAY=$TRACE_DISPLAY "$TOLVA" --idle &
idle=$!
expect_show "idle" 20
echo "-- a key ends the show, and tolva waits again"
xdotool key x
expect_desktop "after a key" 5
expect_idle_running "after a key"
echo "-- after the next two idle seconds it starts again"
expect_show "idle again" 20
xdotool mousemove 10 10 mousemove 300 300
expect_desktop "after a move" 5
expect_idle_running "after a move"

echo "-- a second --idle on the same display ends at once, with an error"
DISPLAY=$TRACE_DISPLAY timeout 20 "$TOLVA" --idle
rc=$?
[ $rc != 124 ] || fail "the second --idle kept running"
[ $rc != 0 ] || fail "the second --idle ended with status 0"
expect_idle_running "beside a second --idle"

echo "-- a client holding the saver off keeps the show away"
xdotool key x
"$XSS_STATE" hold >"$WORK/holder.out" &
holder=$!
for _ in $(seq 50); do grep -q held "$WORK/holder.out" && break; sleep 0.1; done
grep -q held "$WORK/holder.out" || fail "the holding client did not start"
xdotool key x
sleep 5   # two and a half times the idle timeout
[ "$(pixel_at 0 0)" = "$DESKTOP" ] || fail "the show started while the saver was held off"
[ "$("$XSS_STATE")" = off ] || fail "the X saver started while held off"
kill "$holder"; wait "$holder" 2>/dev/null; holder=""
expect_show "the hold released" 20
xdotool key x
expect_desktop "after a key" 5

kill "$idle"
wait_exit "$idle" 5 || fail "tolva --idle did not end on SIGTERM"
idle=""
kill "$tracer"; wait "$tracer" 2>/dev/null; tracer=""
if saver_requests "$WORK/idle.trace" suspend >"$WORK/suspends"; then
  cat "$WORK/suspends"; fail "the show held off display power saving (ScreenSaverSuspend)"
fi

echo "-- the saver already on at start: the show starts at once"
xset s 60
xset s activate
[ "$("$XSS_STATE")" = on ] || fail "the X saver is not on"
"$TOLVA" --idle &
idle=$!
expect_show "saver on at start" 10
xdotool key x
expect_desktop "after a key" 5
kill "$idle"
wait_exit "$idle" 5 || fail "tolva --idle did not end on SIGTERM"
idle=""
echo "-- the timeout off: a hint, once, and no show; then xset s 3 turns it on"
xset s off
"$TOLVA" --idle 2>"$WORK/idle.err" &
idle=$!
sleep 7   # past the watcher's look at the timeout while it is off
expect_idle_running "with the timeout off"
[ "$(grep -c "timeout is off" "$WORK/idle.err")" = 1 ] ||
  { cat "$WORK/idle.err"; fail "the hint about the timeout was not said exactly once"; }
grep -q "xset s SECONDS" "$WORK/idle.err" || fail "the hint does not say how to turn the timeout on"
[ "$(pixel_at 0 0)" = "$DESKTOP" ] || fail "a show started with the timeout off"
xset s 3
expect_show "the timeout turned on while waiting" 20
xdotool key x
expect_desktop "after a key" 5
[ "$(grep -c "timeout is off" "$WORK/idle.err")" = 1 ] || fail "the hint came again once the timeout was on"
kill "$idle"
wait_exit "$idle" 5 || fail "tolva --idle did not end on SIGTERM"
idle=""

echo "-- --idle SECONDS sets the server's timeout, and says nothing of it being off"
xset s off
"$TOLVA" --idle 2 2>"$WORK/idle2.err" &
idle=$!
expect_show "--idle 2" 20
xset q | grep -Eq "timeout: +2 " || { xset q; fail "--idle 2 did not set the server's timeout"; }
! grep -q "timeout is off" "$WORK/idle2.err" || fail "the hint came although --idle set the timeout"
xdotool key x
expect_desktop "after a key" 5
kill "$idle"
wait_exit "$idle" 5 || fail "tolva --idle did not end on SIGTERM"
idle=""
"$TOLVA" --idle 0 2>"$WORK/idle0.err" && fail "--idle 0 was taken"
grep -q "not a number of seconds" "$WORK/idle0.err" || fail "--idle 0 did not say why it was refused"
echo "all passed"
