#!/usr/bin/env bash
# The settings dialog on a real X server: `tolva /c` opens it with its
# Japanese labels rendered as glyphs (not boxes), and OK writes tolva.ints
# beside the program (a portable copy: the file is there) and ends the
# program with status 0.
set -u
source "$(dirname "$0")/lib.sh"
cd "$WORK"
: >tolva.ints

"$TOLVA" /c &
pid=$!
trap 'kill "$pid" 2>/dev/null' EXIT

win=$(wait_window "ケロナスクリーンセイバー" 10) || fail "the dialog did not open"
eval "$(xdotool getwindowgeometry --shell "$win")"  # X, Y, WIDTH, HEIGHT
[ "$WIDTH" = 490 ] || fail "window width $WIDTH, not 490"
# The client area is the window's lowest 350 rows, under the menu bar.
cx=$X cy=$((Y + HEIGHT - 350))
sleep 0.5  # the first paint
import -window root dialog.png || fail "no screenshot"

font=$(fc-match -f '%{file}' IPAPGothic)
[ -f "$font" ] || fail "IPAPGothic is not installed"

# Each label's text as IPAPGothic draws it at 12 pixels must be found where
# the label stands (a box in place of a glyph does not match).
check_label() {
  local text=$1 x=$2 y=$3 w=$4 margin=6 score
  convert -background '#efefef' -fill black -font "$font" -pointsize 12 -density 72 \
    "label:$text" ref.png || fail "cannot render '$text'"
  convert dialog.png -crop "$((w + 2 * margin))x$((12 + 2 * margin))+$((cx + x - margin))+$((cy + y - margin))" \
    +repage found.png
  # The best normalised cross-correlation of the text over the area; compare
  # prints no number when nothing there resembles it.
  score=$(compare -metric NCC -subimage-search found.png ref.png null: 2>&1 | awk '{print $1}')
  [[ $score =~ ^[0-9.]+$ ]] || score=0
  awk -v s="$score" 'BEGIN { exit !(s >= 0.9) }' ||
    fail "label '$text' at $x,$y does not show its text (similarity $score; see dialog.png)"
  echo "label '$text': similarity $score"
}
check_label "速度" 40 280 24
check_label "表示待ち" 40 312 46
check_label "遅" 112 336 12
check_label "速" 448 336 12

# OK (Button3 at 248,240, 75 x 25).
xdotool mousemove "$((cx + 248 + 37))" "$((cy + 240 + 12))" click 1
wait_exit "$pid" 5 || fail "OK did not end the program"
trap - EXIT
[ "$rc" = 0 ] || fail "exit status $rc"
[ -f tolva.ints ] || fail "no tolva.ints beside the program"
printf '0\n16\n10' | cmp -s - tolva.ints || fail "tolva.ints holds: $(od -c tolva.ints)"
echo "OK wrote tolva.ints and ended with 0"
