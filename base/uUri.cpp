#include "uUri.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <vector>

namespace
{

// Owns one parsed uriparser structure.
class TParsedUri
{
public:
    TParsedUri() = default;
    TParsedUri(const TParsedUri &) = delete;
    TParsedUri &operator=(const TParsedUri &) = delete;
    ~TParsedUri()
    {
        if (Parsed)
            uriFreeUriMembersA(&Uri);
    }

    bool Parse(const std::string &Text)
    {
        const char *ErrorPos = nullptr;
        Parsed = uriParseSingleUriExA(&Uri, Text.data(), Text.data() + Text.size(), &ErrorPos) == URI_SUCCESS;
        return Parsed;
    }

    UriUriA Uri{};
    bool Parsed = false;
};

std::string RangeText(const UriTextRangeA &Range)
{
    if (Range.first == nullptr || Range.afterLast == nullptr)
        return {};
    return std::string(Range.first, Range.afterLast);
}

} // namespace

std::optional<TUriParts> ParseUri(const std::string &Text)
{
    // uriparser works on the given range, so an embedded NUL cannot cut the text short unnoticed;
    // NUL is not URI syntax in any case.
    if (Text.find('\0') != std::string::npos)
        return std::nullopt;
    TParsedUri Parsed;
    if (!Parsed.Parse(Text))
        return std::nullopt;
    const UriUriA &U = Parsed.Uri;
    TUriParts Parts;
    Parts.HasScheme = U.scheme.first != nullptr;
    Parts.Scheme = RangeText(U.scheme);
    Parts.HasAuthority = U.hostText.first != nullptr;
    Parts.HasUserInfo = U.userInfo.first != nullptr;
    Parts.UserInfo = RangeText(U.userInfo);
    Parts.HostIsIpLiteral = U.hostData.ip6 != nullptr || U.hostData.ipFuture.first != nullptr;
    Parts.Host = RangeText(U.hostText);
    if (Parts.HostIsIpLiteral)
        Parts.Host = "[" + Parts.Host + "]";
    Parts.HasPort = U.portText.first != nullptr;
    Parts.Port = RangeText(U.portText);
    Parts.HasQuery = U.query.first != nullptr;
    Parts.Query = RangeText(U.query);
    Parts.HasFragment = U.fragment.first != nullptr;
    Parts.Fragment = RangeText(U.fragment);

    // The path runs from the end of the authority (or of the scheme) to the query or fragment.
    // The text is valid syntax here, so the split of RFC 3986 appendix B is exact; uriparser's own
    // ranges may point outside the text for empty components.
    size_t PathStart = Parts.HasScheme ? Parts.Scheme.size() + 1 : 0;
    if (Text.compare(PathStart, 2, "//") == 0)
        PathStart = std::min(Text.find_first_of("/?#", PathStart + 2), Text.size());
    const size_t PathEnd = std::min(Text.find_first_of("?#", PathStart), Text.size());
    Parts.Path = Text.substr(PathStart, PathEnd - PathStart);
    return Parts;
}

std::optional<std::string> ResolveUriReference(const std::string &Base, const std::string &Reference)
{
    if (Base.find('\0') != std::string::npos || Reference.find('\0') != std::string::npos)
        return std::nullopt;
    TParsedUri BaseUri;
    TParsedUri ReferenceUri;
    if (!BaseUri.Parse(Base) || !ReferenceUri.Parse(Reference))
        return std::nullopt;
    if (BaseUri.Uri.scheme.first == nullptr)
        return std::nullopt;
    TParsedUri Result;
    if (uriAddBaseUriExA(&Result.Uri, &ReferenceUri.Uri, &BaseUri.Uri, URI_RESOLVE_STRICTLY) != URI_SUCCESS)
        return std::nullopt; // uriparser frees a half-built destination itself

    Result.Parsed = true;
    int CharsRequired = 0;
    if (uriToStringCharsRequiredA(&Result.Uri, &CharsRequired) != URI_SUCCESS || CharsRequired < 0)
        return std::nullopt;
    std::vector<char> Buffer(static_cast<size_t>(CharsRequired) + 1, '\0');
    int Written = 0;
    if (uriToStringA(Buffer.data(), &Result.Uri, CharsRequired + 1, &Written) != URI_SUCCESS)
        return std::nullopt;
    return std::string(Buffer.data());
}
