// Text of a control of any kind the layouts use (text, edit, button, rich edit).
#pragma once

#include <string>

class QWidget;

namespace tallyro {

// Sets the text of a label, line edit, button, text edit or combobox; false for a null or
// unknown control.
bool SetWindowText(QWidget* control, const std::wstring& text);
// The text of such a control; empty for a null or unknown control.
std::wstring GetWindowText(const QWidget* control);

} // namespace tallyro
