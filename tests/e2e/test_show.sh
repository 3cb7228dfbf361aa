# The show end to end: the screen covered, a picture unscaled, what ends the
# show and what does not, /a, and the preview inside a host window.
set -u
source "$(dirname "$0")/lib.sh"
cd "$WORK"

# A 120 x 80 picture in four colours, named as a camera would name a JPEG
# though it is a BMP: the show reads it by content.
convert -size 60x40 xc:'#ff0000' -size 60x40 xc:'#00ff00' +append \
  \( -size 60x40 xc:'#0000ff' -size 60x40 xc:'#ffff00' +append \) -append \
  -type TrueColor BMP3:"$WORK/quad.bmp" || fail "cannot make the picture"
mv "$WORK/quad.bmp" "$WORK/IMG_0001.JPG"
convert -size 1024x768 xc:'#808080' -type TrueColor BMP3:"$WORK/screen.bmp"

start_show() {  # settings text
  printf '%b' "$1" >"$WORK/tolva.ints"
  "$TOLVA" "${2:-/s}" &
  pid=$!
  wait_window '^Form1$' 30 >/dev/null || fail "the show's window did not appear"
  sleep 0.5
}
expect_running() { kill -0 "$pid" 2>/dev/null || fail "$1: the show ended"; }
expect_ended() {
  wait_exit "$pid" 5 || { kill "$pid"; fail "$1: the show did not end"; }
  [ "$rc" = 0 ] || fail "$1: exit status $rc"
}

echo "-- the show covers the screen and shows the picture unscaled"
start_show "1\n20\n15\n$WORK/IMG_0001.JPG"
geom=$(xwininfo -id "$(xdotool search --name '^Form1$' | head -n 1)" | awk '/Width:|Height:|Absolute upper-left/ {print $NF}' | tr '\n' ' ')
[ "$geom" = "0 0 1024 768 " ] || fail "window geometry: $geom"
found=""
for _ in $(seq 60); do
  import -window root "$WORK/shot.png"
  box=$(convert "$WORK/shot.png" -trim -format '%w %h %X %Y' info: 2>/dev/null)
  set -- $box
  if [ "${1:-0}" = 120 ] && [ "${2:-0}" = 80 ]; then
    x=${3#+} y=${4#+}
    [ "$(pixel_at $((x + 5)) $((y + 5)))" = "255,0,0" ] &&
      [ "$(pixel_at $((x + 115)) $((y + 5)))" = "0,255,0" ] &&
      [ "$(pixel_at $((x + 5)) $((y + 75)))" = "0,0,255" ] &&
      [ "$(pixel_at $((x + 115)) $((y + 75)))" = "255,255,0" ] && { found=1; break; }
  fi
  sleep 0.5
done
[ -n "$found" ] || fail "the picture never showed whole and unscaled (last box: $box)"
[ "$(pixel_at 0 0)" = "0,0,0" ] || [ "$x" = 0 ] || fail "the screen is not black around the picture"
xdotool key x
expect_ended "a key"

echo "-- a mouse button ends it; meanwhile the X server's own saver does not blank it"
"$XSS_STATE" timeout 1
start_show "0\n20\n20"
sleep 2.5
# The server's idle timeout still comes (lockers and monitor power management
# go on), but shows only the show's invisible window.
[ "$("$XSS_STATE")" = on ] || fail "the X server's idle timeout was held off"
[ "$("$XSS_STATE" kind)" = external ] || fail "the X saver blanked the show"
xdotool click 1
expect_ended "a click"
sleep 2.5
[ "$("$XSS_STATE")" = on ] || fail "the X saver does not start after the show"
[ "$("$XSS_STATE" kind)" = internal ] || fail "the show left its saver window registered"
"$XSS_STATE" timeout 0

echo "-- 5 pixels of movement keep it, 6 end it, over a picture as large as the screen"
# Moves are made relative to where the pointer is when the show starts.
eval "$(xdotool getmouselocation --shell)"
cx=$X cy=$Y
start_show "1\n10\n0\n$WORK/screen.bmp"
sleep 5.5   # past the pause: the picture now lies under the cursor
xdotool mousemove $((cx + 1)) $((cy + 1)); sleep 0.3
xdotool mousemove $((cx + 5)) $((cy - 5)); sleep 0.3
xdotool mousemove $((cx - 5)) $((cy + 5)); sleep 0.5
expect_running "moves within 5 pixels"
xdotool mousemove $((cx + 6)) $cy
expect_ended "a 6-pixel move"

eval "$(xdotool getmouselocation --shell)"
cx=$X cy=$Y
start_show "0\n20\n20"
xdotool mousemove $cx $((cy - 6))
expect_ended "a 6-pixel move up"

echo "-- another window becoming active ends it"
xmessage -name other -geometry 200x100+10+10 other &
other=$!
wait_window '^other$' 10 >/dev/null || fail "no second window"
start_show "0\n20\n20"
other_id=$(xdotool search --name '^other$' | head -n 1)
wait_viewable "$other_id" || fail "the second window is not shown"
xdotool windowfocus "$other_id"
expect_ended "another window active"
kill $other 2>/dev/null

echo "-- /a ends at once without a window, even without a display"
DISPLAY= timeout 5 "$TOLVA" /a || fail "/a failed"
"$TOLVA" /a; [ $? = 0 ] || fail "/a exit status"

echo "-- without a display the show says so and fails, as it does with a Wayland display it cannot reach"
while IFS='|' read -r env said; do
  msg=$(env $env timeout 5 "$TOLVA" /s 2>&1); st=$?
  [ $st = 1 ] || fail "$env: exit status $st"
  [[ $msg == *"$said"* ]] || fail "$env: said '$msg'"
done <<'EOF'
DISPLAY= WAYLAND_DISPLAY=|needs a display, and neither WAYLAND_DISPLAY nor DISPLAY is set
WAYLAND_DISPLAY=tolva-no-such-display|cannot connect to the Wayland compositor tolva-no-such-display
EOF

echo "-- /p inside a host window: black, closes on a click, ends with its host"
# The host lies under the pointer (at the screen's centre on a fresh display).
eval "$(xdotool getmouselocation --shell)"
hx=$((X - 150)) hy=$((Y - 100))
xmessage -name host -geometry "300x200+$hx+$hy" "host window" &
host=$!
hid=$(wait_window '^host$' 10) || fail "no host window"
"$TOLVA" /p "$hid" &
pid=$!
sleep 1.5
kill -0 $pid || fail "the preview did not start"
[ "$(pixel_at $((hx + 150)) $((hy + 100)))" = "0,0,0" ] || fail "the preview is not black"
[ "$(pixel_at $((hx + 2)) $((hy + 2)))" = "0,0,0" ] || fail "the preview does not cover its host"
[ "$(pixel_at $((hx + 297)) $((hy + 197)))" = "0,0,0" ] || fail "the preview does not cover its host"
kill $host
expect_ended "host destroyed"

xmessage -name host2 -geometry "300x200+$hx+$hy" "host window" &
host=$!
hid=$(wait_window '^host2$' 10) || fail "no host window"
# A host not yet on the screen is mapped, so that the preview is seen.
xdotool windowunmap --sync "$hid"
"$TOLVA" /p "$(printf '0x%x' "$hid")" &
pid=$!
sleep 1.5
xwininfo -id "$hid" | grep -q IsViewable || fail "the preview left its host unmapped"
[ "$(pixel_at $((hx + 150)) $((hy + 100)))" = "0,0,0" ] || fail "the preview is not seen"
xdotool click 1
expect_ended "a click in the preview"
kill $host 2>/dev/null

echo "-- /p with a bad id: a message box, then the end without a window"
for bad in notanumber ""; do
  "$TOLVA" /p $bad &
  pid=$!
  box=$(wait_window '^tolva$' 10) || fail "no message box for '$bad'"
  xdotool search --name '^Form1$' >/dev/null 2>&1 && fail "a saver window appeared for '$bad'"
  wait_viewable "$box" || fail "the message box for '$bad' is not shown"
  xdotool windowfocus "$box" key Return
  expect_ended "message box for '$bad'"
done
echo "all passed"
