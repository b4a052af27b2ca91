// Unpacking an archive into a folder without ever writing outside it.
#pragma once

#include <cstdint>
#include <string>

namespace zlibwrap {

struct ExtractLimits
{
    // Declared content may exceed the archive's size by this factor (far above documents and
    // databases, far below what a bomb needs)
    uint64_t maxRatio = 200;
    // plus this much, so small archives of very compressible files still unpack.
    uint64_t slackBytes = 64ull << 20;
    uint64_t maxTotalBytes = 16ull << 30;
    uint64_t maxEntries = 100000;
};

// Paths are UTF-8. Every entry is checked before anything is written: absolute names, ".."
// components, links and special files, encrypted entries and a declared size beyond the
// limits refuse the whole archive. Writing goes through directory handles that never follow
// a link, each file to a temporary name first; no file grows beyond its declared size.
bool ExtractArchive(const std::string& archive, const std::string& destination,
                    const ExtractLimits& limits = ExtractLimits{});

} // namespace zlibwrap
