// The examination parameters of the site: the first explan row and the session list of the
// exam database. The session list is shared: a reader keeps the list it took alive across a
// later init, which installs a new one.
#pragma once

#include "core/GuardedValue.h"
#include "examdata/QuestionRecord.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CDaParaBase
{
public:
    virtual ~CDaParaBase() = default;
    virtual bool init() = 0;
};

class CDaKsPara : public CDaParaBase
{
public:
    using SharedKsccList = std::shared_ptr<const KsccList>;

    CDaKsPara() = default;
    CDaKsPara(const CDaKsPara&) = delete;
    CDaKsPara& operator=(const CDaKsPara&) = delete;

    // Reloads from the working copy of the exam database; true when both reads succeeded.
    bool init() override;

    // The current session list (never null); the holder keeps it alive.
    SharedKsccList GetKsccList() const;
    void SetKsccList(SharedKsccList list);

    tallyro::GuardedValue<std::wstring> name;
    std::atomic<int32_t> ksms{0};
    std::atomic<int32_t> dckssj{0};
    std::atomic<int32_t> ksjg{0};
    tallyro::GuardedValue<std::wstring> exambegintime;
    tallyro::GuardedValue<std::wstring> examendtime;
    std::atomic<int32_t> autosaveinterval{0};
    std::atomic<int32_t> cztautosaveinterval{0};
    std::atomic<int32_t> tqjjsj{0};
    std::atomic<int32_t> xsloginbefore{0};
    std::atomic<int32_t> testflags{0};

private:
    mutable std::mutex m_listMutex;
    SharedKsccList kscclist;
};
