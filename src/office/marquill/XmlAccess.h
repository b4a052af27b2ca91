// Small helpers over libxml2 trees for reading OOXML parts: element tests by namespace and
// local name, attributes without copies where possible, and the namespaces used.
#pragma once

#include <libxml/tree.h>

#include <cctype>
#include <map>
#include <optional>
#include <string>

namespace marquill {

// The namespace URIs that Is and Attr compare against a node's href; prefixes in the file do not
// matter.
inline constexpr const char* kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr const char* kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr const char* kP = "http://schemas.openxmlformats.org/presentationml/2006/main";
inline constexpr const char* kX = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Null-safe; text and other non-element nodes are rejected, and an element without a namespace
// never matches.
inline bool Is(const xmlNode* n, const char* ns, const char* name)
{
    // The short local name first: namespace names are long and mostly equal.
    return n && n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST name) == 0 && n->ns &&
           xmlStrcmp(n->ns->href, BAD_CAST ns) == 0;
}

// Searches direct children only and returns the first match. A null parent gives null, which lets
// Child(Child(...)) chains stop quietly.
inline xmlNode* Child(const xmlNode* n, const char* ns, const char* name)
{
    for (xmlNode* c = n ? n->children : nullptr; c; c = c->next) {
        if (Is(c, ns, name)) {
            return c;
        }
    }
    return nullptr;
}

// An attribute in namespace `ns`, or without a namespace when `ns` is null.
inline std::optional<std::string> Attr(const xmlNode* n, const char* ns, const char* name)
{
    if (!n) {
        return std::nullopt;
    }
    for (const xmlAttr* a = n->properties; a; a = a->next) {
        if (xmlStrcmp(a->name, BAD_CAST name) != 0 ||
            (ns ? !a->ns || xmlStrcmp(a->ns->href, BAD_CAST ns) != 0 : a->ns != nullptr)) {
            continue;
        }
        // Fast path: an attribute with no value nodes reads as "", and one plain text node is
        // copied directly. Anything else, such as entity references, breaks out to libxml's
        // getter, which joins the pieces.
        const xmlNode* text = a->children;
        if (!text) {
            return std::string();
        }
        if (text->type == XML_TEXT_NODE && !text->next) {
            return std::string(reinterpret_cast<const char*>(text->content));
        }
        break;
    }
    // Reached with no match as well; the getter then returns null, giving nullopt.
    xmlChar* v = ns ? xmlGetNsProp(const_cast<xmlNode*>(n), BAD_CAST name, BAD_CAST ns)
                    : xmlGetNoNsProp(const_cast<xmlNode*>(n), BAD_CAST name);
    if (!v) {
        return std::nullopt;
    }
    std::string s(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

inline std::string Content(const xmlNode* n)
{
    if (!n) {
        return "";
    }
    // Same fast path as Attr; otherwise xmlNodeGetContent concatenates all descendant text.
    if (n->children && n->children->type == XML_TEXT_NODE && !n->children->next) {
        return reinterpret_cast<const char*>(n->children->content);
    }
    xmlChar* v = xmlNodeGetContent(const_cast<xmlNode*>(n));
    std::string s = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return s;
}

inline bool IsFalse(const std::string& v)
{
    // Exact lowercase matches only, so "False" or "" count as on where callers negate this.
    return v == "0" || v == "false" || v == "off" || v == "none";
}

inline std::string Upper(std::string s)
{
    for (char& c : s) {
        // The cast to unsigned char keeps toupper defined for bytes of 0x80 and above.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return s;
}

// The first relationship target ending in `suffix`, or "".
inline std::string FindTarget(const std::map<std::string, std::string>& rels, const char* suffix)
{
    const std::string tail(suffix);
    // The map iterates in key order, so "first" means the lowest id by string comparison: "rId10"
    // comes before "rId2".
    for (const auto& [id, target] : rels) {
        if (target.size() >= tail.size() &&
            target.compare(target.size() - tail.size(), tail.size(), tail) == 0) {
            return target;
        }
    }
    return "";
}

} // namespace marquill
