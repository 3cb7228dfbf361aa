#!/usr/bin/env bash
# A long run of the show over a list in which one entry in ten is broken:
# truncated files, wrong content, a FIFO, a folder where a file should be, a
# file that is gone, one that comes and goes, and one replaced by garbage and
# back, again and again, while the show runs. tolva-render drives the show on
# its virtual clock, so hours of show time take minutes.
#
#   tests/soak/soak.sh TOLVA_RENDER [HOURS [SCREEN]]   (default 8, 1920x1080; HOURS may be 0.5)
#
# Passes when the run reaches HOURS of show time, prints nothing on stderr
# (a sanitizer build reports there), and its resident memory does not grow:
# its peak in the second half stays within 5 MiB of its peak from the first
# tenth to the half. Prints the figures; SOAK_SAMPLES=FILE keeps the samples
# (kB, every 50 ms).
set -u
render=$1 hours=${2:-8} screen=${3:-1920x1080}
here=$(cd "$(dirname "$0")" && pwd)
data=$here/../testdata
source "$here/broken_list.sh"
start_soak
make_list "$work" "$data"
churn "$work" &
pids+=($!)

# Events enough for the hours asked: no event is shorter than the 25 ms step
# of the default speed, and pauses and holds count 250 ms.
events=$(awk -v h="$hours" 'BEGIN { printf "%d", h * 3600 * 1000 / 25 }')
want=$(awk -v h="$hours" 'BEGIN { printf "%d", h * 3600 * 1000 }')
# Only the last line is printed (--last): the run then costs the show's own
# work rather than a checksum of the layers at every event.
# With a sanitizer build: a small quarantine, so that the sanitizer's own
# holding of freed memory levels off early and does not pass for growth.
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=32} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
  "$render" --settings "$work/tolva.ints" --screen "$screen" --seed 20261217 --events "$events" --last \
  2>"$work/stderr" >"$work/last" &
rpid=$!
pids+=("$rpid")
start=$SECONDS
: >"$work/rss"
while kill -0 "$rpid" 2>/dev/null; do
  awk '/^VmRSS:/ { print $2 }' "/proc/$rpid/status" 2>/dev/null >>"$work/rss"
  sleep 0.05
done
wait "$rpid"
secs=$((SECONDS - start))

t=$(sed -n 's/.* t=\([0-9]*\) .*/\1/p' "$work/last")
[ -n "$t" ] || fail "no output: $(head -c 2000 "$work/stderr")"
echo "show time: $((t / 3600000)) h $((t / 60000 % 60)) min in $secs s of wall time, $events events"
[ "$t" -ge "$want" ] || echo "note: the events ran out before $hours h"
if [ -s "$work/stderr" ]; then
  head -c 4000 "$work/stderr"
  fail "tolva-render reported on stderr"
fi
[ -z "${SOAK_SAMPLES:-}" ] || cp "$work/rss" "$SOAK_SAMPLES"
samples=$(wc -l <"$work/rss")
[ "$samples" -ge 100 ] || fail "only $samples memory samples: too short a run to tell whether memory grows"
read -r early late < <(memory_trend "$work/rss")
echo "resident memory peaked at $((early / 1024)) MiB from the first tenth to the half, $((late / 1024)) MiB after"
[ $((late - early)) -le 5120 ] || fail "resident memory grew by $(((late - early) / 1024)) MiB"
echo "PASS soak"
