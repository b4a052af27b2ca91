/*
 * Opens web addresses through the desktop, or through an installed function that then handles
 * every call.
 */
#include "toolkit/Shell.h"

#include <QDesktopServices>
#include <QUrl>

namespace tallyro {
namespace {

std::function<bool(const std::wstring&)> g_opener;

} // namespace

bool ShellOpen(const std::wstring& address)
{
    if (g_opener) {
        return g_opener(address);
    }
    const QUrl url(QString::fromStdWString(address), QUrl::TolerantMode);
    // An invalid URL returns false without asking the desktop.
    return url.isValid() && QDesktopServices::openUrl(url);
}

void SetShellOpener(std::function<bool(const std::wstring&)> opener)
{
    g_opener = std::move(opener);
}

} // namespace tallyro
