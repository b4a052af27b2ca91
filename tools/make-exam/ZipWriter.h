// Writes a zip archive whose bytes depend only on what is added: every entry carries the
// same fixed modification time and entries keep the order in which they were added.
#pragma once

#include <list>
#include <string>

typedef struct zip zip_t;

namespace tallyro {

class ZipWriter
{
public:
    // Creates (or truncates) the archive at `path`.
    explicit ZipWriter(const std::string& path);
    // Discards the archive when Close was not reached.
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    bool AddFile(const std::string& name, std::string data);
    // `name` ends with '/'.
    bool AddDirectory(const std::string& name);
    bool Close();
    const std::string& Error() const { return m_error; }

private:
    bool SetTime(long long index);

    zip_t* m_zip = nullptr;
    std::list<std::string> m_buffers; // must outlive the archive's close
    std::string m_error;
};

} // namespace tallyro
