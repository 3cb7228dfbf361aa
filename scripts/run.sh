#!/usr/bin/env bash
# Sets up and builds tolva, then starts the show on the current display. With
# no display it renders a few seconds of the show headless to PNG files.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/setup.sh"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  # The show reads tolva.ints beside the program; `build/tolva /c` edits it.
  exec "$root/build/tolva" /s
fi

out="$root/build/preview-frames"
mkdir -p "$out"
rm -f "$out"/frame-*.png
settings="$root/build/tolva.ints"
[ -e "$settings" ] || settings=/nonexistent/tolva.ints
echo "tolva: no display to show on; rendering the show headless instead."
"$root/build/tolva-render" --settings "$settings" --screen 1024x768 --seed "$(date +%s)" \
  --events 1500 --frames "$out" --every 25 >"$out/events.txt"
echo "tolva: $(ls "$out"/frame-*.png | wc -l) frames written to $out (events in $out/events.txt)"
