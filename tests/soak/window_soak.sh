#!/usr/bin/env bash
# The real show window for a long time at the fastest speed and the
# shortest wait, under Xvfb, over the soaks' list with its broken, vanishing
# and replaced entries. Meant for a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, which report on stderr.
#
#   tests/soak/window_soak.sh TOLVA [MINUTES]          (default 30)
#
# Passes when the show is still running at the end, a key then ends it with
# status 0, nothing was printed on stderr (a leak found at exit included),
# and resident memory does not grow: the floor of each tenth of the second
# half (its lowest sample) stays within 5 MiB of the highest floor from the
# second tenth to the half. Floors, not peaks: a peak is the largest picture
# shown while the next largest is read, which the random order reaches
# sooner or later, and a longer run is likelier to. Prints the figures, the
# peaks too; SOAK_SAMPLES=FILE keeps the samples (every 2 s, kB: resident,
# of which anonymous, of which mapped from files).
set -u
tolva=$1 minutes=${2:-30}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/broken_list.sh"
start_soak
make_list "$work" "$here/../testdata"
sed -i '2s/.*/20/; 3s/.*/20/' "$work/tolva.ints"   # fastest speed, shortest wait
mkdir -p "$work/config/tolva"
mv "$work/tolva.ints" "$work/config/tolva/tolva.ints"
churn "$work" &
pids+=($!)

display=170
while [ -e "/tmp/.X${display}-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

# A small quarantine, so that the sanitizer's own holding of freed memory
# levels off early and does not pass for growth.
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=32} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
  LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/../lsan.supp:print_suppressions=0} \
  DISPLAY=":$display" XDG_CONFIG_HOME="$work/config" "$tolva" /s 2>"$work/stderr" &
pid=$!
pids+=($pid)
end=$((SECONDS + minutes * 60))
: >"$work/rss"
while [ $SECONDS -lt $end ]; do
  kill -0 "$pid" 2>/dev/null || { head -c 4000 "$work/stderr"; fail "the show ended by itself"; }
  awk '/^(VmRSS|RssAnon|RssFile):/ { v[$1] = $2 } END { print v["VmRSS:"], v["RssAnon:"], v["RssFile:"] }' \
    "/proc/$pid/status" >>"$work/rss"
  sleep 2
done
DISPLAY=":$display" import -window root "$work/last.png" 2>/dev/null &&
  echo "the screen at the end: $(convert "$work/last.png" -format '%[fx:round(mean*1000)/10]' info:) % mean brightness"
DISPLAY=":$display" xdotool key x
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "a key did not end the show"
wait "$pid"
rc=$?

read -r early late < <(memory_trend "$work/rss")
echo "$minutes min: resident memory peaked at $((early / 1024)) MiB from the first tenth to the half, $((late / 1024)) MiB after"
read -r -a floors < <(memory_floors "$work/rss")
read -r -a anon < <(awk '{ print $2 }' "$work/rss" | memory_floors /dev/stdin)
read -r -a files < <(awk '{ print $3 }' "$work/rss" | memory_floors /dev/stdin)
mib() { local v out=(); for v in "$@"; do out+=("$((v / 1024))"); done; echo "${out[*]}"; }
echo "floors by tenths (MiB): resident $(mib "${floors[@]}"); anonymous $(mib "${anon[@]}"); from files $(mib "${files[@]}")"
floor_early=0 floor_late=0
for i in 1 2 3 4; do [ "${floors[$i]}" -gt "$floor_early" ] && floor_early=${floors[$i]}; done
for i in 5 6 7 8 9; do [ "${floors[$i]}" -gt "$floor_late" ] && floor_late=${floors[$i]}; done
[ -n "${SOAK_SAMPLES:-}" ] && cp "$work/rss" "$SOAK_SAMPLES"
grep -v "XDG_RUNTIME_DIR" "$work/stderr" >"$work/reports"
if [ -s "$work/reports" ]; then
  head -c 4000 "$work/reports"
  fail "reports on stderr"
fi
[ "$rc" = 0 ] || fail "exit status $rc"
[ $((floor_late - floor_early)) -le 5120 ] ||
  fail "resident memory grew: its floor rose by $(((floor_late - floor_early) / 1024)) MiB"
echo "PASS window soak"
