#!/usr/bin/env bash
# The settings dialog with names on a file system that stops answering (a
# sleeping NAS, a hard NFS mount whose server went away): a picture whose
# read never returns, a folder whose listing never returns and a name
# whose very attributes never come (its folder check never returns). The
# dialog opens all the same, its first row's picture still being read; a
# local picture's row shows its preview when clicked; a stuck row's shows
# none; and OK saves the list as it was read and ends the program.
set -u
source "$(dirname "$0")/lib.sh"
cd "$WORK"

pid=
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; unmount_hang_fs' EXIT
mount_hang_fs

MAGENTA='#ff00ff'
convert -size 40x30 xc:"$MAGENTA" -type TrueColor BMP3:"$WORK/pic.bmp" || fail "cannot make the picture"
list=$(printf '4\n16\n10\n%s\n%s\n%s\n%s' "$mnt/photo.jpg" "$mnt/album" "$mnt/asleep/album" "$WORK/pic.bmp")
printf '%s' "$list" >tolva.ints

"$TOLVA" /c &
pid=$!
win=$(wait_window "ケロナスクリーンセイバー" 10) || fail "the dialog did not open"
for what in "read /photo.jpg" "getattr /asleep/album"; do
  for _ in $(seq 100); do grep -qs "^$what\$" hang.log && break; sleep 0.1; done
  grep -qs "^$what\$" hang.log || fail "the dialog never reached the file system ($what)"
done
echo "open, with the first row's picture and a folder check stuck"

eval "$(xdotool getwindowgeometry --shell "$win")"  # X, Y, WIDTH, HEIGHT
# The client area is the window's lowest 350 rows, under the menu bar; the
# preview is the 209 x 209 square at 24,16 in it, looked at with the 4
# pixels of the panel around it (not its frame); the list is the grid at
# 264,8 with rows 24 pixels high.
cx=$X cy=$((Y + HEIGHT - 350))
panel="217 217 $((cx + 20)) $((cy + 12))"
click_row() { xdotool mousemove "$((cx + 264 + 100))" "$((cy + 8 + 3 + $1 * 24 + 12))" click 1; }

click_row 3
at=$(wait_picture 209 209 10 "$MAGENTA" "$panel") || fail "the local picture's preview did not show"
[ "$at" = "$((cx + 24)) $((cy + 16))" ] || fail "the preview stands at $at"
echo "the local picture's row shows its preview"

click_row 1
for _ in $(seq 100); do grep -qs '^readdir /album$' hang.log && break; sleep 0.1; done
grep -qs '^readdir /album$' hang.log || fail "the folder's preview never reached the file system"
end=$((SECONDS + 10))
until [ "$(colour_box "$MAGENTA" "$panel")" = 0 ]; do
  [ $SECONDS -le $end ] || fail "the stuck folder's row still shows the local picture"
  sleep 0.2
done
echo "the stuck folder's row shows no preview"

# OK (Button3 at 248,240, 75 x 25).
xdotool mousemove "$((cx + 248 + 37))" "$((cy + 240 + 12))" click 1
# The process ends; or, where the kernel keeps a thread stuck in the file
# system until it answers, all of it but that thread ends (a zombie).
end=$((SECONDS + 5))
while st=$(ps -o stat= -p "$pid" 2>/dev/null | cut -c1) && [ -n "$st" ] && [ "$st" != Z ]; do
  [ $SECONDS -le $end ] || fail "OK did not end the program"
  sleep 0.1
done
[ -z "$(xdotool search --name 'ケロナスクリーンセイバー' 2>/dev/null)" ] || fail "the dialog stayed on the screen"
# Once the file system is gone, the last thread goes too and the status is
# there to collect.
unmount_hang_fs
wait "$pid"
rc=$?
pid=
[ "$rc" = 0 ] || fail "exit status $rc"
printf '%s' "$list" | cmp -s - tolva.ints || fail "tolva.ints holds: $(cat tolva.ints)"
echo "OK saved the list as read and ended with 0"
