#!/usr/bin/env bash
# tolva as `cmake --install` leaves it: installed into a scratch DESTDIR
# under /usr/local, every file of files.txt and nothing else is there, the
# desktop entries, manual pages and XScreenSaver description pass their
# checkers, and the installed program runs from there: /a, --version, and the
# settings dialog started through the menu entry's own Exec line, saving into
# the user's configuration directory (there is no tolva.ints beside an
# installed program).
# Usage: installed.sh BUILD_DIR SOURCE_DIR VERSION
set -u
build=$1 src=$2 version=$3
source "$src/tests/e2e/lib.sh"
work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

stage=$work/stage prefix=/usr/local
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install failed"; }
root=$stage$prefix

# Exactly the expected files.
(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) >"$work/files"
diff -u "$src/tests/install/files.txt" "$work/files" || fail "the installed files differ from files.txt"
echo "OK the $(wc -l <"$work/files") files of files.txt, and nothing else"

for n in 16 22 24 32 48 64 128 256; do
  file -b "$root/share/icons/hicolor/${n}x$n/apps/tolva.png" | grep -q "^PNG image data, $n x $n," ||
    fail "the ${n}x$n icon is $(file -b "$root/share/icons/hicolor/${n}x$n/apps/tolva.png")"
done
echo "OK icons"

for d in applications/tolva.desktop tolva/tolva-idle.desktop; do
  out=$(desktop-file-validate "$root/share/$d" 2>&1) || fail "desktop-file-validate $d: $out"
  [ -z "$out" ] || fail "desktop-file-validate $d: $out"
done
grep -qx 'Exec=tolva /c' "$root/share/applications/tolva.desktop" || fail "the menu entry does not open the dialog"
grep -qx 'Exec=tolva --idle' "$root/share/tolva/tolva-idle.desktop" || fail "the autostart entry does not start tolva --idle"
# The screen savers' entry: its one category is not a main one, as with the
# hosts' own entries, which desktop-file-validate hints at and nothing more.
saver=$root/share/applications/screensavers/tolva.desktop
out=$(desktop-file-validate "$saver" 2>&1) || fail "desktop-file-validate the screen savers' entry: $out"
out=$(grep -v 'hint: value "Screensaver;" for key "Categories".*does not contain a registered main category' <<<"$out")
[ -z "$out" ] || fail "desktop-file-validate the screen savers' entry: $out"
for line in 'Exec=tolva --root' 'TryExec=tolva' 'Categories=Screensaver;' 'OnlyShowIn=MATE;XFCE;'; do
  grep -qx "$line" "$saver" || fail "the screen savers' entry lacks $line"
done
grep -Eq '^(Hidden|NoDisplay)=' "$saver" && fail "the screen savers' entry hides itself, and MATE drops it"
echo "OK desktop entries"

# The link the screen savers look for, beside XScreenSaver's hacks: relative,
# to the installed program.
link=$root/libexec/xscreensaver/tolva
[ -L "$link" ] || fail "$link is not a symbolic link"
[ "$(readlink "$link")" = ../../bin/tolva ] || fail "$link leads to $(readlink "$link")"
[ -x "$link" ] || fail "$link does not lead to the program"
echo "OK the hack folder's link"

for p in tolva tolva-render; do
  page=$root/share/man/man1/$p.1.gz
  out=$(man --warnings -l "$page" 2>&1 >/dev/null) || fail "man $p: $out"
  [ -z "$out" ] || fail "man --warnings $p: $out"
  out=$(zcat "$page" | groff -man -ww -z 2>&1) || fail "groff $p: $out"
  [ -z "$out" ] || fail "groff -ww $p: $out"
  for s in NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    zgrep -q "^\.SH \"\?$s\"\?\$" "$page" || fail "man $p has no section $s"
  done
  # The header names the program's own version.
  zgrep -q "^\.TH .* \"tolva $version\"" "$page" || fail "man $p: $(zgrep '^\.TH' "$page")"
done
echo "OK manual pages"

xml=$root/share/xscreensaver/config/tolva.xml
if command -v xmllint >/dev/null; then
  xmllint --noout "$xml" || fail "tolva.xml is not well-formed"
  [ "$(xmllint --xpath 'string(/screensaver/@name)' "$xml")" = tolva ] || fail "tolva.xml names another hack"
  [ "$(xmllint --xpath 'string(/screensaver/command/@arg)' "$xml")" = --root ] ||
    fail "tolva.xml does not start tolva with --root"
  echo "OK tolva.xml"
else
  echo "SKIP tolva.xml: xmllint is not installed (libxml2-utils)"
fi

bin=$root/bin
"$bin/tolva" /a </dev/null || fail "tolva /a: exit status $?"
out=$("$bin/tolva" --version) || fail "tolva --version: exit status $?"
[ "$out" = "tolva $version" ] || fail "tolva --version printed '$out'"
echo "OK /a and --version"

# The dialog, on a display of its own. Xvfb picks a free display number and
# writes it to fd 3, so that tests running side by side cannot collide.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
export DISPLAY=:$(head -n 1 "$work/display")

# Runs the menu entry's command as the desktop would, with the installed bin
# directory first in PATH, under HOME=$1 and XDG_CONFIG_HOME=$2 (unset when
# empty); presses OK and checks that $3 holds the dialog's defaults.
dialog_saves_to() {
  local home=$1 xdg=$2 want=$3 pid win
  mkdir -p "$home"
  local exec
  exec=$(sed -n 's/^Exec=//p' "$root/share/applications/tolva.desktop")
  # shellcheck disable=SC2086  # the Exec line is a command with arguments
  env HOME="$home" ${xdg:+XDG_CONFIG_HOME="$xdg"} PATH="$bin:$PATH" $exec &
  pid=$!
  win=$(wait_window "ケロナスクリーンセイバー" 15) || { kill "$pid"; fail "the dialog did not open"; }
  eval "$(xdotool getwindowgeometry --shell "$win")"  # X, Y, WIDTH, HEIGHT
  # OK (75 x 25 at 248,240 of the client area, the window's lowest 350 rows).
  xdotool mousemove "$((X + 248 + 37))" "$((Y + HEIGHT - 350 + 240 + 12))" click 1
  wait_exit "$pid" 5 || {
    local caption
    caption=$(xdotool getwindowname "$win" 2>/dev/null)
    kill "$pid"
    fail "OK did not end the dialog (its caption: '$caption'); the home holds: $(cd "$home" && find . | tr '\n' ' ')"
  }
  [ "$rc" = 0 ] || fail "the dialog ended with status $rc"
  [ -f "$want" ] || fail "no settings at $want"
  # A new list: no pictures, the sliders as laid out, large photos fitted and captioned.
  printf '0\n16\n10\nfit=1\ncaption=1' | cmp -s - "$want" || fail "$want holds: $(od -c "$want")"
  [ -e "$bin/tolva.ints" ] && fail "the dialog wrote beside the installed program"
  out=$(env HOME="$home" ${xdg:+XDG_CONFIG_HOME="$xdg"} "$bin/tolva" --help) || fail "--help: exit status $?"
  grep -qF "$want" <<<"$out" || fail "--help does not name $want: $out"
  echo "OK the dialog saved $want (HOME=$home XDG_CONFIG_HOME=${xdg:-unset})"
}
# XDG_CONFIG_HOME set, its directory not there yet; unset, with the
# directory already there; relative (ignored), with no ~/.config yet.
dialog_saves_to "$work/home1" "$work/config" "$work/config/tolva/tolva.ints"
mkdir -p "$work/home2/.config/tolva"
dialog_saves_to "$work/home2" "" "$work/home2/.config/tolva/tolva.ints"
dialog_saves_to "$work/home3" "relative/config" "$work/home3/.config/tolva/tolva.ints"

# The autostart entry's command keeps running as the idle watcher, and a
# second one on the same display is refused.
exec=$(sed -n 's/^Exec=//p' "$root/share/tolva/tolva-idle.desktop")
# shellcheck disable=SC2086
env HOME="$work/home1" PATH="$bin:$PATH" $exec &
idle=$!
sleep 1
kill -0 "$idle" 2>/dev/null || { wait "$idle"; fail "'$exec' ended at once with status $?"; }
env HOME="$work/home1" PATH="$bin:$PATH" timeout 10 $exec
second=$?
kill "$idle"
wait_exit "$idle" 5 || { kill -9 "$idle"; fail "the idle watcher did not end on SIGTERM"; }
[ "$second" = 1 ] || fail "a second '$exec' ended with status $second, not 1"
echo "OK the autostart command watches, once per display"
echo "all passed"
