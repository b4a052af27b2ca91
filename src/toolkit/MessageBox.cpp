/*
 * Emulates MessageBoxW with QMessageBox. The style's type bits pick an ordered list of buttons
 * with Win32 ids, its icon bits a Qt icon and its default bits the default button. The answer is
 * the id of the clicked button. Every call is recorded in g_calls, and answers queued by
 * AnswerNextMessageBox are returned in order instead of showing a box.
 */
#include "toolkit/MessageBox.h"

#include "toolkit/NestedRuns.h"
#include "toolkit/WinDefs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <deque>
#include <utility>
#include <vector>

namespace tallyro {
namespace {

// Queued answers, oldest first; each one answers exactly one call.
std::deque<int> g_answers;
std::vector<MessageBoxCall> g_calls;

// One button: the Win32 id it answers with, its label and the Qt role that decides how QMessageBox
// treats it.
struct ButtonSpec
{
    int id;
    const wchar_t* text;
    QMessageBox::ButtonRole role;
};

// Returns the buttons in the order the default-button flags count them. An unknown type value gets
// the single OK button, as MB_OK does.
std::vector<ButtonSpec> ButtonsOf(uint32_t style)
{
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {{IDOK, L"确定", QMessageBox::AcceptRole}, {IDCANCEL, L"取消", QMessageBox::RejectRole}};
    case MB_ABORTRETRYIGNORE:
        return {{IDABORT, L"中止", QMessageBox::RejectRole},
                {IDRETRY, L"重试", QMessageBox::AcceptRole},
                {IDIGNORE, L"忽略", QMessageBox::AcceptRole}};
    case MB_YESNOCANCEL:
        return {{IDYES, L"是", QMessageBox::YesRole},
                {IDNO, L"否", QMessageBox::NoRole},
                {IDCANCEL, L"取消", QMessageBox::RejectRole}};
    case MB_YESNO:
        return {{IDYES, L"是", QMessageBox::YesRole}, {IDNO, L"否", QMessageBox::NoRole}};
    case MB_RETRYCANCEL:
        return {{IDRETRY, L"重试", QMessageBox::AcceptRole}, {IDCANCEL, L"取消", QMessageBox::RejectRole}};
    default:
        return {{IDOK, L"确定", QMessageBox::AcceptRole}};
    }
}

QMessageBox::Icon IconOf(uint32_t style)
{
    switch (style & MB_ICONMASK) {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONASTERISK:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

} // namespace

void AnswerNextMessageBox(int answer)
{
    g_answers.push_back(answer);
}

std::vector<MessageBoxCall> TakeMessageBoxCalls()
{
    return std::exchange(g_calls, {});
}

int ShowMessageBox(const std::wstring& text, const std::wstring& caption, uint32_t style, QWidget* owner)
{
    // The call is recorded before the queue is checked, so TakeMessageBoxCalls returns queued
    // answers as well as boxes that were shown.
    g_calls.push_back({text, caption, style});
    if (!g_answers.empty()) {
        const int answer = g_answers.front();
        g_answers.pop_front();
        return answer;
    }
    // Without an application object no box can be built, and the result is 0, which is no button
    // id.
    if (!QApplication::instance()) {
        return 0;
    }
    QMessageBox box(IconOf(style), QString::fromStdWString(caption), QString::fromStdWString(text),
                    QMessageBox::NoButton, owner ? owner : QApplication::activeWindow());
    const std::vector<ButtonSpec> specs = ButtonsOf(style);
    std::vector<std::pair<QAbstractButton*, int>> buttons;
    for (const ButtonSpec& button : specs) {
        buttons.emplace_back(box.addButton(QString::fromStdWString(button.text), button.role), button.id);
    }
    // MB_DEFBUTTON2 and MB_DEFBUTTON3 select the second and third button. An index past the list
    // falls back to the first, so MB_YESNO | MB_DEFBUTTON3 defaults to Yes.
    size_t defaultIndex = (style & MB_DEFMASK) == MB_DEFBUTTON2   ? 1
                          : (style & MB_DEFMASK) == MB_DEFBUTTON3 ? 2
                                                                  : 0;
    if (defaultIndex >= buttons.size()) {
        defaultIndex = 0;
    }
    box.setDefaultButton(static_cast<QPushButton*>(buttons[defaultIndex].first));
    // Closing the box answers like Cancel when there is one, else like the only button.
    for (const auto& [button, id] : buttons) {
        // With several buttons and none of them Cancel, as in Yes/No, Escape is bound to no
        // button.
        if (id == IDCANCEL || buttons.size() == 1) {
            box.setEscapeButton(button);
        }
    }
    ExecNested(box); // a quit rejects it: answered as closed
    for (const auto& [button, id] : buttons) {
        if (box.clickedButton() == button) {
            return id;
        }
    }
    // No button was clicked (the box was closed, or a quit rejected it in ExecNested). The result
    // is IDOK for an MB_OK box and IDCANCEL for every other type, even one without a Cancel
    // button.
    return (style & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
}

} // namespace tallyro
