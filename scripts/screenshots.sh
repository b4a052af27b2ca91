#!/usr/bin/env bash
# Pictures of every dialog of the workflow as the GUI tests walk through it (each with the focus
# ring on its first focus), rendered by the X11 platform under Xvfb, into demo/shots (or the
# folder given), one sub-folder a walk.
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=$(realpath -m "${1:-demo/shots}")
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target workflow_tests exam_operation_tests end_dialog_tests make-exam zlibwrap

DISPLAY_NUM=99
while [ -e "/tmp/.X$DISPLAY_NUM-lock" ] || [ -e "/tmp/.X11-unix/X$DISPLAY_NUM" ]; do
    DISPLAY_NUM=$((DISPLAY_NUM + 1))
done
Xvfb ":$DISPLAY_NUM" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
trap 'kill $XVFB_PID 2>/dev/null || true; wait $XVFB_PID 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$DISPLAY_NUM" ] && break
    sleep 0.1
done

rm -rf "$OUT"
mkdir -p "$OUT"
# One folder a walk: the sign-in by keys, the exam with the board and the marks, the operation
# window with the grading, and the end screen after a hand-in and after a failed one.
shots() {
    local folder=$1 program=$2 filter=$3
    DISPLAY=":$DISPLAY_NUM" QT_QPA_PLATFORM=xcb TALLYRO_SHOTS="$OUT/$folder" \
        "build/tests/$program" --gtest_filter="$filter" >/dev/null
}
shots sign-in workflow_tests 'KeyboardTest.SignInByKeysAloneWithAWrongPasswordOnTheWay'
shots exam workflow_tests 'ExamTest.AnswersEveryKindThroughTheControlsAndShowsTheMarks'
shots operation exam_operation_tests 'ExamOperationTest.F8OpensTheOperationWindowAndEditedDocumentsAreAnsweredAndRedone:ExamOperationTest.HandInGradesTheDocumentsAndShowsTheProgressAndTheMarks'
shots end end_dialog_tests 'EndDialogTest.HandsInForEachKindAndWaits:EndDialogTest.FailedHandIn*'
echo "dialog pictures in $OUT:"
(cd "$OUT" && ls */*.png)
