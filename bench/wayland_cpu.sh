#!/usr/bin/env bash
# The show's CPU in a Wayland session, each way of putting it on the screen
# against the others in one run: a headless sway 1.7 on its layer shell, in
# full-screen windows of tolva's own (TOLVA_NO_LAYER_SHELL=1) and in Qt's
# windows (TOLVA_QT_WINDOW=1); weston 10 and cage 0.1.4 (no layer shell) in
# tolva's windows and weston in Qt's; /s and the hosted show (--root). Every
# session has one 1024 x 768 output (weston and cage run on an Xvfb through
# their X11 backend with the pixman renderer); five photo-like JPEGs, speed
# 20, wait 20. The ways take turns, BENCH_ROUNDS (3) rounds of BENCH_SECONDS
# (30) each after a start of 3 s; prints a Markdown table of tolva's own CPU
# (user and system time over the time measured, as a share of one core),
# each run, the mean and its ratio to the layer shell's mean.
#
#   bench/wayland_cpu.sh [BUILD_DIR]   (build/ by default; run as root)
#
# Needs what scripts/test.sh installs (sway, weston, cage, Xvfb, ImageMagick).
set -u  # (the session helpers it sources are not written for -e)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${BENCH_ROUNDS:-3} secs=${BENCH_SECONDS:-30}
hz=$(getconf CLK_TCK)

WORK=$(mktemp -d /tmp/tolva-wayland-cpu.XXXXXX)
export WORK
chmod 755 "$WORK"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do grep -q . "$WORK/display" 2>/dev/null && break; sleep 0.1; done
export DISPLAY=:$(head -n 1 "$WORK/display")
source "$root/tests/e2e/lib.sh"
source "$root/tests/e2e/sway.sh"
source "$root/tests/e2e/nested.sh"

TOLVA=$WORK/tolva
cp "$build/tolva" "$TOLVA"
chmod 755 "$TOLVA"
i=0
for size in 864x576 912x608 960x640 720x480 800x600; do
  i=$((i + 1))
  convert -seed "$i" -size "$size" plasma:fractal -sampling-factor 4:2:0 -quality 90 "$WORK/picture-$i.jpg"
done
{ printf '5\n20\n20'; printf '\n%s' "$WORK"/picture-*.jpg; printf '\n'; } >"$WORK/tolva.ints"
chmod 644 "$WORK"/picture-*.jpg "$WORK/tolva.ints"

tolva_pid() { pgrep -f "^$TOLVA " | head -n 1; }
ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
# Measures the tolva running now for $secs seconds after a start of 3 s:
# prints its CPU as a percentage of one core.
measure() {
  local pid t0 t1 c0 c1
  for _ in $(seq 50); do pid=$(tolva_pid) && [ -n "$pid" ] && break; sleep 0.1; done
  [ -n "$pid" ] || fail "tolva did not start"
  sleep 3
  c0=$(ticks "$pid") t0=$(date +%s%N)
  sleep "$secs"
  c1=$(ticks "$pid") t1=$(date +%s%N)
  kill -TERM "$pid"
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  awk -v c=$((c1 - c0)) -v ns=$((t1 - t0)) -v hz="$hz" 'BEGIN { printf "%.2f\n", 100 * c / hz / (ns / 1e9) }'
}

# One run of way $1 (a label): the session, the environment, the switch.
run_way() {
  case $1 in
    sway-layer-s) SWAY_ENV= as_sway "$TOLVA" /s >/dev/null 2>>"$WORK/tolva.err" & measure ;;
    sway-windows-s) SWAY_ENV=TOLVA_NO_LAYER_SHELL=1 as_sway "$TOLVA" /s >/dev/null 2>>"$WORK/tolva.err" & measure ;;
    sway-qt-s) SWAY_ENV=TOLVA_QT_WINDOW=1 as_sway "$TOLVA" /s >/dev/null 2>>"$WORK/tolva.err" & measure ;;
    weston-windows-s | weston-windows-root | weston-qt-s)
      local switch=/s env=
      [ "$1" = weston-windows-root ] && switch=--root
      [ "$1" = weston-qt-s ] && env=TOLVA_QT_WINDOW=1
      start_weston
      NESTED_ENV=$env as_nested "$TOLVA" "$switch" >/dev/null 2>>"$WORK/tolva.err" &
      measure
      stop_nested
      ;;
    cage-windows-s | cage-windows-root)
      local switch=/s
      [ "$1" = cage-windows-root ] && switch=--root
      start_cage "$TOLVA" "$switch" >/dev/null
      measure
      stop_nested
      ;;
  esac
}

ways=(sway-layer-s sway-windows-s sway-qt-s weston-windows-s weston-windows-root weston-qt-s cage-windows-s
  cage-windows-root)
declare -A results
start_sway 1 1024x768
trap 'stop_sway; kill $xvfb 2>/dev/null' EXIT
for r in $(seq "$rounds"); do
  for way in "${ways[@]}"; do
    v=$(run_way "$way")
    echo "round $r: $way $v %" >&2
    results[$way]+="$v "
    sleep 1
  done
done

label() {
  case $1 in
    sway-layer-s) echo 'sway, layer shell, `/s`' ;;
    sway-windows-s) echo "sway, tolva's windows (\`TOLVA_NO_LAYER_SHELL=1\`), \`/s\`" ;;
    sway-qt-s) echo "sway, Qt's windows (\`TOLVA_QT_WINDOW=1\`), \`/s\`" ;;
    *-qt-s) echo "${1%%-*}, Qt's windows, \`/s\`" ;;
    *-windows-s) echo "${1%%-*}, tolva's windows, \`/s\`" ;;
    *-windows-root) echo "${1%%-*}, tolva's windows, \`--root\`" ;;
  esac
}
mean() { echo "$1" | tr ' ' '\n' | awk 'NF { s += $1; n++ } END { printf "%.2f", s / n }'; }
base=$(mean "${results[sway-layer-s]}")
echo "| Way | Runs, % of one core | Mean | Against sway's layer shell |"
echo "|---|---|---|---|"
for way in "${ways[@]}"; do
  m=$(mean "${results[$way]}")
  echo "| $(label "$way") | $(echo ${results[$way]} | sed 's/ /, /g') | $m % | $(awk -v a="$m" -v b="$base" 'BEGIN { printf "%.2f", a / b }') |"
done
