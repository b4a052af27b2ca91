// Shell folder browsing: the examinee picks a folder (for an export, for example).
#pragma once

#include <string>

class QWidget;

namespace tallyro {

// The chosen folder's full path, empty when the examinee cancelled.
std::wstring BrowseForFolder(const std::wstring& title, QWidget* owner = nullptr);
// Test hook: the next browse is not shown and answers `folder` (empty: cancelled).
void AnswerNextFolder(const std::wstring& folder);

} // namespace tallyro
