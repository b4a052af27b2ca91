// Shell folder browsing: the examinee picks a folder (for an export, for example).
#pragma once

#include <string>
#include <vector>

class QWidget;

namespace tallyro {

// The chosen folder's full path, empty when the examinee cancelled. The dialog opens at
// `start` (empty: wherever the platform chooses).
std::wstring BrowseForFolder(const std::wstring& title, QWidget* owner = nullptr,
                             const std::wstring& start = std::wstring());

// Where removable media appear: /run/media/<user>, /media/<user> or /media, the first that
// exists, else the home folder. `root` stands before those paths (tests).
std::wstring RemovableMediaFolder(const std::wstring& root = std::wstring());

// Test hook: the next browse is not shown and answers `folder` (empty: cancelled).
void AnswerNextFolder(const std::wstring& folder);
// The browses asked for since the last call (title and start folder), and forgets them.
struct FolderBrowseCall
{
    std::wstring title;
    std::wstring start;
};
std::vector<FolderBrowseCall> TakeFolderBrowseCalls();

} // namespace tallyro
