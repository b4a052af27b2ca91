// A quick reader for the plain XML a web service answers with: UTF-8 elements, attributes, text,
// the predefined entities and character references, and an optional declaration. It reports a
// document only when the whole of it is well-formed and made of these constructs alone; any
// other document (comments, CDATA, a DTD, other encodings, line breaks to normalise, and every
// fault) is left to a full XML parser, which then decides. A document it reads yields the same
// events a non-namespace parser would deliver.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tallyro {

struct XmlAttribute
{
    std::string_view name;
    std::string_view value;
};

class XmlEvents
{
public:
    // Each returns false to stop the reading.
    virtual bool StartElement(std::string_view name, const XmlAttribute* attributes, std::size_t count) = 0;
    virtual bool EndElement() = 0;
    virtual bool Characters(std::string_view text) = 0;

protected:
    ~XmlEvents() = default;
};

enum class SubsetRead
{
    kRead,        // the whole document was read
    kStopped,     // a handler stopped the reading
    kNotInSubset, // nothing can be concluded: hand the document to a full parser
};

// Names and attribute values handed to `events` point into `document`; a text is valid during its
// call only. The vectors are scratch space the caller keeps between documents.
SubsetRead ReadXmlSubset(std::string_view document, XmlEvents& events, std::vector<XmlAttribute>& attributes,
                         std::vector<std::string_view>& open);

} // namespace tallyro
