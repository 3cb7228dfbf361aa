# `tolva --idle` and the programs that ask over D-Bus not to be interrupted,
# on a private session bus (dbus-run-session) with real clients (python3-dbus,
# dbus-send): it owns org.freedesktop.ScreenSaver on both of its paths and
# answers GetActive, GetActiveTime, GetSessionIdleTime and
# SimulateUserActivity; a player's Inhibit keeps the show away for several
# timeouts, another connection's UnInhibit or an unknown cookie does not end
# it, the player's own UnInhibit or its end (killed) does; the X server's
# saver is not left held off when tolva ends during an inhibit; a name owned
# by another program is left alone, said once, and taken when that program
# ends; without a session bus --idle works, says once that it offers no
# service, and launches no bus of its own (dbus-launch). An idle
# inhibitor of systemd-logind is tried where logind runs.
set -u
# The whole test runs on a session bus of its own.
if [ -z "${TOLVA_TEST_SESSION_BUS:-}" ]; then
  TOLVA_TEST_SESSION_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
cd "$WORK"

use_picture
# No system bus unless a part asks for it: the show's start must not hang on
# whatever the machine's own logind holds.
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$WORK/no-system-bus"

idle="" player="" owner=""
trap 'kill $idle $player $owner 2>/dev/null' EXIT

SAVER=org.freedesktop.ScreenSaver
# Calls the method $1 of the saver at /ScreenSaver ($SAVER_PATH for another)
# with the arguments after it, and prints the value of the answer.
saver() {
  dbus-send --session --print-reply=literal --dest=$SAVER "${SAVER_PATH:-/ScreenSaver}" "$SAVER.$1" "${@:2}" |
    awk '{print $NF}'
}
# Asks the bus daemon ($1 on the name $2) and prints the value of the answer.
bus_daemon() {
  dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / "org.freedesktop.DBus.$1" "string:$2" \
    2>/dev/null | awk '{print $NF}'
}
# Waits up to $2 seconds until process $1 owns the saver's name.
wait_owner() {
  local end=$((SECONDS + $2))
  until [ "$(bus_daemon GetConnectionUnixProcessID $SAVER)" = "$1" ]; do
    [ $SECONDS -le $end ] || return 1
    sleep 0.1
  done
}

# A player: a program that keeps its connection to the session bus and does
# what it reads from $WORK/NAME.in, one command a line ("inhibit PATH", which
# answers the cookie; "uninhibit PATH COOKIE", which answers "done"); or,
# started with "own", a program that owns the saver's name itself.
cat >"$WORK/player.py" <<'EOF'
import signal
import sys

import dbus

bus = dbus.SessionBus()
NAME = "org.freedesktop.ScreenSaver"
if sys.argv[1:] == ["own"]:
    reply = bus.request_name(NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    print("owned" if reply == dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER else "not owned", flush=True)
    signal.pause()
for line in sys.stdin:
    command, path, *rest = line.split()
    saver = dbus.Interface(bus.get_object(NAME, path), NAME)
    if command == "inhibit":
        print(int(saver.Inhibit("tolva test player", "playing a film")), flush=True)
    elif command == "uninhibit":
        saver.UnInhibit(dbus.UInt32(int(rest[0])))
        print("done", flush=True)
EOF
# Starts a player ($player), its commands through file descriptor 7.
start_player() {
  rm -f "$WORK/player.in" "$WORK/player.out"
  mkfifo "$WORK/player.in"
  /usr/bin/python3 -u "$WORK/player.py" <"$WORK/player.in" >"$WORK/player.out" 2>&1 &
  player=$!
  exec 7>"$WORK/player.in"
}
# Sends the player a command and prints its answer (fails after 5 s).
ask_player() {
  local lines
  lines=$(wc -l <"$WORK/player.out")
  echo "$*" >&7
  for _ in $(seq 50); do
    if [ "$(wc -l <"$WORK/player.out")" -gt "$lines" ]; then
      tail -n 1 "$WORK/player.out"; return 0
    fi
    sleep 0.1
  done
  cat "$WORK/player.out" >&2
  fail "the player did not answer '$*'"
}
stop_player() {
  exec 7>&-
  kill "$player" 2>/dev/null; wait "$player" 2>/dev/null; player=""
}

# Waits up to 5 s until GetActive answers $1.
expect_active() {
  for _ in $(seq 50); do [ "$(saver GetActive)" = "$1" ] && return 0; sleep 0.1; done
  fail "GetActive does not answer $1 but $(saver GetActive)"
}

xset s 2
echo "-- tolva --idle owns $SAVER, answers on both paths, and takes no desktop's name"
"$TOLVA" --idle 2>"$WORK/idle.err" &
idle=$!
wait_owner "$idle" 5 || fail "tolva --idle does not own $SAVER"
for path in /ScreenSaver /org/freedesktop/ScreenSaver; do
  [ "$(SAVER_PATH=$path saver GetActive)" = false ] || fail "GetActive at $path does not answer false"
done
for name in org.gnome.ScreenSaver org.mate.ScreenSaver; do
  [ "$(bus_daemon NameHasOwner $name)" = false ] || fail "$name is owned"
done

echo "-- the show starts after the timeout, and GetActive and GetActiveTime say so"
expect_show "idle" 20
expect_active true
[ "$(SAVER_PATH=/org/freedesktop/ScreenSaver saver GetActive)" = true ] ||
  fail "GetActive at /org/freedesktop/ScreenSaver does not answer true"
sleep 1.5
t=$(saver GetActiveTime)
[ "$t" -ge 1 ] && [ "$t" -le 30 ] || fail "GetActiveTime answers $t while the show has run 1.5 s or more"
xdotool key x
expect_desktop "after a key" 5
expect_active false
[ "$(saver GetActiveTime)" = 0 ] || fail "GetActiveTime is not 0 once the show ended"

echo "-- a player's inhibit keeps the show away; UnInhibit from another connection, or of no cookie, does not end it"
start_player
cookie=$(ask_player inhibit /org/freedesktop/ScreenSaver)
[ "$cookie" -gt 0 ] 2>/dev/null || fail "Inhibit answered '$cookie', not a cookie"
xdotool key x
saver UnInhibit "uint32:$cookie" >/dev/null   # dbus-send: a connection of its own
saver UnInhibit uint32:4000000000 >/dev/null
sleep 6   # three times the idle timeout
[ "$(pixel_at 0 0)" = "$DESKTOP" ] || fail "the show started during an inhibit"
[ "$("$XSS_STATE")" = off ] || fail "the X server's saver came on during an inhibit"
idle_s=$(saver GetSessionIdleTime)
[ "$idle_s" -ge 5 ] || fail "GetSessionIdleTime answers $idle_s after 6 s without input"
[ "$(saver GetActive)" = false ] || fail "GetActive answers true during an inhibit"

echo "-- SimulateUserActivity counts the idle time from now"
saver SimulateUserActivity >/dev/null
idle_s=$(saver GetSessionIdleTime)
[ "$idle_s" -le 1 ] || fail "GetSessionIdleTime answers $idle_s just after SimulateUserActivity"

echo "-- the player's own UnInhibit (on the other path) lets the show start"
[ "$(ask_player uninhibit /ScreenSaver "$cookie")" = done ] || fail "UnInhibit failed"
expect_show "after UnInhibit" 10
xdotool key x
expect_desktop "after a key" 5
stop_player

echo "-- a player holding two inhibits and then killed lets the show start"
start_player
first=$(ask_player inhibit /ScreenSaver)
second=$(ask_player inhibit /org/freedesktop/ScreenSaver)
[ "$first" != "$second" ] || fail "two inhibits got the same cookie $first"
xdotool key x
sleep 4
[ "$(pixel_at 0 0)" = "$DESKTOP" ] || fail "the show started during two inhibits"
kill -KILL "$player"
wait "$player" 2>/dev/null
stop_player
expect_show "after the player was killed" 10
xdotool key x
expect_desktop "after a key" 5

echo "-- tolva ends during an inhibit: the name is free, and the X server's saver is not left held off"
start_player
ask_player inhibit /ScreenSaver >/dev/null
kill "$idle"
wait_exit "$idle" 5 || fail "tolva --idle did not end on SIGTERM"
idle=""
[ "$(bus_daemon NameHasOwner $SAVER)" = false ] || fail "$SAVER is still owned after tolva ended"
xdotool key x
for _ in $(seq 50); do [ "$("$XSS_STATE")" = on ] && break; sleep 0.1; done
[ "$("$XSS_STATE")" = on ] || fail "the X server's saver does not come on after tolva ended during an inhibit"
stop_player
[ -z "$(grep -v QStandardPaths "$WORK/idle.err")" ] || { cat "$WORK/idle.err"; fail "tolva --idle said something"; }

echo "-- another program owns the name: tolva leaves it alone, says so once, and takes it once it is free"
xdotool key x
/usr/bin/python3 -u "$WORK/player.py" own >"$WORK/owner.out" 2>&1 </dev/null &
owner=$!
for _ in $(seq 50); do [ -s "$WORK/owner.out" ] && break; sleep 0.1; done
[ "$(cat "$WORK/owner.out")" = owned ] || fail "the other program could not own $SAVER: $(cat "$WORK/owner.out")"
"$TOLVA" --idle 2>"$WORK/idle2.err" &
idle=$!
for _ in $(seq 50); do grep -q "$SAVER" "$WORK/idle2.err" && break; sleep 0.1; done
[ "$(grep -c "owns $SAVER" "$WORK/idle2.err")" = 1 ] ||
  { cat "$WORK/idle2.err"; fail "tolva did not say once that another program owns $SAVER"; }
grep -q "process $owner" "$WORK/idle2.err" || { cat "$WORK/idle2.err"; fail "tolva did not name the owner"; }
[ "$(bus_daemon GetConnectionUnixProcessID $SAVER)" = "$owner" ] || fail "tolva took $SAVER from its owner"
expect_show "beside another owner" 20
xdotool key x
expect_desktop "after a key" 5
kill "$owner"; wait "$owner" 2>/dev/null; owner=""
wait_owner "$idle" 5 || fail "tolva did not take $SAVER once it was free"
[ "$(grep -c "$SAVER" "$WORK/idle2.err")" = 1 ] || { cat "$WORK/idle2.err"; fail "tolva said it more than once"; }
kill "$idle"
wait_exit "$idle" 5 || fail "tolva --idle did not end on SIGTERM"
idle=""

echo "-- without a session bus, --idle starts the show, says so once and launches no bus"
mkdir -m 700 "$WORK/runtime"
env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$WORK/runtime" "$TOLVA" --idle 2>"$WORK/idle3.err" &
idle=$!
expect_show "without a session bus" 20
xdotool key x
expect_desktop "after a key" 5
kill "$idle"
wait_exit "$idle" 5 || fail "tolva --idle did not end on SIGTERM"
idle=""
[ "$(wc -l <"$WORK/idle3.err")" = 1 ] && grep -q "no session bus" "$WORK/idle3.err" ||
  { cat "$WORK/idle3.err"; fail "tolva --idle did not say once that there is no session bus"; }
for p in $(pgrep -x dbus-daemon); do
  tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "XDG_RUNTIME_DIR=$WORK/runtime" &&
    fail "a session bus was launched for tolva: $(tr '\0' ' ' <"/proc/$p/cmdline")"
done

unset DBUS_SYSTEM_BUS_ADDRESS
if command -v systemd-inhibit >/dev/null &&
    [ "$(dbus-send --system --print-reply=literal --dest=org.freedesktop.DBus / \
          org.freedesktop.DBus.NameHasOwner string:org.freedesktop.login1 2>/dev/null | awk '{print $NF}')" = true ]; then
  echo "-- a logind idle inhibitor keeps the show away"
  "$TOLVA" --idle &
  idle=$!
  xdotool key x
  systemd-inhibit --what=idle --who="tolva test" --why="playing a film" sleep 6 &
  inhibitor=$!
  sleep 5
  [ "$(pixel_at 0 0)" = "$DESKTOP" ] || fail "the show started during a logind idle inhibitor"
  wait "$inhibitor"
  expect_show "after the logind inhibitor ended" 10
  xdotool key x
  kill "$idle"
  wait_exit "$idle" 5 || fail "tolva --idle did not end on SIGTERM"
  idle=""
else
  echo "-- (systemd-logind does not run here: its idle inhibitors are not tried)"
fi
echo "all passed"
