// An OOXML package opened for reading: parts are unpacked and parsed on first use, within
// fixed bounds, so that a hostile document costs bounded time and memory and reads as broken.
#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

typedef struct zip zip_t;

namespace marquill {

struct PackageLimits
{
    uint64_t maxPartBytes = 32u << 20;  // one unpacked part
    uint64_t maxTotalBytes = 96u << 20; // all parts read from one package
    int64_t maxEntries = 20000;         // entries in the archive
};

class Package
{
public:
    explicit Package(const std::string& path, const PackageLimits& limits = PackageLimits());
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    bool IsOpen() const { return m_zip != nullptr; }
    // Why the package or its last failed part could not be read.
    const std::string& Error() const { return m_error; }
    const std::string& Path() const { return m_path; }
    bool Has(const std::string& part) const;
    // The parsed part, or null when missing or refused (logged once per part).
    xmlDoc* Xml(const std::string& part);
    // The parts parsed so far (or refused), by name.
    std::vector<std::string> PartsRead() const;
    // Relationship id -> part name, from the part's relationships part.
    std::map<std::string, std::string> Relationships(const std::string& part);

private:
    bool ReadPart(const std::string& part, std::string& data);
    void Fail(const std::string& part, const std::string& why);

    struct XmlFree
    {
        void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
    };
    std::string m_path;
    PackageLimits m_limits;
    zip_t* m_zip = nullptr;
    uint64_t m_bytesRead = 0;
    std::map<std::string, std::unique_ptr<xmlDoc, XmlFree>> m_parts; // null: refused
    std::string m_error;
};

// "word/document.xml" + "../media/a.png" -> "media/a.png"; an absolute target loses its '/'.
std::string ResolveTarget(const std::string& fromPart, const std::string& target);

} // namespace marquill
