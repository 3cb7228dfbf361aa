#!/usr/bin/env bash
# Builds the Debian package: a Release build for /usr in build-package/ (or
# the directory given as $1), with Debian's hardening flags, then
# cpack -G DEB. Prints the path of tolva_VERSION_ARCH.deb.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-package}
jobs=${JOBS:-2}

# Debian's flags for packages: stack protector, fortified calls, read-only
# relocations and immediate binding. The Release flags that CMake appends
# keep their own optimisation level.
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now"

cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DTOLVA_TESTS=OFF -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
nice cmake --build "$out" -j"$jobs" >/dev/null
rm -f "$out"/tolva_*.deb
(cd "$out" && cpack -G DEB >cpack.log 2>&1) || { cat "$out/cpack.log" >&2; exit 1; }
ls "$out"/tolva_*.deb
