// MessageBoxW of the workflow over QMessageBox: text, caption and the Win32 style flags (buttons,
// icon, default button); the answer is the Win32 id of the pressed button.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace tallyro {

// Shows the box modally over owner (or the active window) and returns IDOK, IDCANCEL, IDYES ...
int ShowMessageBox(const std::wstring& text, const std::wstring& caption, uint32_t style,
                   QWidget* owner = nullptr);

// Test hook: the next box is not shown and answers `answer`; the box is recorded instead.
struct MessageBoxCall
{
    std::wstring text;
    std::wstring caption;
    uint32_t style = 0;
};
void AnswerNextMessageBox(int answer);
// The boxes shown or answered since the last call, and forgets them.
std::vector<MessageBoxCall> TakeMessageBoxCalls();

} // namespace tallyro
