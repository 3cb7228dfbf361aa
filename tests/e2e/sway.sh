# A headless sway session for the Wayland tests (sourced after lib.sh).
# sway refuses to run as root, so it runs as nobody (or the user
# $SWAY_USER, set before start_sway), in a home and a runtime directory of
# its own under $WORK; the program and its pictures must be readable by that
# user (start_sway opens $WORK to others).
#
# start_sway [OUTPUTS [WIDTHxHEIGHT]]: sway with OUTPUTS headless outputs
#   (HEADLESS-1 ...; 1 by default) of the given size (1024x768 by default);
#   sets SWAY_PID, SWAY_HOME and SWAY_RT. Fails when it does not come up.
#   SWAY_CONFIG holds lines for sway's configuration (a bar, a background).
# as_sway CMD...: runs CMD as that user inside the session (WAYLAND_DISPLAY,
#   SWAYSOCK, XDG_RUNTIME_DIR and HOME set, DISPLAY unset).
# stop_sway: ends it (also on the test's exit).

SWAY_PID= SWAY_HOME= SWAY_RT= SWAYSOCK_PATH=
SWAY_USER=${SWAY_USER:-nobody}

as_sway() {
  runuser -u "$SWAY_USER" -- env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$SWAY_HOME" XDG_RUNTIME_DIR="$SWAY_RT" \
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
  chown -R "$SWAY_USER" "$SWAY_HOME" "$SWAY_RT"
  runuser -u "$SWAY_USER" -- env -i PATH=/usr/bin:/bin HOME="$SWAY_HOME" XDG_RUNTIME_DIR="$SWAY_RT" \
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

# Outputs that come and go for real: sway 1.7 cannot take a headless output
# away, so a second sway runs inside the first on its Wayland backend, each
# of its outputs a window of the outer one. Closing such a window unplugs
# that output (its wl_output global goes, its layer surfaces are closed);
# create_output plugs a new one in (WL-1, WL-2, then WL-3 and on).
# start_inner_sway [OUTPUTS]: the inner sway inside a running start_sway
#   session, with OUTPUTS outputs (2 by default), the outer one's outputs
#   tiled among them; sets INNER_PID, INNER_DISPLAY and INNER_SOCK.
# as_inner CMD...: runs CMD as that user inside the inner session.
# plug_output: a new output of the inner sway; prints its name.
# unplug_output NAME: closes the window of the inner output NAME.
# inner_outputs: the names of the inner sway's outputs, one a line.
INNER_PID= INNER_DISPLAY= INNER_SOCK=

as_inner() {
  SWAYSOCK_PATH=$INNER_SOCK as_sway env WAYLAND_DISPLAY="$INNER_DISPLAY" "$@"
}

start_inner_sway() {
  local outputs=${1:-2} before
  printf 'default_border none\n%s\n' "${INNER_CONFIG:-}" >"$SWAY_HOME/inner.cfg"
  chown "$SWAY_USER" "$SWAY_HOME/inner.cfg"
  before=$(ls "$SWAY_RT")
  as_sway env WLR_BACKENDS=wayland WLR_WL_OUTPUTS="$outputs" WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$SWAY_HOME/inner.cfg" >"$WORK/inner-sway.log" 2>&1 &
  INNER_PID=$!
  for _ in $(seq 100); do
    INNER_SOCK=$(ls "$SWAY_RT"/sway-ipc.*.sock 2>/dev/null | grep -vxF "$SWAYSOCK_PATH" | head -n 1)
    INNER_DISPLAY=$(ls "$SWAY_RT" | grep -vxF "$before" | grep '^wayland-[0-9]*$' | head -n 1)
    [ -n "$INNER_SOCK" ] && [ -n "$INNER_DISPLAY" ] && break
    sleep 0.1
  done
  [ -n "$INNER_SOCK" ] && [ -n "$INNER_DISPLAY" ] || { cat "$WORK/inner-sway.log"; fail "the inner sway did not start"; }
  for _ in $(seq 50); do
    [ "$(inner_outputs | wc -l)" -ge "$outputs" ] && return 0
    sleep 0.1
  done
  fail "the inner sway has not $outputs outputs"
}

inner_outputs() {
  as_inner swaymsg -t get_outputs 2>/dev/null | sed -n 's/^ *"name": "\(WL-[0-9]*\)",$/\1/p'
}

plug_output() {
  local before now o
  before=$(inner_outputs)
  as_inner swaymsg create_output >/dev/null || return 1
  for _ in $(seq 50); do
    now=$(inner_outputs)
    for o in $now; do
      grep -qxF "$o" <<<"$before" || { echo "$o"; return 0; }
    done
    sleep 0.1
  done
  return 1
}

unplug_output() {
  as_sway swaymsg "[title=\"^wlroots - $1\$\"] kill" >/dev/null || return 1
  for _ in $(seq 50); do
    inner_outputs | grep -qxF "$1" || return 0
    sleep 0.1
  done
  return 1
}

# Starts `PROGRAM /s` in the inner sway, its standard error into FILE; sets
# SHOW_RUNNER (the runuser in between) and SHOW_PID (the show itself).
start_inner_show() {  # PROGRAM FILE
  as_inner "$1" /s 2>"$2" &
  SHOW_RUNNER=$!
  SHOW_PID=
  for _ in $(seq 100); do
    SHOW_PID=$(pgrep -u "$SWAY_USER" -f "^$1 /s" | head -n 1)
    [ -n "$SHOW_PID" ] && return 0
    sleep 0.1
  done
  fail "the show did not start"
}

# Whether output $1 of the inner sway shows the show (black, or a picture)
# rather than its desktop, within $2 seconds.
inner_covered() {
  local end=$((SECONDS + $2)) p
  while :; do
    p=$(as_inner grim -o "$1" - 2>/dev/null | convert - -crop 1x1+3+3 -depth 8 txt:- 2>/dev/null |
          sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p')
    [ -n "$p" ] && [ "$p" != "51,102,0" ] && return 0
    [ $SECONDS -le "$end" ] || return 1
    sleep 0.3
  done
}
