#include "examdata/DaKsPara.h"

#include "core/Log.h"
#include "examdata/DaKsDBRes.h"

CDaKsPara::SharedKsccList CDaKsPara::GetKsccList() const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    if (!kscclist) {
        static const SharedKsccList empty = std::make_shared<const KsccList>();
        return empty;
    }
    return kscclist;
}

void CDaKsPara::SetKsccList(SharedKsccList list)
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    kscclist = std::move(list);
}

bool CDaKsPara::init()
{
    CDaKsDBRes db;
    if (!db.GetTestPara(*this)) {
        TLOG_ERROR("CDaTestPara GetTestPara");
        SetKsccList(std::make_shared<const KsccList>());
        db.CloseDatabase();
        return false;
    }
    // The sessions are read off to the side and installed whole, so a reader never sees a
    // half-read list; readers holding the previous list keep it.
    KsccList read;
    bool ok = true;
    if (!db.GetKcXX(read)) {
        TLOG_ERROR("CDaTestPara GetKcXX");
        ok = false;
    }
    SetKsccList(std::make_shared<const KsccList>(std::move(read)));
    db.CloseDatabase();
    return ok;
}
