// A process-wide mark that the working exam data (info/dj) is held open by the exam: while any
// mark lives, nothing may delete or replace the working tree (a registration is refused).
#pragma once

class CExamDataInUse
{
public:
    CExamDataInUse();
    ~CExamDataInUse();
    CExamDataInUse(const CExamDataInUse&) = delete;
    CExamDataInUse& operator=(const CExamDataInUse&) = delete;

    static bool IsSet();
};
