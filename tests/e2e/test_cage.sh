# cage 0.1.4, the kiosk compositor of a photo frame (no layer shell; KDE's
# idle protocol): the show and the hosted show in a full-screen window of
# tolva's own (xdg_toplevel). A key ends /s (and cage with it); --root
# ignores keys and clicks and ends on SIGTERM with status 0; --idle starts
# the show when the session is idle, a key ends that show and the watcher
# waits again, and SIGTERM to the watcher ends its show first. cage hands
# its program a DISPLAY for an XWayland it starts on demand, and no session
# bus: nothing tolva starts (XWayland, a D-Bus daemon) outlives it, and
# --idle says once that there is no bus to offer its service on.
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/nested.sh"
cd "$WORK"

convert -size 200x150 xc:"$PICTURE" -type TrueColor BMP3:"$WORK/pic.bmp" || fail "cannot make the picture"
printf '1\n20\n16\n%s\n' "$WORK/pic.bmp" >"$WORK/tolva.ints"
chmod 644 "$WORK/pic.bmp" "$WORK/tolva.ints"
chmod 755 "$TOLVA"
OUT=$WORK/nested-home

# cage running tolva with the arguments given; tolva's exit status goes to
# $OUT/status, its standard error to $OUT/tolva.err.
cage_tolva() {
  rm -f "$OUT/status"
  start_cage sh -c "\"$TOLVA\" $* 2>>\"$OUT/tolva.err\"; echo \$? >\"$OUT/status\""
}
tolva_pid() { pgrep -f "^$TOLVA " | head -n 1; }
expect_cage_ended() {  # what, status
  wait_exit "$NESTED_PID" 5 || fail "$1: cage and tolva did not end"
  NESTED_PID=
  [ "$(cat "$OUT/status" 2>/dev/null)" = "$2" ] || fail "$1: tolva's exit status $(cat "$OUT/status" 2>/dev/null)"
  local left
  left=$(nested_processes)
  [ -z "$left" ] || fail "$1: left running: $left"
}

echo "-- /s: the picture; a key ends it and cage; nothing outlives them"
nested_move 300 300
cage_tolva /s
wait_picture 200 150 45 "$PICTURE" >/dev/null || fail "/s: no picture"
nested_key x
expect_cage_ended "a key" 0

echo "-- --root: the picture; keys and clicks change nothing; SIGTERM ends it with status 0"
cage_tolva --root
wait_picture 200 150 45 "$PICTURE" >/dev/null || fail "--root: no picture"
nested_key x
nested_click
nested_key Return
sleep 1
[ -n "$(tolva_pid)" ] || fail "input ended the hosted show"
wait_picture 200 150 45 "$PICTURE" >/dev/null || fail "--root: no picture after input"
kill -TERM "$(tolva_pid)"
expect_cage_ended "SIGTERM to the hosted show" 0

echo "-- --idle 2: the show after 2 s idle (org_kde_kwin_idle), a key ends it, SIGTERM ends both"
cage_tolva --idle 2
wait_picture 200 150 45 "$PICTURE" >/dev/null || fail "--idle: no show after the idle timeout"
nested_key x
sleep 1
[ "$(pgrep -f "^$TOLVA /s" | wc -l)" = 0 ] || fail "--idle: a key did not end the show"
[ -n "$(tolva_pid)" ] || fail "--idle: the watcher ended with its show"
wait_picture 200 150 45 "$PICTURE" >/dev/null || fail "--idle: no show after the next idle timeout"
show=$(pgrep -f "^$TOLVA /s" | head -n 1)
[ -n "$show" ] || fail "--idle: no show process"
kill -TERM "$(pgrep -f "^$TOLVA --idle" | head -n 1)"
expect_cage_ended "SIGTERM to the watcher" 0
kill -0 "$show" 2>/dev/null && fail "--idle: the show outlived the watcher"
n=$(grep -c "no session bus" "$OUT/tolva.err")
[ "$n" = 1 ] || fail "--idle: 'no session bus' said $n times: $(cat "$OUT/tolva.err")"
echo "all passed"
