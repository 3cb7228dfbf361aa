# `tolva --idle` in a headless GNOME compositor (mutter 43 --headless
# --virtual-monitor), which offers neither Wayland idle protocol: the watcher
# uses mutter's idle monitor on the session bus (org.gnome.Mutter.IdleMonitor).
# Keys come through mutter's own remote desktop interface, as real input of
# its seat. `tolva --idle 3` starts the show 3 s after the last key and not
# while keys keep coming, and the show (a full-screen window, mutter having
# no layer shell) stays until a key ends it; a player's inhibit holds it off and UnInhibit lets
# it come one timeout later; GetSessionIdleTime is mutter's count. The same
# compositor without its idle monitor on the bus leaves nothing to watch:
# said, status 1.
#
# When the watcher starts the show it says so on D-Bus (ActiveChanged), which
# a monitor records.
set -u
if [ -z "${TOLVA_TEST_SESSION_BUS:-}" ]; then
  TOLVA_TEST_SESSION_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
AS=
source "$(dirname "$0")/idle_session.sh"
cd "$WORK"
command -v mutter >/dev/null || fail "mutter is not installed (scripts/packages.txt)"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$WORK/no-system-bus"

idle="" mutter="" keys="" other=""
trap 'kill $idle $keys $monitor $player $mutter $other 2>/dev/null' EXIT

mkdir -m 700 "$WORK/rt"
export XDG_RUNTIME_DIR=$WORK/rt
mutter --headless --virtual-monitor 1024x768 --wayland --no-x11 --wayland-display wayland-gnome \
  >"$WORK/mutter.log" 2>&1 &
mutter=$!
MUTTER=org.gnome.Mutter.IdleMonitor
for _ in $(seq 300); do
  [ -S "$WORK/rt/wayland-gnome" ] &&
    [ "$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
          string:org.gnome.Mutter.RemoteDesktop 2>/dev/null | awk '{print $NF}')" = true ] && break
  sleep 0.1
done
[ -S "$WORK/rt/wayland-gnome" ] || { cat "$WORK/mutter.log"; fail "mutter did not start"; }

watch_starts
shows() { pgrep -xf "$TOLVA /s" | wc -l; }
end_show() { pkill -xf "$TOLVA /s"; sleep 0.5; }

# A key typist: a remote desktop session of mutter's, which presses and
# releases a key for each line read.
cat >"$WORK/keys.py" <<'EOF'
import sys

import dbus

bus = dbus.SessionBus()
NAME = "org.gnome.Mutter.RemoteDesktop"
rd = dbus.Interface(bus.get_object(NAME, "/org/gnome/Mutter/RemoteDesktop"), NAME)
session = dbus.Interface(bus.get_object(NAME, rd.CreateSession()), NAME + ".Session")
session.Start()
print("ready", flush=True)
for line in sys.stdin:
    session.NotifyKeyboardKeycode(dbus.UInt32(30), True)
    session.NotifyKeyboardKeycode(dbus.UInt32(30), False)
    print("typed", flush=True)
EOF
start_helper keys 8
keys=$helper
for _ in $(seq 50); do grep -q ready "$WORK/keys.out" && break; sleep 0.1; done
grep -q ready "$WORK/keys.out" || { cat "$WORK/keys.out"; fail "no remote desktop session for keys"; }
key() { [ "$(ask_helper keys 8 key)" = typed ] || fail "the key was not typed"; }

echo "-- tolva --idle 3: no show while a key comes every second, then the show 3 s after the last one"
WAYLAND_DISPLAY=wayland-gnome "$TOLVA" --idle 3 2>"$WORK/idle.err" &
idle=$!
sleep 1
for _ in $(seq 7); do key; sleep 1; done
kill -0 "$idle" 2>/dev/null || { cat "$WORK/idle.err"; fail "tolva --idle ended"; }
[ "$(started)" = 0 ] || fail "the show started while keys kept coming"
key
expect_start_after 1 "$(date +%s.%N)" "after the last key"

echo "-- the show on mutter (no layer shell: a full-screen window) stays until a key ends it"
for _ in $(seq 30); do [ "$(shows)" = 1 ] && break; sleep 0.1; done
[ "$(shows)" = 1 ] || fail "no show process runs"
sleep 3
[ "$(shows)" = 1 ] || fail "the show on mutter ended by itself"
key
for _ in $(seq 50); do [ "$(shows)" = 0 ] && break; sleep 0.1; done
[ "$(shows)" = 0 ] || fail "a key did not end the show on mutter"

echo "-- a player's inhibit holds the show off; GetSessionIdleTime is mutter's count; UnInhibit lets it come"
start_player
cookie=$(inhibit) || exit 1
key
sleep 7.5
[ "$(started)" = 1 ] || fail "the show started during an inhibit"
t=$(saver GetSessionIdleTime)
[ "$t" -ge 7 ] && [ "$t" -le 9 ] || fail "GetSessionIdleTime answers $t after 7.5 s without input"
uninhibit "$cookie"
expect_start_after 2 "$(date +%s.%N)" "after UnInhibit"
end_show
stop_player
kill "$idle"
wait_exit "$idle" 5 || fail "tolva --idle did not end on SIGTERM"
idle=""
[ $rc = 0 ] || fail "tolva --idle ended with status $rc on SIGTERM"

echo "-- no idle protocol and no idle monitor on the bus: said, status 1"
dbus-daemon --session --nofork --address="unix:path=$WORK/other-bus" >/dev/null 2>&1 &
other=$!
for _ in $(seq 50); do [ -S "$WORK/other-bus" ] && break; sleep 0.1; done
DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/other-bus" WAYLAND_DISPLAY=wayland-gnome timeout 10 "$TOLVA" --idle \
  2>"$WORK/none.err"
rc=$?
[ $rc = 1 ] || fail "--idle without any idle source ended with status $rc"
grep -q "neither ext_idle_notifier_v1 nor org_kde_kwin_idle" "$WORK/none.err" && grep -q "$MUTTER" "$WORK/none.err" ||
  { cat "$WORK/none.err"; fail "the message does not say what is missing"; }
echo "all passed"
