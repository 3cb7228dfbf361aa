# A headless sway session for the Wayland tests (sourced after lib.sh).
# sway refuses to run as root, so it runs as nobody, in a home and a runtime
# directory of its own under $WORK; the program and its pictures must be
# readable by nobody (start_sway opens $WORK to others).
#
# start_sway [OUTPUTS [WIDTHxHEIGHT]]: sway with OUTPUTS headless outputs
#   (HEADLESS-1 ...; 1 by default) of the given size (1024x768 by default);
#   sets SWAY_PID, SWAY_HOME and SWAY_RT. Fails when it does not come up.
#   SWAY_CONFIG holds lines for sway's configuration (a bar, a background).
# as_sway CMD...: runs CMD as nobody inside the session (WAYLAND_DISPLAY,
#   SWAYSOCK, XDG_RUNTIME_DIR and HOME set, DISPLAY unset).
# stop_sway: ends it (also on the test's exit).

SWAY_PID= SWAY_HOME= SWAY_RT= SWAYSOCK_PATH=

as_sway() {
  runuser -u nobody -- env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$SWAY_HOME" XDG_RUNTIME_DIR="$SWAY_RT" \
    WAYLAND_DISPLAY=wayland-1 SWAYSOCK="$SWAYSOCK_PATH" XDG_CONFIG_HOME="$SWAY_HOME/.config" \
    ${SWAY_ENV:-} "$@"
}

start_sway() {
  local outputs=${1:-1} size=${2:-1024x768} i
  chmod 755 "$WORK"
  SWAY_HOME=$WORK/sway-home SWAY_RT=$WORK/sway-rt
  mkdir -p "$SWAY_HOME/.config" "$SWAY_RT"
  chmod 700 "$SWAY_RT"
  {
    for i in $(seq "$outputs"); do echo "output HEADLESS-$i resolution $size position $(((i - 1) * ${size%x*})),0"; done
    echo "default_border none"
    printf '%s\n' "${SWAY_CONFIG:-}"
  } >"$SWAY_HOME/sway.cfg"
  chown -R nobody "$SWAY_HOME" "$SWAY_RT"
  runuser -u nobody -- env -i PATH=/usr/bin:/bin HOME="$SWAY_HOME" XDG_RUNTIME_DIR="$SWAY_RT" \
    WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$SWAY_HOME/sway.cfg" >"$WORK/sway.log" 2>&1 &
  SWAY_PID=$!
  trap stop_sway EXIT
  for _ in $(seq 100); do
    SWAYSOCK_PATH=$(ls "$SWAY_RT"/sway-ipc.*.sock 2>/dev/null | head -n 1)
    [ -n "$SWAYSOCK_PATH" ] && [ -e "$SWAY_RT/wayland-1" ] && break
    sleep 0.1
  done
  [ -n "$SWAYSOCK_PATH" ] || { cat "$WORK/sway.log"; fail "sway did not start"; }
  # The first output comes with the headless backend; the others are made.
  for i in $(seq 2 "$outputs"); do as_sway swaymsg create_output >/dev/null || fail "no output $i"; done
  as_sway swaymsg reload >/dev/null 2>&1
  for _ in $(seq 50); do
    [ "$(as_sway swaymsg -t get_outputs 2>/dev/null | grep -c '"name": "HEADLESS')" -ge "$outputs" ] && return 0
    sleep 0.1
  done
  fail "sway has not $outputs outputs"
}

stop_sway() {
  [ -n "$SWAY_PID" ] || return 0
  kill "$SWAY_PID" 2>/dev/null
  wait "$SWAY_PID" 2>/dev/null
  SWAY_PID=
}

# Colour of pixel x,y of the output $1 now, as "r,g,b".
sway_pixel() {
  as_sway grim -o "$1" - >"$WORK/grim.png" 2>/dev/null || return 1
  convert "$WORK/grim.png" -crop "1x1+$2+$3" -depth 8 txt:- 2>/dev/null |
    sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p'
}
