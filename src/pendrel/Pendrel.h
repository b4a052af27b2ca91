// The calling contract of the document server plugin libpendrel.so. The program calls
// InitServ(t), Open(p), then per change of question Close(t) and, on a change of type,
// ExitServ(t) and InitServ(t'); leaving ends with Close(t) and ExitServ(t). Every call returns
// within the time limits set by options.
#pragma once

#include <cstdint>

#if defined(__GNUC__)
#define PD_EXPORT __attribute__((visibility("default")))
#else
#define PD_EXPORT
#endif

extern "C" {
// Starts the office for documents of `type` (0 text, 1 spreadsheet, 2 presentation, 3 and 4 by
// the document's extension); non-zero when it answers.
PD_EXPORT int32_t InitServ(int32_t type);
// Shows the document (zero-terminated wide path) for editing in a maximised window.
PD_EXPORT int32_t Open(const wchar_t* path);
// Saves the open document when it was modified and closes it; ends an office that does not
// answer in time.
PD_EXPORT int32_t Close(int32_t type);
// Ends the office and waits for it.
PD_EXPORT int32_t ExitServ(int32_t type);

// Optional, before InitServ: one option by key (see OfficeOptions.h); unknown keys are ignored.
PD_EXPORT void PendrelSetOption(const char* key, const char* value);
// Optional: where log lines go (stderr without one). Levels as the client's log levels.
using PendrelLogFn = void (*)(int32_t level, const char* function, const char* message);
PD_EXPORT void PendrelSetLogger(PendrelLogFn logger);
}

using PendrelInitServFn = int32_t (*)(int32_t);
using PendrelOpenFn = int32_t (*)(const wchar_t*);
using PendrelCloseFn = int32_t (*)(int32_t);
using PendrelExitServFn = int32_t (*)(int32_t);
using PendrelSetOptionFn = void (*)(const char*, const char*);
using PendrelSetLoggerFn = void (*)(PendrelLogFn);
