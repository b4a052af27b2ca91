// The loading screen shown once at start-up; it ends itself after about two seconds.
#pragma once

#include "toolkit/HostDialog.h"

#include <thread>

class CStudLoadDlg : public tallyro::HostDialog
{
public:
    CStudLoadDlg();
    ~CStudLoadDlg() override;

protected:
    void OnInitDialog() override;
    void OnUserMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;

private:
    std::thread m_timer;
};
