# Helpers for the end-to-end tests (sourced).

fail() { echo "FAIL: $*"; exit 1; }

# Waits until a window whose name matches $1 exists (up to $2 seconds, 10 by
# default) and prints its id.
wait_window() {
  local name=$1 secs=${2:-10} id
  for _ in $(seq $((secs * 10))); do
    id=$(xdotool search --name "$name" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# Waits up to $2 seconds (5 by default) until window $1 is mapped and
# viewable: a window found by its name may not be yet, and cannot take the
# focus before.
wait_viewable() {
  local end=$((SECONDS + ${2:-5}))
  until [[ $(window_geometry "$1") == *IsViewable ]]; do
    [ $SECONDS -le $end ] || return 1
    sleep 0.1
  done
}

# Waits up to $2 seconds for the child process $1 to end and sets $rc to its
# exit status; fails when it does not end. Not for use in a subshell: only
# the shell that started the process can collect its status.
wait_exit() {
  local pid=$1 secs=${2:-5}
  for _ in $(seq $((secs * 10))); do
    if ! kill -0 "$pid" 2>/dev/null; then wait "$pid"; rc=$?; return 0; fi
    sleep 0.1
  done
  return 1
}

# Colour of pixel x,y of the screen as "r,g,b".
pixel_at() {
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
    sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p'
}

# Pixels of exactly colour $1 ("#rrggbb") on the screen now, within the area
# "W H X Y" $2 (the whole screen by default): prints "COUNT W H X Y", COUNT of
# them inside their bounding box W x H at X,Y on the screen; "0" for none.
colour_box() {
  local shot=$WORK/colour-box.png n crop=() ox=0 oy=0
  if [ -n "${2:-}" ]; then
    set -- "$1" $2
    crop=(-crop "${2}x${3}+${4}+${5}" +repage) ox=$4 oy=$5
  fi
  import -window root "$shot" 2>/dev/null || { echo 0; return; }
  n=$(convert "$shot" "${crop[@]}" -alpha off -fill white -opaque "$1" -fill black +opaque white \
        -format '%[fx:round(mean*w*h)]' info: 2>/dev/null)
  if [ "${n:-0}" = 0 ]; then echo 0; return; fi
  set -- $(convert "$shot" "${crop[@]}" -alpha off -fill black +opaque "$1" -trim \
             -format '%w %h %X %Y' info: 2>/dev/null | tr -d +)
  echo "$n $1 $2 $(($3 + ox)) $(($4 + oy))"
}

# Pixels of any colour but those listed ("#rrggbb ...", $2) within the area
# "W H X Y" ($1) of the screen now.
other_pixels() {
  local shot=$WORK/other-pixels.png args=() c
  set -- $1 "$2"
  import -window root "$shot" 2>/dev/null || { echo unknown; return; }
  for c in $5; do args+=(-fill white -opaque "$c"); done
  convert "$shot" -crop "${1}x${2}+${3}+${4}" +repage -alpha off "${args[@]}" \
    -fill black +opaque white -negate -format '%[fx:round(mean*w*h)]\n' info: 2>/dev/null
}

# Waits up to $2 seconds until the area "W H X Y" ($1) of the screen is all
# the show's: black, or the picture.
wait_covered() {
  local end=$((SECONDS + $2)) n
  until n=$(other_pixels "$1" "#000000 $PICTURE") && [ "$n" = 0 ]; do
    [ $SECONDS -le $end ] || { echo "$n pixels of other colours" >&2; return 1; }
    sleep 0.2
  done
}

# Waits up to $3 seconds until a solid W x H picture in colour $4 shows
# whole (every pixel of its box, and no more of the colour) within the area
# "W H X Y" $5 of the screen (the whole screen by default); prints "X Y" of
# the picture on the screen.
wait_picture() {
  local w=$1 h=$2 colour=$4 area=${5:-} box end=$((SECONDS + $3))
  while [ $SECONDS -le $end ]; do
    box=$(colour_box "$colour" "$area")
    set -- $box
    if [ "$1" = $((w * h)) ] && [ "$2" = "$w" ] && [ "$3" = "$h" ]; then echo "$4 $5"; return 0; fi
    sleep 0.3
  done
  echo "last seen of $colour: ${box:-nothing}" >&2
  return 1
}

# Geometry and state of window $1: "W H X Y STATE", the area inside its
# border on the screen and IsViewable, IsUnMapped or IsUnviewable; fails when
# there is no such window.
window_geometry() {
  xwininfo -id "$1" 2>/dev/null | awk '
    /Absolute upper-left X:/ {x=$NF} /Absolute upper-left Y:/ {y=$NF} /Border width:/ {b=$NF}
    /Width:/ {w=$NF} /Height:/ {h=$NF} /Map State:/ {s=$NF}
    END {if (s == "") exit 1; print w, h, x + b, y + b, s}'
}

# Whether the rectangle "X Y W H" ($1) lies inside the area "W H X Y" ($2).
inside() {
  set -- $1 $2
  [ "$1" -ge "$7" ] && [ "$2" -ge "$8" ] &&
    [ $(($1 + $3)) -le $(($7 + $5)) ] && [ $(($2 + $4)) -le $(($8 + $6)) ]
}

# The children of the root window that are mapped, topmost first.
top_windows() {
  local id
  for id in $(xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
    case $(window_geometry "$id") in *IsViewable) echo "$id" ;; esac
  done
}

# The topmost mapped child of the root window that covers the point $1,$2.
top_window_at() {
  local id w h x y s
  for id in $(top_windows); do
    read -r w h x y s <<<"$(window_geometry "$id")" || continue
    if [ "$1" -ge "$x" ] && [ "$1" -lt $((x + w)) ] && [ "$2" -ge "$y" ] && [ "$2" -lt $((y + h)) ]; then
      echo "$id"; return 0
    fi
  done
  return 1
}

# WM_CLASS of window $1 as xprop prints it ("instance", "class").
window_class() { xprop -id "$1" WM_CLASS 2>/dev/null | sed -n 's/^WM_CLASS([A-Z_]*) = //p'; }

# Starts the X protocol tracer as a proxy display for the program under test:
# sets TRACE_DISPLAY (connect through it) and tracer (its pid); the requests
# and replies go to the file $1.
start_tracer() {
  local d=$((${DISPLAY#:} + 400))
  while [ -e "/tmp/.X11-unix/X$d" ] || [ -e "/tmp/.X$d-lock" ]; do d=$((d + 1)); done
  xtrace -n -k -d "$DISPLAY" -D ":$d" -o "$1" >/dev/null 2>&1 &
  tracer=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$d" ] && break; sleep 0.1; done
  [ -e "/tmp/.X11-unix/X$d" ] || fail "the X protocol tracer did not start"
  TRACE_DISPLAY=":$d"
}

# The requests in the trace $1 that change the X server's own screen saver
# (SetScreenSaver, ForceScreenSaver, and MIT-SCREEN-SAVER's SetAttributes,
# UnsetAttributes and Suspend); with $2 = suspend, only the Suspend requests,
# which hold off display power saving (DPMS) as well. Fails when the trace
# holds no window requests at all: the tracer did not see the program.
saver_requests() {
  grep -q ':<:.*Request(1): CreateWindow' "$1" || fail "the trace $1 holds no window requests"
  if [ "${2:-}" = suspend ]; then
    grep -E ':<:.*MIT-SCREEN-SAVER-Request\([0-9]+,5\)' "$1"
  else
    grep -E ':<:.*(Request\((107|115)\)|MIT-SCREEN-SAVER-Request\([0-9]+,(3|4|5)\))' "$1"
  fi
}

# Whether process $1 runs (a process that ended but was not yet collected by
# its parent does not).
alive() { [ -n "$(ps -o stat= -p "$1" 2>/dev/null | grep -v Z)" ]; }

# The frame buffers a show on Wayland has mapped (process $1): the shared
# memory of its outputs' surfaces.
frame_buffers() { grep -c 'memfd:tolva-frame' "/proc/$1/maps"; }

# Waits up to $2 seconds for process $1, not a child of this shell, to end.
wait_gone() {
  local end=$((SECONDS + $2))
  while alive "$1"; do [ $SECONDS -le $end ] || return 1; sleep 0.1; done
}

# The settings of the show tests that look for the picture: one solid
# 200 x 150 magenta picture ($WORK/pic.bmp), the fastest transitions, a pause
# and a hold of 2 s each; and a plain desktop (#3366cc, "51,102,204" to
# pixel_at) that tells the show's black from the screen without it.
PICTURE='#ff00ff' DESKTOP='51,102,204'
use_picture() {
  convert -size 200x150 xc:"$PICTURE" -type TrueColor BMP3:"$WORK/pic.bmp" || fail "cannot make the picture"
  printf '1\n20\n16\n%s\n' "$WORK/pic.bmp" >"$WORK/tolva.ints"
  xsetroot -solid '#3366cc'
}

# With use_picture's settings on the default 1024 x 768 screen: the show is
# on, the screen black but for the picture, within $2 seconds; or it is off
# and the desktop shows again.
expect_show() {  # what, seconds
  wait_picture 200 150 "$2" "$PICTURE" >/dev/null || fail "$1: the show did not start"
  [ "$(pixel_at 0 0)" = "0,0,0" ] && [ "$(pixel_at 1023 767)" = "0,0,0" ] ||
    fail "$1: the show does not cover the screen"
}
expect_desktop() {  # what, seconds
  local end=$((SECONDS + $2))
  until [ "$(pixel_at 0 0)" = "$DESKTOP" ] && [ "$(pixel_at 1023 767)" = "$DESKTOP" ]; do
    [ $SECONDS -le $end ] || fail "$1: the desktop is still covered"
    sleep 0.2
  done
}

# A daemon's saver: the top window over the picture whose top-left is at
# ($1, $2) is the daemon's, its class matching the pattern $3, and tolva
# mapped no window of its own.
expect_daemon_window() {  # x, y, class pattern
  local top id
  top=$(top_window_at $(($1 + 100)) $(($2 + 75))) || fail "no window over the picture"
  # shellcheck disable=SC2254  # $3 is a pattern
  case $(window_class "$top") in
    $3) ;;
    *) xwininfo -root -tree; fail "the window over the picture is $top ($(window_class "$top")), not the daemon's" ;;
  esac
  for id in $(top_windows); do
    case $(window_class "$id") in
      *tolva*) xwininfo -root -tree; fail "tolva mapped a window of its own ($id) on the root" ;;
    esac
  done
}

# The file system that stops answering ($HANG_FS) mounted on $mnt
# ($WORK/share), its requests logged to $WORK/hang.log; unmount_hang_fs
# takes it away (set it as the EXIT trap first).
mount_hang_fs() {
  mnt=$WORK/share
  mkdir -p "$mnt"
  HANG_FS_LOG=$WORK/hang.log "$HANG_FS" "$mnt" -f &
  hang_fs=$!
  for _ in $(seq 50); do [ -e "$mnt/photo.jpg" ] && break; sleep 0.1; done
  [ -e "$mnt/photo.jpg" ] || fail "the file system did not mount"
}
unmount_hang_fs() {
  [ -n "${mnt:-}" ] && { fusermount3 -u -z "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null; }
  [ -n "${hang_fs:-}" ] && kill -9 "$hang_fs" 2>/dev/null
}

# Splits the 2048 x 768 screen into two monitors side by side, the primary
# on the right (not the first one, at 0,0): LEFT and RIGHT are their areas.
LEFT="1024 768 0 0" RIGHT="1024 768 1024 0"
split_screen() {
  local monitors
  xrandr --setmonitor LEFT 1024/270x768/203+0+0 screen >/dev/null &&
    xrandr --setmonitor '*RIGHT' 1024/270x768/203+1024+0 none >/dev/null || fail "cannot split the screen"
  monitors=$(xrandr --listmonitors)
  grep -q '^Monitors: 2' <<<"$monitors" && grep -q '\*RIGHT 1024/270x768/203+1024+0' <<<"$monitors" ||
    fail "the monitors are not as set: $monitors"
}
