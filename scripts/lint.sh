#!/usr/bin/env bash
# Static analysis of the program: cppcheck, then clang-tidy with the checks
# of .clang-tidy, over src/ and tools/. Any finding fails. Needs a configured
# and built tree for clang-tidy's compile commands (build/ by default).
# Suppressions are local (cppcheck-suppress, NOLINT) and say why.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cd "$root"

cppcheck --enable=warning,performance,portability --std=c++20 --language=c++ \
  --inline-suppr --quiet --error-exitcode=1 -I src -I src/core src tools
echo "tolva: cppcheck found nothing"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! find src tools -name "*.cpp" |
    xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet >"$log" 2>/dev/null; then
  grep -E -A4 'error:' "$log" >&2 || cat "$log" >&2
  echo "tolva: clang-tidy found the above" >&2
  exit 1
fi
echo "tolva: clang-tidy found nothing"
