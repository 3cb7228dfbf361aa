#!/usr/bin/env bash
# Installs whatever of scripts/packages.txt is missing, then configures and
# builds tolva into build/. Sourced by run.sh and test.sh.
set -eu
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

mapfile -t packages < <(grep -v -e '^#' -e '^[[:space:]]*$' "$root/scripts/packages.txt")
"$root/scripts/install-missing.sh" "${packages[@]}"

cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j"$(nproc)"
