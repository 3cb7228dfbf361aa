# The layer shell's painter on a real compositor: the layer row of the
# painters' table test (tests/gui/test_painter.cpp) on the one output of a
# headless sway, whose picture grim takes: black before the show begins,
# then what the show composed after each batch, a moved picture's old place
# black again.
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sway.sh"
cd "$WORK"

cp "${GUI_TESTS:-$BUILD/tests/tolva_gui_tests}" "$WORK/tolva_gui_tests" || fail "no tolva_gui_tests"
chmod 755 "$WORK/tolva_gui_tests"
start_sway 1 320x200
SWAY_ENV=QT_QPA_PLATFORM=offscreen as_sway "$WORK/tolva_gui_tests" --gtest_filter='*PaintWays*/layer' \
  >"$WORK/gtest.log" 2>&1
rc=$?
cat "$WORK/gtest.log"
[ $rc = 0 ] || fail "the layer painter's test failed"
grep -q '^\[  PASSED  \] 1 test' "$WORK/gtest.log" || fail "the layer painter's test did not run"
! grep -q '^\[  SKIPPED \]' "$WORK/gtest.log" || fail "the layer painter's test was skipped"
echo "the layer painter shows what the show composed"
