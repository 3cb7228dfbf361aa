# The hosted show (tolva --root) as the background of swaylock-plugin's lock
# screen on sway 1.7, which locks with the layer shell and the input
# inhibitor and starts the show with only a connection to a display of its
# own in WAYLAND_SOCKET: the pictures fill the output under the lock's
# indicator; a wrong password typed is refused and the lock and the show
# stay; the right one ends the lock with status 0, and the show ends with it
# as at the compositor's end.
#
# swaylock-plugin checks the password of the user it runs as (PAM's
# unix_chkpwd checks no other user's), so sway and the lock run as a user of
# the test's own with a password, made once and kept; the PAM service
# "swaylock" is installed when the system has none.
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sway.sh"
cd "$WORK"

LOCK_USER=tolva-lock PASSWORD='Lock-7pw'

echo "-- swaylock-plugin, built from tests/third_party/swaylock-plugin once for each version of it"
third=$SRC/tests/third_party/swaylock-plugin
key=$(cd "$third" && find . -type f -print0 | sort -z | xargs -0 sha256sum | sha256sum | cut -c1-16)
cache=$BUILD/tests/swaylock-plugin/$key
if [ ! -x "$cache/swaylock-plugin" ]; then
  mkdir -p "$BUILD/tests/swaylock-plugin"
  tmp=$(mktemp -d "$BUILD/tests/swaylock-plugin/build.XXXXXX")
  cp -a "$third" "$tmp/src"
  if ! { (cd "$tmp/src" && patch -p1 --quiet <nested-display-first.patch) &&
         meson setup "$tmp/build" "$tmp/src" -Dpam=enabled -Dgdk-pixbuf=disabled -Dman-pages=disabled \
           -Dzsh-completions=false -Dbash-completions=false -Dfish-completions=false -Dwerror=false &&
         ninja -C "$tmp/build" -j1; } >"$WORK/swaylock-build.log" 2>&1; then
    tail -n 30 "$WORK/swaylock-build.log"
    rm -rf "$tmp"
    fail "cannot build swaylock-plugin"
  fi
  mkdir -p "$cache"
  mv "$tmp/build/swaylock-plugin" "$cache/swaylock-plugin.$$" && mv -f "$cache/swaylock-plugin.$$" "$cache/swaylock-plugin"
  rm -rf "$tmp"
fi
cp "$cache/swaylock-plugin" "$WORK/swaylock-plugin" || fail "no swaylock-plugin"

echo "-- the user $LOCK_USER with its password, and the PAM service"
id -u "$LOCK_USER" >/dev/null 2>&1 ||
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$LOCK_USER" ||
  id -u "$LOCK_USER" >/dev/null 2>&1 || fail "cannot make the user $LOCK_USER"
echo "$LOCK_USER:$PASSWORD" | chpasswd || fail "cannot set the password of $LOCK_USER"
if [ ! -e /etc/pam.d/swaylock ]; then
  cp "$third/pam/swaylock-plugin" "/etc/pam.d/.swaylock.$$" && mv -n "/etc/pam.d/.swaylock.$$" /etc/pam.d/swaylock
  rm -f "/etc/pam.d/.swaylock.$$"
fi
[ -e /etc/pam.d/swaylock ] || fail "no PAM service swaylock"

# A picture as large as the output, the fastest transitions: once it shows
# whole, the output is the show's but for the indicator (and between its
# holds, the picture comes and goes).
convert -size 1024x768 xc:"$PICTURE" -type TrueColor BMP3:"$WORK/pic.bmp" || fail "cannot make the picture"
printf '1\n20\n16\n%s\n' "$WORK/pic.bmp" >"$WORK/tolva.ints"
chmod 644 "$WORK/pic.bmp" "$WORK/tolva.ints"
# What the lock and the show write, where its user may.
mkdir "$WORK/out"
chown "$LOCK_USER" "$WORK/out"

# Key repeat off: under load, a key's release may reach the lock late
# enough for it to repeat the key.
SWAY_USER=$LOCK_USER SWAY_CONFIG='input type:keyboard repeat_rate 0'
start_sway 1 1024x768
lock=
trap '[ -n "$lock" ] && kill "$lock" 2>/dev/null; stop_sway' EXIT
report() { sed 's/^/    swaylock-plugin: /' "$WORK/lock.log"; sed 's/^/    tolva: /' "$WORK/out/tolva.err" 2>/dev/null; fail "$*"; }

# Pixels of colour $1 on the output now (its screenshot kept as $2).
pixels() {
  as_sway grim -o HEADLESS-1 - >"$WORK/$2" 2>/dev/null || { echo 0; return; }
  convert "$WORK/$2" -alpha off -fill white -opaque "$1" -fill black +opaque white \
    -format '%[fx:round(mean*w*h)]' info: 2>/dev/null || echo 0
}
# Waits up to $2 seconds until the log of the lock holds the line $1.
wait_log() {
  local end=$((SECONDS + $2))
  until grep -qF -- "$1" "$WORK/lock.log"; do
    [ $SECONDS -le $end ] || return 1
    sleep 0.1
  done
}
# Types the keys $@ in one go, with one keymap; an Escape first, as the
# virtual keyboard's first key may reach the lock only in its keyboard's
# enter event, which swaylock-plugin takes no keys from (and Escape on an
# empty password clears nothing).
type_keys() { as_sway wtype -k Escape "$@" || fail "wtype: cannot type"; }
WHOLE=$((1024 * 768)) RING='#337d00' VERIFYING='#3300ff'

echo "-- the lock: the pictures under its indicator"
as_sway "$WORK/swaylock-plugin" -d --indicator-idle-visible --ready-fd 3 \
  --command "$WORK/tolva --root 2>$WORK/out/tolva.err; echo \$? >$WORK/out/tolva.status" \
  3>"$WORK/ready" >"$WORK/lock.log" 2>&1 &
lock=$!
for _ in $(seq 200); do grep -q '^READY=1$' "$WORK/ready" && break; alive "$lock" || break; sleep 0.1; done
grep -q '^READY=1$' "$WORK/ready" || report "the screen did not lock"
grep -q 'Using wlr-layer-shell + wlr-input-inhibitor' "$WORK/lock.log" || report "not locked with the layer shell"
wait_log "Prepared to authorize user $LOCK_USER" 10 || report "the lock does not check the password of $LOCK_USER"
end=$((SECONDS + 60))
until n=$(pixels "$PICTURE" locked.png) && [ "$n" -ge $((WHOLE * 9 / 10)) ]; do
  [ $SECONDS -le $end ] || report "the lock shows $n pixels of the picture"
  sleep 0.3
done
[ "$(pixels "$RING" locked.png)" -ge 1000 ] || report "no indicator over the pictures"
show=$(pgrep -u "$LOCK_USER" -f "^$WORK/tolva --root" | head -n 1)
[ -n "$show" ] || report "no tolva --root under the lock"

echo "-- a wrong password is refused; the lock and its show stay"
type_keys "${PASSWORD}x" -k Return
wait_log "pam_authenticate failed" 20 || report "the wrong password was not checked"
# The lock takes keys again once it has the answer: its indicator says
# "verifying" until then.
end=$((SECONDS + 10))
while [ "$(pixels "$VERIFYING" wrong.png)" -ge 1000 ]; do
  [ $SECONDS -le $end ] || report "the lock still verifies"
  sleep 0.2
done
alive "$lock" || report "the wrong password ended the lock"
alive "$show" || report "the show under the lock ended"
# (The show goes on: the picture comes again after its hold.)
end=$((SECONDS + 60))
until n=$(pixels "$PICTURE" again.png) && [ "$n" -ge $((WHOLE * 9 / 10)) ]; do
  [ $SECONDS -le $end ] || report "the pictures went from under the lock: $n pixels of the picture"
  sleep 0.3
done

echo "-- the right password ends the lock with status 0, and the show with it"
type_keys "$PASSWORD" -k Return
wait_exit "$lock" 20 || report "the right password did not end the lock"
lock_rc=$rc lock=
[ "$lock_rc" = 0 ] || report "the lock's exit status $lock_rc"
[ "$(grep -c 'pam_authenticate failed' "$WORK/lock.log")" = 1 ] || report "the right password was refused"
[ "$(grep -c 'Forked background plugin' "$WORK/lock.log")" = 1 ] || report "the lock started its background again"
wait_gone "$show" 10 || report "the show outlived the lock"
for _ in $(seq 50); do [ -s "$WORK/out/tolva.status" ] && break; sleep 0.1; done
status=$(cat "$WORK/out/tolva.status" 2>/dev/null)
# The lock's end closes the show's connection: the compositor's end to the
# show, status 1 with its message.
[ "$status" = 1 ] && grep -q 'the connection to the Wayland compositor broke' "$WORK/out/tolva.err" ||
  report "the show's end with the lock: status ${status:-unknown}"
end=$((SECONDS + 6))
until [ "$(pixels "$PICTURE" unlocked.png)" -lt 1000 ]; do
  [ $SECONDS -le $end ] || report "the pictures stayed after the unlock"
  sleep 0.3
done
echo "all passed"
