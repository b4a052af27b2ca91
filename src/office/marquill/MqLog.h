// Log lines of the grading library: to the sink the host set, else to standard error.
#pragma once

#include "office/MarquillApi.h"

#include <string>

namespace marquill {

enum : int32_t
{
    kLogInfo = 2,
    kLogWarn = 3,
    kLogError = 4
};

void SetLogSink(MqLogCallback sink);
void Log(int32_t level, const std::string& message);

} // namespace marquill
