# The show in a Wayland session: a headless sway with two outputs, the show
# on its layer shell. Pictures on the output under the pointer and black on
# the other, over a window and a panel (swaybar); one picture pixel is one
# device pixel at any output scale; a key, a click and a move of more than 5
# pixels end it; outputs that come get a black surface; with allmonitors=1
# every output shows pictures of its own, also one that comes, and a key ends
# them all; without the layer shell full-screen windows stand in (ended by
# a key, or by the compositor closing them); a compositor that dies ends the
# show with a message.
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sway.sh"
cd "$WORK"

cp "${WL_POINTER:-$BUILD/tests/wl-pointer}" "$WORK/wl-pointer" || fail "no wl-pointer"
convert -size 200x150 xc:"$PICTURE" -type TrueColor BMP3:"$WORK/pic.bmp" || fail "cannot make the picture"
printf '1\n20\n16\n%s\n' "$WORK/pic.bmp" >"$WORK/tolva.ints"
chmod 644 "$WORK/pic.bmp" "$WORK/tolva.ints"

# A blue desktop and a green bar at the top of each output.
SWAY_CONFIG='output * bg #3366cc solid_color
bar {
  position top
  status_command while echo panel; do sleep 60; done
  colors {
    background #00ff00
    statusline #000000
  }
}'
start_sway 2 1024x768

# A pointer in the session, driven through a pipe (wl_pointer.cpp).
mkfifo "$WORK/pointer"
chmod 644 "$WORK/pointer"
as_sway "$WORK/wl-pointer" 2048 768 <"$WORK/pointer" >"$WORK/pointer.out" 2>&1 &
exec 7>"$WORK/pointer"
point() {  # command...
  local before
  before=$(wc -l <"$WORK/pointer.out")
  echo "$*" >&7
  for _ in $(seq 50); do [ "$(wc -l <"$WORK/pointer.out")" -gt "$before" ] && return 0; sleep 0.1; done
  fail "the pointer did not take '$*'"
}

# What output $1 shows now: "PICTURE OTHER BOX", the pixels of the
# picture's colour, the pixels neither black nor that colour, and the
# picture colour's bounding box (WxH).
census() {
  local shot=$WORK/census-$1.png
  as_sway grim -o "$1" - >"$shot" 2>/dev/null || { echo "no screenshot"; return; }
  census_of "$shot" "$PICTURE"
}
# The census of the screenshot $1 for the picture colour $2.
census_of() {  # shot, colour
  local pic other box
  # (White, a cursor's, first turns black: white marks the picture's pixels.)
  pic=$(convert "$1" -alpha off -fill black -opaque white -fill white -opaque "$2" -fill black +opaque white \
          -format '%[fx:round(mean*w*h)]' info:)
  other=$(convert "$1" -alpha off -fill black -opaque "$2" -fill white +opaque black \
            -format '%[fx:round(mean*w*h)]' info:)
  box=$(convert "$1" -alpha off -fill black +opaque "$2" -trim -format '%wx%h' info: 2>/dev/null)
  echo "$pic $other $box"
}
# Waits up to $3 seconds until output $1's census matches the pattern $2.
expect_census() {  # output, pattern, seconds, what
  local end=$((SECONDS + $3)) now
  while :; do
    now=$(census "$1")
    # shellcheck disable=SC2254  # $2 is a pattern
    case $now in $2) return 0 ;; esac
    [ $SECONDS -le $end ] || fail "$4: $1 shows '$now', not '$2'"
    sleep 0.3
  done
}
PICTURE_SHOWN="30000 0 200x150" ALL_BLACK="0 0 *"

start_show() {  # [env...]
  as_sway "$@" "$WORK/tolva" /s 2>>"$WORK/tolva.err" &
  pid=$!
}
expect_ended() {  # what, status
  wait_exit "$pid" 5 || { kill "$pid"; fail "$1: the show did not end"; }
  [ "$rc" = "${2:-0}" ] || fail "$1: exit status $rc"
}
expect_running() { kill -0 "$pid" 2>/dev/null || fail "$1: the show ended"; }

echo "-- a window and the panel are there before the show"
as_sway foot -e sleep 600 >/dev/null 2>&1 &
has_foot() { as_sway swaymsg -t get_tree | grep '"app_id": "foot"' >/dev/null; }
for _ in $(seq 100); do has_foot && break; sleep 0.1; done
has_foot || fail "no foot window"
# Until the panel and the window are drawn.
for _ in $(seq 50); do
  [ "$(sway_pixel HEADLESS-1 500 5)" = "0,255,0" ] && [ "$(sway_pixel HEADLESS-1 500 400)" != "51,102,204" ] && break
  sleep 0.2
done
[ "$(sway_pixel HEADLESS-1 500 5)" = "0,255,0" ] || fail "no panel: $(sway_pixel HEADLESS-1 500 5)"
[ "$(sway_pixel HEADLESS-2 500 400)" = "51,102,204" ] || fail "no desktop on HEADLESS-2"
[ "$(sway_pixel HEADLESS-1 500 400)" != "51,102,204" ] || fail "no window on HEADLESS-1"

echo "-- pictures on the output under the pointer, black over the window and the panel; a key ends it"
point abs 1500 400
start_show
expect_census HEADLESS-2 "$PICTURE_SHOWN" 20 "the picture on the pointer's output"
expect_census HEADLESS-1 "$ALL_BLACK" 2 "the other output"
as_sway wtype -s 500 x
expect_ended "a key"
[ "$(sway_pixel HEADLESS-1 500 5)" = "0,255,0" ] || fail "the panel is not back"

echo "-- 5 pixels of pointer movement keep it, 6 end it; a click ends it"
point abs 300 400
start_show
expect_census HEADLESS-1 "$PICTURE_SHOWN" 20 "the picture under the pointer"
point rel 3 3
point rel 2 -8
point rel -10 5
sleep 0.5
expect_running "moves within 5 pixels"
point rel 11 0
expect_ended "a 6-pixel move"
start_show
expect_census HEADLESS-1 "$PICTURE_SHOWN" 20 "the picture before the click"
point click
expect_ended "a click"

echo "-- without the layer shell: full-screen windows, pictures on the output under the pointer"
# The compositor still draws its cursor over the window until the pointer
# moves: "other" pixels are left open. sway 1.7 puts a full-screen window on
# the output with the focus, whichever output it asks for: the pointer stays
# on the output for the pictures, and the black covers, which sway stacks
# there too, are not looked at.
point abs 300 400
start_show TOLVA_NO_LAYER_SHELL=1
expect_census HEADLESS-1 "30000 * 200x150" 20 "the picture in a full-screen window"
as_sway wtype -s 500 x
expect_ended "a key in a full-screen window"
start_show TOLVA_NO_LAYER_SHELL=1
expect_census HEADLESS-1 "30000 * 200x150" 20 "the picture before the window is closed"
as_sway swaymsg '[app_id="tolva"] kill' >/dev/null || fail "sway found no window of tolva's to close"
expect_ended "the compositor closing the window"

echo "-- an output that comes during the show is covered black, the pictures stay"
# (sway 1.7 cannot take a headless output away: "output X disable" leaves
# its wl_output and its layer surfaces as they were.)
start_show
expect_census HEADLESS-1 "$PICTURE_SHOWN" 20 "the picture before the new output"
as_sway swaymsg create_output >/dev/null || fail "no third output"
as_sway swaymsg output HEADLESS-3 resolution 1024x768 position 2048 0 >/dev/null
expect_census HEADLESS-3 "$ALL_BLACK" 10 "the new output"
expect_census HEADLESS-1 "$PICTURE_SHOWN" 20 "the picture after the new output"
expect_census HEADLESS-2 "$ALL_BLACK" 2 "the second output after the new output"
as_sway wtype -s 500 x
expect_ended "a key after the new output"

echo "-- at scale 2, one picture pixel is one device pixel, also when the scale changes during the show"
point abs 300 400
as_sway swaymsg output HEADLESS-1 scale 2 >/dev/null
start_show
expect_census HEADLESS-1 "$PICTURE_SHOWN" 20 "scale 2"
as_sway swaymsg output HEADLESS-1 scale 1 >/dev/null
expect_census HEADLESS-1 "$PICTURE_SHOWN" 20 "scale 1 during the show"
as_sway wtype -s 500 x
expect_ended "a key at scale 1"

echo "-- allmonitors=1: every output shows pictures of its own, also one that comes; a key ends them all"
# Two pictures of different colours; a pause and a hold of 6 s each, so that
# the first holds of the outputs' shows overlap.
OTHER='#00ff00'
convert -size 200x150 xc:"$OTHER" -type TrueColor BMP3:"$WORK/other.bmp" || fail "cannot make the picture"
chmod 644 "$WORK/other.bmp"
COLOURS=("$PICTURE" "$OTHER")
printf '2\n20\n12\n%s\n%s\nallmonitors=1\n' "$WORK/pic.bmp" "$WORK/other.bmp" >"$WORK/tolva.ints"
# The colour of the whole picture on black output $1 shows now ($PICTURE or
# $OTHER); nothing while it shows neither.
picture_on() {
  local shot=$WORK/census-$1.png c
  as_sway grim -o "$1" - >"$shot" 2>/dev/null || return 0
  for c in "${COLOURS[@]}"; do
    [ "$(census_of "$shot" "$c")" = "$PICTURE_SHOWN" ] && echo "$c"
  done
  return 0
}
# Waits up to $1 seconds for a moment when every output named after it
# shows a whole picture; sets SHOWN to "OUTPUT:COLOUR ..." of that moment.
expect_all_show() {  # seconds, outputs...
  local end=$((SECONDS + $1)) o
  shift
  while :; do
    SHOWN=""
    for o in "$@"; do SHOWN+="$o:$(picture_on "$o") "; done
    case $SHOWN in *": "*) ;; *) return 0 ;; esac
    [ $SECONDS -le $end ] || fail "the outputs never all showed a picture at once: last seen $SHOWN"
    sleep 0.2
  done
}
point abs 300 400
start_show
expect_all_show 30 HEADLESS-1 HEADLESS-2 HEADLESS-3
as_sway swaymsg create_output >/dev/null || fail "no fourth output"
as_sway swaymsg output HEADLESS-4 resolution 1024x768 position 3072 0 >/dev/null
expect_all_show 30 HEADLESS-4
expect_running "an output that came"
as_sway wtype -s 500 x
expect_ended "a key with allmonitors=1"
[ "$(sway_pixel HEADLESS-1 500 5)" = "0,255,0" ] || fail "the panel is not back after allmonitors=1"
[ "$(sway_pixel HEADLESS-4 500 400)" = "51,102,204" ] || fail "the desktop is not back on the output that came"

echo "-- allmonitors=1 and norepeat=1: the outputs show different pictures of the one order"
# Four outputs are there by now (sway cannot take one away): four pictures,
# so that the first round gives each output a picture no other shows; a
# pause and a hold of about 14 s each, so that the four first holds overlap.
THIRD='#00ffff' FOURTH='#ffff00'
convert -size 200x150 xc:"$THIRD" -type TrueColor BMP3:"$WORK/third.bmp" || fail "cannot make the picture"
convert -size 200x150 xc:"$FOURTH" -type TrueColor BMP3:"$WORK/fourth.bmp" || fail "cannot make the picture"
chmod 644 "$WORK/third.bmp" "$WORK/fourth.bmp"
COLOURS=("$PICTURE" "$OTHER" "$THIRD" "$FOURTH")
printf '4\n20\n6\n%s\n%s\n%s\n%s\nallmonitors=1\nnorepeat=1\n' \
  "$WORK/pic.bmp" "$WORK/other.bmp" "$WORK/third.bmp" "$WORK/fourth.bmp" >"$WORK/tolva.ints"
start_show
expect_all_show 60 HEADLESS-1 HEADLESS-2 HEADLESS-3 HEADLESS-4
[ "$(tr ' ' '\n' <<<"$SHOWN" | cut -d: -f2 | sort -u | grep -c .)" = 4 ] \
  || fail "two outputs show the same picture: $SHOWN"
as_sway wtype -s 500 x
expect_ended "a key with norepeat=1"
printf '1\n20\n16\n%s\n' "$WORK/pic.bmp" >"$WORK/tolva.ints"

echo "-- the compositor dies: the show ends with a message"
start_show
expect_census HEADLESS-1 "$PICTURE_SHOWN" 20 "the picture before the compositor goes"
exec 7>&-
stop_sway
expect_ended "the compositor gone" 1
grep -q "Wayland compositor" "$WORK/tolva.err" || fail "no message: $(cat "$WORK/tolva.err")"
echo "all passed"
