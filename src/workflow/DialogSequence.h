// The examinee workflow: a state machine that runs one modal dialog at a time and picks the
// next from how that dialog ended.
#pragma once

#include "core/Log.h"

#include <functional>

// Lines of start-up and shutdown carry the entry point's source and name.
#define TLOG_ENTRY(level, message) TLOG_AS((level), (message), "ui\\Tallyro", "wWinMain")

namespace tallyro {

// States of the dialog loop.
enum DialogState : int
{
    STATE_LOGIN = 0,    // log-in
    STATE_LOADING = 1,  // loading screen, then log-in in the same pass (first pass only)
    STATE_ENTRANCE = 3, // entrance check with the subject choice
    STATE_NOTICE = 4,   // notice with the ready dialog
    STATE_EXAM = 6,     // the exam
    STATE_END = 7,      // the end dialog
};

// Runs the loop from the loading screen until a dialog's outcome stops it.
void RunDialogLoop();
// The same from another state (tests start at a later screen).
void RunDialogLoopFrom(int state);

// Start-up's last steps and the leaving line: loads the examination parameters when
// kscommit is "1", runs the loop and logs who is leaving. An exception on the way is logged
// as FATAL and shown in a message box; the caller then shuts down as usual. `loop` stands in
// for the dialog loop in tests.
void RunWorkflow(const std::function<void()>& loop = RunDialogLoop);

} // namespace tallyro
