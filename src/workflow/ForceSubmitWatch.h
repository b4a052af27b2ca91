// While the exam runs, the invigilator can collect the paper: an accepted FORCESUBMIT from the
// exam-site server reaches the exam dialog on its own thread. The dialog registers with the
// connection client as an observer for as long as this object lives.
#pragma once

#include "toolkit/LinkObserverWindow.h"

#include <functional>

class CLogicClient;

class CForceSubmitWatch
{
public:
    // `dialog`'s window must exist. `onForceSubmit` runs on the dialog's thread for every
    // FORCESUBMIT meant for the examinee signed in at that moment.
    CForceSubmitWatch(tallyro::HostDialog& dialog, std::function<void()> onForceSubmit);
    ~CForceSubmitWatch();
    CForceSubmitWatch(const CForceSubmitWatch&) = delete;
    CForceSubmitWatch& operator=(const CForceSubmitWatch&) = delete;

private:
    CLinkObserverWindow m_window;
    CLogicClient* m_pClient = nullptr;
    int m_nToken = 0;
};
