// The settings store: an in-memory INI text read from and written to a scrambled file.
// Strings are bytes of the ANSI code page; nothing is converted here.
#pragma once

#include <cstddef>
#include <cstdint>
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

    int load(const std::string& path);
    int save(const std::string& path);
    int getValue(const std::string& section, const std::string& key, std::string& value) const;
    int setValue(const std::string& section, const std::string& key, const std::string& value,
                 const std::string& comment);
    void release();

    // The plain INI text that save() scrambles.
    std::string toText() const;
    const std::map<std::string, std::unique_ptr<IniSection>>& sections() const { return m_sections; }

private:
    std::map<std::string, std::unique_ptr<IniSection>> m_sections;
    std::string m_fileName;
    std::vector<std::string> m_flags;
};

uint64_t DeriveScrambleKey();
bool ScrambleBuffer(const char* text, size_t n, std::string& out);
bool UnscrambleBuffer(const char* data, size_t size, std::string& out);

} // namespace inifile
