# Helpers for the tests of `tolva --idle` in a Wayland session (sourced after
# lib.sh). $AS is the command that runs a program as the session's user
# ("as_sway", or empty for this shell's own user and environment).
#
# The watcher says on D-Bus (ActiveChanged) when it starts the show:
# watch_starts records that, however long the show itself lives.
# watch_starts: starts the record ($monitor).
# started: how many shows the watcher has started so far.
# wait_started N SECONDS: waits until it has started N.
# expect_start_after N TIME WHAT: the Nth start came 3 s (2.5 to 5) after
#   TIME (seconds since the epoch, as date +%s.%N prints it).
# start_player: a player on the session bus ($player); inhibit prints the
#   cookie of a new inhibit, uninhibit COOKIE ends it; stop_player.
# saver METHOD ARGS...: calls org.freedesktop.ScreenSaver at /ScreenSaver and
#   prints the value of the answer.

SAVER=org.freedesktop.ScreenSaver
monitor="" player=""

watch_starts() {
  $AS dbus-monitor --session "type='signal',path='/ScreenSaver',interface='$SAVER',member='ActiveChanged'" \
    >"$WORK/monitor.log" 2>&1 &
  monitor=$!
}
show_starts() {
  awk '/member=ActiveChanged/ {split($2, t, "="); at = t[2]; next} at != "" && /boolean true/ {print at} {at = ""}' \
    "$WORK/monitor.log"
}
started() { show_starts | wc -l; }
wait_started() {
  local end=$((SECONDS + $2))
  until [ "$(started)" -ge "$1" ]; do [ $SECONDS -le $end ] || return 1; sleep 0.1; done
}
expect_start_after() {
  local after
  wait_started "$1" 8 || { cat "$WORK/idle.err"; fail "the show did not start $3"; }
  after=$(awk -v a="$(show_starts | sed -n "$1p")" -v b="$2" 'BEGIN {printf "%.1f", a - b}')
  echo "   the show started $after s $3"
  awk -v d="$after" 'BEGIN {exit !(d >= 2.5 && d <= 5)}' || fail "the show started $after s $3, not 3"
}

saver() {
  $AS dbus-send --session --print-reply=literal --dest=$SAVER /ScreenSaver "$SAVER.$1" "${@:2}" | awk '{print $NF}'
}

# A Python helper $1 ($WORK/$1.py) that reads commands on file descriptor $2
# and answers a line each in $WORK/$1.out; its pid in $helper.
start_helper() {
  rm -f "$WORK/$1.in"
  mkfifo -m 666 "$WORK/$1.in"
  $AS /usr/bin/python3 -u "$WORK/$1.py" <"$WORK/$1.in" >"$WORK/$1.out" 2>&1 &
  helper=$!
  eval "exec $2>\"\$WORK/\$1.in\""
}
# Sends helper $1 on descriptor $2 the command $3 and prints its answer.
ask_helper() {
  local n
  n=$(wc -l <"$WORK/$1.out")
  echo "$3" >&"$2"
  for _ in $(seq 100); do
    [ "$(wc -l <"$WORK/$1.out")" -gt "$n" ] && { tail -n 1 "$WORK/$1.out"; return; }
    sleep 0.05
  done
  cat "$WORK/$1.out" >&2
  fail "$1 did not answer '$3'"
}

start_player() {
  cat >"$WORK/player.py" <<'PY'
import sys

import dbus

bus = dbus.SessionBus()
saver = dbus.Interface(bus.get_object("org.freedesktop.ScreenSaver", "/ScreenSaver"), "org.freedesktop.ScreenSaver")
for line in sys.stdin:
    if line.startswith("inhibit"):
        print(int(saver.Inhibit("tolva test player", "playing a film")), flush=True)
    else:
        saver.UnInhibit(dbus.UInt32(int(line.split()[1])))
        print("done", flush=True)
PY
  start_helper player 7
  player=$helper
}
inhibit() {
  local cookie
  cookie=$(ask_helper player 7 inhibit)
  [ "$cookie" -gt 0 ] 2>/dev/null || fail "Inhibit answered '$cookie'"
  echo "$cookie"
}
uninhibit() { [ "$(ask_helper player 7 "uninhibit $1")" = done ] || fail "UnInhibit failed"; }
stop_player() {
  exec 7>&-
  kill "$player" 2>/dev/null; wait "$player" 2>/dev/null; player=""
}
