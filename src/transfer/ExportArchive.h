// The examinee's answer package for a manual export: <folder>/<zkzh>.zip.
#pragma once

#include <string>

class ZipBridge;

namespace tallyro {

// The archive path inside `folder`, with no doubled separator after a root folder; empty when
// the ticket number cannot name a file there (empty, ".", "..", a separator or a zero).
std::wstring ExportArchivePath(const std::wstring& folder, const std::wstring& zkzh);

// Packs `source` into `archive` through the bridge. The package is written under a temporary
// name beside the archive, flushed to the disk and renamed when complete, so a full or removed
// stick never leaves a cut archive under the final name; on failure neither name is left.
bool CompressAtomically(ZipBridge& bridge, const std::wstring& source, const std::wstring& archive);

} // namespace tallyro
