# The soaks' picture list (sourced): 54 good pictures of every format from
# the test pictures and, one entry in ten, broken ones: truncated, wrong
# content, a FIFO, a folder, a file that is gone, one that comes and goes,
# and one replaced by garbage and back.
#   make_list DIR TESTDATA   writes DIR/tolva.ints (speed and wait 10)
#   churn DIR                runs until killed, making the last two change
#   memory_trend FILE        the peaks of memory samples, early and late
#   memory_floors FILE       the lowest memory sample of each tenth
#   start_soak               a scratch directory in $work, and $pids, whose
#                            processes end with the script

make_list() {
  local work=$1 data=$2 i f
  good=()
  while IFS= read -r f; do good+=("$f"); done < <(
    {
      find "$data/jpeg/good" -iname '*.jpg' | sort | head -n 14
      find "$data/png/pngsuite" -name '[b-w]*.png' ! -name 'x*' | sort | head -n 14
      find "$data/bmp/bmpsuite/g" -name '*.bmp' | sort | head -n 12
      find "$data/webp" -maxdepth 1 -name '*.webp' ! -name 'bad*' | sort | head -n 12
      echo "$data/heif/example.heic"
      echo "$data/heif/example.avif"
    } | head -n 54)
  [ "${#good[@]}" = 54 ] || { echo "FAIL: found ${#good[@]} good pictures, not 54"; exit 1; }

  head -c 3000 "${good[0]}" >"$work/truncated.jpg"
  head -c 20000 /dev/urandom >"$work/wrong-content.jpg"
  mkfifo "$work/fifo.jpg"
  mkdir "$work/folder.jpg"
  cp "${good[15]}" "$work/comes-and-goes.png"
  cp "${good[1]}" "$work/replaced.jpg"
  cp "${good[15]}" "$work/.flicker-source"
  cp "${good[1]}" "$work/.replaced-source"
  local broken=("$work/truncated.jpg" "$work/wrong-content.jpg" "$work/fifo.jpg" "$work/folder.jpg"
                "$work/gone.jpg" "$work/comes-and-goes.png" "$work/replaced.jpg")
  {
    echo $((${#good[@]} + ${#broken[@]}))
    echo 10
    echo 10
    i=0
    for f in "${good[@]}"; do
      echo "$f"
      i=$((i + 1))
      [ $((i % 9)) = 0 ] && [ $((i / 9)) -le ${#broken[@]} ] && echo "${broken[$((i / 9 - 1))]}"
    done
    echo "${broken[6]}"
  } >"$work/tolva.ints"
}

# One file comes and goes, another is replaced by garbage and back, each by
# an unlink or an atomic rename.
churn() {
  local work=$1 flicker=$1/comes-and-goes.png replaced=$1/replaced.jpg
  while :; do
    rm -f "$flicker"; sleep 0.05
    cp "$work/.flicker-source" "$flicker.new" 2>/dev/null && mv "$flicker.new" "$flicker"; sleep 0.05
    head -c 5000 /dev/urandom 2>/dev/null >"$replaced.new" && mv "$replaced.new" "$replaced"; sleep 0.05
    cp "$work/.replaced-source" "$replaced.new" 2>/dev/null && mv "$replaced.new" "$replaced"; sleep 0.05
  done
}

# The peaks of memory samples (one number a line) from the first tenth to
# the half and after the half: "EARLY LATE". Growth shows as a later peak
# above the earlier one; the picture shown moves both alike.
memory_trend() {
  awk '{ v[NR] = $1 } END {
    if (NR < 10) { print 0, 0; exit }
    for (i = int(NR / 10) + 1; i <= NR; i++) {
      if (i <= NR / 2) { if (v[i] > e) e = v[i] } else if (v[i] > l) l = v[i]
    }
    print e + 0, l + 0
  }' "$1"
}

# The floors of memory samples (one number a line, or the first column):
# the lowest sample of each tenth of the run, "F1 ... F10". The show sinks
# to its floor between pictures and with the smallest ones, so floors move
# little with the random order of the pictures, while anything the show kept
# from one picture to the next would lift every later one.
memory_floors() {
  awk '{ v[NR] = $1 } END {
    for (t = 0; t < 10; t++) {
      f = -1
      for (i = int(t * NR / 10) + 1; i <= int((t + 1) * NR / 10); i++)
        if (f < 0 || v[i] < f) f = v[i]
      printf "%d%s", f, t < 9 ? " " : "\n"
    }
  }' "$1"
}

start_soak() {
  work=$(mktemp -d)
  pids=()
  trap soak_cleanup EXIT
}

soak_cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}

fail() { echo "FAIL: $*"; exit 1; }
