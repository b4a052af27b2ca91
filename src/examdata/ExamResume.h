// What the log-in does with an existing working tree: resume the exam it holds for the same
// examinee, or put it aside under info/backup before the pristine data replace it. Nothing an
// examinee answered is ever deleted by a log-in.
#pragma once

#include "examdata/ResumeRecord.h"

#include <string>
#include <vector>

enum class ResumeAction
{
    Fresh,    // no exam to go on with: back up what is there and refresh
    Resume,   // the same examinee's exam is still running: go on answering
    TimeOver, // the same examinee's exam time is over: hand in at once
    HandedIn, // handed in but not submitted: go to the end screen
};

struct ResumePlan
{
    ResumeAction action = ResumeAction::Fresh;
    CResumeRecord record;
    int64_t remainingSeconds = 0;
};

// A record of an exam that may still be going on: readable, not submitted, started within
// the last 24 hours and not in the future.
bool IsLiveRecord(const CResumeRecord& record, const tallyro::SystemTime& now);

// The plan for examinee `zkzh` signing in at `now` (wall clock) on the data directory.
ResumePlan PlanResume(const std::wstring& dataDir, const std::wstring& zkzh, const tallyro::SystemTime& now);

// The live record of the working tree, when there is one (of any examinee).
bool LiveRecordIn(const std::wstring& dataDir, const tallyro::SystemTime& now, CResumeRecord& record);

// Whether the working tree must be put aside before a refresh: it holds a resume record
// (damaged or not) or its database holds an answer.
bool WorkingTreeNeedsBackup(const std::wstring& dataDir);

// Moves info/dj to info/backup/<zkzh>-<YYYYMMDD-HHMMSS>/ (zkzh from the record, else
// "unknown") and keeps the newest ten backups. True when there was nothing to move or the
// move worked.
bool BackupWorkingTree(const std::wstring& dataDir, const tallyro::SystemTime& now,
                       std::wstring* backupDir = nullptr);

// The backups under info/backup, newest first.
std::vector<std::wstring> ListBackups(const std::wstring& dataDir);

constexpr size_t kBackupsKept = 10;
