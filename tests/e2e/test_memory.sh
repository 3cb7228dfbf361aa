# A picture too large for the memory the show may use (a small machine, or a
# limit set by the user): the show goes on with the built-in picture in its
# place, at the fastest speed, and never crashes.
set -u
source "$(dirname "$0")/lib.sh"
cd "$WORK"

# 10000 x 8000: 320 MB as pixels, twice that with its stage.
convert -size 10000x8000 xc:'#ff0000' -quality 50 "$WORK/big.jpg" || fail "cannot make the picture"
printf '1\n20\n20\n%s\n' "$WORK/big.jpg" >"$WORK/tolva.ints"
(ulimit -v 800000 && exec "$TOLVA" /s) 2>"$WORK/stderr" &
pid=$!
wait_window '^Form1$' 30 >/dev/null || fail "the show's window did not appear"
builtin=""
for _ in $(seq 40); do
  sleep 0.5
  kill -0 "$pid" 2>/dev/null || { cat "$WORK/stderr"; fail "the show ended"; }
  n=$(colour_box '#ff0000' | cut -d' ' -f1)
  [ "$n" = 0 ] || fail "the picture showed though its stage cannot have been made"
  # Anything but black and red: the built-in picture.
  [ "$(other_pixels "1024 768 0 0" "#000000 #ff0000")" != 0 ] && builtin=1
done
[ -n "$builtin" ] || fail "the built-in picture never came"
xdotool key x
wait_exit "$pid" 5 || { kill -9 "$pid"; fail "a key did not end the show"; }
[ "$rc" = 0 ] || { cat "$WORK/stderr"; fail "exit status $rc"; }
echo ok
