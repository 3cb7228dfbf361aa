# The show painted on an X server without MIT-SHM (a display on another
# machine, say): the same as test_paint.sh.
# xvfb: -screen 0 1024x768x24 -extension MIT-SHM
source "$(dirname "$0")/test_paint.sh"
