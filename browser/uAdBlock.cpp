#include "uAdBlock.h"

#include "uFileRead.h"
#include "uPaths.h"
#include "uText.h"

#include <uriparser/Uri.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

TAdBlockRules *GlobalAdBlockRules = nullptr;

namespace {

constexpr std::size_t MaxHostLength = 253; // the longest DNS name in text form

bool ValidRuleHost(std::string_view Host)
{
    if (Host.size() <= 2 || Host.find('.') == std::string_view::npos || Host.front() == '.' ||
        Host.back() == '.' || Host.find("..") != std::string_view::npos)
        return false;
    return std::all_of(Host.begin(), Host.end(), [](char C) {
        return (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '-' || C == '.';
    });
}

// One IDNA converter for the process: ICU's UTS #46 object is immutable after opening and may be
// used by many threads at once. Non-transitional processing, as browsers do, so that "ß" and the
// like keep their own punycode names.
const UIDNA *IdnaConverter()
{
    static const UIDNA *const converter = [] {
        UErrorCode error = U_ZERO_ERROR;
        UIDNA *idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_NONTRANSITIONAL_TO_ASCII, &error);
        return U_SUCCESS(error) ? idna : nullptr;
    }();
    return converter;
}

// Converts an internationalised host (UTF-8) to its ASCII form in place; false when it is not a
// valid internationalised name.
bool HostToAscii(std::string &Host)
{
    const UIDNA *idna = IdnaConverter();
    if (!idna || Host.size() > 1024)
        return false;
    char out[1024];
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode error = U_ZERO_ERROR;
    const int32_t length = uidna_nameToASCII_UTF8(idna, Host.data(), static_cast<int32_t>(Host.size()), out,
                                                  sizeof out, &info, &error);
    if (U_FAILURE(error) || info.errors != 0 || length < 0 || length > static_cast<int32_t>(sizeof out))
        return false;
    Host.assign(out, static_cast<std::size_t>(length));
    return true;
}

std::uint64_t PrefixOf(std::string_view Host)
{
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i)
        prefix = prefix << 8 | (i < Host.size() ? static_cast<unsigned char>(Host[i]) : 0u);
    return prefix;
}

// A quick 64-bit hash that takes eight bytes per step.
std::uint64_t HostHash(std::string_view Host)
{
    constexpr std::uint64_t multiplier = 0xff51afd7ed558ccdull;
    std::uint64_t hash = 0x9e3779b97f4a7c15ull ^ Host.size();
    const char *p = Host.data();
    std::size_t left = Host.size();
    for (; left >= 8; p += 8, left -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        hash = (hash ^ word) * multiplier;
        hash ^= hash >> 32;
    }
    std::uint64_t word = 0;
    std::memcpy(&word, p, left);
    hash = (hash ^ word) * multiplier;
    return hash ^ (hash >> 29);
}

// The end of the authority: the first "/", "?" or "#" from Start, or the end of the text.
std::size_t AuthorityEnd(std::string_view Url, std::size_t Start)
{
    for (std::size_t i = Start; i < Url.size(); ++i)
        if (Url[i] == '/' || Url[i] == '?' || Url[i] == '#')
            return i;
    return Url.size();
}

// The host of an http or https address, percent-decoded, lower-case, without one trailing dot
// and in ASCII form; false when the address has none or cannot be parsed.
bool RequestHost(std::string_view Url, std::string &Host)
{
    // Only scheme and authority matter here, so only they are parsed: a path or query with
    // characters that browsers allow but RFC 3986 does not cannot hide the host.
    const auto colon = Url.find(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string_view scheme = Url.substr(0, colon);
    if (!SameTextAscii(scheme, "http") && !SameTextAscii(scheme, "https"))
        return false;
    if (Url.substr(colon + 1, 2) != "//")
        return false;
    const auto end = AuthorityEnd(Url, colon + 3);

    // Bytes outside ASCII (an internationalised host as UTF-8) are percent-encoded for the parser
    // and decoded again with the host.
    char stack[1024];
    std::string heap;
    char *text = stack;
    std::size_t length = 0;
    const std::size_t needed = end * 3;
    if (needed > sizeof stack) {
        heap.resize(needed);
        text = heap.data();
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < end; ++i) {
        const auto c = static_cast<unsigned char>(Url[i]);
        if (c >= 0x80) {
            text[length++] = '%';
            text[length++] = hex[c >> 4];
            text[length++] = hex[c & 15];
        } else {
            text[length++] = static_cast<char>(c);
        }
    }

    UriUriA uri;
    const char *errorPos = nullptr;
    if (uriParseSingleUriExA(&uri, text, text + length, &errorPos) != URI_SUCCESS)
        return false;
    struct TFree
    {
        UriUriA *Uri;
        ~TFree() { uriFreeUriMembersA(Uri); }
    } freeUri{&uri};
    if (!uri.hostText.first || uri.hostData.ip6 || uri.hostData.ipFuture.first)
        return false;

    const std::string_view raw(uri.hostText.first, static_cast<std::size_t>(uri.hostText.afterLast - uri.hostText.first));
    Host.clear();
    Host.reserve(raw.size());
    bool ascii = true;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '%' && i + 2 < raw.size() && HexDigitValue(raw[i + 1]) >= 0 &&
            HexDigitValue(raw[i + 2]) >= 0) {
            c = static_cast<char>(HexDigitValue(raw[i + 1]) * 16 + HexDigitValue(raw[i + 2]));
            i += 2;
        }
        if (static_cast<unsigned char>(c) >= 0x80)
            ascii = false;
        Host += LowerAsciiChar(c);
    }
    if (!Host.empty() && Host.back() == '.')
        Host.pop_back();
    if (!ascii && !HostToAscii(Host))
        return false;
    return Host.size() <= MaxHostLength;
}

} // namespace

TAdBlockRules::THostList::THostList(std::initializer_list<std::string_view> Hosts)
{
    for (const auto host : Hosts)
        Add(host);
    Sort();
}

void TAdBlockRules::THostList::Add(std::string_view Host) { FPending.emplace_back(Host); }

void TAdBlockRules::THostList::Sort()
{
    std::vector<std::string> all;
    all.reserve(Size());
    for (const auto &e : FEntries)
        all.emplace_back(FChars, e.Offset, e.Length);
    all.insert(all.end(), std::make_move_iterator(FPending.begin()), std::make_move_iterator(FPending.end()));
    FPending.clear();
    FPending.shrink_to_fit();
    std::sort(all.begin(), all.end());
    FChars.clear();
    FEntries.clear();
    FEntries.reserve(all.size());
    for (const auto &host : all) {
        FEntries.push_back({PrefixOf(host), static_cast<std::uint32_t>(FChars.size()),
                            static_cast<std::uint32_t>(host.size())});
        FChars += host;
    }
    FChars.shrink_to_fit();

    // About 16 bits per host and two bits set per host: roughly one unlisted host in seventy
    // passes the filter and needs the search.
    std::size_t bits = 64;
    while (bits < FEntries.size() * 16)
        bits *= 2;
    FFilter.assign(bits / 64, 0);
    FFilterMask = bits - 1;
    for (const auto &e : FEntries) {
        const std::uint64_t hash = HostHash(std::string_view(FChars.data() + e.Offset, e.Length));
        for (const std::uint64_t bit : {hash & FFilterMask, (hash >> 32) & FFilterMask})
            FFilter[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
}

bool TAdBlockRules::THostList::Contains(std::string_view Host) const
{
    if (FEntries.empty())
        return false;
    const std::uint64_t hash = HostHash(Host);
    for (const std::uint64_t bit : {hash & FFilterMask, (hash >> 32) & FFilterMask})
        if (!(FFilter[bit / 64] >> (bit % 64) & 1))
            return false;
    const std::uint64_t prefix = PrefixOf(Host);
    // Byte order of the hosts: the zero-padded prefixes order like the texts (hosts hold no NUL),
    // and equal prefixes leave the rest after the first eight bytes to compare.
    auto less = [&](const TEntry &Entry, std::string_view Key) {
        if (Entry.Prefix != prefix)
            return Entry.Prefix < prefix;
        const std::string_view item(FChars.data() + Entry.Offset, Entry.Length);
        return item < Key;
    };
    const auto found = std::lower_bound(FEntries.begin(), FEntries.end(), Host, less);
    return found != FEntries.end() && found->Prefix == prefix &&
           std::string_view(FChars.data() + found->Offset, found->Length) == Host;
}

std::vector<std::string> TAdBlockRules::THostList::Items() const
{
    std::vector<std::string> items;
    items.reserve(Size());
    for (const auto &e : FEntries)
        items.emplace_back(FChars, e.Offset, e.Length);
    items.insert(items.end(), FPending.begin(), FPending.end());
    return items;
}

void TAdBlockRules::AddFile(const std::string &FileName)
{
    std::string contents;
    if (const int error = ReadWholeFile(FileName, contents)) {
        if (error == ENOENT || error == ENOTDIR)
            return;
        throw EAdBlock("Unable to read the filter list " + FileName + ": " + std::strerror(error) + ".");
    }
    std::string_view rest(contents);
    if (rest.substr(0, 3) == "\xEF\xBB\xBF")
        rest.remove_prefix(3);
    while (!rest.empty()) {
        const auto end = rest.find_first_of("\r\n");
        std::string_view line = TrimmedView(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);

        bool exception = false;
        if (line.substr(0, 4) == "@@||") {
            exception = true;
            line.remove_prefix(2);
        }
        if (line.size() < 6 || line.substr(0, 2) != "||" || line.back() != '^')
            continue;
        std::string host(line.substr(2, line.size() - 3));
        for (char &c : host)
            c = LowerAsciiChar(c);
        if (!ValidRuleHost(host))
            continue;
        (exception ? FExceptions : FBlocked).Add(host);
    }
}

void TAdBlockRules::FinishLoading()
{
    // The hosts are lower-case, so the byte order is the case-insensitive order.
    FBlocked.Sort();
    FExceptions.Sort();
}

bool TAdBlockRules::ContainsHostOrParent(const THostList &List, std::string_view Host)
{
    while (!Host.empty()) {
        if (List.Contains(Host))
            return true;
        const auto dot = Host.find('.');
        if (dot == std::string_view::npos)
            return false;
        Host.remove_prefix(dot + 1);
    }
    return false;
}

bool TAdBlockRules::BlocksURL(std::string_view Url) const noexcept
{
    try {
        std::string host;
        if (!RequestHost(Url, host) || !ValidRuleHost(host))
            return false;
        if (ContainsHostOrParent(FExceptions, host))
            return false;
        return ContainsHostOrParent(FBlocked, host);
    } catch (...) {
        return false;
    }
}

std::int32_t TAdBlockRules::RuleCount() const { return static_cast<std::int32_t>(FBlocked.Size()); }

void InitializeAdBlock(const std::string &Folder)
{
    if (GlobalAdBlockRules)
        return;
    auto rules = std::make_unique<TAdBlockRules>();
    const std::string folder = IncludeTrailingSeparator(Folder);
    rules->AddFile(folder + "easylist.txt");
    rules->AddFile(folder + "easyprivacy.txt");
    rules->FinishLoading();
    GlobalAdBlockRules = rules.release();
}

void FinalizeAdBlock()
{
    delete GlobalAdBlockRules;
    GlobalAdBlockRules = nullptr;
}

bool TAdBlockViewState::CancelsRequest(std::string_view Url, bool MainFrame) noexcept
{
    if (FAdBlockEnabled.load() == 0 || MainFrame)
        return false;
    const TAdBlockRules *rules = GlobalAdBlockRules;
    if (!rules || !rules->BlocksURL(Url))
        return false;
    FBlockedCount.fetch_add(1);
    return true;
}
