#include "examdata/ExamDataInUse.h"

#include <atomic>

namespace {
std::atomic<int> g_nHolders{0};
}

CExamDataInUse::CExamDataInUse()
{
    ++g_nHolders;
}

CExamDataInUse::~CExamDataInUse()
{
    --g_nHolders;
}

bool CExamDataInUse::IsSet()
{
    return g_nHolders.load() > 0;
}
