# The hosted show (tolva --root) in a sway session: a wallpaper on the
# layer shell's background layer, under a window and the panel, pictures on
# every output (also one that comes); keys and the pointer change nothing;
# SIGTERM ends it with status 0. Started as a lock screen starts its
# background, with only a connection in WAYLAND_SOCKET, it shows the same;
# so do /s and the idle watcher's show.
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sway.sh"
cd "$WORK"

cp "${WL_POINTER:-$BUILD/tests/wl-pointer}" "$WORK/wl-pointer" || fail "no wl-pointer"
cp "$SRC/tests/e2e/wl_socket.py" "$WORK/wl_socket.py"
# A picture as large as an output: it covers the whole output wherever it
# lies, so what shows of it says what lies over the wallpaper. (Its
# transitions take a while at this size.)
convert -size 1024x768 xc:"$PICTURE" -type TrueColor BMP3:"$WORK/pic.bmp" || fail "cannot make the picture"
printf '1\n20\n16\n%s\n' "$WORK/pic.bmp" >"$WORK/tolva.ints"
chmod 644 "$WORK/pic.bmp" "$WORK/tolva.ints"
chmod 755 "$WORK/wl_socket.py"

# A green bar at the top and a floating window at the top left of the
# first output; no swaybg (the wallpaper takes its place: sway puts a newer
# background surface under an older one).
SWAY_CONFIG='for_window [app_id="foot"] floating enable, resize set 400 300, move position 100 100
bar {
  position top
  status_command while echo panel; do sleep 60; done
  colors {
    background #00ff00
    statusline #000000
  }
}'
start_sway 2 1024x768

mkfifo "$WORK/pointer"
chmod 644 "$WORK/pointer"
as_sway "$WORK/wl-pointer" 2048 768 <"$WORK/pointer" >"$WORK/pointer.out" 2>&1 &
exec 7>"$WORK/pointer"
point() { echo "$*" >&7; sleep 0.3; }

as_sway foot -e sleep 600 >/dev/null 2>&1 &
has_foot() { as_sway swaymsg -t get_tree | grep '"app_id": "foot"' >/dev/null; }
for _ in $(seq 100); do has_foot && break; sleep 0.1; done
has_foot || fail "no foot window"
sleep 1

# Pixels of the picture's colour on output $1 now.
picture_pixels() {
  as_sway grim -o "$1" - >"$WORK/shot-$1.png" 2>/dev/null || { echo 0; return; }
  convert "$WORK/shot-$1.png" -alpha off -fill white -opaque "$PICTURE" -fill black +opaque white \
    -format '%[fx:round(mean*w*h)]' info:
}
# Waits up to $3 seconds until output $1 shows more than $2 pixels of the picture.
expect_pictures() {  # output, at least, seconds, what
  local end=$((SECONDS + $3)) n
  while :; do
    n=$(picture_pixels "$1")
    [ "$n" -ge "$2" ] && return 0
    [ $SECONDS -le $end ] || fail "$4: $1 shows $n pixels of the picture"
    sleep 0.3
  done
}
tolva_pid() { pgrep -f "^$WORK/tolva " | head -n 1; }
# The output less the bar (1024 x ~20) and, on the first, the window.
WHOLE=$((1024 * 768)) BAR_MAX=$((1024 * 40)) WINDOW=$((400 * 300))

echo "-- --root: a wallpaper under the window and the panel, pictures on every output"
as_sway "$WORK/tolva" --root 2>"$WORK/tolva.err" &
pid=$!
expect_pictures HEADLESS-2 $((WHOLE - BAR_MAX)) 60 "the wallpaper on the second output"
expect_pictures HEADLESS-1 $((WHOLE - BAR_MAX - WINDOW)) 60 "the wallpaper on the first output"
n=$(picture_pixels HEADLESS-1)
[ "$n" -le $((WHOLE - WINDOW)) ] || fail "the wallpaper covers the window: $n pixels of the picture"
[ "$(sway_pixel HEADLESS-1 500 5)" = "0,255,0" ] || fail "the panel is not over the wallpaper: $(sway_pixel HEADLESS-1 500 5)"
[ "$(sway_pixel HEADLESS-1 300 250)" != "255,0,255" ] || fail "the window is not over the wallpaper"

echo "-- keys, clicks and moves change nothing"
point abs 1500 400
as_sway wtype -s 300 x
point rel 300 100
point click
as_sway wtype -s 300 y
sleep 1
kill -0 "$pid" 2>/dev/null || fail "input ended the hosted show: $(cat "$WORK/tolva.err")"
expect_pictures HEADLESS-2 $((WHOLE - BAR_MAX)) 60 "the wallpaper after input"

echo "-- an output that comes gets pictures of its own"
as_sway swaymsg create_output >/dev/null || fail "no third output"
as_sway swaymsg output HEADLESS-3 resolution 1024x768 position 2048 0 >/dev/null
expect_pictures HEADLESS-3 $((WHOLE - BAR_MAX)) 60 "the wallpaper on the output that came"

echo "-- SIGTERM ends it with status 0, and the wallpaper goes"
kill -TERM "$(tolva_pid)"
wait_exit "$pid" 5 || fail "SIGTERM did not end the hosted show"
[ "$rc" = 0 ] || fail "SIGTERM: exit status $rc"
# (sway 1.7 without a background leaves a few stale pixels where nothing
# damages the output.)
for _ in $(seq 20); do [ "$(picture_pixels HEADLESS-2)" -lt 1000 ] && break; sleep 0.3; done
[ "$(picture_pixels HEADLESS-2)" -lt 1000 ] || fail "the wallpaper stayed after its end: $(picture_pixels HEADLESS-2) pixels"

echo "-- started with only a connection in WAYLAND_SOCKET: the same wallpaper"
as_sway "$WORK/wl_socket.py" "$WORK/tolva" --root 2>"$WORK/tolva.err" &
pid=$!
expect_pictures HEADLESS-2 $((WHOLE - BAR_MAX)) 60 "the wallpaper from WAYLAND_SOCKET"
kill -INT "$(tolva_pid)"
wait_exit "$pid" 5 || fail "SIGINT did not end the hosted show"
[ "$rc" = 0 ] || fail "SIGINT: exit status $rc ($(cat "$WORK/tolva.err"))"

echo "-- /s with only WAYLAND_SOCKET: the show, ended by a key"
as_sway "$WORK/wl_socket.py" "$WORK/tolva" /s 2>"$WORK/tolva.err" &
pid=$!
expect_pictures HEADLESS-2 $((WHOLE / 2)) 60 "the show from WAYLAND_SOCKET"
as_sway wtype -s 500 x
wait_exit "$pid" 5 || fail "a key did not end the show from WAYLAND_SOCKET"
[ "$rc" = 0 ] || fail "the show from WAYLAND_SOCKET: exit status $rc"
echo "-- --idle 2 with only WAYLAND_SOCKET: its show comes on the socket at the other end; SIGTERM ends both"
as_sway "$WORK/wl_socket.py" "$WORK/tolva" --idle 2 2>"$WORK/tolva.err" &
pid=$!
for _ in $(seq 200); do [ -n "$(pgrep -f "^$WORK/tolva /s")" ] && break; sleep 0.1; done
show=$(pgrep -f "^$WORK/tolva /s" | head -n 1)
[ -n "$show" ] || fail "no show from the watcher started with WAYLAND_SOCKET: $(cat "$WORK/tolva.err")"
expect_pictures HEADLESS-2 $((WHOLE / 2)) 60 "the watcher's show"
kill -TERM "$(pgrep -f "^$WORK/tolva --idle" | head -n 1)"
wait_exit "$pid" 5 || fail "SIGTERM did not end the watcher"
[ "$rc" = 0 ] || fail "the watcher's exit status $rc"
kill -0 "$show" 2>/dev/null && fail "the watcher's show outlived it"
exec 7>&-
echo "all passed"
