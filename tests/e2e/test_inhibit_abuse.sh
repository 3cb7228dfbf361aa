# The org.freedesktop.ScreenSaver service of `tolva --idle` under abuse, on a
# session bus of its own (dbus-run-session) with real clients (python3-dbus,
# dbus-send): a connection gets 64 inhibits and then
# org.freedesktop.DBus.Error.LimitsExceeded, all connections together 1,024;
# names and reasons of 100 kB are taken; the inhibits held still hold the
# show off, and once they end the show comes; calls with the wrong
# signature, wrong types, an unknown method, interface or path are answered
# with errors and change nothing; a flood of Inhibit and UnInhibit from one
# client (INHIBIT_FLOOD pairs, 100,000 by default) leaves resident memory
# within 1 MiB of where it was.
set -u
if [ -z "${TOLVA_TEST_SESSION_BUS:-}" ]; then
  TOLVA_TEST_SESSION_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
cd "$WORK"

use_picture
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$WORK/no-system-bus"
idle="" client=""
trap 'kill $idle $client 2>/dev/null' EXIT
SAVER=org.freedesktop.ScreenSaver

saver() {  # method, arguments...: the answer's value, or the error's name
  dbus-send --session --print-reply=literal --dest=$SAVER "${SAVER_PATH:-/ScreenSaver}" \
    "${SAVER_INTERFACE:-$SAVER}.$1" "${@:2}" 2>&1 | awk '/^Error / { sub(":$", "", $2); print $2; exit } { print $NF }'
}
rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$idle/status"; }

# The client: "limits" fills the bounds and holds its inhibits until a line
# comes on standard input, then ends them; "flood N" asks for N inhibits,
# each ended at once.
cat >"$WORK/client.py" <<'EOF'
import os
import sys

import dbus

NAME = "org.freedesktop.ScreenSaver"


def connect():
    # A connection of its own for each caller, as separate programs have.
    return dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])


def saver(bus):
    return dbus.Interface(bus.get_object(NAME, "/org/freedesktop/ScreenSaver"), NAME)


def inhibit(s, app="tolva test", reason="playing a film"):
    try:
        return int(s.Inhibit(app, reason))
    except dbus.exceptions.DBusException as e:
        return e.get_dbus_name()


if sys.argv[1] == "limits":
    buses = [connect() for _ in range(17)]
    savers = [saver(b) for b in buses]
    long_text = "\u00e9" * 50000  # 100 kB of UTF-8
    first = [inhibit(savers[0], long_text if i % 8 == 0 else "player", long_text) for i in range(64)]
    print("first", all(isinstance(c, int) and c > 0 for c in first), len(set(first)), flush=True)
    print("65th", inhibit(savers[0]), flush=True)
    for s in savers[1:16]:
        got = [inhibit(s) for _ in range(64)]
        if not all(isinstance(c, int) for c in got):
            print("refused early", got, flush=True)
    print("1025th", inhibit(savers[16]), flush=True)
    savers[0].UnInhibit(dbus.UInt32(first[0]))
    again = inhibit(savers[0])
    print("after one ended", isinstance(again, int), flush=True)
    sys.stdin.readline()
    for b in buses[1:]:
        b.close()
    for c in first[1:] + [again]:
        savers[0].UnInhibit(dbus.UInt32(c))
    print("released", flush=True)
    sys.stdin.readline()
elif sys.argv[1] == "flood":
    s = saver(connect())
    for _ in range(int(sys.argv[2])):
        c = inhibit(s, "flood" * 50, "reason" * 40)
        s.UnInhibit(dbus.UInt32(c))
    print("flooded", flush=True)
EOF

xset s 2
"$TOLVA" --idle 2>"$WORK/idle.err" &
idle=$!
for _ in $(seq 50); do [ "$(saver GetActive)" = false ] && break; sleep 0.1; done
[ "$(saver GetActive)" = false ] || fail "tolva --idle does not answer on $SAVER"

echo "-- calls of the wrong shape are answered with errors and change nothing"
while IFS='|' read -r what expect call; do
  # shellcheck disable=SC2086  # the call's words
  got=$(saver $call)
  case $got in $expect) ;; *) fail "$what: '$got', not $expect" ;; esac
done <<'CASES'
Inhibit with one argument|org.freedesktop.DBus.Error.InvalidArgs|Inhibit string:player
Inhibit with three arguments|org.freedesktop.DBus.Error.InvalidArgs|Inhibit string:a string:b string:c
Inhibit with numbers|org.freedesktop.DBus.Error.InvalidArgs|Inhibit int32:1 int32:2
UnInhibit with a string|org.freedesktop.DBus.Error.InvalidArgs|UnInhibit string:1
UnInhibit with a signed number|org.freedesktop.DBus.Error.InvalidArgs|UnInhibit int32:1
GetActive with an argument|org.freedesktop.DBus.Error.InvalidArgs|GetActive string:x
an unknown method|org.freedesktop.DBus.Error.UnknownMethod|Lock
CASES
got=$(SAVER_INTERFACE=org.example.Nothing saver Inhibit string:a string:b)
case $got in org.freedesktop.DBus.Error.Unknown*) ;; *) fail "an unknown interface: '$got'" ;; esac
got=$(SAVER_PATH=/Nothing saver GetActive)
case $got in org.freedesktop.DBus.Error.Unknown*) ;; *) fail "an unknown path: '$got'" ;; esac
alive "$idle" || fail "tolva --idle ended"
expect_show "after the calls of the wrong shape" 20
xdotool key x
expect_desktop "after a key" 5

echo "-- 64 inhibits for a connection and 1,024 in all, then LimitsExceeded; those held still hold the show off"
rm -f "$WORK/client.in"
mkfifo "$WORK/client.in"
/usr/bin/python3 -u "$WORK/client.py" limits <"$WORK/client.in" >"$WORK/client.out" 2>&1 &
client=$!
exec 7>"$WORK/client.in"
for _ in $(seq 300); do grep -q "^after one ended" "$WORK/client.out" && break; sleep 0.1; done
grep -qx "first True 64" "$WORK/client.out" || fail "64 inhibits of 100 kB names were not all given: $(cat "$WORK/client.out")"
grep -qx "65th org.freedesktop.DBus.Error.LimitsExceeded" "$WORK/client.out" ||
  fail "the 65th inhibit of a connection: $(cat "$WORK/client.out")"
grep -qx "1025th org.freedesktop.DBus.Error.LimitsExceeded" "$WORK/client.out" ||
  fail "the 1,025th inhibit: $(cat "$WORK/client.out")"
grep -qx "after one ended True" "$WORK/client.out" || fail "one ended made no room: $(cat "$WORK/client.out")"
! grep -q "refused early" "$WORK/client.out" || fail "inhibits refused within the bounds: $(cat "$WORK/client.out")"
xdotool key x
sleep 6   # three times the idle timeout
[ "$(pixel_at 0 0)" = "$DESKTOP" ] || fail "the show started while 1,024 inhibits were held"
[ "$(saver GetActive)" = false ] || fail "GetActive answers true during the inhibits"
echo >&7
for _ in $(seq 100); do grep -q "^released" "$WORK/client.out" && break; sleep 0.1; done
grep -q "^released" "$WORK/client.out" || fail "the client did not end its inhibits: $(cat "$WORK/client.out")"
expect_show "once the inhibits ended" 10
xdotool key x
expect_desktop "after a key" 5
exec 7>&-
wait "$client" 2>/dev/null
client=""

flood=${INHIBIT_FLOOD:-100000}
echo "-- a flood of $flood inhibits, each ended at once, leaves memory where it was"
/usr/bin/python3 "$WORK/client.py" flood 2000 >/dev/null || fail "the first inhibits failed"
before=$(rss)
start=$SECONDS
/usr/bin/python3 "$WORK/client.py" flood "$flood" >"$WORK/flood.out" 2>&1 || fail "the flood failed: $(tail -n 5 "$WORK/flood.out")"
after=$(rss)
echo "resident memory of tolva --idle: $before kB before $flood inhibits, $after kB after ($((SECONDS - start)) s)"
[ "$after" -le $((before + 1024)) ] || fail "resident memory grew from $before kB to $after kB"
alive "$idle" || fail "tolva --idle ended in the flood"
xdotool key x
expect_show "after the flood" 20
xdotool key x
kill "$idle"
wait_exit "$idle" 5 || fail "tolva --idle did not end on SIGTERM"
idle=""
echo "all passed"
