// make-exam --sessions-around now: sessions placed relative to the moment the tool runs, so a
// demo can show the end screen's wait and its hand-back to the log-in.
#pragma once

#include <ctime>
#include <string>

namespace tallyro {

// Replaces the sessions of the exam database `path` (its kscc rows) with three sessions
// around `now`, not in time order: one running (began 45 minutes ago), one that opens within
// the database's xsloginbefore minutes, one that ended ten minutes ago.
bool PlaceSessionsAroundNow(const std::string& path, std::time_t now, std::string& error);

} // namespace tallyro
