# `tolva --idle` on a real X server: it waits, starts the show each time the
# server's own screen saver would start (xset s SECONDS), and waits again
# once input ends the show; a client holding the saver off keeps the show
# away; a saver already on starts the show at once; only one `--idle` runs on
# a display; and the show does not hold off display power saving.
set -u
source "$(dirname "$0")/lib.sh"
cd "$WORK"

use_picture

idle="" holder="" tracer=""
trap 'kill $idle $holder $tracer 2>/dev/null' EXIT

# The show is on: the screen black but for the picture; off: the desktop.
expect_show() {  # what, seconds
  wait_picture 200 150 "$2" "$PICTURE" >/dev/null || fail "$1: the show did not start"
  [ "$(pixel_at 0 0)" = "0,0,0" ] && [ "$(pixel_at 1023 767)" = "0,0,0" ] ||
    fail "$1: the show does not cover the screen"
}
expect_desktop() {  # what, seconds
  local end=$((SECONDS + $2))
  until [ "$(pixel_at 0 0)" = "$DESKTOP" ] && [ "$(pixel_at 1023 767)" = "$DESKTOP" ]; do
    [ $SECONDS -le $end ] || fail "$1: the desktop is still covered"
    sleep 0.2
  done
}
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
echo "all passed"
