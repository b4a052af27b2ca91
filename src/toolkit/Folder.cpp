/*
 * Folder browsing with a test hook. BrowseForFolder records every call in g_calls. While g_answers
 * holds queued answers, it returns the oldest without showing anything; otherwise it shows a
 * directory-only picker. RemovableMediaFolder picks a start folder from the usual mount places.
 */
#include "toolkit/Folder.h"

#include "toolkit/NestedRuns.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <deque>
#include <utility>

namespace tallyro {
namespace {

std::deque<std::wstring> g_answers;
std::vector<FolderBrowseCall> g_calls;

} // namespace

void AnswerNextFolder(const std::wstring& folder)
{
    g_answers.push_back(folder);
}

std::vector<FolderBrowseCall> TakeFolderBrowseCalls()
{
    return std::exchange(g_calls, {});
}

std::wstring RemovableMediaFolder(const std::wstring& root)
{
    const QString base = QString::fromStdWString(root);
    // USER is used first, and LOGNAME when USER is unset. With neither set, only root + "/media"
    // is tried.
    const QString user = qEnvironmentVariable("USER", qEnvironmentVariable("LOGNAME"));
    QStringList candidates;
    if (!user.isEmpty()) {
        candidates << base + "/run/media/" + user << base + "/media/" + user;
    }
    candidates << base + "/media";
    for (const QString& folder : candidates) {
        if (QFileInfo(folder).isDir()) {
            return folder.toStdWString();
        }
    }
    // The home folder is not prefixed by root.
    return QDir::homePath().toStdWString();
}

std::wstring BrowseForFolder(const std::wstring& title, QWidget* owner, const std::wstring& start)
{
    // Recorded before the queue is consulted, so answered browses are listed too.
    g_calls.push_back({title, start});
    if (!g_answers.empty()) {
        std::wstring folder = std::move(g_answers.front());
        g_answers.pop_front();
        return folder;
    }
    // Without an owner, the active window parents the picker.
    QFileDialog picker(owner ? owner : QApplication::activeWindow(), QString::fromStdWString(title));
    picker.setFileMode(QFileDialog::Directory);
    if (!start.empty()) {
        picker.setDirectory(QString::fromStdWString(start));
    }
    picker.setOption(QFileDialog::ShowDirsOnly);
    // Qt's own picker: a desktop's native one would run outside reach of a quit.
    picker.setOption(QFileDialog::DontUseNativeDialog);
    // A cancelled or empty choice gives an empty path, the same as an empty queued answer.
    if (ExecNested(picker) != QDialog::Accepted || picker.selectedFiles().isEmpty()) {
        return {};
    }
    return picker.selectedFiles().constFirst().toStdWString();
}

} // namespace tallyro
