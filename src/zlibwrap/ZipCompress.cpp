/*
 * Packs a single file or a folder tree into a zip archive with libzip. CompressToArchive checks
 * the source and opens the archive for creation. It then calls AddFolder to walk the tree or
 * AddFile to add one entry. Any failure discards the handle, and zip_close writes the result.
 */
#include "zlibwrap/ZipCompress.h"

#include <zip.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace zlibwrap {
namespace {

bool AddFile(zip_t* za, const fs::path& file, const std::string& name)
{
    zip_source_t* src = zip_source_file(za, file.c_str(), 0, 0);
    if (!src) {
        return false;
    }
    // On success libzip owns src; only on failure must the caller free it. ZIP_FL_OVERWRITE
    // replaces an entry of the same name.
    if (zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
        zip_source_free(src);
        return false;
    }
    return true;
}

bool AddFolder(zip_t* za, const fs::path& folder, const fs::path& archive)
{
    std::error_code ec;
    // With no follow option, symlinked directories are not descended into.
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    if (ec) {
        return false;
    }
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) {
            return false;
        }
        // symlink_status classifies a link as a link rather than as its target, so links match
        // neither branch below and are skipped.
        const fs::file_status st = it->symlink_status(ec);
        if (ec) {
            return false;
        }
        // For example, folder /a and file /a/b/c.txt give "b/c.txt".
        const std::string name = it->path().lexically_relative(folder).generic_string();
        if (ec || name.empty()) {
            return false;
        }
        if (fs::is_directory(st)) {
            if (zip_dir_add(za, name.c_str(), ZIP_FL_ENC_UTF_8) < 0) {
                return false;
            }
        } else if (fs::is_regular_file(st) && !fs::equivalent(it->path(), archive, ec)) {
            if (!AddFile(za, it->path(), name)) {
                return false;
            }
        }
    }
    return !ec;
}

} // namespace

bool CompressToArchive(const std::string& source, const std::string& archive)
{
    std::error_code ec;
    const fs::path src(source);
    const fs::file_status st = fs::status(src, ec);
    // fs::status follows links, so a link to a folder or a regular file is accepted as the source.
    if (ec || !(fs::is_directory(st) || fs::is_regular_file(st)) || archive.empty()) {
        return false;
    }
    int error = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za) {
        return false;
    }
    // A single file is stored under its base name; for example, /x/y/report.db becomes
    // "report.db".
    const bool added = fs::is_directory(st) ? AddFolder(za, src, fs::path(archive))
                                            : AddFile(za, src, src.filename().string());
    if (!added) {
        zip_discard(za);
        return false;
    }
    if (zip_close(za) != 0) {
        // After a failed zip_close the handle is still open, so it must still be discarded.
        zip_discard(za);
        return false;
    }
    return true;
}

} // namespace zlibwrap
