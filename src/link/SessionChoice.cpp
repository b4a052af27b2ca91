/*
 * Returns a pointer into `sessions` itself, so it is valid only while that list lives.
 */
#include "link/SessionChoice.h"

namespace tallyro {

const KsccRecord* ChooseSession(const KsccList& sessions, const SystemTime& now)
{
    for (const KsccRecord& session : sessions) {
        if (DiffSeconds(now, session.tmEnd) >= 0) {
            return &session;
        }
    }
    return nullptr;
}

} // namespace tallyro
