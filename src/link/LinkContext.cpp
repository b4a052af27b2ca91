// The application context as the connection client reads it.
#include "context/AppContext.h"
#include "link/LogicClient.h"

namespace tallyro {
namespace {

// Adapts the global application context to ILinkContext: each call reads g_pAppContext afresh, so
// settings changed between connects take effect at the next connect, and while there is no context
// the settings and the identifier come back empty.
class AppContextSource final : public ILinkContext
{
public:
    LinkSettings GetLinkSettings() const override
    {
        LinkSettings settings;
        if (g_pAppContext != nullptr) {
            settings.ip = g_pAppContext->m_strIp.Get();
            settings.port = g_pAppContext->m_strPort.Get();
            settings.heart = g_pAppContext->m_strHeart.Get();
        }
        return settings;
    }
    std::wstring GetZkzh() const override
    {
        return g_pAppContext ? g_pAppContext->GetZkzh() : std::wstring();
    }
};

} // namespace

ILinkContext& AppLinkContext()
{
    static AppContextSource source;
    return source;
}

} // namespace tallyro
