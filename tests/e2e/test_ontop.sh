# The show stays on top: a window mapped over it without the window manager's
# say (override-redirect, as notifications and menus are) ends up below the
# show within a moment. And the show does not hold off the display's power
# saving: it sends no ScreenSaverSuspend.
set -u
source "$(dirname "$0")/lib.sh"
cd "$WORK"

use_picture

pid="" popup="" tracer=""
trap 'kill $pid $popup $tracer 2>/dev/null' EXIT

start_tracer "$WORK/show.trace"
DISPLAY=$TRACE_DISPLAY "$TOLVA" /s &
pid=$!
wait_picture 200 150 30 "$PICTURE" >/dev/null || fail "the picture never showed"
show=$(top_windows | head -n 1)
case $(window_class "$show") in *tolva*) ;; *) fail "the top window $show is not the show's" ;; esac

echo "-- an override-redirect window mapped over the show goes below it"
xmessage -geometry 301x201+111+111 -bg '#00ff00' -xrm '*overrideRedirect: true' popup &
popup=$!
mapped=""
for _ in $(seq 50); do
  xwininfo -root -children | grep -q '301x201+111+111' && { mapped=1; break; }
  sleep 0.1
done
[ -n "$mapped" ] || fail "the override-redirect window did not appear"
below=""
for _ in $(seq 30); do
  if [ "$(top_windows | head -n 1)" = "$show" ] && [ "$(colour_box '#00ff00')" = 0 ]; then below=1; break; fi
  sleep 0.1
done
[ -n "$below" ] || { xwininfo -root -children; fail "the override-redirect window stays above the show"; }
kill -0 "$pid" 2>/dev/null || fail "the show ended"

echo "-- the show ends on a key and sent no ScreenSaverSuspend"
xdotool key x
wait_exit "$pid" 5 || fail "the show did not end on a key"
[ "$rc" = 0 ] || fail "exit status $rc"
pid=""
kill "$tracer"; wait "$tracer" 2>/dev/null; tracer=""
if saver_requests "$WORK/show.trace" suspend >"$WORK/suspends"; then
  cat "$WORK/suspends"; fail "the show held off display power saving (ScreenSaverSuspend)"
fi
echo "all passed"
