// The resume record: a small text file in the working tree (info/dj/resume.txt) that says whose
// exam the working tree holds, on which subject, since when and how far it got, so that an
// examinee whose program or workstation failed goes on where they were with the true time
// left. The format is plain "key=value" lines in UTF-8:
//
//     # Tallyro resume record
//     zkzh=2026010001
//     kmbh=1
//     start=2026/12/12 09:00:00      (local wall-clock time the answering started)
//     duration=90                    (minutes)
//     state=answering                (answering, handed-in or submitted)
//
// Lines starting with '#' and unknown keys are ignored; a missing or unreadable value makes
// the whole record invalid.
#pragma once

#include "core/SysTime.h"

#include <cstdint>
#include <string>

enum class ResumeState
{
    Answering,
    HandedIn,
    Submitted,
};

struct CResumeRecord
{
    std::wstring zkzh;
    int32_t kmbh = 0;
    tallyro::SystemTime start;
    int32_t durationMinutes = 0;
    ResumeState state = ResumeState::Answering;

    // The record's path in the working tree of the data directory.
    static std::wstring PathIn(const std::wstring& dataDir);

    // Reads and checks a record; false with the reason in `error` when the file is missing
    // or damaged.
    static bool Load(const std::wstring& path, CResumeRecord& record, std::string& error);
    // Writes the record atomically: a temporary file beside it, flushed to disk, then renamed.
    bool Save(const std::wstring& path) const;
    // Reads the record, changes its state and writes it back; false when there is none.
    static bool UpdateState(const std::wstring& path, ResumeState state);

    std::string ToText() const;
    // Seconds of the exam left at `now` on the wall clock (may be negative).
    int64_t RemainingSeconds(const tallyro::SystemTime& now) const;
};

const char* ResumeStateName(ResumeState state);
