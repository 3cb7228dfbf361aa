# Colour as the file describes it, on a real X server: a red picture whose
# ICC profile swaps red and green shows green; once the root window carries
# that same profile as the display's own (_ICC_PROFILE, as colord sets it),
# the picture needs no change and shows red. An untagged red picture shows
# red either way.
set -u
source "$(dirname "$0")/lib.sh"
cd "$WORK"

# A matrix-shaper ICC profile (version 2): sRGB's colorants (D50) with red
# and green swapped, gamma 2.2 curves.
/usr/bin/python3 - "$WORK/swapped.icc" <<'PY'
import struct, sys
def s15(v): return struct.pack('>i', round(v * 65536))
def xyz(x, y, z): return b'XYZ \0\0\0\0' + s15(x) + s15(y) + s15(z)
curv = b'curv\0\0\0\0' + struct.pack('>IH', 1, round(2.2 * 256)) + b'\0\0'
text = b'red and green swapped\0'
desc = b'desc\0\0\0\0' + struct.pack('>I', len(text)) + text + b'\0' * 12 + b'\0' * 67
tags = [(b'desc', desc), (b'wtpt', xyz(0.9642, 1.0, 0.8249)),
        (b'rXYZ', xyz(0.3851, 0.7169, 0.0971)), (b'gXYZ', xyz(0.4360, 0.2225, 0.0139)),
        (b'bXYZ', xyz(0.1431, 0.0606, 0.7139)), (b'rTRC', curv), (b'gTRC', curv), (b'bTRC', curv)]
offset = 128 + 4 + 12 * len(tags)
table, data = b'', b''
for sig, body in tags:
    while len(body) % 4: body += b'\0'
    table += sig + struct.pack('>II', offset + len(data), len(body))
    data += body
size = offset + len(data)
header = struct.pack('>I4sI4s4s4s', size, b'none', 0x02100000, b'mntr', b'RGB ', b'XYZ ')
header += b'\0' * 12 + b'acsp' + b'\0' * 28 + s15(0.9642) + s15(1.0) + s15(0.8249)
header += b'\0' * (128 - len(header))
open(sys.argv[1], 'wb').write(header + struct.pack('>I', len(tags)) + table + data)
PY
[ -s "$WORK/swapped.icc" ] || fail "cannot make the profile"
# ImageMagick puts a profile into a picture that has none without
# converting its pixels.
convert -size 120x80 xc:'#ff0000' -type TrueColor "$WORK/plain.png" || fail "cannot make the picture"
convert "$WORK/plain.png" -profile "$WORK/swapped.icc" "$WORK/tagged.png" || fail "cannot tag the picture"
identify -verbose "$WORK/tagged.png" | grep -q 'icc:description: red and green swapped' ||
  fail "the picture carries no profile"

set_display_profile() {  # file, or nothing to remove the property
  /usr/bin/python3 - "$@" <<'PY' || fail "cannot set _ICC_PROFILE"
import ctypes, sys
x = ctypes.cdll.LoadLibrary('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XInternAtom.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                              ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
x.XDeleteProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
d = x.XOpenDisplay(None)
if not d: sys.exit(1)
root, atom = x.XDefaultRootWindow(d), x.XInternAtom(d, b'_ICC_PROFILE', 0)
if len(sys.argv) > 1:
    data = open(sys.argv[1], 'rb').read()
    x.XChangeProperty(d, root, atom, 6, 8, 0, data, len(data))  # CARDINAL, replace
else:
    x.XDeleteProperty(d, root, atom)
x.XCloseDisplay(d)
PY
}

# The colour in the middle of the 120 x 80 picture, wherever the show put it.
shown_colour() {  # picture
  printf '1\n20\n20\n%s\n' "$1" >"$WORK/tolva.ints"
  "$TOLVA" /s &
  pid=$!
  wait_window '^Form1$' 30 >/dev/null || fail "the show's window did not appear"
  colour=""
  for _ in $(seq 60); do
    import -window root "$WORK/shot.png"
    box=$(convert "$WORK/shot.png" -trim -format '%w %h %X %Y' info: 2>/dev/null)
    set -- $box
    if [ "${1:-0}" = 120 ] && [ "${2:-0}" = 80 ]; then
      colour=$(pixel_at $((${3#+} + 60)) $((${4#+} + 40)))
      [ "$colour" != "0,0,0" ] && break
    fi
    sleep 0.5
  done
  kill "$pid"; wait "$pid" 2>/dev/null
  echo "$colour"
}

echo "-- to sRGB: the swapped profile's red is green"
set_display_profile
[ "$(shown_colour "$WORK/plain.png")" = "255,0,0" ] || fail "the untagged picture is not red"
got=$(shown_colour "$WORK/tagged.png")
IFS=, read -r r g b <<<"$got"
[ "${g:-0}" -gt 200 ] && [ "${r:-255}" -lt 60 ] || fail "the tagged picture shows $got, not green"
cp "$WORK/shot.png" "$WORK/tagged-srgb.png"

echo "-- to the display's own profile: the same profile, so red stays red"
set_display_profile "$WORK/swapped.icc"
[ "$(shown_colour "$WORK/tagged.png")" = "255,0,0" ] || fail "with the display's profile: $(shown_colour "$WORK/tagged.png")"
[ "$(shown_colour "$WORK/plain.png")" = "255,0,0" ] || fail "the untagged picture changed with the display's profile"

echo "-- a damaged display profile: sRGB again"
head -c 300 "$WORK/swapped.icc" >"$WORK/cut.icc"
set_display_profile "$WORK/cut.icc"
got=$(shown_colour "$WORK/tagged.png")
IFS=, read -r r g b <<<"$got"
[ "${g:-0}" -gt 200 ] && [ "${r:-255}" -lt 60 ] || fail "with a damaged display profile: $got, not green"
set_display_profile
echo "ok"
