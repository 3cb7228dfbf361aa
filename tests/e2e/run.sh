#!/usr/bin/env bash
# Runs every tests/e2e/test_*.sh against the real program, each on its own
# fresh Xvfb display. Usage: run.sh TOLVA_BINARY TOLVA_RENDER_BINARY SOURCE_DIR
# Each test script gets: $TOLVA (a copy of the program in a scratch directory,
# so that its tolva.ints is the test's own), $TOLVA_RENDER, $SRC, $BUILD (the
# build directory, the program's own, for a test that installs), $WORK (the
# scratch directory), DISPLAY, and XDG_CONFIG_HOME inside the scratch
# directory (a test never touches the user's own settings); it exits 0 when
# it passes. A test that needs another screen says so in a line of its own,
# e.g. "# xvfb: -screen 0 2048x768x24"; the default is one 1024 x 768 screen.
# E2E_ONLY=NAME runs only test_NAME.sh; E2E_DISPLAY=N starts the displays at :N
# (150 by default).
set -u
here=$(cd "$(dirname "$0")" && pwd)
bin=$1 render=$2 src=$3
failed=0
display=${E2E_DISPLAY:-150}
for t in "$here"/test_*.sh; do
  name=$(basename "$t" .sh)
  [ -n "${E2E_ONLY:-}" ] && [ "$name" != "test_$E2E_ONLY" ] && continue
  work=$(mktemp -d)
  cp "$bin" "$work/tolva"
  while [ -e "/tmp/.X${display}-lock" ]; do display=$((display + 1)); done
  screen=$(sed -n 's/^# xvfb: *//p' "$t" | head -n 1)
  # shellcheck disable=SC2086  # the screen arguments are words
  Xvfb ":$display" ${screen:--screen 0 1024x768x24} -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
  mkdir -p "$work/config"
  if DISPLAY=":$display" XDG_CONFIG_HOME="$work/config" TOLVA="$work/tolva" TOLVA_RENDER="$render" SRC="$src" BUILD="$(dirname "$bin")" WORK="$work" \
      timeout 300 bash "$t" >"$work/log" 2>&1; then
    echo "PASS $name"
  else
    echo "FAIL $name"; sed 's/^/    /' "$work/log"; failed=1
  fi
  kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null
  [ $failed = 0 ] && rm -rf "$work"
  display=$((display + 1))
done
exit $failed
