# Wayland compositors that run as a window on the test's Xvfb through their
# X11 backend with the pixman renderer: weston 10 and cage 0.1.4 (sourced
# after lib.sh). Neither has the layer shell: the show runs in full-screen
# windows (xdg_toplevel) there. Their pictures are the X screen's (lib.sh's
# screenshots), and their input is the X server's, given by xdotool to the
# compositor's window. Each runs with a runtime directory of its own under
# $WORK.
#
# start_weston: weston on $DISPLAY, socket wayland-w; sets NESTED_PID.
# start_cage CMD...: cage running CMD as nobody (cage refuses root); sets
#   NESTED_PID (cage ends when CMD does).
# as_nested CMD...: runs CMD in the session (DISPLAY unset).
# nested_key KEY, nested_move X Y, nested_jump DX DY, nested_click: input.
# nested_processes: the processes (pid and name) that run with the session's
#   runtime directory, the compositor's own, its children and what they
#   launched.
# stop_nested: ends the compositor (also on the test's exit).

NESTED_PID= NESTED_RT= NESTED_SOCKET= NESTED_USER=

as_nested() {
  if [ -n "$NESTED_USER" ]; then
    runuser -u "$NESTED_USER" -- env -i PATH=/usr/bin:/bin HOME="$WORK/nested-home" XDG_RUNTIME_DIR="$NESTED_RT" \
      WAYLAND_DISPLAY="$NESTED_SOCKET" ${NESTED_ENV:-} "$@"
  else
    env -i PATH=/usr/bin:/bin HOME="$WORK/nested-home" XDG_RUNTIME_DIR="$NESTED_RT" \
      WAYLAND_DISPLAY="$NESTED_SOCKET" ${NESTED_ENV:-} "$@"
  fi
}

nested_dirs() {
  NESTED_RT=$WORK/nested-rt
  mkdir -p "$NESTED_RT" "$WORK/nested-home"
  chmod 700 "$NESTED_RT"
}

start_weston() {
  nested_dirs
  NESTED_SOCKET=wayland-w NESTED_USER=
  env -i PATH=/usr/bin:/bin HOME="$WORK/nested-home" XDG_RUNTIME_DIR="$NESTED_RT" DISPLAY="$DISPLAY" \
    weston --backend=x11-backend.so --use-pixman --socket=wayland-w --width=1024 --height=768 \
    --idle-time=0 >"$WORK/weston.log" 2>&1 &
  NESTED_PID=$!
  trap stop_nested EXIT
  for _ in $(seq 100); do
    [ -e "$NESTED_RT/wayland-w" ] && [ -n "$(nested_window)" ] && { sleep 1; return 0; }
    sleep 0.1
  done
  cat "$WORK/weston.log"
  fail "weston did not start"
}

# cage serves CMD on wayland-0 and hands it DISPLAY for an XWayland it
# starts only when an X client connects.
start_cage() {
  nested_dirs
  chmod 755 "$WORK"
  chown -R nobody "$NESTED_RT" "$WORK/nested-home"
  NESTED_SOCKET=wayland-0 NESTED_USER=nobody
  runuser -u nobody -- env -i PATH=/usr/bin:/bin HOME="$WORK/nested-home" XDG_RUNTIME_DIR="$NESTED_RT" \
    DISPLAY="$DISPLAY" WLR_BACKENDS=x11 WLR_RENDERER=pixman ${NESTED_ENV:-} cage -- "$@" >"$WORK/cage.log" 2>&1 &
  NESTED_PID=$!
  trap stop_nested EXIT
  for _ in $(seq 100); do
    [ -e "$NESTED_RT/wayland-0" ] && [ -n "$(nested_window)" ] && return 0
    sleep 0.1
  done
  cat "$WORK/cage.log"
  fail "cage did not start"
}

stop_nested() {
  [ -n "$NESTED_PID" ] || return 0
  kill "$NESTED_PID" 2>/dev/null
  wait "$NESTED_PID" 2>/dev/null
  NESTED_PID=
}

# The compositor's window on the X screen: the mapped 1024 x 768 child of
# the root window.
nested_window() {
  xwininfo -root -children 2>/dev/null | awk '/ 1024x768\+0\+0/ {print $1; exit}'
}
nested_key() { xdotool windowfocus --sync "$(nested_window)" key "$1"; sleep 0.3; }
nested_move() { xdotool mousemove "$1" "$2"; sleep 0.3; }
nested_jump() { xdotool mousemove_relative -- "$1" "$2"; sleep 0.3; }
nested_click() { xdotool click 1; sleep 0.3; }

nested_processes() {
  local p
  for p in $(ls /proc | grep '^[0-9]*$'); do
    tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "XDG_RUNTIME_DIR=$NESTED_RT" &&
      echo "$p $(cat "/proc/$p/comm" 2>/dev/null)"
  done
}
