#!/usr/bin/env bash
# The Debian package as cpack makes it from the build directory: its name,
# control fields and file list, lintian without errors, and, as root on a
# system without tolva, the real apt install, a run of the installed program
# and apt purge leaving none of its files behind.
# Usage: package.sh BUILD_DIR SOURCE_DIR VERSION
set -u
build=$1 src=$2 version=$3
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d)
installed=no
cleanup() {
  # Whatever failed, the system is left without the package, as it was.
  if [ "$installed" = yes ]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq tolva >/dev/null 2>&1 ||
      echo "WARNING: could not purge tolva; remove it with: apt-get purge tolva"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
arch=$(dpkg --print-architecture)
deb=$work/out/tolva_${version}_$arch.deb
[ -f "$deb" ] || fail "no tolva_${version}_$arch.deb; cpack made: $(ls "$work/out")"
echo "OK $(basename "$deb"), $(stat -c %s "$deb") bytes"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tolva ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
for d in fonts-ipafont-gothic libqt6core6 libqt6gui6 libqt6widgets6 libturbojpeg0 liblcms2-2; do
  grep -Eq "(^|, )$d( |,|$)" <<<"$depends" || fail "Depends lacks $d: $depends"
done
[ "$(field Recommends)" = qt6-translations-l10n ] || fail "Recommends: $(field Recommends)"
for f in Section Priority Maintainer Description; do
  [ -n "$(field $f)" ] || fail "no $f field"
done
# The decoders the program opens at run time, which dpkg-shlibdeps cannot
# see: each one's package is named too.
while read -r lib; do
  [ -n "$lib" ] || continue
  owner=$(dpkg-query -S "$lib" 2>/dev/null | cut -d: -f1)
  [ -n "$owner" ] || fail "no package owns $lib, which the program opens"
  grep -Eq "(^|, )$owner( |,|$)" <<<"$depends" || fail "Depends lacks $owner (for $lib): $depends"
done <"$build/opened-libraries.txt"
echo "OK control: Depends: $depends"

# The file list: exactly files.txt under /usr.
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./usr/||' | LC_ALL=C sort >"$work/files"
diff -u "$src/tests/install/files.txt" "$work/files" || fail "the package's files differ from files.txt"
mkdir "$work/root"
dpkg-deb -x "$deb" "$work/root"
for b in tolva tolva-render; do
  file -b "$work/root/usr/bin/$b" | grep -q ', stripped$' || fail "$b is not stripped: $(file -b "$work/root/usr/bin/$b")"
done
# The changelog's newest entry is this version.
top=$(zcat "$work/root/usr/share/doc/tolva/changelog.gz" | head -n 1)
[[ $top == "tolva ($version) "* ]] || fail "changelog.gz begins with '$top', not version $version"
echo "OK files"

if command -v lintian >/dev/null; then
  lintian --info "$deb" >"$work/lintian" 2>&1
  grep -v 'running with root privileges' "$work/lintian" | sed 's/^/    lintian: /'
  grep -q '^E:' "$work/lintian" && fail "lintian reports errors"
  echo "OK lintian: no errors"
else
  echo "SKIP lintian: not installed"
fi

# The real install, only where it cannot disturb anything: as root, with
# tolva not already installed, and with nothing but tolva to install.
if [ "$(id -u)" != 0 ]; then
  echo "SKIP apt install and purge: not root"
  exit 0
fi
if dpkg-query -W -f='${Status}' tolva 2>/dev/null | grep -qv 'not-installed'; then
  echo "SKIP apt install and purge: tolva is already on this system ($(dpkg-query -W -f='${Version} ${Status}' tolva))"
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
if ! sim=$(apt-get install -s --no-install-recommends "$deb" 2>&1); then
  echo "SKIP apt install and purge: apt-get cannot install it here:"; sed 's/^/    /' <<<"$sim"
  exit 0
fi
others=$(sed -n 's/^Inst \([^ ]*\).*/\1/p' <<<"$sim" | grep -vx tolva)
if [ -n "$others" ]; then
  echo "SKIP apt install and purge: it would also install $(echo $others)"
  exit 0
fi
# XScreenSaver's hack folder, which the package shares with XScreenSaver's
# packages: it stays after the purge exactly when it was there before.
hack_dir_before=no
[ -d /usr/libexec/xscreensaver ] && hack_dir_before=yes
installed=yes
apt-get install -y -qq --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get install failed"; }
dpkg -L tolva >"$work/list" || fail "dpkg -L tolva failed after the install"
out=$(/usr/bin/tolva --version) || fail "/usr/bin/tolva --version: exit status $?"
[ "$out" = "tolva $version" ] || fail "/usr/bin/tolva --version printed '$out'"
/usr/bin/tolva /a </dev/null || fail "/usr/bin/tolva /a: exit status $?"
man -w tolva >/dev/null 2>&1 || fail "man does not find tolva's page"
[ "$(readlink -f /usr/libexec/xscreensaver/tolva)" = /usr/bin/tolva ] ||
  fail "/usr/libexec/xscreensaver/tolva leads to '$(readlink -f /usr/libexec/xscreensaver/tolva)', not /usr/bin/tolva"
[ "$(dpkg -S /usr/libexec/xscreensaver/tolva 2>/dev/null)" = "tolva: /usr/libexec/xscreensaver/tolva" ] ||
  fail "the package does not own /usr/libexec/xscreensaver/tolva"
# An AVIF picture through the installed tolva-render: its decoder, opened
# when the picture comes, is there with the package's Depends.
printf '1\n20\n20\n%s' "$src/tests/testdata/heif/example.avif" >"$work/avif.ints"
stage=$(/usr/bin/tolva-render --settings "$work/avif.ints" --screen 1024x768 --seed 1 --events 1 |
  sed -n 's/^ev=0 .* stage=[0-9-]*,[0-9-]*,\([0-9]*\),\([0-9]*\),.*/\1x\2/p')
[ "$stage" = 800x533 ] || fail "the installed tolva-render showed example.avif as a stage of '$stage', not 800x533"
echo "OK installed with apt: /usr/bin/tolva --version and /a, an AVIF picture through tolva-render"

apt-get purge -y -qq tolva >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get purge failed"; }
installed=no
dpkg-query -W -f='${Status}' tolva 2>/dev/null | grep -qv 'not-installed' &&
  fail "dpkg still knows tolva: $(dpkg-query -W -f='${Status}' tolva)"
left=$(while read -r f; do [ -e "$f" ] && [ ! -d "$f" ] && echo "$f"; done <"$work/list")
[ -z "$left" ] || fail "left behind after the purge: $left"
for d in /usr/share/tolva /usr/share/doc/tolva; do
  [ -e "$d" ] && fail "left behind after the purge: $d"
done
hack_dir_after=no
[ -d /usr/libexec/xscreensaver ] && hack_dir_after=yes
[ "$hack_dir_after" = "$hack_dir_before" ] ||
  fail "/usr/libexec/xscreensaver was there before the install: $hack_dir_before; after the purge: $hack_dir_after"
echo "OK purged: none of its $(wc -l <"$work/list") paths remain"
echo "all passed"
