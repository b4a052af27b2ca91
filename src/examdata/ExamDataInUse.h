// A process-wide mark that the working exam data (info/dj) is held open by the exam: while any
// mark lives, nothing may delete or replace the working tree (a registration is refused).
#pragma once

#include <functional>

class CExamDataInUse
{
public:
    CExamDataInUse();
    ~CExamDataInUse();
    CExamDataInUse(const CExamDataInUse&) = delete;
    CExamDataInUse& operator=(const CExamDataInUse&) = delete;

    static bool IsSet();
    // Runs `replace` when no mark is set, and no mark can be taken until it returns: an exam
    // that starts meanwhile waits for the replacement instead of opening data being swapped.
    // False when a mark is set (nothing run) or when `replace` fails.
    static bool ReplaceUnlessSet(const std::function<bool()>& replace);
};
