# Helpers for the end-to-end tests (sourced).

fail() { echo "FAIL: $*"; exit 1; }

# Waits until a window whose name matches $1 exists (up to $2 seconds, 10 by
# default) and prints its id.
wait_window() {
  local name=$1 secs=${2:-10} id
  for _ in $(seq $((secs * 10))); do
    id=$(xdotool search --name "$name" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# Waits up to $2 seconds for the child process $1 to end and sets $rc to its
# exit status; fails when it does not end. Not for use in a subshell: only
# the shell that started the process can collect its status.
wait_exit() {
  local pid=$1 secs=${2:-5}
  for _ in $(seq $((secs * 10))); do
    if ! kill -0 "$pid" 2>/dev/null; then wait "$pid"; rc=$?; return 0; fi
    sleep 0.1
  done
  return 1
}

# Colour of pixel x,y of the screen as "r,g,b".
pixel_at() {
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
    sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p'
}
