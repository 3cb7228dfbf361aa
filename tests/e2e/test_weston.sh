# weston 10 (no layer shell, no idle protocol): the show and the hosted show
# in full-screen windows of tolva's own (xdg_toplevel). /s shows its
# picture (in two frame buffers, the first black one gone), keeps through a
# move of 5 pixels, ends on a jump of 200 pixels from where the pointer
# entered it, on a key, and on SIGTERM, SIGINT and SIGHUP with status 0;
# --root shows its picture, ignores keys, clicks and moves, and ends on
# SIGTERM with status 0; both run with only a connection handed on in
# WAYLAND_SOCKET, as a lock screen starts its background; with caption=1 and
# clock=1 the text is drawn over the pictures; Qt's own window
# (TOLVA_QT_WINDOW=1) still shows and ends on a key; --idle says there is no
# idle time to watch.
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/nested.sh"
cd "$WORK"

convert -size 200x150 xc:"$PICTURE" -type TrueColor BMP3:"$WORK/pic.bmp" || fail "cannot make the picture"
printf '1\n20\n16\n%s\n' "$WORK/pic.bmp" >"$WORK/tolva.ints"
start_weston

start() {  # switch
  as_nested "$TOLVA" "$1" 2>>"$WORK/tolva.err" &
  pid=$!
  wait_picture 200 150 45 "$PICTURE" >/dev/null ||
    fail "$1: no picture in the show's window ($(kill -0 "$pid" 2>/dev/null && echo running || echo ended): $(cat "$WORK/tolva.err"))"
}
tolva_pid() { pgrep -f "^$TOLVA " | head -n 1; }
expect_ended() {  # what
  wait_exit "$pid" 5 || { kill "$(tolva_pid)"; fail "$1: the show did not end"; }
  [ "$rc" = 0 ] || fail "$1: exit status $rc"
}
expect_running() { kill -0 "$pid" 2>/dev/null || fail "$1: the show ended"; }

echo "-- /s: the picture; 5 pixels from where the pointer entered keep it, a key ends it"
nested_move 300 300
start /s
# Two frame buffers for the one output once the picture shows: the black
# one the window began with has gone.
for _ in $(seq 20); do [ "$(frame_buffers "$(tolva_pid)")" = 2 ] && break; sleep 0.1; done
frames=$(frame_buffers "$(tolva_pid)")
[ "$frames" = 2 ] || fail "/s: $frames frame buffers for one output, not 2"
nested_jump 5 0
nested_jump -3 4
sleep 0.5
expect_running "moves within 5 pixels"
nested_key x
expect_ended "a key"

echo "-- /s: a first move of 200 pixels from where the pointer entered ends it"
nested_move 300 300
start /s
nested_jump 200 0
expect_ended "a jump of 200 pixels"

echo "-- /s: SIGTERM, SIGINT and SIGHUP end it with status 0"
for sig in TERM INT HUP; do
  start /s
  kill -"$sig" "$(tolva_pid)"
  expect_ended "SIG$sig"
done

echo "-- --root: the picture; keys, clicks and moves change nothing; SIGTERM ends it with status 0"
start --root
nested_key x
nested_click
nested_jump 200 100
sleep 1
expect_running "input on the hosted show"
nested_move 0 0  # (the cursor off the pictures)
wait_picture 200 150 45 "$PICTURE" >/dev/null || fail "--root: no picture after input"
kill -TERM "$(tolva_pid)"
expect_ended "SIGTERM to the hosted show"

echo "-- with only WAYLAND_SOCKET: --root shows its picture until SIGTERM, /s until a key"
cp "$SRC/tests/e2e/wl_socket.py" "$WORK/wl_socket.py"
for switch in --root /s; do
  as_nested "$WORK/wl_socket.py" "$TOLVA" "$switch" 2>>"$WORK/tolva.err" &
  pid=$!
  wait_picture 200 150 45 "$PICTURE" >/dev/null ||
    fail "$switch from WAYLAND_SOCKET: no picture ($(cat "$WORK/tolva.err"))"
  if [ "$switch" = /s ]; then nested_key x; else kill -TERM "$(tolva_pid)"; fi
  expect_ended "$switch from WAYLAND_SOCKET"
done

echo "-- caption=1 and clock=1: the show keeps running with its overlays, the clock's text on the screen"
printf '1\n20\n16\n%s\ncaption=1\nclock=1\n' "$WORK/pic.bmp" >"$WORK/tolva.ints"
start --root
text=0
for _ in $(seq 30); do
  text=$(colour_box "#f5f5f0" | cut -d' ' -f1)
  [ "$text" -ge 20 ] && break
  sleep 0.3
done
[ "$text" -ge 20 ] || fail "caption=1, clock=1: no text on the screen ($text pixels of its colour)"
expect_running "the overlays"
kill -TERM "$(tolva_pid)"
expect_ended "SIGTERM to the show with its overlays"
printf '1\n20\n16\n%s\n' "$WORK/pic.bmp" >"$WORK/tolva.ints"

echo "-- Qt's full-screen window (TOLVA_QT_WINDOW=1): the picture; a key ends it"
NESTED_ENV=TOLVA_QT_WINDOW=1 start /s
nested_key x
expect_ended "a key in Qt's window"

echo "-- --idle: weston tells no idle time"
as_nested "$TOLVA" --idle 5 2>"$WORK/idle.err" &
pid=$!
wait_exit "$pid" 10 || fail "--idle did not end"
[ "$rc" = 1 ] || fail "--idle: exit status $rc"
grep -q "tells no idle time" "$WORK/idle.err" || fail "--idle: $(cat "$WORK/idle.err")"
echo "all passed"
