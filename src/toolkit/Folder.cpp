#include "toolkit/Folder.h"

#include "toolkit/NestedRuns.h"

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
    QFileDialog picker(owner ? owner : QApplication::activeWindow(), QString::fromStdWString(title));
    picker.setFileMode(QFileDialog::Directory);
    picker.setOption(QFileDialog::ShowDirsOnly);
    // Qt's own picker: a desktop's native one would run outside reach of a quit.
    picker.setOption(QFileDialog::DontUseNativeDialog);
    if (ExecNested(picker) != QDialog::Accepted || picker.selectedFiles().isEmpty()) {
        return {};
    }
    return picker.selectedFiles().constFirst().toStdWString();
}

} // namespace tallyro
