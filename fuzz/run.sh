#!/usr/bin/env bash
# Builds the fuzzers with clang and runs each for its budget, at low
# priority, two at a time, then merges what each found into its minimised
# corpus under fuzz/corpus/TARGET (seeded from tests/testdata where it holds
# files of the format; JPEG XL and GIF start from the small files made for
# their corpora).
#   fuzz/run.sh [DECODER_SECONDS [PARSER_SECONDS]]     (default 1800 and 600)
#   FUZZ_ONLY="jpeg runmode" fuzz/run.sh ...            (only those targets)
# Findings (crashes, leaks, timeouts over 10 s, allocations over 700 MB)
# stay in build-fuzz/findings/TARGET/; logs in build-fuzz/logs/. Each
# target's CPU time (user, system) and wall time are printed with its
# executions: at low priority on a busy machine it gets less than its wall
# time.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
decoders=${1:-1800} parsers=${2:-600}
b="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$b" -G Ninja -DTOLVA_FUZZ=ON -DTOLVA_GUI=OFF \
  -DTOLVA_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$b" -j2 >/dev/null
t="$root/tests/testdata"

fuzz() {  # TARGET SECONDS SEEDS...
  local target=$1 secs=$2
  shift 2
  case " ${FUZZ_ONLY:-$target} " in *" $target "*) ;; *) return 0 ;; esac
  mkdir -p "$b/new/$target" "$b/findings/$target" "$b/logs" "$root/fuzz/corpus/$target"
  rm -f "$b/logs/$target.time"
  (cd "$b/findings/$target" && TIMEFORMAT="cpu_seconds: %U user %S system %R wall" && time \
    LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" nice -n 19 "$b/fuzz/tolva-fuzz-$target" -max_total_time="$secs" -timeout=10 \
      -rss_limit_mb=2048 -malloc_limit_mb=700 -max_len=262144 -print_final_stats=1 \
      "$b/new/$target" "$root/fuzz/corpus/$target" "$@" >"$b/logs/$target.log" 2>&1) 2>>"$b/logs/$target.time" ||
    echo "tolva-fuzz-$target: a finding, see $b/logs/$target.log"
  "$b/fuzz/tolva-fuzz-$target" -merge=1 -max_len=262144 "$root/fuzz/corpus/$target" \
    "$b/new/$target" "$@" >>"$b/logs/$target.log" 2>&1
  cat "$b/logs/$target.time" 2>/dev/null | tail -1 | sed "s/^/$target: /"
  grep -E '^stat::number_of_executed_units' "$b/logs/$target.log" | sed "s/^/$target: /"
}

{ fuzz jpeg "$decoders" "$t/jpeg"; fuzz png "$decoders" "$t/png"; fuzz heif "$decoders" "$t/heif"
  fuzz jxl "$decoders"; fuzz settings "$parsers"; fuzz colour "$parsers"; } &
{ fuzz bmp "$decoders" "$t/bmp"; fuzz webp "$decoders" "$t/webp"; fuzz gif "$decoders"
  fuzz runmode "$parsers"; fuzz folder "$parsers"; } &
wait
