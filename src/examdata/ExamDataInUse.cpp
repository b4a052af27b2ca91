/*
 * Counts live marks in one process-wide counter under one mutex; ReplaceUnlessSet runs the
 * replacement while still holding that mutex, so a new mark waits until it returns.
 */
#include "examdata/ExamDataInUse.h"

#include <mutex>

namespace {
std::mutex g_mutex; // guards g_nHolders; held across a replacement
int g_nHolders = 0;
} // namespace

CExamDataInUse::CExamDataInUse()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_nHolders;
}

CExamDataInUse::~CExamDataInUse()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    --g_nHolders;
}

bool CExamDataInUse::IsSet()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_nHolders > 0;
}

bool CExamDataInUse::ReplaceUnlessSet(const std::function<bool()>& replace)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Short-circuit: `replace` is never called while a mark exists.
    return g_nHolders == 0 && replace();
}
