// The settings store: an in-memory INI text read from and written to a scrambled file.
// Strings are bytes of the ANSI code page; nothing is converted here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace inifile {

struct IniItem
{
    std::string key;
    std::string value;
    std::string comment;
};

struct IniSection
{
    std::string name;
    std::string comment;
    std::vector<IniItem> items;
};

class IniFile
{
public:
    IniFile();
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Replaces the content with the scrambled file's; 0 on success, -1 on any failure.
    int load(const std::string& path);
    // Replaces the content with plain INI text (no file name is remembered); 0 or -1 as load.
    int loadText(const std::string& text);
    int save(const std::string& path);
    int getValue(const std::string& section, const std::string& key, std::string& value) const;
    // Always 0; writes the whole store through to the file of the last load, taken as it was
    // then (a later change of the working directory does not move it). Nothing is written
    // after a failed load: the store then holds only part of the file, or nothing.
    int setValue(const std::string& section, const std::string& key, const std::string& value,
                 const std::string& comment);
    void release();

    // The plain INI text that save() scrambles.
    std::string toText() const;
    const std::map<std::string, std::unique_ptr<IniSection>>& sections() const { return m_sections; }
    const std::string& fileName() const { return m_fileName; }

    // Why the last load failed (ANSI bytes, one line without line break); empty after success.
    const std::string& lastError() const { return m_lastError; }
    // Lines the last load skipped with a message ("[]" headers, lines without "=").
    const std::vector<std::string>& warnings() const { return m_warnings; }
    // Where parse problems are printed; stderr by default, null prints nothing.
    void setErrorStream(std::FILE* stream) { m_errorStream = stream; }

private:
    int parse(const std::string& text);
    IniSection* addSection(const std::string& name, const std::string& comment);
    bool isComment(const std::string& line) const;
    void report(const std::string& message, bool fatal);

    std::map<std::string, std::unique_ptr<IniSection>> m_sections;
    std::string m_fileName;
    std::string m_writePath; // absolute; empty unless the last load succeeded
    std::vector<std::string> m_flags;
    std::string m_lastError;
    std::vector<std::string> m_warnings;
    std::FILE* m_errorStream = stderr;
};

uint64_t DeriveScrambleKey();
bool ScrambleBuffer(const char* text, size_t n, std::string& out);
bool UnscrambleBuffer(const char* data, size_t size, std::string& out);

// Reads a scrambled file and gives back the INI text it holds; on failure false and a short
// reason ("cannot open file", "file too short", "wrong trailer", ...).
bool ReadScrambledFile(const std::string& path, std::string& text, std::string& error);

} // namespace inifile
