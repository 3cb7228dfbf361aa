# `tolva --idle` in a headless sway 1.7 session (org_kde_kwin_idle), with
# keys typed by wtype: `tolva --idle 3` starts the show 3 s after the last
# key and not while keys keep coming, even with DISPLAY set beside
# WAYLAND_DISPLAY (the Wayland session wins); it starts no second show while
# one runs, and starts it again once a key ended it; a second watcher in the
# session refuses with status 1; a player's inhibit over D-Bus holds the
# show off, GetSessionIdleTime and SimulateUserActivity follow the
# compositor's count, and UnInhibit lets the show come one timeout later;
# SIGTERM ends the watcher and frees the session for the next one; a
# Wayland display that is not there is said, with status 1.
#
# When the watcher starts the show it says so on D-Bus (ActiveChanged), which
# a monitor records; the show itself (`tolva /s`, a process of nobody's) is
# found with pgrep and ended with a signal.
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sway.sh"
AS=as_sway
source "$(dirname "$0")/idle_session.sh"
cd "$WORK"

idle="" bus=""
trap 'kill $idle $player $monitor $bus 2>/dev/null; stop_sway' EXIT

start_sway 1
# The session's own bus, nobody's, and no system bus: the show must not wait
# on whatever the machine's logind holds.
as_sway dbus-daemon --session --nofork --address="unix:path=$SWAY_RT/bus" >/dev/null 2>&1 &
bus=$!
for _ in $(seq 50); do [ -S "$SWAY_RT/bus" ] && break; sleep 0.1; done
[ -S "$SWAY_RT/bus" ] || fail "the session bus did not start"
# The X display stays set beside the Wayland one, as XWayland sets it.
xhost +si:localuser:nobody >/dev/null
SWAY_ENV="DBUS_SESSION_BUS_ADDRESS=unix:path=$SWAY_RT/bus DBUS_SYSTEM_BUS_ADDRESS=unix:path=$WORK/no-bus DISPLAY=$DISPLAY"

watch_starts

# The show's processes now.
shows() { pgrep -u nobody -xf "$TOLVA /s" | wc -l; }
end_show() { pkill -u nobody -xf "$TOLVA /s"; for _ in $(seq 50); do [ "$(shows)" = 0 ] && return; sleep 0.1; done; fail "the show did not end"; }
key() { as_sway wtype x || fail "wtype failed"; }
expect_idle_running() { kill -0 "$idle" 2>/dev/null || { cat "$WORK/idle.err"; fail "$1: tolva --idle ended"; }; }

echo "-- tolva --idle 3: no show while a key comes every second, then the show 3 s after the last one"
as_sway "$TOLVA" --idle 3 2>"$WORK/idle.err" &
idle=$!
for _ in $(seq 50); do
  [ "$(as_sway dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:$SAVER | awk '{print $NF}')" = true ] && break
  sleep 0.1
done
for _ in $(seq 7); do key; sleep 1; done
expect_idle_running "while keys came"
[ "$(started)" = 0 ] && [ "$(shows)" = 0 ] || fail "the show started while keys kept coming"
key
expect_start_after 1 "$(date +%s.%N)" "after the last key"
for _ in $(seq 30); do [ "$(shows)" = 1 ] && break; sleep 0.1; done
[ "$(shows)" = 1 ] || fail "no show process runs"

echo "-- while the show runs and the session stays idle, no second one starts"
sleep 7   # two timeouts and more
[ "$(started)" = 1 ] && [ "$(shows)" = 1 ] || fail "a second show started while one ran ($(shows) run)"

echo "-- a key ends the show on its layer surface; the next 3 idle seconds start it again"
key
for _ in $(seq 50); do [ "$(shows)" = 0 ] && break; sleep 0.1; done
[ "$(shows)" = 0 ] || fail "the key did not end the show"
wait_started 2 8 || fail "the show did not start again after the first one ended"
end_show
expect_idle_running "after two shows"

echo "-- a second watcher in the session refuses, with status 1"
as_sway timeout 10 "$TOLVA" --idle 3 2>"$WORK/second.err"
rc=$?
[ $rc = 1 ] || fail "the second watcher ended with status $rc"
grep -q "already runs in the Wayland session" "$WORK/second.err" || { cat "$WORK/second.err"; fail "no message"; }
expect_idle_running "beside a second watcher"

echo "-- a player's inhibit holds the show off; the idle time and SimulateUserActivity follow sway's count"
start_player
cookie=$(inhibit) || exit 1
key
sleep 7.5   # two and a half timeouts
[ "$(started)" = 2 ] && [ "$(shows)" = 0 ] || fail "the show started during an inhibit"
t=$(saver GetSessionIdleTime)
[ "$t" -ge 6 ] && [ "$t" -le 9 ] || fail "GetSessionIdleTime answers $t after 7.5 s without input"
saver SimulateUserActivity >/dev/null
t=$(saver GetSessionIdleTime)
[ "$t" -le 1 ] || fail "GetSessionIdleTime answers $t just after SimulateUserActivity"
key
t=$(saver GetSessionIdleTime)
[ "$t" = 0 ] || fail "GetSessionIdleTime answers $t just after a key"
sleep 2
uninhibit "$cookie"
expect_start_after 3 "$(date +%s.%N)" "after UnInhibit"
end_show
stop_player

echo "-- SIGTERM ends the watcher with status 0, and the next one may start"
# The watcher itself, not runuser above it.
pkill -u nobody -xf "$TOLVA --idle 3"
wait_exit "$idle" 5 || fail "tolva --idle did not end on SIGTERM"
idle=""
[ $rc = 0 ] || fail "tolva --idle ended with status $rc on SIGTERM"
as_sway "$TOLVA" --idle 3 2>"$WORK/idle2.err" &
idle=$!
sleep 1
kill -0 "$idle" 2>/dev/null || { cat "$WORK/idle2.err"; fail "the next watcher did not start"; }
pkill -u nobody -xf "$TOLVA --idle 3"; wait_exit "$idle" 5; idle=""
[ -z "$(grep -v QStandardPaths "$WORK/idle.err")" ] || { cat "$WORK/idle.err"; fail "tolva --idle said something"; }

echo "-- a Wayland display that is not there: said, status 1"
SWAY_ENV="$SWAY_ENV WAYLAND_DISPLAY=wayland-9" as_sway timeout 10 "$TOLVA" --idle 2>"$WORK/none.err"
rc=$?
[ $rc = 1 ] || fail "--idle without its Wayland display ended with status $rc"
grep -q "cannot connect to the Wayland display 'wayland-9'" "$WORK/none.err" || { cat "$WORK/none.err"; fail "no message"; }
echo "all passed"
