# tolva as the only hack of the real XScreenSaver daemon: activated, the
# daemon starts it with --root in its own window, and the picture of the
# user's settings shows there, with no window of tolva's own above the
# daemon's; deactivated, tolva is gone.
set -u
source "$(dirname "$0")/lib.sh"
cd "$WORK"

# XScreenSaver will not run as root: the daemon, and so the hack, run as
# nobody, who must be able to read the program, its settings and the picture.
chmod 755 "$WORK"
use_picture
chmod 644 "$WORK/pic.bmp" "$WORK/tolva.ints"

home=$(mktemp -d)
chown nobody "$home"
cat >"$home/.xscreensaver" <<EOF
mode:		one
selected:	0
timeout:	1:00:00
cycle:		0:00:00
lock:		False
fade:		False
unfade:		False
splash:		False
dpmsEnabled:	False
programs:	"tolva" $TOLVA --root \\n
EOF
chown nobody "$home/.xscreensaver"
xhost +si:localuser:nobody >/dev/null || fail "cannot let nobody use the display"
as_nobody() { runuser -u nobody -- env HOME="$home" DISPLAY="$DISPLAY" "$@"; }

as_nobody xscreensaver -no-splash -verbose >"$WORK/xscreensaver.log" 2>&1 &
daemon=$!
cleanup() {
  as_nobody xscreensaver-command -exit >/dev/null 2>&1
  kill "$daemon" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
report() { sed 's/^/    xscreensaver: /' "$WORK/xscreensaver.log"; fail "$*"; }

ready=""
for _ in $(seq 100); do
  as_nobody xscreensaver-command -time >/dev/null 2>&1 && { ready=1; break; }
  sleep 0.1
done
[ -n "$ready" ] || report "the daemon did not start"

# The hack's process: the daemon runs the command line through sh -c exec.
hack_pid() { pgrep -u nobody -f "^$TOLVA --root" | head -n 1; }

echo "-- activated: the picture shows in the daemon's window"
as_nobody xscreensaver-command -activate >/dev/null || report "cannot activate"
at=$(wait_picture 200 150 30 "$PICTURE") || report "the picture never showed"
read -r px py <<<"$at"
pid=$(hack_pid)
[ -n "$pid" ] || report "no tolva --root process"
[ "$(pixel_at 0 0)" = "0,0,0" ] && [ "$(pixel_at 1023 767)" = "0,0,0" ] ||
  fail "the screen is not black around the picture"
expect_daemon_window "$px" "$py" '*XScreenSaver*'
grep -q "forked \"$TOLVA --root\"" "$WORK/xscreensaver.log" || report "the daemon did not run the hack"

echo "-- deactivated: tolva is gone within two seconds"
as_nobody xscreensaver-command -deactivate >/dev/null || report "cannot deactivate"
wait_gone "$pid" 2 || report "tolva (pid $pid) still runs two seconds after deactivation"
[ "$(pixel_at 512 384)" = "$DESKTOP" ] || fail "the screen did not come back"
grep -E "pid $pid.*(crashed|core dumped|SIGSEGV|SIGABRT)" "$WORK/xscreensaver.log" && report "tolva crashed"
echo "all passed"
