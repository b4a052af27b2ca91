// The application context as the connection client reads it.
#include "link/LogicClient.h"

namespace tallyro {
namespace {

class AppContextSource final : public ILinkContext
{
public:
    LinkSettings GetLinkSettings() const override { return LinkSettings(); }
    std::wstring GetZkzh() const override { return std::wstring(); }
};

} // namespace

ILinkContext& AppLinkContext()
{
    static AppContextSource source;
    return source;
}

} // namespace tallyro
