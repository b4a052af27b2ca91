// Extraction of arbitrary bytes as an archive: never crashes, and whatever it writes stays
// inside the destination folder.
#include "zlibwrap/ZipExtract.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Folders
{
    fs::path root;
    fs::path archive;
    fs::path dest;
    Folders()
    {
        std::string pattern = (fs::temp_directory_path() / "zip-fuzz-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        archive = root / "in.zip";
        dest = root / "box" / "dest";
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Folders folders;
    fs::remove_all(folders.root / "box");
    fs::create_directories(folders.dest);
    {
        std::ofstream out(folders.archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    zlibwrap::ExtractLimits limits;
    limits.slackBytes = 1u << 20; // keep each run small
    zlibwrap::ExtractArchive(folders.archive.string(), folders.dest.string(), limits);
    // The destination's parent holds nothing but the destination.
    for (const auto& entry : fs::directory_iterator(folders.root / "box")) {
        if (entry.path() != folders.dest) {
            std::abort();
        }
    }
    for (const auto& entry : fs::directory_iterator(folders.root)) {
        if (entry.path() != folders.archive && entry.path() != folders.root / "box") {
            std::abort();
        }
    }
    return 0;
}
