#include "toolkit/Folder.h"

#include <QApplication>
#include <QFileDialog>
#include <deque>

namespace tallyro {
namespace {

std::deque<std::wstring> g_answers;

} // namespace

void AnswerNextFolder(const std::wstring& folder)
{
    g_answers.push_back(folder);
}

std::wstring BrowseForFolder(const std::wstring& title, QWidget* owner)
{
    if (!g_answers.empty()) {
        std::wstring folder = std::move(g_answers.front());
        g_answers.pop_front();
        return folder;
    }
    const QString folder = QFileDialog::getExistingDirectory(owner ? owner : QApplication::activeWindow(),
                                                             QString::fromStdWString(title), QString(),
                                                             QFileDialog::ShowDirsOnly);
    return folder.toStdWString();
}

} // namespace tallyro
