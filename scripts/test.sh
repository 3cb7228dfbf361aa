#!/usr/bin/env bash
# Sets up and builds tolva, runs every test (core, windows offscreen,
# end to end under Xvfb, the installed program and the package), the static
# analysis (cppcheck, clang-tidy), then builds the whole program once more with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs the core's and the
# windows' tests and an end-to-end show there.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/setup.sh"

# The tests that compute, one per processor; then the end-to-end scripts,
# which mostly wait on the programs they drive, several at once
# (TOLVA_E2E_JOBS, 2 by default), each on its own display and session (the
# ones racing the show's clock take turns: tests/CMakeLists.txt).
ctest --test-dir "$root/build" --output-on-failure -j"$(nproc)" -LE e2e
ctest --test-dir "$root/build" --output-on-failure -j"${TOLVA_E2E_JOBS:-2}" -L e2e
"$root/scripts/lint.sh" "$root/build"

asan="$root/build-asan"
cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  >/dev/null
cmake --build "$asan" -j"$(nproc)" --target tolva tolva-render tolva_core_tests tolva_gui_tests xss-state
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
"$asan/tests/tolva_core_tests"
QT_QPA_PLATFORM=offscreen "$asan/tests/tolva_gui_tests"
E2E_ONLY=show XSS_STATE="$asan/tests/xss-state" \
  "$root/tests/e2e/run.sh" "$asan/tolva" "$asan/tolva-render" "$root"
echo "tolva: all tests passed"
