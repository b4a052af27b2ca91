/*
 * Keeps the Qt dialogs run through ExecNested in g_nested, so that EndNestedRuns can reject them
 * all. After each run, FocusKeeper gives the activation and the saved focus back to the window the
 * dialog was opened over.
 */
#include "toolkit/NestedRuns.h"

#include "toolkit/HostDialog.h"

#include <QDialog>
#include <QGuiApplication>
#include <algorithm>
#include <vector>

namespace tallyro {
namespace {

// Entries are QPointers, so a dialog destroyed meanwhile reads as null and EndNestedRuns passes
// over it.
std::vector<QPointer<QDialog>> g_nested;

} // namespace

int ExecNested(QDialog& dialog)
{
    if (HostDialog::IsQuitting()) {
        return QDialog::Rejected;
    }
    FocusKeeper keeper(dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr);
    g_nested.emplace_back(&dialog);
    // Declared after keeper, so its destructor runs first. The dialog leaves the list before the
    // focus is handed back.
    struct Unregister
    {
        QDialog* dialog;
        ~Unregister()
        {
            g_nested.erase(std::remove(g_nested.begin(), g_nested.end(), dialog), g_nested.end());
        }
    } unregister{&dialog};
    return dialog.exec();
}

void EndNestedRuns()
{
    // Innermost first; a copy, since each run unregisters itself once its loop has returned.
    const std::vector<QPointer<QDialog>> running = g_nested;
    for (auto it = running.rbegin(); it != running.rend(); ++it) {
        if (*it) {
            (*it)->reject();
        }
    }
}

FocusKeeper::FocusKeeper(QWidget* window)
    : m_window(window), m_focus(window ? window->focusWidget() : nullptr)
{
}

FocusKeeper::~FocusKeeper()
{
    if (!m_window || !m_window->isVisible()) {
        return;
    }
    // Under the offscreen platform the window is activated but not raised.
    if (QGuiApplication::platformName() != "offscreen") {
        m_window->raise();
    }
    m_window->activateWindow();
    // The saved control gets the focus back only if it is still in that window, visible and
    // enabled.
    if (m_focus && m_focus->window() == m_window && m_focus->isVisible() && m_focus->isEnabled()) {
        m_focus->setFocus(Qt::ActiveWindowFocusReason);
    }
}

} // namespace tallyro
