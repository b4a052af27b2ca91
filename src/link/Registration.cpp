// The registration proper: exam-data download, unpacking, working copy, parameters, session
// and examinee record. Until the file transfer is in place the download cannot be made, so
// the registration fails the way a failed download does.
#include "core/Log.h"
#include "link/Analyzers.h"

bool CAnalyzrsREGISTERINFO::Register()
{
    if (!CreateKsInfo()) {
        TLOG_ERROR("ks create info fail!!!");
        return false;
    }
    return true;
}

bool CAnalyzrsREGISTERINFO::CreateKsInfo()
{
    TLOG_ERROR("ks down fail");
    return false;
}
