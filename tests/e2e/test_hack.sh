# tolva as an XScreenSaver hack inside a window it is given: `--root` with
# XSCREENSAVER_WINDOW (as the daemon starts it) and `--window-id ID` (as the
# settings program's preview runs it). The show of the user's settings draws
# inside that window only, at its size; no key or mouse event ends it; a
# signal or the window's end does; a resize starts it over at the new size;
# the X server's own saver is left alone.
set -u
source "$(dirname "$0")/lib.sh"
cd "$WORK"

use_picture

pid="" host=""
trap 'kill $pid $host 2>/dev/null' EXIT

# A host window of W x H at X,Y ($1..$4) with the name $5: sets host (its
# process), hid (its window) and area ("W H X Y" of its inside on the screen,
# within its border).
make_host() {
  xmessage -name "$5" -geometry "${1}x${2}+${3}+${4}" -bg '#c0c0c0' "host" &
  host=$!
  hid=$(wait_window "^$5\$" 10) || fail "no host window"
  sleep 0.3
  area=$(window_geometry "$hid" | cut -d' ' -f1-4)
}

# Starts the hack in the host: $1 = root (XSCREENSAVER_WINDOW in hex, as the
# daemon writes it) or window-id (the id as an argument); sets pid. This
# shell starts it with SIGINT ignored, as a background command: a daemon's
# signal still ends it.
start_hack() {
  case $1 in
    root) XSCREENSAVER_WINDOW=$(printf '0x%X' "$hid") "$TOLVA" --root & ;;
    window-id) "$TOLVA" --window-id "$hid" & ;;
  esac
  pid=$!
}
expect_running() { kill -0 "$pid" 2>/dev/null || fail "$1: tolva ended"; }

for how in root window-id; do
  echo "-- $how: the picture inside the window only, and input leaves it running"
  make_host 420 320 300 200 "host-$how"
  eval "$(xdotool getmouselocation --shell)"   # the pointer starts at the centre, over the host
  import -window root "$WORK/before.png"
  start_hack $how
  at=$(wait_picture 200 150 30 "$PICTURE" "$area") || fail "$how: the picture never showed in the window"
  import -window root "$WORK/during.png"
  changed=$(convert "$WORK/before.png" "$WORK/during.png" -compose difference -composite \
              -threshold 0 -trim -format '%w %h %X %Y' info: | tr -d +)
  read -r cw ch cx cy <<<"$changed"
  inside "$cx $cy $cw $ch" "$area" || fail "$how: drew outside its window $area (changed: $changed)"
  n=$(other_pixels "$area" "#000000 $PICTURE")
  [ "$n" = 0 ] || fail "$how: the window is not all show ($n pixels of other colours)"

  xdotool mousemove $((X + 40)) $((Y + 30)); sleep 0.3
  xdotool key x; sleep 0.3
  xdotool click 1; sleep 0.3
  xdotool mousemove $((X - 60)) $((Y - 50)); sleep 0.5
  expect_running "$how: key, click and motion"
  kill -TERM "$pid"
  wait_exit "$pid" 1 || fail "$how: still running a second after SIGTERM"
  [ "$rc" = 0 ] || [ "$rc" = 143 ] || fail "$how: exit status $rc after SIGTERM"
  kill "$host"; wait "$host" 2>/dev/null
done

echo "-- SIGINT and SIGHUP end it within a second as well"
make_host 300 200 50 50 host-signals
for sig in INT HUP; do
  start_hack window-id
  wait_covered "$area" 30 || fail "SIG$sig: the show never covered the window"
  kill -"$sig" "$pid"
  wait_exit "$pid" 1 || fail "still running a second after SIG$sig"
  case $sig:$rc in INT:0 | INT:130 | HUP:0 | HUP:129) ;; *) fail "exit status $rc after SIG$sig" ;; esac
done

echo "-- the window destroyed: tolva ends"
for how in root window-id; do
  start_hack $how
  wait_covered "$area" 30 || fail "$how: the show never covered the window"
  kill "$host"; wait "$host" 2>/dev/null
  wait_exit "$pid" 5 || fail "$how: still running after its window was destroyed"
  [ "$rc" = 0 ] || fail "$how: exit status $rc after its window was destroyed"
  make_host 300 200 50 50 "host-again-$how"
done
kill "$host"; wait "$host" 2>/dev/null

echo "-- resized: the show starts over at the new size"
# From 260 x 190 the picture can only stand in the top-left 60 x 40; at the
# new size it stands anywhere, and the whole window is the show's.
make_host 260 190 40 40 host-resize
start_hack window-id
wait_picture 200 150 30 "$PICTURE" "$area" >/dev/null || fail "the picture never showed before the resize"
read -r _ _ ox oy <<<"$area"
xdotool windowsize "$hid" 700 520
area=$(window_geometry "$hid" | cut -d' ' -f1-4)
[ "${area% * *}" = "700 520" ] || fail "the host did not take its new size: $area"
wait_covered "$area" 5 || fail "the show does not cover the resized window"
moved=""
for _ in 1 2 3 4; do
  at=$(wait_picture 200 150 15 "$PICTURE" "$area") || fail "the picture never showed after the resize"
  read -r px py <<<"$at"
  if [ $((px - ox)) -gt 60 ] || [ $((py - oy)) -gt 40 ]; then moved=1; break; fi
  sleep 3   # the next picture
done
[ -n "$moved" ] || fail "the picture stays where the old size allows (last at $at)"
expect_running "after the resize"
kill "$pid"; wait_exit "$pid" 2
kill "$host"; wait "$host" 2>/dev/null

echo "-- the X server's own saver is left alone"
start_tracer "$WORK/hack.trace"
make_host 300 200 50 50 host-trace
XSCREENSAVER_WINDOW=$(printf '0x%x' "$hid") DISPLAY=$TRACE_DISPLAY "$TOLVA" --root &
pid=$!
wait_picture 200 150 30 "$PICTURE" "$area" >/dev/null || fail "the traced hack never showed the picture"
kill "$pid"; wait_exit "$pid" 2
kill "$tracer" "$host"; wait "$tracer" "$host" 2>/dev/null
if saver_requests "$WORK/hack.trace" >"$WORK/saver-requests"; then
  cat "$WORK/saver-requests"; fail "the hack changed the X server's saver"
fi
echo "all passed"
