# tolva as the theme of the real MATE screen saver (mate-screensaver),
# installed as a user's install leaves it: the desktop entry in
# share/applications/screensavers/ and the link in XScreenSaver's hack
# folder. Activated, the daemon starts `tolva --root` in its window with its
# cut environment (no XDG_*, LC_* or QT_* variables): tolva finds the user's
# settings in ~/.config/tolva/ and shows the picture. Stopped with SIGSTOP
# for longer than the picture's hold and continued, the show goes on where
# it was instead of running the missed steps at once. Deactivated, tolva
# ends at once and leaves no process, X client or shared memory behind;
# after the daemon's cycle a new tolva takes over. The settings program
# previews tolva in its own small window. Two savers started in the same
# second, as the daemon starts one per monitor, show different pictures.
set -u
source "$(dirname "$0")/lib.sh"
cd "$WORK"

hack_dir=/usr/libexec/xscreensaver
stage=$WORK/stage root=$WORK/stage/usr
DESTDIR=$stage cmake --install "$BUILD" --prefix /usr >"$WORK/install.log" 2>&1 ||
  { cat "$WORK/install.log"; fail "cmake --install failed"; }
[ -L "$root/libexec/xscreensaver/tolva" ] || fail "the install made no link in the hack folder"
[ "$(readlink -f "$root/libexec/xscreensaver/tolva")" = "$root/bin/tolva" ] ||
  fail "the hack folder's link leads to $(readlink -f "$root/libexec/xscreensaver/tolva")"

# The daemon checks for the program in the hack folder of the system itself.
# The test puts its staged link there for its run and takes it away again;
# where tolva's package already put one there, that one serves the check, and
# PATH decides, as for any user, which tolva runs.
made_link="" made_dir=""
if [ ! -e "$hack_dir/tolva" ] && [ ! -L "$hack_dir/tolva" ]; then
  if [ ! -d "$hack_dir" ]; then
    mkdir -p "$hack_dir" 2>/dev/null || { echo "SKIP: cannot create $hack_dir (not root)"; exit 0; }
    made_dir=1
  fi
  ln -s "$root/libexec/xscreensaver/tolva" "$hack_dir/tolva" 2>/dev/null ||
    { echo "SKIP: cannot link $hack_dir/tolva (not root)"; exit 0; }
  made_link=1
fi

# Whatever fails, the system is left as it was: the daemon, the bus and the
# link in the hack folder go.
daemon="" bus="" prefs=""
cleanup() {
  [ -n "$prefs" ] && kill "$prefs" 2>/dev/null
  if [ -n "$daemon" ]; then
    kill "$daemon" 2>/dev/null
    wait "$daemon" 2>/dev/null
  fi
  if [ -n "$bus" ]; then
    kill "$(cat "$WORK/bus.pid" 2>/dev/null)" 2>/dev/null
    wait "$bus" 2>/dev/null
  fi
  [ -n "$made_link" ] && rm -f "$hack_dir/tolva"
  [ -n "$made_dir" ] && rmdir "$hack_dir" 2>/dev/null
}
trap cleanup EXIT

# The user's settings where an installed tolva looks with XDG_CONFIG_HOME
# unset: ~/.config/tolva/. The daemon itself runs with XDG_CONFIG_HOME set
# (its settings live there); a settings file there names another picture,
# which shows if the variable reached tolva.
home=$WORK/home
use_picture
mkdir -p "$home/.config/tolva" "$XDG_CONFIG_HOME/tolva"
printf '1\n20\n12\n%s\n' "$WORK/pic.bmp" >"$home/.config/tolva/tolva.ints"  # a hold of 6.25 s
convert -size 200x150 xc:'#00ff00' -type TrueColor BMP3:"$WORK/other.bmp"
printf '1\n20\n12\n%s\n' "$WORK/other.bmp" >"$XDG_CONFIG_HOME/tolva/tolva.ints"
rm -f "$WORK/tolva.ints"

# The session as the daemon sees it; a few of its variables must not reach
# tolva.
export GSETTINGS_BACKEND=keyfile HOME=$home XDG_CURRENT_DESKTOP=MATE
export XDG_DATA_DIRS=$root/share:/usr/local/share:/usr/share PATH=$root/bin:$PATH
export LC_ALL=C.UTF-8 QT_SCALE_FACTOR=2  # neither may reach tolva

# A private session bus for the daemon and its commands; it lasts as long
# as the session's one program, a sleep, whose end ends the bus. (No
# accessibility bus: GTK would start one on it.)
export NO_AT_BRIDGE=1
dbus-run-session -- sh -c 'echo $$ >"$2"; echo "$DBUS_SESSION_BUS_ADDRESS" >"$1"; exec sleep 100000' \
  sh "$WORK/bus" "$WORK/bus.pid" &
bus=$!
for _ in $(seq 50); do [ -s "$WORK/bus" ] && break; sleep 0.1; done
[ -s "$WORK/bus" ] || fail "dbus-run-session did not start"
DBUS_SESSION_BUS_ADDRESS=$(cat "$WORK/bus")
export DBUS_SESSION_BUS_ADDRESS

# The daemon's settings, in the key file that GSETTINGS_BACKEND=keyfile
# reads under XDG_CONFIG_HOME: tolva alone, no lock, no cycle yet.
gset() { gsettings set org.mate.screensaver "$@" || fail "gsettings set $*"; }
gset mode single
gset themes "['screensavers-tolva']"
gset lock-enabled false
gset idle-activation-enabled false
gset cycle-delay 10

mate-screensaver --no-daemon --debug >"$WORK/mate.log" 2>&1 &
daemon=$!
report() {
  grep -iE 'job|command|theme|exec' "$WORK/mate.log" | tail -n 40 | sed 's/^/    mate-screensaver: /'
  fail "$*"
}
command() { mate-screensaver-command "$@" >/dev/null 2>&1; }

ready=""
for _ in $(seq 100); do command --query && { ready=1; break; }; sleep 0.1; done
[ -n "$ready" ] || report "the daemon did not start"

# The daemon's savers: its children that are tolva.
savers() {
  local p
  for p in $(pgrep -P "$daemon"); do
    [ "$(readlink "/proc/$p/exe")" = "$root/bin/tolva" ] && echo "$p"
  done
}
# The X server's clients (X-Resource's view): how many, and those of
# process $1 (known by the _NET_WM_PID of their windows).
x_count() { xrestop -b -m 1 2>/dev/null | grep -cE '^[0-9]+ - '; }
x_clients() { xrestop -b -m 1 2>/dev/null | grep -E "PID: *$1 \)"; }
# Shared memory segments made by the processes $@.
shm_of() { ipcs -m -p 2>/dev/null | awk -v p=" $* " 'NR > 3 && index(p, " " $3 " ") {print}'; }

echo "-- activated: tolva in the daemon's window, with the picture of ~/.config/tolva"
clients=$(x_count)
command --activate || report "cannot activate"
pid=""
for _ in $(seq 100); do pid=$(savers | head -n 1); [ -n "$pid" ] && break; sleep 0.1; done
[ -n "$pid" ] || report "the daemon started no tolva"
at=$(wait_picture 200 150 30 "$PICTURE") || report "no picture"
read -r px py <<<"$at"
[ "$(colour_box '#00ff00')" = 0 ] || fail "tolva read \$XDG_CONFIG_HOME's settings, which the daemon does not pass on"
[ "$(savers | wc -l)" = 1 ] || report "the daemon runs $(savers | wc -l) tolva processes on one monitor"
env=$(tr '\0' '\n' <"/proc/$pid/environ" | sed 's/=.*//' | sort | tr '\n' ' ')
grep -qE '(^| )(XDG_|LC_|QT_)' <<<"$env" && fail "tolva got the variables $env"
window=$(tr '\0' '\n' <"/proc/$pid/environ" | sed -n 's/^XSCREENSAVER_WINDOW=//p')
[ -n "$window" ] || fail "tolva got no XSCREENSAVER_WINDOW: $env"
expect_daemon_window "$px" "$py" '*[Ss]creensaver*'
echo "OK the picture at $px,$py, in the daemon's window $window, with only $env"

echo "-- stopped longer than the hold and continued: the show goes on where it was"
# Stopped just after the next picture came in whole, early in its hold.
for _ in $(seq 100); do [ "$(colour_box "$PICTURE")" = 0 ] && break; sleep 0.2; done
[ "$(colour_box "$PICTURE")" = 0 ] || fail "the picture never left"
wait_picture 200 150 15 "$PICTURE" >/dev/null || fail "the picture did not come again"
kill -STOP "$pid"
sleep 8
kill -CONT "$pid"
# Had the missed steps run on resuming, the hold would be over at once and
# the picture would leave at the fastest speed, within a fraction of a second.
for _ in 1 2 3; do
  sleep 0.5
  [ "$(colour_box "$PICTURE" | cut -d' ' -f1-3)" = "30000 200 150" ] ||
    fail "the picture began to leave within 1.5 s of SIGCONT: the stopped time was made up for at once"
done
alive "$pid" || fail "tolva $pid ended after SIGCONT"
# And the show goes on: the hold ends, the picture leaves.
for _ in $(seq 50); do [ "$(colour_box "$PICTURE" | cut -d' ' -f1)" = 30000 ] || break; sleep 0.2; done
[ "$(colour_box "$PICTURE" | cut -d' ' -f1)" = 30000 ] && fail "the show did not go on after SIGCONT"
echo "OK the picture held on after SIGCONT, then left"

# Waits up to $2 seconds for tolva $1, ended by the daemon, to be gone with
# nothing of it left: no zombie, X client or shared memory segment; with $3,
# the X server has that many clients again, as before tolva started.
gone_clean() {
  wait_gone "$1" "$2" || report "tolva $1 still runs $2 s after the daemon ended it"
  [ -z "$(ps -o pid=,stat= --ppid "$daemon" | grep Z)" ] || fail "zombies left: $(ps -o pid=,stat=,args= --ppid "$daemon")"
  [ -z "$(x_clients "$1")" ] || fail "X clients of tolva $1 left: $(x_clients "$1")"
  [ -z "$(shm_of "$1")" ] || fail "shared memory of tolva $1 left: $(shm_of "$1")"
  if [ -n "${3:-}" ]; then
    for _ in $(seq 20); do [ "$(x_count)" = "$3" ] && break; sleep 0.1; done
    [ "$(x_count)" = "$3" ] || fail "the X server has $(x_count) clients, $3 before tolva started"
  fi
}

echo "-- deactivated: tolva ends at once and leaves nothing behind"
command --deactivate || report "cannot deactivate"
gone_clean "$pid" 2 "$clients"
[ "$(pixel_at 512 384)" = "$DESKTOP" ] || fail "the screen did not come back"
# (The daemon's accessibility bus keeps its address under ~/.cache/at-spi.)
left=$(cd "$home" && find . -mindepth 1 ! -path ./.config ! -path ./.config/tolva ! -path ./.config/tolva/tolva.ints \
  ! -path ./.cache ! -path './.cache/at-spi*')
[ -z "$left" ] || fail "files left in the home: $left"
echo "OK gone within 2 s: no zombie, X client, shared memory or file left"
# Where the session has its runtime directory, tolva finds it although the
# daemon does not pass XDG_RUNTIME_DIR on, and Qt makes none under /tmp.
if [ -d "/run/user/$(id -u)" ]; then
  grep 'XDG_RUNTIME_DIR not set' "$WORK/mate.log" && fail "tolva did not find /run/user/$(id -u)"
fi

echo "-- the daemon's cycle: the old tolva ends, a new one shows the picture"
gset cycle-delay 1
sleep 1
command --activate || report "cannot activate again"
pid=""
for _ in $(seq 100); do pid=$(savers | head -n 1); [ -n "$pid" ] && break; sleep 0.1; done
[ -n "$pid" ] || report "the daemon started no tolva the second time"
wait_picture 200 150 30 "$PICTURE" >/dev/null || report "no picture after the second activation"
gone_clean "$pid" 75
started=$SECONDS
new=""
for _ in $(seq 50); do new=$(savers | head -n 1); [ -n "$new" ] && break; sleep 0.1; done
[ -n "$new" ] || report "no new tolva after the cycle"
wait_picture 200 150 30 "$PICTURE" >/dev/null || report "no picture from the new tolva"
echo "OK the cycle replaced tolva $pid with $new, its picture whole $((SECONDS - started)) s later"
command --deactivate || report "cannot deactivate"
gone_clean "$new" 2 "$clients"
grep -E "core dumped|crash" "$WORK/mate.log" && report "a saver crashed"

echo "-- two savers started in the same second show different pictures"
# The daemon starts one saver per monitor at once; Xvfb gives the daemon's
# toolkit one monitor only, so two host windows stand in for two monitors.
xmessage -geometry 400x300+0+0 -name left left &
host1=$!
xmessage -geometry 400x300+500+0 -name right right &
host2=$!
w1=$(wait_window '^left$' 10) && w2=$(wait_window '^right$' 10) || fail "no host windows"
env -i DISPLAY="$DISPLAY" HOME="$home" PATH="$PATH" XSCREENSAVER_WINDOW="$w1" tolva --root &
s1=$!
env -i DISPLAY="$DISPLAY" HOME="$home" PATH="$PATH" XSCREENSAVER_WINDOW="$w2" tolva --root &
s2=$!
read -r _ _ x1 y1 _ <<<"$(window_geometry "$w1")"
read -r _ _ x2 y2 _ <<<"$(window_geometry "$w2")"
a1=$(wait_picture 200 150 30 "$PICTURE" "400 300 $x1 $y1") || fail "no picture in the first window"
a2=$(wait_picture 200 150 30 "$PICTURE" "400 300 $x2 $y2") || fail "no picture in the second window"
read -r p1x p1y <<<"$a1"
read -r p2x p2y <<<"$a2"
kill "$s1" "$s2" "$host1" "$host2"
[ "$((p1x - x1)),$((p1y - y1))" != "$((p2x - x2)),$((p2y - y2))" ] ||
  fail "both pictures stand at $((p1x - x1)),$((p1y - y1)) of their windows: the two draw the same numbers"
echo "OK pictures at $((p1x - x1)),$((p1y - y1)) and $((p2x - x2)),$((p2y - y2)) of their windows"

echo "-- the settings program's preview"
gset cycle-delay 10
mate-screensaver-preferences >"$WORK/prefs.log" 2>&1 &
prefs=$!
wait_window "Screensaver Preferences" 15 >/dev/null || fail "the settings program did not open"
# tolva is the theme chosen: the program previews it at once.
preview=""
for _ in $(seq 100); do
  preview=$(for p in $(pgrep -P "$prefs"); do [ "$(readlink "/proc/$p/exe")" = "$root/bin/tolva" ] && echo "$p"; done)
  [ -n "$preview" ] && break
  sleep 0.1
done
[ -n "$preview" ] || fail "the preview is not tolva: the program runs $(ps -o args= --ppid "$prefs")"
area=$(window_geometry "$(tr '\0' '\n' <"/proc/$preview/environ" | sed -n 's/^XSCREENSAVER_WINDOW=//p')")
area=${area% *}
at=$(wait_picture 200 150 30 "$PICTURE" "$area") ||
  { import -window root "$WORK/prefs.png"; fail "no picture in the preview $area (the screen: $WORK/prefs.png)"; }
echo "OK the preview ($area) shows the picture at $at"
kill "$prefs"
wait "$prefs" 2>/dev/null
prefs=""
wait_gone "$preview" 3 || fail "the preview's tolva outlived the settings program"
echo "all passed"
