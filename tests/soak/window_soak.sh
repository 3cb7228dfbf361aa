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
# and resident memory does not grow: its peak in the second half stays
# within 5 MiB of its peak from the first tenth to the half (it moves with
# the size of the picture shown). Prints the figures; SOAK_SAMPLES=FILE
# keeps the samples (kB, every 2 s).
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
  awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" >>"$work/rss"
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
[ -n "${SOAK_SAMPLES:-}" ] && cp "$work/rss" "$SOAK_SAMPLES"
grep -v "XDG_RUNTIME_DIR" "$work/stderr" >"$work/reports"
if [ -s "$work/reports" ]; then
  head -c 4000 "$work/reports"
  fail "reports on stderr"
fi
[ "$rc" = 0 ] || fail "exit status $rc"
[ $((late - early)) -le 5120 ] || fail "resident memory grew by $(((late - early) / 1024)) MiB"
echo "PASS window soak"
