// Private window messages of the dialogs, posted to a dialog's own window.
#pragma once

#include <cstdint>

constexpr uint32_t UM_CHOOSESUBJECT = 0x590;
constexpr uint32_t UM_LOADDONE = 0x591;
constexpr uint32_t UM_EXAMTICK = 0x59C;
constexpr uint32_t UM_GRADINGDONE = 0x59D;
constexpr uint32_t UM_ENDSTUDENT = 0x5A1;
constexpr uint32_t UM_WAITNEXT = 0x5A2;
