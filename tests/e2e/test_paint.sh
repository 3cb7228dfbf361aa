# What the show paints: a picture whole and unscaled, and again after another
# window covered the show and went below it (an expose repainted from the
# show's own frame). test_paint_noshm.sh runs the same on a server without
# MIT-SHM, where the show paints through Qt instead.
set -u
source "$(dirname "$0")/lib.sh"
cd "$WORK"

convert -size 200x150 xc:"$PICTURE" -type TrueColor BMP3:"$WORK/pic.bmp" || fail "cannot make the picture"
# A display wait of 45 ticks: the picture stays for 11 seconds (and the
# pause before it as long), so that a busy machine still finds the same
# picture after the expose.
printf '1\n20\n8\n%s\n' "$WORK/pic.bmp" >"$WORK/tolva.ints"
xsetroot -solid '#3366cc'

pid="" popup=""
trap 'kill $pid $popup 2>/dev/null' EXIT
"$TOLVA" /s &
pid=$!
at=$(wait_picture 200 150 30 "$PICTURE") || fail "the picture never showed"
[ "$(other_pixels "1024 768 0 0" "#000000 $PICTURE")" = 0 ] || fail "the screen is not all the show's"

echo "-- a window over the whole show goes below it, and the picture is whole again"
xmessage -geometry 1024x768+0+0 -bg '#00ff00' -xrm '*overrideRedirect: true' popup &
popup=$!
again=$(wait_picture 200 150 10 "$PICTURE") || fail "the picture did not come back"
[ "$again" = "$at" ] || fail "the picture came back at $again, not at $at"
wait_covered "1024 768 0 0" 5 || fail "the screen is not all the show's again"
kill -0 "$pid" 2>/dev/null || fail "the show ended"
xdotool key x
wait_exit "$pid" 5 || fail "the show did not end on a key"
[ "$rc" = 0 ] || fail "exit status $rc"
pid=""
echo "all passed"
