/*
 * Reads a SOAP 1.1 response body for either one operation's result or a fault, driving a single
 * Walk state machine from two XML sources. Run first feeds the body to ReadXmlSubset. Only when
 * that reports the body as outside its subset does Run reset the Walk and replay the whole body
 * through an expat parser that is created once per reader. Walk tracks each open element's Role
 * and the namespace bindings in scope, resolving prefixes itself, and gathers text into the result
 * or fault fields. ReadResult and ReadFault reset the Walk, say what it should look for, and copy
 * out the gathered value only when the document was accepted.
 */
#include "SoapResponse.h"

#include "ServiceConfig.h"
#include "XmlSubset.h"

#include <chrono>
#include <climits>
#include <list>
#include <memory>
#include <new>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

namespace tallyro {

namespace {

// Meaning given to each open element by its place under Envelope; kIgnored marks an element off
// the path being read, and all its descendants stay kIgnored.
enum class Role
{
    kEnvelope,
    kBody,
    kIgnored,
    kResponse,
    kResult,
    kFault,
    kFaultCode,
    kFaultString,
    kFaultActor,
    kDetail
};

// Splits a qualified name "prefix:local" (or "local").
std::pair<std::string_view, std::string_view> SplitQName(std::string_view name)
{
    // Only the first colon splits, so "a:b:c" gives prefix "a" and local name "b:c".
    const auto colon = name.find(':');
    if (colon == std::string_view::npos)
        return {std::string_view(), name};
    return {name.substr(0, colon), name.substr(colon + 1)};
}

// Strips XML white space at both ends; an empty or all-space input gives an empty view.
std::string_view Trim(std::string_view s)
{
    const char* ws = " \t\r\n";
    const auto first = s.find_first_not_of(ws);
    if (first == std::string_view::npos)
        return std::string_view();
    return s.substr(first, s.find_last_not_of(ws) - first + 1);
}
} // namespace

// Event sink for both readers: the XmlEvents overrides serve the quick reader and the static
// XMLCALL functions serve expat, each going through Guarded to Start, End and Text.
struct SoapResponseReader::Walk final : XmlEvents
{
    // Fail halts expat only through this pointer, and Declare copies binding strings only while it
    // is set.
    XML_Parser parser = nullptr; // null while the quick reader runs
    // Chooses what Body may hold: a Fault when true, the operation's response element otherwise.
    bool wantFault = false;
    std::string responseName; // operation + "Response"
    std::string resultName;   // operation + "Result"

    // Set once by Fail; from then on Guarded skips every event, and the overrides report the
    // refusal back to the quick reader.
    bool failed = false;
    // One Role per open element, innermost last; its size is the depth checked against
    // kMaxXmlDepth.
    std::vector<Role> roles;
    // Namespace bindings in scope (prefix, uri) and, per open element, how many it added. They
    // point into the document, or into `owned` when the full parser hands over passing copies.
    std::vector<std::pair<std::string_view, std::string_view>> bindings;
    std::vector<std::size_t> bindingMarks;
    // A list keeps each copied string at a fixed address as more are added, so the views in
    // bindings stay valid until Restart.
    std::list<std::string> owned;
    // Each saw flag marks an element already met, so a second Body, response, result or Fault
    // makes the document fail.
    bool sawBody = false;
    bool sawResponse = false;
    bool sawResult = false;
    bool sawFault = false;
    // Set by TakeFaultCode only when the faultcode's prefix resolves to the envelope namespace;
    // ReadFault requires it.
    bool faultCodeValid = false;

    SoapResult result;
    SoapFault fault;
    std::string faultCodeText;
    // Reused across expat start events to turn expat's attribute array into XmlAttribute pairs.
    std::vector<XmlAttribute> expatAttributes;

    // Back to the state before the first event, for a second reading by the full parser.
    void Restart()
    {
        // wantFault and the two names are left alone: ReadResult and ReadFault set them after
        // calling Restart, and Run's second reading reuses them.
        failed = false;
        roles.clear();
        bindings.clear();
        bindingMarks.clear();
        sawBody = sawResponse = sawResult = sawFault = faultCodeValid = false;
        result = SoapResult();
        fault = SoapFault();
        faultCodeText.clear();
        // owned is cleared together with bindings, whose views may point into it.
        owned.clear();
    }

    // Marks the walk failed once; under expat it also stops the parser, so XML_Parse returns an
    // error status, while the quick reader learns of it from the false its event methods return.
    void Fail()
    {
        if (!failed) {
            failed = true;
            if (parser != nullptr)
                XML_StopParser(parser, XML_FALSE);
        }
    }

    // Chooses the role of a new element from its parent's role, its namespace URI and its local
    // name. A root that is not the envelope's Envelope fails but still gets kEnvelope, since no
    // later event is handled after a failure.
    Role ChildRole(std::string_view ns, std::string_view local, const XmlAttribute* atts, std::size_t count)
    {
        if (roles.empty()) {
            if (ns != kSoapEnvelopeNamespace || local != "Envelope")
                Fail();
            return Role::kEnvelope;
        }
        switch (roles.back()) {
        case Role::kEnvelope:
            if (ns == kSoapEnvelopeNamespace && local == "Body") {
                if (sawBody)
                    Fail();
                sawBody = true;
                return Role::kBody;
            }
            return Role::kIgnored;
        case Role::kBody:
            // Under Body only operation + "Response" in the service namespace counts, and only
            // when a result is wanted; operation "GetItem" looks for GetItemResponse.
            if (!wantFault && ns == kServiceNamespace && local == responseName) {
                if (sawResponse)
                    Fail();
                sawResponse = true;
                return Role::kResponse;
            }
            if (wantFault && ns == kSoapEnvelopeNamespace && local == "Fault") {
                if (sawFault)
                    Fail();
                sawFault = true;
                return Role::kFault;
            }
            return Role::kIgnored;
        case Role::kResponse:
            // The result element may be unqualified or in the service namespace; its nil attribute
            // is read here because attributes are seen only at the start tag.
            if ((ns.empty() || ns == kServiceNamespace) && local == resultName) {
                if (sawResult)
                    Fail();
                sawResult = true;
                result.nil = IsNil(atts, count);
                return Role::kResult;
            }
            return Role::kIgnored;
        // Fault's children count only when unqualified; a namespaced faultcode is ignored.
        case Role::kFault:
            if (!ns.empty())
                return Role::kIgnored;
            if (local == "faultcode")
                return Role::kFaultCode;
            if (local == "faultstring")
                return Role::kFaultString;
            if (local == "faultactor")
                return Role::kFaultActor;
            if (local == "detail")
                return Role::kDetail;
            return Role::kIgnored;
        case Role::kResult:
        case Role::kFaultCode:
        case Role::kFaultString:
        case Role::kFaultActor:
            Fail(); // these hold plain text only
            return Role::kIgnored;
        // Everything inside detail stays kDetail, so the text of nested elements is gathered into
        // the one detail string.
        case Role::kDetail:
            return Role::kDetail;
        case Role::kIgnored:
            return Role::kIgnored;
        }
        return Role::kIgnored;
    }

    // True for an attribute named nil whose prefix is bound to the xsi namespace and whose trimmed
    // value is "true" or "1"; an unprefixed nil is ignored.
    bool IsNil(const XmlAttribute* atts, std::size_t count) const
    {
        for (std::size_t i = 0; i < count; ++i) {
            const auto parts = SplitQName(atts[i].name);
            if (parts.first.empty() || parts.second != "nil")
                continue;
            const std::string_view* uri = Lookup(parts.first);
            if (uri != nullptr && *uri == kXsiNamespace) {
                const std::string_view value = Trim(atts[i].value);
                return value == "true" || value == "1";
            }
        }
        return false;
    }

    // The namespace bound to a prefix ("" for the default namespace); null when unbound.
    const std::string_view* Lookup(std::string_view prefix) const
    {
        // Searching from the newest binding lets an inner declaration of a prefix shadow an outer
        // one.
        for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
            if (it->first == prefix)
                return &it->second;
        }
        return nullptr;
    }

    // Takes the namespace declarations among an element's attributes into scope.
    void Declare(const XmlAttribute* atts, std::size_t count)
    {
        // Every call pushes one mark, even a zero, so End pops exactly what this element added.
        std::size_t added = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view name = atts[i].name;
            // Accepts "xmlns" (the default namespace, empty prefix) and "xmlns:p"; a name such as
            // "xmlnsx" is an ordinary attribute.
            if (name.substr(0, 5) != "xmlns" || (name.size() > 5 && name[5] != ':'))
                continue;
            std::string_view prefix = name.size() > 5 ? name.substr(6) : std::string_view();
            std::string_view uri = atts[i].value;
            // Under expat the attribute strings are valid only during the callback, so prefix and
            // URI are copied into owned; the quick reader's views point into the body, which stays
            // alive for the whole read.
            if (parser != nullptr) {
                prefix = owned.emplace_back(prefix);
                uri = owned.emplace_back(uri);
            }
            bindings.emplace_back(prefix, uri);
            ++added;
        }
        bindingMarks.push_back(added);
    }

    // Text goes only to the field of the innermost element's role; text directly inside any other
    // role is dropped.
    std::string* TextTarget()
    {
        if (roles.empty())
            return nullptr;
        switch (roles.back()) {
        case Role::kResult:
            return &result.text;
        case Role::kFaultCode:
            return &faultCodeText;
        case Role::kFaultString:
            return &fault.string;
        case Role::kFaultActor:
            return &fault.actor;
        case Role::kDetail:
            return &fault.detail;
        default:
            return nullptr;
        }
    }

    // The faultcode is a QName whose prefix must be bound to the envelope namespace.
    void TakeFaultCode()
    {
        // Example: "soap:Server" with soap bound to the envelope namespace gives code "Server" and
        // kServer; "Server" alone or ":Server" leaves faultCodeValid false.
        const std::string_view code = Trim(faultCodeText);
        const auto colon = code.find(':');
        faultCodeValid = false;
        if (colon == std::string::npos || colon == 0)
            return;
        const std::string_view* uri = Lookup(code.substr(0, colon));
        if (uri == nullptr || *uri != kSoapEnvelopeNamespace)
            return;
        fault.code = std::string(code.substr(colon + 1));
        if (fault.code == "VersionMismatch")
            fault.category = FaultCategory::kVersionMismatch;
        else if (fault.code == "MustUnderstand")
            fault.category = FaultCategory::kMustUnderstand;
        else if (fault.code == "Client")
            fault.category = FaultCategory::kClient;
        else if (fault.code == "Server")
            fault.category = FaultCategory::kServer;
        else
            fault.category = FaultCategory::kOther;
        faultCodeValid = true;
    }

    void Start(std::string_view name, const XmlAttribute* atts, std::size_t count)
    {
        // The depth check comes first, so a too-deep element adds neither bindings nor a role; the
        // stacks may then be left unpaired, which no later event touches since Guarded drops them
        // all.
        if (static_cast<int>(roles.size()) >= kMaxXmlDepth) {
            Fail();
            return;
        }
        // Declarations on an element apply to its own name and attributes, so they are taken
        // before its prefix is resolved.
        Declare(atts, count);
        const auto parts = SplitQName(name);
        const std::string_view* uri = Lookup(parts.first);
        // An unprefixed name with no default namespace in scope resolves to an empty namespace;
        // only a prefixed name needs a binding.
        if (uri == nullptr && !parts.first.empty()) {
            Fail(); // an undeclared prefix
            return;
        }
        roles.push_back(ChildRole(uri != nullptr ? *uri : std::string_view(), parts.second, atts, count));
    }

    void End()
    {
        if (roles.empty())
            return;
        // The faultcode is read before this element's bindings are popped, so a prefix declared on
        // faultcode itself still resolves.
        if (roles.back() == Role::kFaultCode)
            TakeFaultCode();
        roles.pop_back();
        bindings.resize(bindings.size() - bindingMarks.back());
        bindingMarks.pop_back();
    }

    void Text(std::string_view text)
    {
        if (std::string* target = TextTarget())
            target->append(text);
    }

    // Each override returns false once the walk has failed, which makes the quick reader stop with
    // kStopped.
    bool StartElement(std::string_view name, const XmlAttribute* atts, std::size_t count) override
    {
        Guarded(this, [&](Walk& w) { w.Start(name, atts, count); });
        return !failed;
    }

    bool EndElement() override
    {
        Guarded(this, [](Walk& w) { w.End(); });
        return !failed;
    }

    bool Characters(std::string_view text) override
    {
        Guarded(this, [&](Walk& w) { w.Text(text); });
        return !failed;
    }

    // Runs a handler; nothing may be thrown through the parser's C frames.
    template <class Handler> static void Guarded(void* data, Handler handler)
    {
        // Taking void* lets one guard serve both expat's user-data callbacks and the overrides,
        // which pass this.
        Walk& w = *static_cast<Walk*>(data);
        if (w.failed)
            return;
        try {
            handler(w);
        } catch (const std::exception&) {
            w.Fail();
        }
    }

    static void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** atts)
    {
        Guarded(data, [&](Walk& w) {
            std::vector<XmlAttribute>& list = w.expatAttributes;
            list.clear();
            // expat passes attributes as a null-terminated array of alternating names and values;
            // without namespace processing the names keep their prefixes for Declare and IsNil.
            for (int i = 0; atts[i] != nullptr; i += 2)
                list.push_back(XmlAttribute{atts[i], atts[i + 1]});
            w.Start(name, list.data(), list.size());
        });
    }

    static void XMLCALL OnEnd(void* data, const XML_Char*)
    {
        Guarded(data, [](Walk& w) { w.End(); });
    }

    static void XMLCALL OnText(void* data, const XML_Char* s, int len)
    {
        Guarded(data, [&](Walk& w) { w.Text(std::string_view(s, static_cast<std::size_t>(len))); });
    }

    // A DTD could declare entities that expand without bound: refuse it outright.
    static void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<Walk*>(data)->Fail();
    }
};

SoapResponseReader::SoapResponseReader() = default;

// The parser is freed only if Create made it; the Walk goes with its unique_ptr.
SoapResponseReader::~SoapResponseReader()
{
    if (m_parser != nullptr)
        XML_ParserFree(m_parser);
}

// Can be called again: each part is made only while missing, and the result is IsCreated, so a
// failed XML_ParserCreate or allocation leaves it false.
bool SoapResponseReader::Create()
{
    if (m_parser == nullptr) {
        // Namespaces are resolved here rather than by expat: it spares expat building a
        // qualified copy of every name, the bulk of its work on a small response.
        m_parser = XML_ParserCreate(nullptr);
        // One random hash salt per reader spares every parse its own entropy gathering.
        try {
            std::random_device random;
            // Two draws are combined into one salt; if random_device throws, the steady clock's
            // tick count is used instead.
            m_salt = (static_cast<unsigned long>(random()) << 16) ^ random();
        } catch (const std::exception&) {
            m_salt = static_cast<unsigned long>(std::chrono::steady_clock::now().time_since_epoch().count());
        }
        // expat treats a zero salt as unset and would generate its own, so the salt is kept
        // nonzero.
        if (m_salt == 0)
            m_salt = 1;
    }
    if (!m_walk) {
        try {
            m_walk = std::make_unique<Walk>();
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return IsCreated();
}

bool SoapResponseReader::Run(const std::string& body, Walk& walk)
{
    // XML_Parse takes an int length, so a body longer than INT_MAX is refused before either reader
    // runs.
    if (m_parser == nullptr || body.size() > static_cast<std::size_t>(INT_MAX))
        return false;
    // The quick reader takes the common plain response; whatever it cannot vouch for goes to expat.
    walk.parser = nullptr;
    switch (ReadXmlSubset(body, walk, m_attributes, m_open)) {
    case SubsetRead::kRead:
        // A complete quick read still needs a Body element and no failure.
        return !walk.failed && walk.sawBody;
    case SubsetRead::kStopped:
        // The Walk refused the document; that refusal stands and expat is not tried.
        return false;
    case SubsetRead::kNotInSubset:
        break;
    }
    // The quick reader may have delivered events before giving up, so the Walk is reset and expat
    // reads the whole body afresh.
    walk.Restart();
    // Resetting clears the previous document from the reused parser along with its handlers, which
    // is why the salt, user data and handlers are set again below.
    if (XML_ParserReset(m_parser, nullptr) != XML_TRUE)
        return false;
    XML_SetHashSalt(m_parser, m_salt);
    walk.parser = m_parser;
    XML_SetUserData(m_parser, &walk);
    XML_SetElementHandler(m_parser, &Walk::OnStart, &Walk::OnEnd);
    XML_SetCharacterDataHandler(m_parser, &Walk::OnText);
    XML_SetStartDoctypeDeclHandler(m_parser, &Walk::OnDoctype);
    // Parameter entities are never parsed, alongside OnDoctype, which fails any document with a
    // DOCTYPE.
    XML_SetParamEntityParsing(m_parser, XML_PARAM_ENTITY_PARSING_NEVER);
    // The whole body goes in as one final chunk.
    const XML_Status status = XML_Parse(m_parser, body.data(), static_cast<int>(body.size()), XML_TRUE);
    return status == XML_STATUS_OK && !walk.failed && walk.sawBody;
}

// Example: operation "GetItem" accepts Body > GetItemResponse > GetItemResult. A response without
// the result element, or one whose result has xsi:nil true, yields nil with empty text.
bool SoapResponseReader::ReadResult(const std::string& body, const char* operation, SoapResult& out)
{
    if (!m_walk)
        return false;
    Walk& walk = *m_walk;
    walk.Restart();
    walk.wantFault = false;
    walk.responseName.assign(operation).append("Response");
    walk.resultName.assign(operation).append("Result");
    // A body without the response element gives false even when it parsed, for example one holding
    // a Fault.
    if (!Run(body, walk) || !walk.sawResponse)
        return false;
    if (!walk.sawResult)
        walk.result.nil = true;
    if (walk.result.nil)
        walk.result.text.clear();
    // out is written only on success; on false it keeps its earlier value.
    out = std::move(walk.result);
    return true;
}

// False unless the body has a Fault under Body whose faultcode resolves; out is untouched on
// failure.
bool SoapResponseReader::ReadFault(const std::string& body, SoapFault& out)
{
    if (!m_walk)
        return false;
    Walk& walk = *m_walk;
    walk.Restart();
    walk.wantFault = true;
    if (!Run(body, walk) || !walk.sawFault || !walk.faultCodeValid)
        return false;
    out = std::move(walk.fault);
    return true;
}

} // namespace tallyro
