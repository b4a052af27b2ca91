// Packing a folder into an archive.
#pragma once

#include <string>

namespace zlibwrap {

// Paths are UTF-8. A folder's files and sub-folders are stored with their paths relative to
// it ('/'-separated, UTF-8 names); a single file is stored by its name. Links and special
// files are left out, and so is the archive itself when it lies inside the folder. An
// earlier archive of the name is replaced only when the new one is complete.
bool CompressToArchive(const std::string& source, const std::string& archive);

} // namespace zlibwrap
