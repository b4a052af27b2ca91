/*
 * Keeps a settings store of named sections, each an ordered list of key=value items with the
 * comment lines that stood above them, read from and written to a scrambled file through
 * ReadScrambledFile and ScrambleBuffer. load decodes the file, parse splits it into sections, and
 * a clean parse records the absolute path. Every setValue then rewrites the whole file through
 * save, which serialises with toText and replaces the file through a temporary copy. Parse
 * problems go to an optional error stream and either to the fatal last error or to the warning
 * list.
 */
#include "settings/IniFile.h"

#include "core/Encoding.h"
#include "core/Log.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <system_error>

namespace inifile {
namespace {

const char kLineBreak[] = "\r\n";
const char kEndMarker[] = "##end##";
const char kEndLine[] = "######end##########";
const char kConfigBanner[] = "---------config---------------";
const char kWhiteSpace[] = " \t\r\n\v\f";

// Strips the characters in kWhiteSpace from both ends, so "  a = b " gives "a = b", and an
// all-blank line gives an empty string.
std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos) {
        return std::string();
    }
    const size_t last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

// The messages are GBK text on the sites' consoles.
std::string Ansi(const char* utf8)
{
    return tallyro::Utf8ToAnsi(utf8);
}

// Truncates and rewrites the target directly; true only when every byte was written and fclose
// succeeded.
bool WriteInPlace(const std::string& path, const std::string& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// Writes the bytes to a temporary file beside the target and renames it over the target, so a
// failed write never leaves a half-written settings file behind.
bool ReplaceFile(const std::string& path, const std::string& bytes)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target(path);
    // A symlink is resolved so the rename replaces the file it points to rather than the link
    // itself.
    if (fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::canonical(target, ec);
        if (!ec) {
            target = resolved;
        }
    }
    const bool exists = fs::exists(target, ec);
    if (exists) {
        // A file that cannot be opened for writing stays as it is.
        std::FILE* probe = std::fopen(target.string().c_str(), "r+b");
        if (!probe) {
            return false;
        }
        std::fclose(probe);
    }

    static std::atomic<unsigned> counter{0};
    // The steady-clock tick plus a process-wide counter keep two temporary names apart even when
    // saves fall in the same tick, e.g. ".tmp<ticks>-0" and then "-1".
    const std::string tmp = target.string() + ".tmp" +
                            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
                            "-" + std::to_string(counter++);
    std::FILE* file = std::fopen(tmp.c_str(), "wb");
    if (!file) {
        // No temporary file beside the target (a folder that is not writable, a name at the
        // length limit): the file is written in place.
        return WriteInPlace(target.string(), bytes);
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (written && closed && exists) {
        // The copy takes over the old file's permission bits before it replaces it.
        fs::permissions(tmp, fs::status(target, ec).permissions(), ec);
    }
    if (written && closed) {
        fs::rename(tmp, target, ec);
        if (!ec) {
            return true;
        }
    }
    // Reached after a failed write, close or rename; the temporary copy is removed and the target
    // stays as it was.
    fs::remove(tmp, ec);
    return false;
}

} // namespace

IniFile::IniFile() : m_flags{"#", ";"} {}

IniFile::~IniFile()
{
    release();
}

void IniFile::release()
{
    m_sections.clear();
    m_fileName.clear();
    m_writePath.clear();
}

int IniFile::load(const std::string& path)
{
    release();
    m_fileName = path;
    m_lastError.clear();
    m_warnings.clear();

    std::string text;
    std::string error;
    if (!ReadScrambledFile(path, text, error)) {
        m_lastError = error;
        return -1;
    }
    TLOG_DEBUG(kConfigBanner);
    const int result = parse(text);
    if (result == 0) {
        TLOG_DEBUG(kConfigBanner);
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
        // A relative path is pinned to the directory current at load, so later saves reach the
        // same file; if absolute fails, the path is kept as given.
        m_writePath = ec ? path : absolute.string();
    }
    return result;
}

// Without a file, m_writePath stays empty, so setValue keeps changes in memory only.
int IniFile::loadText(const std::string& text)
{
    release();
    m_lastError.clear();
    m_warnings.clear();
    return parse(text);
}

bool IniFile::isComment(const std::string& line) const
{
    for (const std::string& flag : m_flags) {
        if (line.compare(0, flag.size(), flag) == 0) {
            return true;
        }
    }
    return false;
}

void IniFile::report(const std::string& message, bool fatal)
{
    if (m_errorStream) {
        std::fputs((message + "\n").c_str(), m_errorStream);
    }
    if (fatal) {
        m_lastError = message;
    } else {
        m_warnings.push_back(message);
    }
}

IniSection* IniFile::addSection(const std::string& name, const std::string& comment)
{
    auto section = std::make_unique<IniSection>();
    section->name = name;
    section->comment = comment;
    IniSection* raw = section.get();
    // A section of the same name would be replaced together with its items; parse rejects
    // duplicates first, and setValue calls this only for absent names.
    m_sections[name] = std::move(section);
    return raw;
}

int IniFile::parse(const std::string& text)
{
    try {
        // Items before the first header go to an unnamed section, which toText writes without a
        // header.
        IniSection* current = addSection(std::string(), std::string());
        std::string pending;
        size_t pos = 0;
        while (pos < text.size()) {
            // Any run of CR and LF ends a line, so blank lines are skipped along with it: "a=1",
            // CR LF CR LF, "b=2" yields exactly the lines "a=1" and "b=2".
            const size_t end = text.find_first_of(kLineBreak, pos);
            const size_t lineEnd = end == std::string::npos ? text.size() : end;
            std::string line = text.substr(pos, lineEnd - pos);
            pos = text.find_first_not_of(kLineBreak, lineEnd);
            if (pos == std::string::npos) {
                pos = text.size();
            }
            if (line.empty()) {
                continue;
            }
            // A line containing ##end## stops the parse; toText's closing line contains it, so
            // anything after a saved file's end is ignored.
            if (line.find(kEndMarker) != std::string::npos) {
                break;
            }
            line = Trim(line);
            if (!isComment(line)) {
                // A comment after the text on the same line moves to the pending comment.
                const std::string whole = line;
                for (const std::string& flag : m_flags) {
                    const size_t cut = line.find(flag);
                    if (cut != std::string::npos) {
                        line.erase(cut);
                    }
                }
                pending += whole.substr(line.size());
            }
            line = Trim(line);
            if (line.empty()) {
                continue;
            }

            if (line[0] == '[') {
                const size_t close = line.find(']');
                if (close == std::string::npos) {
                    report(Ansi("没有找到匹配的]"), true);
                    return -1;
                }
                // "[]" is only a warning, but current becomes null, so items up to the next header
                // are dropped along with their comments.
                if (close == 1) {
                    report(Ansi("段为空"), false);
                    current = nullptr;
                    continue;
                }
                const std::string name = line.substr(1, close - 1);
                // A repeated section name aborts the whole parse with -1; sections read before it
                // stay in m_sections.
                if (m_sections.count(name) != 0) {
                    report(Ansi("此段已存在:") + name, true);
                    return -1;
                }
                current = addSection(name, pending);
                pending.clear();
            } else if (isComment(line)) {
                // Consecutive comment lines build one pending block joined by CR LF, attached to
                // the next section or item.
                pending += pending.empty() ? line : kLineBreak + line;
            } else {
                const size_t equals = line.find('=');
                // A line without '=' is skipped with a warning, and the pending comment carries on
                // to the next item.
                if (equals == std::string::npos) {
                    report(Ansi("解析参数失败[") + line + "]", false);
                    continue;
                }
                if (current) {
                    // Key and value split at the first '=' and keep their inner spaces: "a = b=c"
                    // gives the key "a " and the value " b=c".
                    current->items.push_back({line.substr(0, equals), line.substr(equals + 1), pending});
                }
                pending.clear();
            }
        }
        return 0;
    } catch (const std::bad_alloc&) {
        report("no enough memory!", true);
        return -1;
    }
}

std::string IniFile::toText() const
{
    std::string text;
    // Sections are written in the container's order, each with its comment, and the unnamed one
    // without a header; every line ends in CR LF.
    for (const auto& entry : m_sections) {
        const IniSection& section = *entry.second;
        if (!section.comment.empty()) {
            text += section.comment + kLineBreak;
        }
        if (!section.name.empty()) {
            text += "[" + section.name + "]" + kLineBreak;
        }
        for (const IniItem& item : section.items) {
            if (!item.comment.empty()) {
                text += item.comment + kLineBreak;
            }
            text += item.key + "=" + item.value + kLineBreak;
        }
    }
    text += kEndLine;
    return text;
}

int IniFile::save(const std::string& path)
{
    try {
        const std::string text = toText();
        std::string scrambled;
        if (!ScrambleBuffer(text.data(), text.size(), scrambled)) {
            return -1;
        }
        if (!ReplaceFile(path, scrambled)) {
            TLOG_ERROR("cannot write settings file " + path);
            return -1;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        TLOG_ERROR("no enough memory to save " + path);
        return -1;
    }
}

// Returns 0 and fills value from the first matching key; -1 leaves value unchanged when the
// section or key is absent.
int IniFile::getValue(const std::string& section, const std::string& key, std::string& value) const
{
    const auto found = m_sections.find(section);
    if (found == m_sections.end()) {
        return -1;
    }
    for (const IniItem& item : found->second->items) {
        if (item.key == key) {
            value = item.value;
            return 0;
        }
    }
    return -1;
}

int IniFile::setValue(const std::string& section, const std::string& key, const std::string& value,
                      const std::string& comment)
{
    IniSection* target = nullptr;
    const auto found = m_sections.find(section);
    if (found != m_sections.end()) {
        target = found->second.get();
    } else {
        try {
            target = addSection(section, std::string());
        } catch (const std::bad_alloc&) {
            std::fputs("no enough memory!\n", stderr);
            std::exit(-1);
        }
    }
    // A non-empty comment gets the first flag, so "max" is stored as "#max".
    const std::string stored = comment.empty() ? std::string() : m_flags.front() + comment;
    IniItem* item = nullptr;
    for (IniItem& candidate : target->items) {
        if (candidate.key == key) {
            item = &candidate;
            break;
        }
    }
    if (item) {
        item->value = value;
        // An empty comment keeps the one already written above the item.
        if (!stored.empty()) {
            item->comment = stored;
        }
    } else {
        target->items.push_back({key, value, stored});
    }
    // A store that was never loaded from a file has nowhere to write through to, and one whose
    // load failed would replace the whole file with the few keys it holds.
    if (!m_writePath.empty()) {
        // Every change rewrites the whole file; save's result is not checked, so setValue returns
        // 0 either way.
        save(m_writePath);
    } else if (!m_fileName.empty()) {
        TLOG_ERROR("settings not written: " + m_fileName + " did not load");
    }
    return 0;
}

} // namespace inifile
