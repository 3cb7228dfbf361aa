# KWin 5.27 (kwin_wayland --virtual): the show on the overlay layer of its
# layer shell, ended by a key of KWin's fake input; tolva --idle on
# ext_idle_notifier_v1, whose show a key ends, and which, stopped by
# SIGTERM while its show runs, ends the show first and tells the session
# bus that the saver is no longer active; --root as the wallpaper on the
# background layer, under a window, input changing nothing.
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/kwin.sh"
cd "$WORK"

# A picture as large as the output: what shows of it says what lies over it.
convert -size 1024x768 xc:"$PICTURE" -type TrueColor BMP3:"$WORK/big.bmp" || fail "cannot make the picture"
convert -size 200x150 xc:"$PICTURE" -type TrueColor BMP3:"$WORK/pic.bmp" || fail "cannot make the picture"
printf '1\n20\n16\n%s\n' "$WORK/pic.bmp" >"$WORK/tolva.ints"
start_kwin 1024x768

# Pixels of the picture's colour on the screen now.
picture_pixels() {
  kwin_shot "$WORK/shot.png" || { echo 0; return; }
  convert "$WORK/shot.png" -alpha off -fill white -opaque "$PICTURE" -fill black +opaque white \
    -format '%[fx:round(mean*w*h)]' info:
}
# Waits up to $3 seconds until the screen shows from $1 to $2 pixels of the picture.
expect_pictures() {  # least, most, seconds, what
  local end=$((SECONDS + $3)) n
  while :; do
    n=$(picture_pixels)
    [ "$n" -ge "$1" ] && [ "$n" -le "$2" ] && return 0
    [ $SECONDS -le $end ] || fail "$4: $n pixels of the picture"
    sleep 0.3
  done
}
tolva_pid() { pgrep -f "^$TOLVA $1" | head -n 1; }
KEY_X=45 WHOLE=$((1024 * 768))

echo "-- /s: the picture over everything; a key ends it"
as_kwin "$TOLVA" /s 2>>"$WORK/tolva.err" &
pid=$!
expect_pictures 30000 30000 30 "the show"
kwin_key $KEY_X
wait_exit "$pid" 5 || fail "a key did not end the show"
[ "$rc" = 0 ] || fail "the show's exit status $rc"

echo "-- --idle 2: the show when idle, a key ends it; SIGTERM to the watcher ends its show first"
as_kwin dbus-monitor --session "type='signal',interface='org.freedesktop.ScreenSaver',member='ActiveChanged'" \
  >"$WORK/monitor.out" 2>&1 &
monitor=$!
as_kwin "$TOLVA" --idle 2 2>>"$WORK/tolva.err" &
pid=$!
# (KWin 5.27 answers no screenshot while the watcher's show runs: the show
# is seen as its process here; its pictures on this layer are seen above.)
expect_show() {  # what
  for _ in $(seq 200); do [ -n "$(tolva_pid /s)" ] && { sleep 2; return 0; }; sleep 0.1; done
  fail "$1: no show"
}
expect_show "after 2 s idle"
kwin_key $KEY_X
for _ in $(seq 50); do [ -z "$(tolva_pid /s)" ] && break; sleep 0.1; done
[ -z "$(tolva_pid /s)" ] || fail "a key did not end the watcher's show"
kill -0 "$pid" 2>/dev/null || fail "the watcher ended with its show"
expect_show "after the next 2 s idle"
show=$(tolva_pid /s)
kill -TERM "$(tolva_pid --idle)"
wait_exit "$pid" 5 || fail "SIGTERM did not end the watcher"
[ "$rc" = 0 ] || fail "the watcher's exit status $rc"
kill -0 "$show" 2>/dev/null && fail "the show outlived the watcher"
sleep 0.5
kill "$monitor"
# On both of the service's paths: true, false, true, and false as the
# watcher went.
signals=$(grep -o 'boolean [a-z]*' "$WORK/monitor.out" | awk '{print $2}' | tr '\n' ' ')
[ "$signals" = "true true false false true true false false " ] || fail "ActiveChanged: $signals"

echo "-- --root: the wallpaper, under a window; input changes nothing; SIGTERM ends it with status 0"
printf '1\n20\n16\n%s\n' "$WORK/big.bmp" >"$WORK/tolva.ints"
as_kwin "$TOLVA" --root 2>>"$WORK/tolva.err" &
pid=$!
expect_pictures $((WHOLE - 1000)) $WHOLE 60 "the wallpaper"
as_kwin foot -e sleep 600 >/dev/null 2>&1 &
expect_pictures $((WHOLE / 4)) $((WHOLE - 100 * 100)) 20 "the wallpaper under a window"
kwin_key $KEY_X
kwin_pointer abs 5 5
kwin_pointer click
kwin_key $KEY_X
sleep 1
kill -0 "$pid" 2>/dev/null || fail "input ended the hosted show"
kill -TERM "$(tolva_pid --root)"
wait_exit "$pid" 5 || fail "SIGTERM did not end the hosted show"
[ "$rc" = 0 ] || fail "the hosted show's exit status $rc"
echo "all passed"
