#include "uCustomService.h"

#include "uText.h"
#include "uUri.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr std::size_t MaxUrlLength = 4096;

bool ValidPort(std::string_view Port)
{
    if (Port.empty() || Port.size() > 5 || !std::all_of(Port.begin(), Port.end(), [](char C) { return C >= '0' && C <= '9'; }))
        return false;
    const int value = std::stoi(std::string(Port));
    return value >= 1 && value <= 65535;
}

// Scheme and authority of an address as RFC 3986 reads them.
struct TOrigin
{
    std::string Scheme;
    std::string Host; // IP literals keep their brackets
    std::string Port; // empty when none is given
    bool HasUserInfo = false;
};

// Parses the address up to the end of its authority. Only that part decides whether a custom
// address is acceptable and what its origin is; the path, query and fragment are loaded as typed
// (browsers accept characters there that RFC 3986 does not).
bool ParseOrigin(std::string_view Url, TOrigin &Origin)
{
    const auto separator = Url.find("://");
    if (separator == std::string_view::npos)
        return false;
    const auto end = std::min(Url.find_first_of("/?#", separator + 3), Url.size());
    const auto parts = ParseUri(std::string(Url.substr(0, end)));
    if (!parts || !parts->HasScheme || !parts->HasAuthority)
        return false;
    Origin.Scheme = parts->Scheme;
    Origin.Host = parts->Host;
    Origin.Port = parts->Port;
    Origin.HasUserInfo = parts->HasUserInfo;
    return true;
}

} // namespace

std::string NormalizeCustomServiceURL(const std::string &Url)
{
    const std::string_view trimmed = TrimmedView(Url);
    if (trimmed.empty() || trimmed.size() > MaxUrlLength)
        return {};
    if (trimmed.find('\\') != std::string_view::npos ||
        std::any_of(trimmed.begin(), trimmed.end(), [](char C) { return static_cast<unsigned char>(C) < 0x21; }))
        return {};

    std::string address(trimmed);
    if (address.find("://") == std::string::npos)
        address = "https://" + address;
    if (address.size() > MaxUrlLength)
        return {};

    const auto start = address.find("://") + 3;
    const auto stop = std::min(address.find_first_of("/?#", start), address.size());
    const std::string_view authority = std::string_view(address).substr(start, stop - start);
    if (authority.empty() || authority.find_first_of("@\"'<>^`{}|") != std::string_view::npos)
        return {};

    if (authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos || close < 2)
            return {};
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && (after.front() != ':' || !ValidPort(after.substr(1))))
            return {};
    } else {
        if (authority.find_first_of("[]") != std::string_view::npos)
            return {};
        const auto colon = authority.find(':');
        if (colon != std::string_view::npos && !ValidPort(authority.substr(colon + 1)))
            return {};
    }

    TOrigin origin;
    if (!ParseOrigin(address, origin))
        return {};
    if (!SameTextAscii(origin.Scheme, "https") && !SameTextAscii(origin.Scheme, "http"))
        return {};
    if (origin.Host.empty() || origin.HasUserInfo)
        return {};
    return address;
}

bool CustomServiceSameOrigin(const std::string &A, const std::string &B)
{
    if (A.empty() || B.empty() || NormalizeCustomServiceURL(A) != A || NormalizeCustomServiceURL(B) != B)
        return false;
    TOrigin a, b;
    if (!ParseOrigin(A, a) || !ParseOrigin(B, b))
        return false;
    auto port = [](const TOrigin &O) {
        if (!O.Port.empty())
            return std::stoi(O.Port);
        return SameTextAscii(O.Scheme, "https") ? 443 : 80;
    };
    return SameTextAscii(a.Scheme, b.Scheme) && SameTextAscii(a.Host, b.Host) && port(a) == port(b);
}

std::string CustomServiceDefaultFavicon(const std::string &Url)
{
    if (Url.empty() || NormalizeCustomServiceURL(Url) != Url)
        return {};
    // An absolute path replaces everything after the authority, which the gate has checked.
    const auto Start = Url.find("://") + 3;
    return Url.substr(0, std::min(Url.find_first_of("/?#", Start), Url.size())) + "/favicon.ico";
}
