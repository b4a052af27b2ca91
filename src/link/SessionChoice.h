// The examination session a registration records the examinee for.
#pragma once

#include "core/SysTime.h"
#include "examdata/QuestionRecord.h"

namespace tallyro {

// The first session of the list, in its order, that has not ended at `now` (one ending in this
// very second still counts); null when every session has ended.
const KsccRecord* ChooseSession(const KsccList& sessions, const SystemTime& now);

} // namespace tallyro
