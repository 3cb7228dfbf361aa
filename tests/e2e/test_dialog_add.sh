#!/usr/bin/env bash
# Add as a new user meets it, on a real X server: the file chooser opens in
# the user's pictures folder (not the program's working directory) on the
# type "every picture", which lists a PNG there; picking it and OK put it in
# tolva.ints.
set -u
source "$(dirname "$0")/lib.sh"
cd "$WORK"
: >tolva.ints
export HOME="$WORK/home"
unset XDG_STATE_HOME
mkdir -p "$HOME/Pictures"
convert -size 64x48 xc:'#2080ff' "$HOME/Pictures/beach.png" || fail "cannot make the picture"

cd /   # a program started from a menu often runs in /
"$TOLVA" /c &
pid=$!
trap 'kill "$pid" 2>/dev/null' EXIT
win=$(wait_window "ケロナスクリーンセイバー" 10) || fail "the dialog did not open"
eval "$(xdotool getwindowgeometry --shell "$win")"  # X, Y, WIDTH, HEIGHT
cx=$X cy=$((Y + HEIGHT - 350))
# 追加 (Button5 at 32,240, 73 x 25).
xdotool mousemove "$((cx + 32 + 36))" "$((cy + 240 + 12))" click 1
chooser=$(wait_window "^Open$|^開く$" 10) || fail "Add did not open the file chooser"
sleep 0.5  # the folder listed
import -window root "$WORK/chooser.png"
eval "$(xdotool getwindowgeometry --shell "$chooser")"
# The first file of the list, if the chooser lists it: the PNG, under the
# first type, in the pictures folder (it holds nothing else).
xdotool mousemove "$((X + 162))" "$((Y + 70))" click 1
sleep 0.3
xdotool key Return
for _ in $(seq 50); do xdotool search --onlyvisible --name "^Open$|^開く$" >/dev/null 2>&1 || break; sleep 0.1; done
xdotool search --onlyvisible --name "^Open$|^開く$" >/dev/null 2>&1 &&
  fail "the chooser did not take the first file it lists (see chooser.png)"
# OK (Button3 at 248,240, 75 x 25).
xdotool mousemove "$((cx + 248 + 37))" "$((cy + 240 + 12))" click 1
wait_exit "$pid" 5 || fail "OK did not end the program"
trap - EXIT
[ "$rc" = 0 ] || fail "exit status $rc"
printf '1\n16\n10\n%s' "$HOME/Pictures/beach.png" | cmp -s - "$WORK/tolva.ints" ||
  fail "tolva.ints holds: $(od -c "$WORK/tolva.ints" | head)"
echo "the PNG in the pictures folder was added through the first type"
[ -f "$HOME/.local/state/tolva/dialog.ini" ] || fail "the dialog did not remember where it added from"
grep -q "folder=$HOME/Pictures" "$HOME/.local/state/tolva/dialog.ini" ||
  fail "the dialog remembered: $(cat "$HOME/.local/state/tolva/dialog.ini")"
echo "all passed"
