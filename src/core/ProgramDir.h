// The folder of the running program, where its plugins are loaded from.
#pragma once

#include <string>

namespace tallyro {

// "." when it cannot be found.
std::string ProgramDir();

} // namespace tallyro
