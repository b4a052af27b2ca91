/*
 * Implements the connection client's observer on a dialog's liveness guard. The liveness check and
 * every posted call go through that guard, so status boxes open on the dialog's thread instead of
 * the client's.
 */
#include "toolkit/LinkObserverWindow.h"

#include "toolkit/MessageBox.h"
#include "toolkit/WinDefs.h"

CLinkObserverWindow::CLinkObserverWindow(tallyro::HostDialog& dialog)
    : m_pDialog(&dialog), m_window(dialog.Handle())
{
}

bool CLinkObserverWindow::IsLiveWindow() const
{
    return tallyro::IsWindow(m_window);
}

// The code argument is not used; the box always has a warning icon and a single OK button.
void CLinkObserverWindow::ShowStatusBox(int code, const std::wstring& text, const std::wstring& caption)
{
    // Posted calls run only while the dialog's window exists, so the dialog is alive then.
    tallyro::HostDialog* dialog = m_pDialog;
    Post([dialog, text, caption] {
        tallyro::ShowMessageBox(text, caption, tallyro::MB_OK | tallyro::MB_ICONEXCLAMATION,
                                dialog->Window());
    });
}

bool CLinkObserverWindow::Post(std::function<void()> call) const
{
    return tallyro::PostCall(m_window, std::move(call));
}
