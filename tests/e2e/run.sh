#!/usr/bin/env bash
# Runs every tests/e2e/test_*.sh against the real program, each on its own
# fresh Xvfb display. Usage: run.sh TOLVA_BINARY TOLVA_RENDER_BINARY SOURCE_DIR
# Each test script gets: $TOLVA (a copy of the program in a scratch directory,
# so that its tolva.ints is the test's own), $TOLVA_RENDER, $SRC, $BUILD (the
# build directory, the program's own, for a test that installs), $WORK (the
# scratch directory), DISPLAY, and XDG_CONFIG_HOME, XDG_STATE_HOME and
# XDG_CACHE_HOME inside the scratch directory (a test never touches the
# user's own settings, nor another test's); it exits 0 when it passes. A test
# that needs another screen says so in a line of its own, e.g.
# "# xvfb: -screen 0 2048x768x24"; the default is one 1024 x 768 screen.
# E2E_ONLY=NAME runs only test_NAME.sh. The X server picks a display number
# no other server holds (-displayfd), so that runs of several scripts side by
# side, as CTest starts them (one test each, tests/CMakeLists.txt), never
# meet; anything else a script starts (sway, a D-Bus session, a mount) lives
# under its own $WORK.
set -u
here=$(cd "$(dirname "$0")" && pwd)
bin=$1 render=$2 src=$3
failed=0
ran=0
for t in "$here"/test_*.sh; do
  name=$(basename "$t" .sh)
  [ -n "${E2E_ONLY:-}" ] && [ "$name" != "test_$E2E_ONLY" ] && continue
  ran=1
  work=$(mktemp -d)
  cp "$bin" "$work/tolva"
  screen=$(sed -n 's/^# xvfb: *//p' "$t" | head -n 1)
  # The server writes the display number it took once it listens.
  # shellcheck disable=SC2086  # the screen arguments are words
  Xvfb -displayfd 3 ${screen:--screen 0 1024x768x24} -nolisten tcp -noreset 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  display=
  for _ in $(seq 100); do
    display=$(cat "$work/display" 2>/dev/null)
    [ -n "$display" ] && [ -e "/tmp/.X11-unix/X$display" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$display" ]; then
    echo "FAIL $name"; echo "    Xvfb did not start:"; sed 's/^/    /' "$work/xvfb.log"; failed=1
    kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null
    continue
  fi
  mkdir -p "$work/config" "$work/state" "$work/cache"
  started=$SECONDS
  if DISPLAY=":$display" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" XDG_CACHE_HOME="$work/cache" \
      TOLVA="$work/tolva" TOLVA_RENDER="$render" SRC="$src" BUILD="$(dirname "$bin")" WORK="$work" \
      timeout 300 bash "$t" >"$work/log" 2>&1; then
    echo "PASS $name ($((SECONDS - started)) s)"
    kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null
    rm -rf "$work"
  else
    echo "FAIL $name ($((SECONDS - started)) s, its files kept in $work)"; sed 's/^/    /' "$work/log"; failed=1
    kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null
  fi
done
if [ $ran = 0 ]; then echo "no test_${E2E_ONLY:-*}.sh in $here"; exit 1; fi
exit $failed
