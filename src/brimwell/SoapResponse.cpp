#include "SoapResponse.h"

#include "ServiceConfig.h"

#include <climits>
#include <cstring>
#include <utility>
#include <vector>

namespace tallyro {

namespace {
constexpr char kNsSep = '\x01';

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

// Splits an expat name "uri<sep>local" (or "local") into its namespace and local name.
std::pair<std::string, std::string> SplitName(const XML_Char* name)
{
    const char* sep = std::strchr(name, kNsSep);
    if (sep == nullptr)
        return {std::string(), std::string(name)};
    return {std::string(name, sep), std::string(sep + 1)};
}

std::string Trim(const std::string& s)
{
    const char* ws = " \t\r\n";
    const auto first = s.find_first_not_of(ws);
    if (first == std::string::npos)
        return std::string();
    return s.substr(first, s.find_last_not_of(ws) - first + 1);
}
} // namespace

struct SoapResponseReader::Walk
{
    XML_Parser parser = nullptr;
    bool wantFault = false;
    std::string responseName; // operation + "Response"
    std::string resultName;   // operation + "Result"

    bool failed = false;
    std::vector<Role> roles;
    std::vector<std::pair<std::string, std::string>> bindings; // prefix, uri
    bool sawBody = false;
    bool sawResponse = false;
    bool sawResult = false;
    bool sawFault = false;
    bool faultCodeValid = false;

    SoapResult result;
    SoapFault fault;
    std::string faultCodeText;

    void Fail()
    {
        if (!failed) {
            failed = true;
            XML_StopParser(parser, XML_FALSE);
        }
    }

    Role ChildRole(const std::string& ns, const std::string& local, const XML_Char** atts)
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
            if ((ns.empty() || ns == kServiceNamespace) && local == resultName) {
                if (sawResult)
                    Fail();
                sawResult = true;
                result.nil = IsNil(atts);
                return Role::kResult;
            }
            return Role::kIgnored;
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
        case Role::kDetail:
            return Role::kDetail;
        case Role::kIgnored:
            return Role::kIgnored;
        }
        return Role::kIgnored;
    }

    static bool IsNil(const XML_Char** atts)
    {
        static const std::string nilName = std::string(kXsiNamespace) + kNsSep + "nil";
        for (int i = 0; atts[i] != nullptr; i += 2) {
            if (nilName == atts[i]) {
                const std::string value = Trim(atts[i + 1]);
                return value == "true" || value == "1";
            }
        }
        return false;
    }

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
        const std::string code = Trim(faultCodeText);
        const auto colon = code.find(':');
        faultCodeValid = false;
        if (colon == std::string::npos || colon == 0)
            return;
        const std::string prefix = code.substr(0, colon);
        const std::string* uri = nullptr;
        for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
            if (it->first == prefix) {
                uri = &it->second;
                break;
            }
        }
        if (uri == nullptr || *uri != kSoapEnvelopeNamespace)
            return;
        fault.code = code.substr(colon + 1);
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

    static void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** atts)
    {
        Walk& w = *static_cast<Walk*>(data);
        if (w.failed)
            return;
        if (static_cast<int>(w.roles.size()) >= kMaxXmlDepth) {
            w.Fail();
            return;
        }
        const auto parts = SplitName(name);
        const Role role = w.ChildRole(parts.first, parts.second, atts);
        w.roles.push_back(role);
    }

    static void XMLCALL OnEnd(void* data, const XML_Char*)
    {
        Walk& w = *static_cast<Walk*>(data);
        if (w.failed || w.roles.empty())
            return;
        if (w.roles.back() == Role::kFaultCode)
            w.TakeFaultCode();
        w.roles.pop_back();
    }

    static void XMLCALL OnText(void* data, const XML_Char* s, int len)
    {
        Walk& w = *static_cast<Walk*>(data);
        if (w.failed)
            return;
        if (std::string* target = w.TextTarget())
            target->append(s, static_cast<std::size_t>(len));
    }

    static void XMLCALL OnNamespaceStart(void* data, const XML_Char* prefix, const XML_Char* uri)
    {
        Walk& w = *static_cast<Walk*>(data);
        w.bindings.emplace_back(prefix != nullptr ? prefix : "", uri != nullptr ? uri : "");
    }

    static void XMLCALL OnNamespaceEnd(void* data, const XML_Char*)
    {
        Walk& w = *static_cast<Walk*>(data);
        if (!w.bindings.empty())
            w.bindings.pop_back();
    }

    // A DTD could declare entities that expand without bound: refuse it outright.
    static void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<Walk*>(data)->Fail();
    }
};

SoapResponseReader::~SoapResponseReader()
{
    if (m_parser != nullptr)
        XML_ParserFree(m_parser);
}

bool SoapResponseReader::Create()
{
    if (m_parser == nullptr)
        m_parser = XML_ParserCreateNS(nullptr, kNsSep);
    return m_parser != nullptr;
}

bool SoapResponseReader::Run(const std::string& body, Walk& walk)
{
    if (m_parser == nullptr || body.size() > static_cast<std::size_t>(INT_MAX))
        return false;
    if (XML_ParserReset(m_parser, nullptr) != XML_TRUE)
        return false;
    walk.parser = m_parser;
    XML_SetUserData(m_parser, &walk);
    XML_SetElementHandler(m_parser, &Walk::OnStart, &Walk::OnEnd);
    XML_SetCharacterDataHandler(m_parser, &Walk::OnText);
    XML_SetNamespaceDeclHandler(m_parser, &Walk::OnNamespaceStart, &Walk::OnNamespaceEnd);
    XML_SetStartDoctypeDeclHandler(m_parser, &Walk::OnDoctype);
    XML_SetParamEntityParsing(m_parser, XML_PARAM_ENTITY_PARSING_NEVER);
    const XML_Status status = XML_Parse(m_parser, body.data(), static_cast<int>(body.size()), XML_TRUE);
    return status == XML_STATUS_OK && !walk.failed && walk.sawBody;
}

bool SoapResponseReader::ReadResult(const std::string& body, const char* operation, SoapResult& out)
{
    Walk walk;
    walk.responseName = std::string(operation) + "Response";
    walk.resultName = std::string(operation) + "Result";
    if (!Run(body, walk) || !walk.sawResponse)
        return false;
    if (!walk.sawResult)
        walk.result.nil = true;
    if (walk.result.nil)
        walk.result.text.clear();
    out = std::move(walk.result);
    return true;
}

bool SoapResponseReader::ReadFault(const std::string& body, SoapFault& out)
{
    Walk walk;
    walk.wantFault = true;
    if (!Run(body, walk) || !walk.sawFault || !walk.faultCodeValid)
        return false;
    out = std::move(walk.fault);
    return true;
}

} // namespace tallyro
