/*
 * Wraps libzip to build an archive in one pass. The constructor opens it truncated, AddFile and
 * AddDirectory add entries stamped with one fixed time, and Close writes it. Each failure leaves a
 * message in m_error. If Close never succeeds, the destructor discards the archive.
 */
#include "ZipWriter.h"

#include <ctime>
#include <zip.h>

namespace tallyro {
namespace {

// 2020-01-01 00:00:00 in local time, so that the DOS date-time stored in the archive is the
// same whatever the time zone.
std::time_t FixedEntryTime()
{
    std::tm t{};
    t.tm_year = 2020 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 1;
    // The value -1 lets mktime decide daylight saving for that local date.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

} // namespace

ZipWriter::ZipWriter(const std::string& path)
{
    int code = 0;
    // On failure m_zip stays null, so every later Add or Close returns false.
    m_zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!m_zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        m_error = path + ": " + zip_error_strerror(&error);
        zip_error_fini(&error);
    }
}

ZipWriter::~ZipWriter()
{
    if (m_zip) {
        zip_discard(m_zip);
    }
}

bool ZipWriter::SetTime(long long index)
{
    // A negative index means the add failed (zip_dir_add returns -1) and is reported with the
    // archive's error.
    if (index < 0 || zip_file_set_mtime(m_zip, static_cast<zip_uint64_t>(index), FixedEntryTime(), 0) != 0) {
        m_error = zip_strerror(m_zip);
        return false;
    }
    return true;
}

bool ZipWriter::AddFile(const std::string& name, std::string data)
{
    if (!m_zip) {
        return false;
    }
    // libzip reads the buffer only at zip_close, and the source is made without taking ownership.
    // The bytes are therefore kept in a list, whose elements never move as more are added.
    m_buffers.push_back(std::move(data));
    const std::string& kept = m_buffers.back();
    zip_source_t* source = zip_source_buffer(m_zip, kept.data(), kept.size(), 0);
    if (!source) {
        m_error = zip_strerror(m_zip);
        return false;
    }
    const zip_int64_t index = zip_file_add(m_zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // A source whose add failed still belongs to the caller, so it is freed here.
        zip_source_free(source);
        m_error = zip_strerror(m_zip);
        return false;
    }
    return SetTime(index);
}

bool ZipWriter::AddDirectory(const std::string& name)
{
    if (!m_zip) {
        return false;
    }
    return SetTime(zip_dir_add(m_zip, name.c_str(), ZIP_FL_ENC_UTF_8));
}

bool ZipWriter::Close()
{
    if (!m_zip) {
        return false;
    }
    if (zip_close(m_zip) != 0) {
        m_error = zip_strerror(m_zip);
        return false;
    }
    // Cleared so the destructor does not discard the archive that was just written.
    m_zip = nullptr;
    return true;
}

} // namespace tallyro
