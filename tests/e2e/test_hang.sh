# Pictures on a file system that stops answering (a sleeping NAS, a hard NFS
# mount whose server went away): the show is stuck reading one, yet its
# window is black and a key, a click or a move still end it at once. With
# norepeat=1 and the state folder there, the pictures still come, drawn from
# the round held in memory, and a key ends the show within 2 s.
set -u
source "$(dirname "$0")/lib.sh"
cd "$WORK"

trap unmount_hang_fs EXIT
mount_hang_fs

xsetroot -solid '#3366cc'
eval "$(xdotool getmouselocation --shell)"
cx=$X cy=$Y

stuck_show() {  # settings text, the request it hangs in
  : >"$WORK/hang.log"
  printf '%b' "$1" >"$WORK/tolva.ints"
  "$TOLVA" /s &
  pid=$!
  wait_window '^Form1$' 30 >/dev/null || fail "the show's window did not appear"
  for _ in $(seq 100); do grep -q "^$2 " "$WORK/hang.log" && break; sleep 0.1; done
  grep -q "^$2 " "$WORK/hang.log" || fail "the show never reached the file system ($2)"
  sleep 1
  kill -0 "$pid" 2>/dev/null || fail "the show ended by itself"
  [ "$(pixel_at 512 384)" = "0,0,0" ] && [ "$(pixel_at 5 5)" = "0,0,0" ] ||
    fail "the screen is not black while the picture is read"
}
expect_ended() {
  # The process ends; or, where the kernel keeps a thread stuck in the file
  # system until it answers, all of it but that thread ends (a zombie).
  local st=""
  for _ in $(seq 30); do
    st=$(ps -o stat= -p "$pid" 2>/dev/null | cut -c1)
    [ -z "$st" ] || [ "$st" = Z ] && break
    sleep 0.1
  done
  [ -z "$st" ] || [ "$st" = Z ] || { kill -9 "$pid"; fail "$1: the show did not end while a read hung"; }
  [ -z "$(xdotool search --name '^Form1' 2>/dev/null)" ] || fail "$1: the show's window stayed on the screen"
  [ "$(pixel_at 5 5)" = "51,102,204" ] || fail "$1: the desktop did not come back"
}

echo "-- a picture whose read never returns: a key ends the show"
stuck_show "1\n20\n20\n$mnt/photo.jpg" read
xdotool key x
expect_ended "a key"

echo "-- the same, a click"
stuck_show "1\n20\n20\n$mnt/photo.jpg" read
xdotool click 1
expect_ended "a click"

echo "-- the same, a move of 10 pixels"
stuck_show "1\n20\n20\n$mnt/photo.jpg" read
xdotool mousemove $((cx + 10)) "$cy"
expect_ended "a move"
xdotool mousemove "$cx" "$cy"

echo "-- a folder whose listing never returns: a key ends the show"
stuck_show "1\n20\n20\n$mnt/album" readdir
xdotool key x
expect_ended "a key"

echo "-- norepeat=1 with the state folder on it: pictures come from the round in memory; a key ends the show within 2 s"
: >"$WORK/hang.log"
use_picture
cp "$WORK/pic.bmp" "$WORK/pic2.bmp"
printf '2\n20\n16\n%s\n%s\nnorepeat=1\n' "$WORK/pic.bmp" "$WORK/pic2.bmp" >"$WORK/tolva.ints"
XDG_STATE_HOME=$mnt/asleep "$TOLVA" /s &
pid=$!
expect_show "the first picture with the state folder stuck" 20
grep -q "^getattr /asleep/tolva" "$WORK/hang.log" || fail "the show never reached the state folder: $(cat "$WORK/hang.log")"
# The next picture comes too: the show waits for the stuck folder no more.
for _ in $(seq 100); do [ "$(colour_box "$PICTURE" | cut -d' ' -f1)" = 0 ] && break; sleep 0.1; done
expect_show "the second picture with the state folder stuck" 20
kill -0 "$pid" 2>/dev/null || fail "the show ended by itself"
xdotool key x
start=$(date +%s%N)
st=""
for _ in $(seq 20); do
  st=$(ps -o stat= -p "$pid" 2>/dev/null | cut -c1)
  [ -z "$st" ] || [ "$st" = Z ] && break
  sleep 0.1
done
[ -z "$st" ] || [ "$st" = Z ] || { kill -9 "$pid"; fail "a key did not end the show within 2 s"; }
echo "the show ended $((($(date +%s%N) - start) / 1000000)) ms after the key"
echo ok
