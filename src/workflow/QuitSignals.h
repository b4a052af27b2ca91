// SIGTERM, SIGINT and SIGHUP end the running dialogs as if closed, so the program leaves
// through its normal shutdown.
#pragma once

#include <memory>

namespace tallyro {

class QuitSignals
{
public:
    QuitSignals();
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tallyro
