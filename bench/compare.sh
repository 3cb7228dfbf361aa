#!/usr/bin/env bash
# tolva against its peers on this machine, printed as one Markdown table:
#
# - CPU: the share of one core that the show and the X server use over a
#   while, at the dialog's default settings, on a 1920 x 1080 Xvfb screen with
#   five photo-like JPEGs of 0.5 to 3 megapixels; the same for XScreenSaver's
#   glslideshow and for feh's slideshow on the same pictures; and the show
#   again on a 3840 x 2160 screen; and five 12-megapixel photos fitted
#   (fit=1), then with the caption and the blurred fill, at both sizes.
# - Time to black: from starting `tolva /s` to its black window over the whole
#   screen, against a minimal Qt 6 program that shows a black widget full
#   screen, alternately in one run (bench/time_to_black.cpp); and the same
#   starts up to each window's map.
# - Load time: a 12-megapixel JPEG through tolva's loader, whole and fitted
#   to 1920 x 1080 and to 3840 x 2160 (fit=1), and fitted with a Display P3
#   profile in the file, against djpeg and libjpeg-turbo's tjDecompress2,
#   interleaved in one run (bench/bench_load.cpp).
# - Peak memory of the show with one 12-megapixel and one 50-megapixel JPEG,
#   and with the 50-megapixel one fitted to the screen (fit=1).
# - The worst and mean tick of each transition at 1920 x 1080 and at
#   3840 x 2160, when tolva-bench has that benchmark.
#
# Installs what it needs with apt-get, builds tolva in Release with the
# benchmarks, and runs each program on an Xvfb server of its own. Settings,
# from the environment:
#
#   BENCH_SECONDS=60     how long each CPU run lasts
#   BENCH_RUNS=3         CPU runs of tolva (its transitions are random)
#   BENCH_PEER_RUNS=1    CPU runs of each peer
#   BENCH_REPS=9         starts of each program for the time to black, and
#                        repetitions of each load
#   BENCH_MEM_SECONDS=60 how long each memory run lasts
#   BENCH_BUILD=DIR      the build directory (build-bench/ by default)
#   BENCH_OUT=DIR        where the pictures' screenshots and logs go (a new
#                        directory under /tmp by default)
#
# A quick check: BENCH_SECONDS=10 BENCH_RUNS=1 BENCH_REPS=3 BENCH_MEM_SECONDS=10 bench/compare.sh
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
secs=${BENCH_SECONDS:-60}
runs=${BENCH_RUNS:-3}
peer_runs=${BENCH_PEER_RUNS:-1}
reps=${BENCH_REPS:-9}
mem_secs=${BENCH_MEM_SECONDS:-60}
build=${BENCH_BUILD:-$root/build-bench}
out=${BENCH_OUT:-$(mktemp -d /tmp/tolva-compare.XXXXXX)}
# The dialog's sliders as laid out: what a user has who only adds pictures.
speed=16
wait_index=10
# feh changes pictures about as often as tolva's show does at that wait (a
# hold of 35 ticks of 250 ms between the appear and the vanish).
feh_delay=10
# The memory runs use the shortest wait, so that many transitions run.
mem_wait_index=20
screen_w=1920
screen_h=1080
# The 4K screen of the second CPU run.
uhd_w=3840
uhd_h=2160
glslideshow=/usr/libexec/xscreensaver/glslideshow

say() { echo "compare: $*" >&2; }
die() { say "$*"; exit 1; }

# --- Every process started here ends with the script. ---
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- What it needs. ---
mapfile -t packages < <(grep -v -e '^#' -e '^[[:space:]]*$' "$root/scripts/packages.txt")
"$root/scripts/install-missing.sh" "${packages[@]}" libbenchmark-dev xscreensaver-gl \
  libgl1-mesa-dri feh libjpeg-turbo-progs xvfb imagemagick procps >&2

configure=(-DCMAKE_BUILD_TYPE=Release -DTOLVA_BENCH=ON -DTOLVA_GUI=ON)
[ -f "$build/CMakeCache.txt" ] || configure+=(-G Ninja -DTOLVA_TESTS=OFF)
cmake -S "$root" -B "$build" "${configure[@]}" >/dev/null
nice cmake --build "$build" -j2 --target tolva tolva-bench tolva-load-bench tolva-time-to-black \
  tolva-black-widget >&2
tolva=$build/tolva

mkdir -p "$out/home" "$out/config/tolva" "$out/run" "$out/shots"
chmod 700 "$out/run"
export HOME=$out/home XDG_CONFIG_HOME=$out/config XDG_RUNTIME_DIR=$out/run
unset WAYLAND_DISPLAY
say "output in $out"
"$tolva" --help | grep -qF "$XDG_CONFIG_HOME/tolva/tolva.ints" ||
  die "tolva would not read the runs' settings ($build/tolva.ints beside it?): $("$tolva" --help)"

# --- The pictures: plasma fractals from fixed seeds, which compress like
# photos, stored as a camera stores them (4:2:0 chroma); made once per build
# directory. ---
pictures=$build/compare-pictures
mkdir -p "$pictures/show" "$pictures/photos"
make_picture() {  # FILE WIDTH HEIGHT SEED
  [ -s "$1" ] || convert -seed "$4" -size "${2}x${3}" plasma:fractal -sampling-factor 4:2:0 -quality 90 "$1"
}
show_sizes=(864x576 1152x768 1440x960 1776x1184 2112x1416)
for i in "${!show_sizes[@]}"; do
  make_picture "$pictures/show/picture-$i.jpg" "${show_sizes[$i]%x*}" "${show_sizes[$i]#*x}" $((i + 1))
done
make_picture "$pictures/12mp.jpg" 4000 3000 12
make_picture "$pictures/50mp.jpg" 10000 5000 50
show_pictures=("$pictures"/show/*.jpg)

# tolva's settings: the pictures $@ at the wait index $1, and the option
# lines of $options after them.
options=
write_settings() {
  local wait=$1
  shift
  { printf '%s\n%s\n%s' $# "$speed" "$wait"; printf '\n%s' "$@" $options; } >"$XDG_CONFIG_HOME/tolva/tolva.ints"
}
# glslideshow's pictures come through xscreensaver-getimage, which reads
# ~/.xscreensaver and runs its helpers from XScreenSaver's own directory.
printf 'imageDirectory:\t%s\ngrabDesktopImages:\tFalse\ngrabVideoFrames:\tFalse\nchooseRandomImages:\tTrue\n' \
  "$pictures/show" >"$HOME/.xscreensaver"

# --- X servers. ---
xvfb_pid=
start_x() {
  local fd_file=$out/display
  : >"$fd_file"
  Xvfb -displayfd 3 -screen 0 "${screen_w}x${screen_h}x24" -nolisten tcp 3>"$fd_file" 2>>"$out/xvfb.log" &
  xvfb_pid=$!
  pids+=("$xvfb_pid")
  for _ in $(seq 100); do
    [ -s "$fd_file" ] && grep -q . "$fd_file" && break
    sleep 0.1
  done
  grep -q . "$fd_file" || die "Xvfb did not start (see $out/xvfb.log)"
  export DISPLAY=:$(head -n 1 "$fd_file")
}
stop_x() {
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
}

# Clock ticks of user and system time of every process in process group $1,
# with their children that ended.
group_ticks() {
  # Processes that end meanwhile are skipped.
  { cat /proc/[0-9]*/stat 2>/dev/null || true; } | awk -v g="$1" '{
    # After the name: state ppid pgrp ... utime(12) stime(13) cutime(14) cstime(15).
    line = $0
    sub(/^.*\) /, "", line)
    split(line, f, " ")
    if (f[3] == g) t += f[12] + f[13] + f[14] + f[15]
  } END { print t + 0 }'
}
process_ticks() {  # PID: user and system time of that process alone
  sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}
median() {  # of the numbers on standard input, one a line
  sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
hz=$(getconf CLK_TCK)

# Whether the screen shows a picture: waits up to $2 seconds for one where
# 3 % of the screen is not black (the smallest picture covers 6 % of a 4K
# screen), and keeps it as $1.
screen_shows_picture() {
  local shot=$1 end=$((SECONDS + $2)) lit
  while [ $SECONDS -le $end ]; do
    if import -window root "$shot" 2>/dev/null; then
      lit=$(convert "$shot" -alpha off -colorspace gray -threshold 4% -format '%[fx:mean]' info: 2>/dev/null)
      if awk -v l="${lit:-0}" 'BEGIN { exit !(l > 0.03) }'; then return 0; fi
    fi
    sleep 1
  done
  return 1
}

# Runs "$@" on a new X server for $secs seconds in a process group of its own;
# prints "PROGRAM% XSERVER% SEEN", each CPU as a share of one core, SEEN yes
# when a picture showed on the screen afterwards (screenshot $name-$run.png).
cpu_run() {
  local name=$1 run=$2 pid x0 x1 t0 t1 p1 seen=no
  shift 2
  start_x
  sleep 1
  x0=$(process_ticks "$xvfb_pid")
  t0=$(now_ms)
  setsid "$@" >"$out/$name-$run.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  sleep "$secs"
  t1=$(now_ms)
  p1=$(group_ticks "$pid")
  x1=$(process_ticks "$xvfb_pid")
  kill -0 "$pid" 2>/dev/null || die "$name ended early (see $out/$name-$run.log)"
  if screen_shows_picture "$out/shots/$name-$run.png" 40; then seen=yes; fi
  kill -- -"$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  stop_x
  awk -v p="$p1" -v x=$((x1 - x0)) -v ms=$((t1 - t0)) -v hz="$hz" -v seen=$seen \
    'BEGIN { printf "%.3f %.3f %s\n", 100 * p / hz / (ms / 1000), 100 * x / hz / (ms / 1000), seen }'
}

# Mean of the first fields, and the list of them.
summarise_cpu() {  # FILE COLUMN
  awk -v c="$2" '{ s += $c; n++; l = l (n > 1 ? ", " : "") sprintf("%.2f", $c) }
    END { printf "%.2f|%s\n", s / n, l }' "$1"
}
all_seen() { ! awk '{ print $3 }' "$1" | grep -qv yes; }

rows=()
row() { rows+=("| $1 | $2 | $3 | $4 | $5 |"); }
goal_met() {  # VALUE OP LIMIT
  awk -v v="$1" -v l="$3" -v op="$2" 'BEGIN {
    ok = op == "<" ? v < l : v <= l; print ok ? "yes" : "no" }'
}

# --- 1. CPU ---
say "CPU: $runs run(s) of tolva, $peer_runs of each peer, $secs s each"
write_settings "$wait_index" "${show_pictures[@]}"
: >"$out/cpu-tolva"
: >"$out/cpu-glslideshow"
: >"$out/cpu-feh"
for r in $(seq "$runs"); do
  cpu_run tolva "$r" "$tolva" /s >>"$out/cpu-tolva"
done
for r in $(seq "$peer_runs"); do
  cpu_run glslideshow "$r" env PATH="/usr/libexec/xscreensaver:$PATH" "$glslideshow" -root \
    >>"$out/cpu-glslideshow"
  cpu_run feh "$r" feh -F -D "$feh_delay" "${show_pictures[@]}" >>"$out/cpu-feh"
done
say "CPU at ${uhd_w} x ${uhd_h}: $runs run(s) of tolva"
: >"$out/cpu-tolva-4k"
screen_w=$uhd_w screen_h=$uhd_h
for r in $(seq "$runs"); do
  cpu_run tolva-4k "$r" "$tolva" /s >>"$out/cpu-tolva-4k"
done
screen_w=1920 screen_h=1080
cpu_what="CPU over $secs s, % of one core"
for name in tolva tolva-4k glslideshow feh; do
  case $name in
    tolva) label="tolva /s, speed $speed, wait $wait_index" n=$runs ;;
    tolva-4k) label="tolva /s, speed $speed, wait $wait_index, on a ${uhd_w} x ${uhd_h} screen" n=$runs ;;
    glslideshow) label="XScreenSaver glslideshow -root (Mesa, no GPU)" n=$peer_runs ;;
    feh) label="feh -F -D $feh_delay" n=$peer_runs ;;
  esac
  IFS='|' read -r mean list <<<"$(summarise_cpu "$out/cpu-$name" 1)"
  IFS='|' read -r xmean xlist <<<"$(summarise_cpu "$out/cpu-$name" 2)"
  seen="pictures seen"
  all_seen "$out/cpu-$name" || seen="NO PICTURE SEEN"
  runs_note=""
  [ "$n" -gt 1 ] && runs_note="; mean of $n runs: $list / X $xlist"
  goal="" met=""
  case $name in tolva*) goal="< 1 %" met=$(goal_met "$mean" "<" 1) ;; esac
  row "$cpu_what ($seen$runs_note)" "$label" "program $mean %, X server $xmean %" "$goal" "$met"
done

# --- 1b. CPU with phone-sized photos and the look options ---
# Five 12-megapixel photos carrying a date and a position, fitted (fit=1),
# then the same with the caption and the blurred fill (fit=1, caption=1,
# fill=1), at 1920 x 1080 and 3840 x 2160: each pair from the same run.
for i in 1 2 3 4 5; do
  make_picture "$pictures/photos/photo-$i.jpg" 4000 3000 $((20 + i))
done
photos=("$pictures"/photos/*.jpg)
if command -v exiftool >/dev/null; then
  exiftool -q -overwrite_original -DateTimeOriginal='2019:07:14 12:00:00' -GPSLatitude=60.39 \
    -GPSLatitudeRef=N -GPSLongitude=5.32 -GPSLongitudeRef=E "${photos[@]}"
fi
for size in "$screen_w $screen_h" "$uhd_w $uhd_h"; do
  read -r screen_w screen_h <<<"$size"
  for look in fit look; do
    case $look in fit) options=fit=1 ;; look) options="fit=1 caption=1 fill=1" ;; esac
    write_settings "$wait_index" "${photos[@]}"
    : >"$out/cpu-photos-$look-$screen_w"
    for r in $(seq "$runs"); do
      cpu_run "photos-$look-$screen_w" "$r" "$tolva" /s >>"$out/cpu-photos-$look-$screen_w"
    done
    IFS='|' read -r mean list <<<"$(summarise_cpu "$out/cpu-photos-$look-$screen_w" 1)"
    seen="pictures seen"
    all_seen "$out/cpu-photos-$look-$screen_w" || seen="NO PICTURE SEEN"
    row "$cpu_what, five 12 MP photos ($seen; runs: $list)" "tolva /s, $options, on a $screen_w x $screen_h screen" \
      "program $mean %" "≤ 1 %" "$(goal_met "$mean" "<=" 1)"
  done
  # The peer on the same photos, in the same run, at 3840 x 2160.
  if [ "$screen_w" = "$uhd_w" ]; then
    sed -i "s|^imageDirectory:.*|imageDirectory:\t$pictures/photos|" "$HOME/.xscreensaver"
    : >"$out/cpu-photos-glslideshow"
    for r in $(seq "$peer_runs"); do
      cpu_run photos-glslideshow "$r" env PATH="/usr/libexec/xscreensaver:$PATH" "$glslideshow" -root \
        >>"$out/cpu-photos-glslideshow"
    done
    sed -i "s|^imageDirectory:.*|imageDirectory:\t$pictures/show|" "$HOME/.xscreensaver"
    IFS='|' read -r mean list <<<"$(summarise_cpu "$out/cpu-photos-glslideshow" 1)"
    row "$cpu_what, five 12 MP photos (runs: $list)" \
      "XScreenSaver glslideshow -root (Mesa, no GPU), on a $screen_w x $screen_h screen" "program $mean %" "" ""
  fi
done
options=
screen_w=1920 screen_h=1080

# --- 2. Time to black ---
say "time to black: $reps start(s) of each program"
write_settings "$wait_index" "${show_pictures[@]}"
start_x
"$build/bench/tolva-time-to-black" --reps "$reps" -- "$tolva" /s -- "$build/bench/tolva-black-widget" \
  >"$out/black.log" 2>&1 || die "time to black failed: $(tail -n 3 "$out/black.log")"
stop_x
black_tolva=$(awk '$1 == "median" && $2 == 0 { print $3 }' "$out/black.log")
black_qt=$(awk '$1 == "median" && $2 == 1 { print $3 }' "$out/black.log")
black_ratio=$(ratio "$black_tolva" "$black_qt")
row "Time to black, median of $reps starts" "tolva /s" "$black_tolva ms" "" ""
row "Time to black, median of $reps starts" "minimal Qt 6 widget, full screen" "$black_qt ms" "" ""
row "Time to black, ratio" "tolva / minimal Qt" "$black_ratio" "≤ 1.2" "$(goal_met "$black_ratio" "<=" 1.2)"
# The same starts up to each program's window being mapped, before either
# paints: the start's own work, without the minimal program's first paint
# of a whole screen through shared memory.
map_tolva=$(awk '$1 == "mapped" && $2 == 0 { print $3 }' "$out/black.log")
map_qt=$(awk '$1 == "mapped" && $2 == 1 { print $3 }' "$out/black.log")
row "Time to the window's map, median of the same starts" "tolva / minimal Qt" \
  "$map_tolva ms / $map_qt ms = $(ratio "$map_tolva" "$map_qt")" "" ""

# --- 3. Load time ---
say "load time: $reps repetitions"
"$build/bench/tolva-load-bench" --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_format=csv "$pictures/12mp.jpg" \
  >"$out/load.csv" 2>"$out/load.log" || die "tolva-load-bench failed (see $out/load.log)"
load_median() {  # NAME COLUMN: the median of the column real_time or cpu_ms, in ms
  awk -F, -v n="\"load/$1_median\"" -v c="$2" '
    /^name,/ { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); col[$i] = i } }
    $1 == n { printf "%.1f", $col[c] }' "$out/load.csv"
}
load_row() {  # NAME LABEL: a row of its wall and CPU times; sets wall and cpu
  wall=$(load_median "$1" real_time) cpu=$(load_median "$1" cpu_ms)
  row "Load a 12 MP JPEG (4000 x 3000), median of $reps" "$2" "$wall ms (CPU $cpu ms)" "" ""
}
load_row tolva "tolva's LoadPicture"
load_tolva=$wall load_tolva_cpu=$cpu
load_row djpeg/manual_time "djpeg -outfile /dev/null, the whole process"
load_djpeg=$wall load_djpeg_cpu=$cpu
load_ratio=$(ratio "$load_tolva" "$wall") load_ratio_cpu=$(ratio "$load_tolva_cpu" "$cpu")
load_row tolva-fit-1920x1080 "tolva's LoadPicture fitted to 1920 x 1080 (fit=1)"
fit_ratio=$(ratio "$wall" "$load_djpeg") fit_ratio_cpu=$(ratio "$cpu" "$load_djpeg_cpu")
load_fit=$wall
load_row tolva-fit-1920x1080-display-p3 "the same with a Display P3 profile in the file, converted to sRGB"
p3_ratio=$(ratio "$wall" "$load_fit")
load_row tolva-fit-3840x2160 "tolva's LoadPicture fitted to 3840 x 2160 (fit=1)"
uhd_fit_ratio=$(ratio "$wall" "$load_djpeg") uhd_fit_ratio_cpu=$(ratio "$cpu" "$load_djpeg_cpu")
load_row tjDecompress2/reused:0 "libjpeg-turbo tjDecompress2 into a new buffer"
load_row tjDecompress2/reused:1 "libjpeg-turbo tjDecompress2 into a buffer used before"
row "Load time, ratio" "tolva / djpeg" "$load_ratio (CPU $load_ratio_cpu)" "≤ 1.2" \
  "$(goal_met "$load_ratio" "<=" 1.2)"
row "Load time fitted to 1920 x 1080, ratio" "tolva fit=1 / djpeg whole" "$fit_ratio (CPU $fit_ratio_cpu)" "≤ 0.75" \
  "$(goal_met "$fit_ratio" "<=" 0.75)"
row "Load time fitted to 3840 x 2160, ratio" "tolva fit=1 / djpeg whole" "$uhd_fit_ratio (CPU $uhd_fit_ratio_cpu)" "" ""
row "Colour conversion in the fitted load, ratio" "tolva fit=1, Display P3 / untagged" "$p3_ratio" "≤ 1.1" \
  "$(goal_met "$p3_ratio" "<=" 1.1)"

# --- 4. Memory ---
# Peak resident memory of the show with $1 as its only picture, over
# $mem_secs seconds; writes "MIB SEEN" into $out/$2.
memory_run() {
  local picture=$1 name=$2 pid peak seen=no
  write_settings "$mem_wait_index" "$picture"
  start_x
  "$tolva" /s >"$out/$name.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  sleep "$mem_secs"
  if screen_shows_picture "$out/shots/$name.png" 20; then seen=yes; fi
  peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status") || die "$name: tolva ended early"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  stop_x
  awk -v k="$peak" -v seen=$seen 'BEGIN { printf "%.1f %s\n", k / 1024, seen }' >"$out/$name"
}
say "memory: 12 and 50 megapixels, $mem_secs s each"
memory_run "$pictures/12mp.jpg" memory-12mp
memory_run "$pictures/50mp.jpg" memory-50mp
options=fit=1
memory_run "$pictures/50mp.jpg" memory-50mp-fit
options=
read -r mem12 seen12 <"$out/memory-12mp"
read -r mem50 seen50 <"$out/memory-50mp"
read -r mem50fit seen50fit <"$out/memory-50mp-fit"
limit50=$(awk 'BEGIN { printf "%.1f", 2.5 * 10000 * 5000 * 4 / 1048576 + 60 }')
mem_what="Peak resident memory over $mem_secs s, wait $mem_wait_index"
seen_note() { [ "$1" = yes ] && echo "picture seen" || echo "NO PICTURE SEEN"; }
row "$mem_what, one 12 MP JPEG ($(seen_note "$seen12"))" "tolva /s" "$mem12 MiB" "≤ 150 MiB" \
  "$(goal_met "$mem12" "<=" 150)"
row "$mem_what, one 50 MP JPEG, 10000 x 5000 ($(seen_note "$seen50"))" "tolva /s" "$mem50 MiB" \
  "≤ $limit50 MiB (2.5 × pixels + 60)" "$(goal_met "$mem50" "<=" "$limit50")"
row "$mem_what, one 50 MP JPEG fitted to the screen, fit=1 ($(seen_note "$seen50fit"))" "tolva /s" \
  "$mem50fit MiB" "≤ 150 MiB" "$(goal_met "$mem50fit" "<=" 150)"

# --- 5. The worst tick of each transition ---
# tolva-bench's per-kind worst and mean tick at 1920 x 1080 and 3840 x 2160,
# when it has it: every benchmark whose name matches BENCH_TICK_FILTER, with
# its counters. On either screen every tick must stay within 2 ms, a zoom
# frame (kind 3) and a mosaic level (kind 8) within 8 ms; and in whole shows
# of fitted 12 MP photos (BM_PhotoShowTicks) every tick, set-ups and phases'
# ends included, within 8 ms.
tick_filter=${BENCH_TICK_FILTER:-BM_Tick/|BM_PhotoShowTicks/}
tick_rows=()
if "$build/bench/tolva-bench" --benchmark_list_tests=true --benchmark_filter="$tick_filter" 2>/dev/null |
   grep -q .; then
  say "worst tick: tolva-bench --benchmark_filter=$tick_filter"
  "$build/bench/tolva-bench" --benchmark_filter="$tick_filter" --benchmark_format=csv \
    >"$out/ticks.csv" 2>"$out/ticks.log" || die "tolva-bench failed (see $out/ticks.log)"
  mapfile -t tick_rows < <(awk -F, '
    /^name,/ { gsub(/"/, ""); for (i = 1; i <= NF; i++) { col[i] = $i; if ($i == "worst") worst = i }; started = 1; next }
    started && NF > 4 {
      gsub(/"/, "", $1)
      text = sprintf("%.3g %s", $3, $5)
      for (i = 11; i <= NF; i++) if ($i != "") text = text sprintf(", %s %.3g", col[i], $i)
      screen = "?"; goal = ""; met = ""
      if ($1 ~ /width:1920\//) screen = "1920 x 1080"
      if ($1 ~ /width:3840\//) screen = "3840 x 2160"
      if (screen != "?" && worst) {
        limit = ($1 ~ /kind:[38]\// || $1 ~ /PhotoShow/) ? 8 : 2
        goal = sprintf("worst ≤ %d ms", limit)
        met = ($worst + 0 <= limit) ? "yes" : "no"
      }
      printf "| Tick at %s | %s | %s | %s | %s |\n", screen, $1, text, goal, met
    }' "$out/ticks.csv")
else
  tick_rows=("| Tick | tolva-bench has no benchmark matching \`$tick_filter\` yet | | | |")
fi

# --- The table ---
qt=$(dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null || echo unknown)
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
ram=$(awk '/^MemTotal:/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
{
  echo "Machine: $cpu, $(nproc) cores, $ram RAM, Debian $(cat /etc/debian_version), Qt $qt;"
  echo "screen ${screen_w} x ${screen_h} (Xvfb), load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
  echo
  echo "| Measure | Program | Result | Goal | Met |"
  echo "|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}" "${tick_rows[@]}"
} | tee "$out/table.md"
say "table in $out/table.md, screenshots in $out/shots"
