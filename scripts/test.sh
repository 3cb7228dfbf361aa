#!/usr/bin/env bash
# Sets up and builds tolva, runs every test (core, windows offscreen,
# end to end under Xvfb), then builds the core once more with AddressSanitizer
# and UndefinedBehaviorSanitizer and runs the core's tests there.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/setup.sh"

ctest --test-dir "$root/build" --output-on-failure -j2

cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLVA_GUI=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  >/dev/null
cmake --build "$root/build-asan" -j"$(nproc)" --target tolva_core_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 "$root/build-asan/tests/tolva_core_tests"
echo "tolva: all tests passed"
