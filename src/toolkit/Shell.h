// ShellExecuteW's "open" verb for web addresses: the desktop's browser opens the address.
#pragma once

#include <functional>
#include <string>

namespace tallyro {

// Opens the address; false when the desktop refused. Failures are for the caller to ignore.
bool ShellOpen(const std::wstring& address);
// Test hook: replaces the desktop (an empty function restores it).
void SetShellOpener(std::function<bool(const std::wstring&)> opener);

} // namespace tallyro
