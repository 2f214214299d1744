/*
 * Derives a start address from a visited one by a chain of checks, each returning an empty string
 * on failure. The new address takes just the lower-cased host from the visited one, so path and
 * query are dropped.
 */
#include "uServiceStartUrl.h"

#include "uUri.h"

#include <algorithm>
#include <cctype>

namespace
{
// The domain suffix under which the cloud service serves its customers' sites.
const std::string AtlassianSiteSuffix = ".atlassian.net";

std::string Lower(std::string Text)
{
    // tolower is undefined for negative values, hence the unsigned char parameter.
    std::transform(Text.begin(), Text.end(), Text.begin(),
                   [](unsigned char Char) { return static_cast<char>(std::tolower(Char)); });
    return Text;
}
} // namespace

std::string AtlassianServiceStartURL(const std::string &ProviderId, const std::string &CurrentUrl)
{
    if (ProviderId != "jira" && ProviderId != "confluence")
        return {};
    const auto Parts = ParseUri(CurrentUrl);
    if (!Parts || !Parts->HasScheme || Lower(Parts->Scheme) != "https" || !Parts->HasAuthority)
        return {};
    if (Parts->HasUserInfo)
        return {};
    // An explicit 443 passes but is not carried into the result.
    if (Parts->HasPort && Parts->Port != "443")
        return {};
    const std::string Host = Lower(Parts->Host);
    // The size test rejects the bare suffix and keeps the subtraction below from wrapping around.
    if (Host.size() <= AtlassianSiteSuffix.size() ||
        Host.compare(Host.size() - AtlassianSiteSuffix.size(), AtlassianSiteSuffix.size(),
                     AtlassianSiteSuffix) != 0)
        return {};
    if (!std::all_of(Host.begin(), Host.end(), [](char Char) {
            return (Char >= 'a' && Char <= 'z') || (Char >= '0' && Char <= '9') || Char == '-' || Char == '.';
        }))
        return {};
    if (Host.front() == '-' || Host.front() == '.' || Host.find("..") != std::string::npos)
        return {};
    return "https://" + Host + (ProviderId == "jira" ? "/jira/your-work" : "/wiki/home");
}
