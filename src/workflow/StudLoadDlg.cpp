/*
 * A loading screen that closes itself: a worker thread waits 40 steps of 50 ms, about two seconds,
 * then posts UM_LOADDONE, which ends the dialog with IDOK.
 */
#include "workflow/StudLoadDlg.h"

#include "workflow/UserMessages.h"

#include <chrono>

using namespace tallyro;

CStudLoadDlg::CStudLoadDlg() : HostDialog("layout:XML_STULOAD") {}

CStudLoadDlg::~CStudLoadDlg()
{
    if (m_timer.joinable()) {
        m_timer.join();
    }
}

void CStudLoadDlg::OnInitDialog()
{
    if (m_timer.joinable()) {
        m_timer.join(); // a second run of the same dialog object
    }
    // The thread captures only the window handle, not this, and stops within one step once the
    // window is gone.
    m_timer = std::thread([window = Handle()]() {
        for (int i = 0; i < 40; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!tallyro::IsWindow(window)) {
                return;
            }
        }
        tallyro::PostMessage(window, UM_LOADDONE);
    });
}

void CStudLoadDlg::OnUserMessage(uint32_t msg, uintptr_t, intptr_t)
{
    if (msg == UM_LOADDONE) {
        EndDialog(IDOK);
    }
}
