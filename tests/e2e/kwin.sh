# A headless KWin session for the Wayland tests (sourced after lib.sh):
# kwin_wayland --virtual with OpenGL compositing on llvmpipe (its screenshot
# interface needs it), on a session bus of its own, with its permission
# checks off so that the tests' fake input and screenshots are granted.
# The binary carries a file capability that a sandbox may refuse: a copy of
# it under the same name runs instead. Everything lives under $WORK.
#
# start_kwin [WIDTHxHEIGHT]: sets KWIN_PID, KWIN_RT; fails when it does not
#   come up.
# as_kwin CMD...: runs CMD inside the session (WAYLAND_DISPLAY=wayland-k,
#   its XDG_RUNTIME_DIR and bus, DISPLAY unset).
# kwin_key CODE, kwin_pointer abs X Y | rel DX DY | click: input through
#   KWin's fake input.
# kwin_shot FILE [X Y W H]: a PNG of the layout (the whole first output by
#   default).
# stop_kwin: ends it (also on the test's exit).

KWIN_PID= KWIN_RT= KWIN_BUS_PID= KWIN_SIZE=

as_kwin() {
  env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$WORK/kwin-home" XDG_RUNTIME_DIR="$KWIN_RT" \
    WAYLAND_DISPLAY=wayland-k DBUS_SESSION_BUS_ADDRESS="unix:path=$KWIN_RT/bus" ${KWIN_ENV:-} "$@"
}

start_kwin() {
  KWIN_SIZE=${1:-1024x768}
  KWIN_RT=$WORK/kwin-rt
  mkdir -p "$KWIN_RT" "$WORK/kwin-home" "$WORK/kwin-bin"
  chmod 700 "$KWIN_RT"
  cp /usr/bin/kwin_wayland "$WORK/kwin-bin/kwin_wayland" || fail "no kwin_wayland"
  dbus-daemon --session --address="unix:path=$KWIN_RT/bus" --nofork --nopidfile >"$WORK/kwin-bus.log" 2>&1 &
  KWIN_BUS_PID=$!
  trap stop_kwin EXIT
  for _ in $(seq 50); do [ -S "$KWIN_RT/bus" ] && break; sleep 0.1; done
  env -i PATH=/usr/bin:/bin HOME="$WORK/kwin-home" XDG_RUNTIME_DIR="$KWIN_RT" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$KWIN_RT/bus" KWIN_COMPOSE=O2 LIBGL_ALWAYS_SOFTWARE=1 \
    KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 QT_QPA_PLATFORM=wayland \
    "$WORK/kwin-bin/kwin_wayland" --virtual --socket wayland-k --width "${KWIN_SIZE%x*}" \
    --height "${KWIN_SIZE#*x}" --no-lockscreen --no-global-shortcuts --no-kactivities \
    >"$WORK/kwin.log" 2>&1 &
  KWIN_PID=$!
  for _ in $(seq 200); do
    [ -e "$KWIN_RT/wayland-k" ] && as_kwin dbus-send --session --print-reply --dest=org.kde.KWin \
      /org/kde/KWin/ScreenShot2 org.freedesktop.DBus.Introspectable.Introspect >/dev/null 2>&1 && return 0
    kill -0 "$KWIN_PID" 2>/dev/null || break
    sleep 0.1
  done
  cat "$WORK/kwin.log"
  fail "KWin did not start"
}

stop_kwin() {
  [ -n "$KWIN_PID" ] && { kill "$KWIN_PID" 2>/dev/null; wait "$KWIN_PID" 2>/dev/null; }
  [ -n "$KWIN_BUS_PID" ] && { kill "$KWIN_BUS_PID" 2>/dev/null; wait "$KWIN_BUS_PID" 2>/dev/null; }
  KWIN_PID= KWIN_BUS_PID=
}

kwin_key() { as_kwin "${WL_FAKE_INPUT:-$BUILD/tests/wl-fake-input}" key "$1" || fail "KWin took no key"; }
kwin_pointer() { as_kwin "${WL_FAKE_INPUT:-$BUILD/tests/wl-fake-input}" "$@" || fail "KWin took no pointer $*"; }

kwin_shot() {  # file [x y w h]
  local area=("${@:2}")
  [ ${#area[@]} = 4 ] || area=(0 0 "${KWIN_SIZE%x*}" "${KWIN_SIZE#*x}")
  as_kwin /usr/bin/python3 "$SRC/tests/e2e/kwin_shot.py" "${area[@]}" >"$1.ppm" 2>"$WORK/kwin-shot.err" &&
    convert "$1.ppm" "$1" 2>/dev/null
}
