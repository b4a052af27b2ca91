// The observer window of a dialog for the connection client: the client's threads ask it
// whether the dialog is up and hand it status boxes, which it posts to the dialog's thread
// instead of showing them there. Observer functions post their own work with Post.
#pragma once

#include "link/LogicClient.h"
#include "toolkit/HostDialog.h"

#include <functional>

class CLinkObserverWindow final : public tallyro::IObserverWindow
{
public:
    // The dialog's window must exist; the object may outlive it (then nothing is shown).
    explicit CLinkObserverWindow(tallyro::HostDialog& dialog);

    bool IsLiveWindow() const override;
    void ShowStatusBox(int code, const std::wstring& text, const std::wstring& caption) override;
    // Runs `call` on the dialog's thread while its window exists; false once it is gone.
    bool Post(std::function<void()> call) const;

private:
    tallyro::HostDialog* m_pDialog;
    tallyro::WindowRef m_window;
};
