// Modal runs of Qt's own dialogs (message boxes, the folder picker) next to the dialogs of the
// workflow: a quit ends them as well, and every nested run hands the keyboard back to the
// window it was opened over.
#pragma once

#include <QPointer>
#include <QWidget>

class QDialog;

namespace tallyro {

// Runs dialog modally and returns its exec() result. While the program quits it is not
// shown and gives QDialog::Rejected.
int ExecNested(QDialog& dialog);
// Rejects every dialog that ExecNested runs now (HostDialog::QuitAll calls it).
void EndNestedRuns();

// Remembers a window and the control that has its focus, and gives both back when it goes
// out of scope: without a window manager nobody re-activates a window after the modal run
// over it has ended.
class FocusKeeper
{
public:
    explicit FocusKeeper(QWidget* window);
    ~FocusKeeper();
    FocusKeeper(const FocusKeeper&) = delete;
    FocusKeeper& operator=(const FocusKeeper&) = delete;

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_focus;
};

} // namespace tallyro
