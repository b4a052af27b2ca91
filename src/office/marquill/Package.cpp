/*
 * Opens an OOXML zip archive read-only and serves its parts as parsed libxml2 trees. Each part is
 * unpacked and parsed at most once and cached in m_parts, and a refused part is cached as null.
 * The constructor requires that the archive opens, has at most maxEntries entries and contains
 * [Content_Types].xml. On failure m_zip stays null and every Xml call returns null. Xml runs
 * ReadPart under a per-part and a running per-package byte budget, then LooksSafe, then
 * xmlReadMemory. Relationships reads a part's _rels file and resolves each id to a part name with
 * ResolveTarget.
 */
#include "Package.h"

#include "MqLog.h"

#include <libxml/parser.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace marquill {
namespace {

// Entities and document types are never expanded or loaded: a part that declares a DTD is
// refused before parsing, and a NUL byte (a part in UTF-16 or binary data) as well.
bool LooksSafe(const std::string& data, std::string& why)
{
    // Any NUL byte rejects the part, so UTF-16 text and binary data never reach the parser.
    if (std::memchr(data.data(), '\0', data.size())) {
        why = "not UTF-8 XML";
        return false;
    }
    // '!' is rare in XML, '<' is everywhere: look for the one and check for the other.
    const char* begin = data.data();
    const char* end = begin + data.size();
    // Visits every '!' in turn; p is advanced past each one, so the scan is linear in the part
    // size.
    for (const char* p = begin;
         (p = static_cast<const char*>(std::memchr(p, '!', static_cast<size_t>(end - p)))); ++p) {
        const size_t left = static_cast<size_t>(end - p);
        // The p > begin test keeps p[-1] inside the buffer. Only the case-sensitive "<!DOCTYPE"
        // and "<!ENTITY" match, so comments ("<!--") and CDATA ("<![CDATA[") pass.
        if (p > begin && p[-1] == '<' &&
            ((left >= 8 && std::memcmp(p, "!DOCTYPE", 8) == 0) ||
             (left >= 7 && std::memcmp(p, "!ENTITY", 7) == 0))) {
            why = "declares a document type";
            return false;
        }
    }
    return true;
}

} // namespace

Package::Package(const std::string& path, const PackageLimits& limits) : m_path(path), m_limits(limits)
{
    int code = 0;
    m_zip = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!m_zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        m_error = std::string("cannot open as a zip archive: ") + zip_error_strerror(&error);
        zip_error_fini(&error);
        return;
    }
    // Bounds the size of the central directory before any entry name is looked up.
    if (zip_get_num_entries(m_zip, 0) > m_limits.maxEntries) {
        m_error = "too many entries";
        zip_discard(m_zip);
        m_zip = nullptr;
        return;
    }
    // Has needs m_zip to be set, so this check must come after the open succeeds.
    if (!Has("[Content_Types].xml")) {
        m_error = "not an OOXML package (no [Content_Types].xml)";
        zip_discard(m_zip);
        m_zip = nullptr;
    }
}

Package::~Package()
{
    // The parsed trees are freed before the archive is discarded.
    m_parts.clear();
    if (m_zip) {
        zip_discard(m_zip);
    }
}

bool Package::Has(const std::string& part) const
{
    return m_zip && zip_name_locate(m_zip, part.c_str(), 0) >= 0;
}

void Package::Fail(const std::string& part, const std::string& why)
{
    // Only the latest failure is kept in m_error; earlier ones remain only in the log.
    m_error = part + ": " + why;
    Log(kLogError, m_path + ": " + m_error);
}

bool Package::ReadPart(const std::string& part, std::string& data)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(m_zip, part.c_str(), 0, &st) != 0) {
        Fail(part, "missing");
        return false;
    }
    // The declared size is checked first, the bytes actually unpacked while reading.
    const uint64_t budget = std::min(m_limits.maxPartBytes, m_limits.maxTotalBytes - m_bytesRead);
    // Catches an oversized part from its header without unpacking it; when the size is not
    // declared, only the read loop enforces the budget.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > budget) {
        Fail(part, "too large (" + std::to_string(st.size) + " bytes)");
        return false;
    }
    zip_file_t* file = zip_fopen(m_zip, part.c_str(), 0);
    if (!file) {
        Fail(part, std::string("cannot be unpacked: ") + zip_strerror(m_zip));
        return false;
    }
    // Read straight into a text of the declared size; a wrong declaration shows as more bytes
    // after it, which a small probe picks up without growing the text ahead of time.
    data.assign((st.valid & ZIP_STAT_SIZE) ? static_cast<size_t>(st.size) : 0, '\0');
    size_t have = 0;
    char probe[4096];
    bool ok = true;
    for (;;) {
        // The preallocated text is filled first. Once it is full, or when no size was declared,
        // further bytes come through the 4096-byte probe and are appended.
        const bool inPlace = have < data.size();
        const zip_int64_t n =
            inPlace ? zip_fread(file, &data[have], data.size() - have) : zip_fread(file, probe, sizeof probe);
        if (n < 0) {
            Fail(part, std::string("corrupt: ") + zip_file_strerror(file));
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        if (!inPlace) {
            data.append(probe, static_cast<size_t>(n));
        }
        have += static_cast<size_t>(n);
        // The real byte count is checked after every read, so an archive that lies about its sizes
        // is stopped once it has delivered more than the budget.
        if (have > budget) {
            Fail(part, "too large");
            ok = false;
            break;
        }
    }
    // Shrinks the text when the entry held fewer bytes than it declared.
    data.resize(have);
    zip_fclose(file);
    // Bytes are counted even when the read failed, so a failing part still uses up the package's
    // total budget.
    m_bytesRead += data.size();
    return ok;
}

xmlDoc* Package::Xml(const std::string& part)
{
    auto found = m_parts.find(part);
    if (found != m_parts.end()) {
        return found->second.get();
    }
    // The null slot is created before any check can fail, so a refused part is cached as null, is
    // never read again and is logged only once.
    auto& slot = m_parts[part];
    if (!m_zip) {
        return nullptr;
    }
    std::string data;
    if (!ReadPart(part, data)) {
        return nullptr;
    }
    std::string why;
    if (!LooksSafe(data, why)) {
        Fail(part, why);
        return nullptr;
    }
    // No XML_PARSE_NOENT, XML_PARSE_DTDLOAD or XML_PARSE_HUGE: libxml2 keeps its own depth and
    // size limits and reaches for nothing outside the buffer.
    xmlDoc* doc =
        xmlReadMemory(data.data(), static_cast<int>(data.size()), part.c_str(), nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT);
    if (!doc) {
        Fail(part, "not well-formed XML");
        return nullptr;
    }
    // A second check on the parsed tree rejects any document type that the text scan did not
    // catch.
    if (doc->intSubset || doc->extSubset) {
        xmlFreeDoc(doc);
        Fail(part, "declares a document type");
        return nullptr;
    }
    slot.reset(doc);
    return doc;
}

std::vector<std::string> Package::PartsRead() const
{
    std::vector<std::string> names;
    for (const auto& part : m_parts) {
        names.push_back(part.first);
    }
    return names;
}

std::map<std::string, std::string> Package::Relationships(const std::string& part)
{
    std::map<std::string, std::string> rels;
    // "word/document.xml" gives "word/_rels/document.xml.rels", and a part at the root such as
    // "a.xml" gives "_rels/a.xml.rels".
    const size_t slash = part.rfind('/');
    const std::string relsPart = slash == std::string::npos
                                     ? "_rels/" + part + ".rels"
                                     : part.substr(0, slash) + "/_rels/" + part.substr(slash + 1) + ".rels";
    // Has is checked first so that a part with no relationships file returns an empty map instead
    // of logging "missing".
    xmlDoc* doc = Has(relsPart) ? Xml(relsPart) : nullptr;
    if (!doc) {
        return rels;
    }
    for (xmlNode* n = xmlDocGetRootElement(doc)->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE || xmlStrcmp(n->name, BAD_CAST "Relationship") != 0) {
            continue;
        }
        xmlChar* id = xmlGetProp(n, BAD_CAST "Id");
        xmlChar* target = xmlGetProp(n, BAD_CAST "Target");
        xmlChar* mode = xmlGetProp(n, BAD_CAST "TargetMode");
        // External targets (TargetMode="External") are skipped, so the map holds only parts inside
        // the package.
        if (id && target && !(mode && xmlStrcmp(mode, BAD_CAST "External") == 0)) {
            rels[reinterpret_cast<const char*>(id)] =
                ResolveTarget(part, reinterpret_cast<const char*>(target));
        }
        xmlFree(id);
        xmlFree(target);
        xmlFree(mode);
    }
    return rels;
}

std::string ResolveTarget(const std::string& fromPart, const std::string& target)
{
    std::vector<std::string> segments;
    std::string path = target;
    // An absolute target is taken from the package root. A relative one is appended to the source
    // part's folder, or used as it is when the part sits at the root.
    if (!target.empty() && target[0] == '/') {
        path = target.substr(1);
    } else {
        const size_t slash = fromPart.rfind('/');
        path = (slash == std::string::npos ? "" : fromPart.substr(0, slash + 1)) + target;
    }
    size_t start = 0;
    // The <= test lets the text after the last '/' be read as a segment. Empty segments from "//"
    // or a trailing '/' are dropped.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string seg = path.substr(start, end - start);
        // A ".." at the root is ignored rather than escaping. For example "ppt/slides/slide1.xml"
        // + "./../media/i.png" becomes "ppt/media/i.png".
        if (seg == "..") {
            if (!segments.empty()) {
                segments.pop_back();
            }
        } else if (!seg.empty() && seg != ".") {
            segments.push_back(seg);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& seg : segments) {
        out += (out.empty() ? "" : "/") + seg;
    }
    return out;
}

} // namespace marquill
