// Files that must survive a power failure: flushed to the disk, and put in place by a rename
// so that a reader finds either the old or the new content, never a part. Paths are UTF-8.
#pragma once

#include <string>

namespace tallyro {

// Flushes a file, or a folder's entries, to the disk.
bool SyncToDisk(const std::string& path);
// The folder that holds path ("." for a bare name).
std::string FolderOf(const std::string& path);
// Writes bytes to a temporary file beside path, flushes it, renames it over path and flushes
// the folder; on failure the temporary file is removed and path is untouched.
bool WriteFileDurably(const std::string& path, const std::string& bytes);

} // namespace tallyro
