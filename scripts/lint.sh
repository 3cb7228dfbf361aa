#!/usr/bin/env bash
# Static analysis of the program: cppcheck, then clang-tidy with the checks
# of .clang-tidy, over src/ and tools/; the layout of every source file of
# ours (.clang-format; not the copies of other projects under third_party/)
# and the direction of the includes. Any finding fails. Needs a configured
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

# The layout: every file as .clang-format lays it out.
if ! find src tools tests bench fuzz -name '*.cpp' -o -name '*.h' | grep -v -e '/corpus/' -e '/third_party/' |
    xargs clang-format --dry-run --Werror 2>"$log"; then
  head -40 "$log" >&2
  echo "tolva: files not laid out as .clang-format says (clang-format -i FILE)" >&2
  exit 1
fi
echo "tolva: clang-format found nothing"

# The includes run one way: the windows use the platform edge and the core,
# the platform edge the core; inside the core, the kinds use the show, never
# the reverse; the core includes no widget, window or X11 header.
layering() {  # folder, forbidden include pattern, what it means
  if grep -rnE "#include [<\"]($2)" "$1"; then
    echo "tolva: $1 must not include $2 ($3)" >&2
    exit 1
  fi
}
layering src/core 'ui/|platform/|Q(Widget|Window|Application|Dialog|MainWindow|Painter)\b|QtWidgets|X11/|xcb/|wayland' \
  "the core runs without a window"
layering src/core/show 'transitions/' "the kinds fill the show's table, the show knows no kind"
layering src/core/raster 'picture/|show/|transitions/|config/' "pixels know nothing above them"
layering src/core/picture 'show/|transitions/|config/' "pictures know nothing of the show"
layering src/core/overlay 'show/|transitions/|config/' "the overlays' texts and places know nothing of the show"
layering src/platform 'ui/' "the display edge knows no window class"
echo "tolva: the includes run one way"
