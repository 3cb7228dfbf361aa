# The caption and the clock end to end: a photo whose EXIF says when and
# where it was taken (written by exiftool), the show on a full HD screen,
# and the caption's date and town read off the screen by OCR (tesseract).
# xvfb: -screen 0 1920x1080x24
set -u
source "$(dirname "$0")/lib.sh"
cd "$WORK"

# A plain, photo-sized picture of soft colours, taken in Bergen on
# 14 July 2019 by its EXIF.
convert -size 1600x1000 gradient:'#5a6e84'-'#8a9a78' -quality 92 "$WORK/photo.jpg" ||
  fail "cannot make the photo"
exiftool -q -overwrite_original -DateTimeOriginal='2019:07:14 10:22:01' \
  -GPSLatitude=60.3925 -GPSLatitudeRef=N -GPSLongitude=5.3242 -GPSLongitudeRef=E "$WORK/photo.jpg" ||
  fail "exiftool could not tag the photo"

printf '1\n20\n17\n%s\nfit=1\ncaption=1\nclock=1' "$WORK/photo.jpg" >"$WORK/tolva.ints"
LC_ALL=en_GB.UTF-8 LC_TIME=en_GB.UTF-8 "$TOLVA" /s &
pid=$!
wait_window '^Form1$' 30 >/dev/null || fail "the show's window did not appear"

# The caption comes with the hold: look until the OCR finds it and the
# clock, in the locale's short form (light text kept, the rest turned white,
# so that only the letters are read). The two stand apart, in corners of
# their own: read as sparse text, or a line of the caption's may be all the
# OCR reads.
text=""
clock_shown() {
  case $text in *"$(LC_ALL=en_GB.UTF-8 date +%H:%M)"* | *"$(LC_ALL=en_GB.UTF-8 date -d '-1 min' +%H:%M)"*) ;;
    *) return 1 ;; esac
}
for _ in $(seq 40); do
  import -window root "$WORK/shot.png"
  convert "$WORK/shot.png" -colorspace Gray -threshold 88% -negate "$WORK/ocr.png"
  text=$(tesseract "$WORK/ocr.png" - --psm 11 2>/dev/null | tr '\n' ' ')
  case $text in *"July 2019"*Bergen*) clock_shown && break ;; esac
  sleep 0.5
done
echo "read: $text"
case $text in *"14 July 2019"*"Bergen, Norway"*) ;; *) fail "the caption was not read off the screen: $text" ;; esac
clock_shown || fail "the clock ($(date +%H:%M)) was not read off the screen: $text"
cp "$WORK/shot.png" "$WORK/caption-shot.png"
kill "$pid"
wait_exit "$pid" 5 || fail "the show did not end on SIGTERM"
