#include "uAdBlock.h"

#include "uFileRead.h"
#include "uPaths.h"
#include "uText.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

TAdBlockRules *GlobalAdBlockRules = nullptr;

namespace {

// The longest DNS name in text form. Request hosts are judged on at most this many characters
// from their end, so a listed host longer than a DNS name can be never matches.
constexpr std::size_t MaxHostLength = 253;
// An internationalised host is converted whole; longer ones are not valid names anyway.
constexpr std::size_t MaxIdnaInput = 1024;

bool HostChar(char C) { return (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '-' || C == '.'; }

bool ValidRuleHost(std::string_view Host)
{
    if (Host.size() <= 2 || Host.find('.') == std::string_view::npos || Host.front() == '.' ||
        Host.back() == '.' || Host.find("..") != std::string_view::npos)
        return false;
    return std::all_of(Host.begin(), Host.end(), HostChar);
}

// ValidRuleHost, one character at a time, for hosts that are read as they are decoded.
class THostShape
{
public:
    bool Add(char C)
    {
        if (!HostChar(C) || (C == '.' && (FLength == 0 || FPrevious == '.')))
            return false;
        FDot |= C == '.';
        FPrevious = C;
        ++FLength;
        return true;
    }
    bool Valid() const { return FLength > 2 && FDot && FPrevious != '.'; }

private:
    std::size_t FLength = 0;
    char FPrevious = 0;
    bool FDot = false;
};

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

// The hash of a host, taken from its last character backwards: after the step for the first
// character of each label, Finish gives the hash of the domain from that label on.
constexpr std::uint64_t HashStep(std::uint64_t Hash, char C)
{
    return (Hash + static_cast<unsigned char>(C) + 1) * 0x9e3779b97f4a7c15ull;
}

constexpr std::uint64_t FinishHash(std::uint64_t Hash)
{
    Hash ^= Hash >> 31;
    Hash *= 0xd6e8feb86659fd93ull;
    return Hash ^ (Hash >> 32);
}

std::uint64_t HostHash(std::string_view Host)
{
    std::uint64_t hash = 0;
    for (std::size_t i = Host.size(); i-- > 0;)
        hash = HashStep(hash, Host[i]);
    return FinishHash(hash);
}

// Appends the punycode form (RFC 3492) of one label's code points to Out (at most Capacity
// characters in all); false when it does not fit.
bool AppendPunycode(const char32_t *Label, std::size_t Count, char *Out, std::size_t Capacity, std::size_t &Length)
{
    constexpr std::uint32_t base = 36, tMin = 1, tMax = 26, skew = 38, damp = 700;
    auto put = [&](char C) {
        if (Length >= Capacity)
            return false;
        Out[Length++] = C;
        return true;
    };
    auto digit = [](std::uint32_t D) { return static_cast<char>(D < 26 ? 'a' + D : '0' + D - 26); };
    auto adapt = [](std::uint32_t Delta, std::uint32_t Points, bool First) {
        Delta = First ? Delta / damp : Delta / 2;
        Delta += Delta / Points;
        std::uint32_t k = 0;
        while (Delta > ((base - tMin) * tMax) / 2) {
            Delta /= base - tMin;
            k += base;
        }
        return k + (base - tMin + 1) * Delta / (Delta + skew);
    };
    std::uint32_t basic = 0;
    for (std::size_t i = 0; i < Count; ++i)
        if (Label[i] < 0x80) {
            if (!put(static_cast<char>(Label[i])))
                return false;
            ++basic;
        }
    if (basic > 0 && !put('-'))
        return false;
    std::uint32_t n = 0x80, delta = 0, bias = 72, handled = basic;
    while (handled < Count) {
        std::uint32_t m = 0x10FFFF + 1;
        for (std::size_t i = 0; i < Count; ++i)
            if (Label[i] >= n && Label[i] < m)
                m = Label[i];
        if ((m - n) > (0xFFFFFFFFu - delta) / (handled + 1))
            return false;
        delta += (m - n) * (handled + 1);
        n = m;
        for (std::size_t i = 0; i < Count; ++i) {
            if (Label[i] < n)
                ++delta;
            if (Label[i] != n)
                continue;
            std::uint32_t q = delta;
            for (std::uint32_t k = base;; k += base) {
                const std::uint32_t t = k <= bias ? tMin : k >= bias + tMax ? tMax : k - bias;
                if (q < t)
                    break;
                if (!put(digit(t + (q - t) % (base - t))))
                    return false;
                q = (q - t) / (base - t);
            }
            if (!put(digit(q)))
                return false;
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    return true;
}

// The ASCII form of a host that the engine holds in Unicode (its labels already mapped, as its
// address parser leaves them): every label with a character outside ASCII becomes "xn--" and its
// punycode. False when a label or the whole does not fit, or the text is not UTF-16.
bool UnicodeHostToAscii(std::u16string_view Host, char *Out, std::size_t Capacity, std::size_t &Length)
{
    Length = 0;
    std::size_t start = 0;
    while (start <= Host.size()) {
        std::size_t end = Host.find(u'.', start);
        if (end == std::u16string_view::npos)
            end = Host.size();
        char32_t label[64];
        std::size_t count = 0;
        bool ascii = true;
        for (std::size_t i = start; i < end; ++i) {
            char32_t c = Host[i];
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < end && Host[i + 1] >= 0xDC00 && Host[i + 1] <= 0xDFFF)
                c = 0x10000 + ((c - 0xD800) << 10) + (Host[++i] - 0xDC00);
            else if (c >= 0xD800 && c <= 0xDFFF)
                return false;
            if (count == std::size(label))
                return false;
            ascii = ascii && c < 0x80;
            label[count++] = c < 0x80 ? static_cast<char32_t>(LowerAsciiChar(static_cast<char>(c))) : c;
        }
        if (ascii) {
            for (std::size_t i = 0; i < count; ++i) {
                if (Length >= Capacity)
                    return false;
                Out[Length++] = static_cast<char>(label[i]);
            }
        } else {
            if (Length + 4 > Capacity)
                return false;
            std::memcpy(Out + Length, "xn--", 4);
            Length += 4;
            if (!AppendPunycode(label, count, Out, Capacity, Length))
                return false;
        }
        if (end == Host.size())
            break;
        if (Length >= Capacity)
            return false;
        Out[Length++] = '.';
        start = end + 1;
    }
    return true;
}

// The end of the authority: the first "/", "?" or "#" from Start, or the end of the text.
std::size_t AuthorityEnd(std::string_view Url, std::size_t Start)
{
    for (std::size_t i = Start; i < Url.size(); ++i)
        if (Url[i] == '/' || Url[i] == '?' || Url[i] == '#')
            return i;
    return Url.size();
}

bool Unreserved(char C)
{
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '-' || C == '.' ||
           C == '_' || C == '~';
}

bool SubDelimiter(char C) { return std::strchr("!$&'()*+,;=", C) != nullptr && C != 0; }

// RFC 3986 reg-name or userinfo characters (":" allowed only in userinfo); bytes outside ASCII
// stand for their percent-encoded form, as an internationalised address is written.
bool AuthorityText(std::string_view Text, bool UserInfo)
{
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c == '%') {
            if (i + 2 >= Text.size() || HexDigitValue(Text[i + 1]) < 0 || HexDigitValue(Text[i + 2]) < 0)
                return false;
            i += 2;
        } else if (!(Unreserved(c) || SubDelimiter(c) || static_cast<unsigned char>(c) >= 0x80 ||
                     (UserInfo && c == ':'))) {
            return false;
        }
    }
    return true;
}

// Reads a host as written in an address: percent-decoded, one character at a time.
class TRawHostReader
{
public:
    explicit TRawHostReader(std::string_view Raw) : FRaw(Raw) {}
    char Next()
    {
        const char c = FRaw[FPos];
        if (c == '%') {
            FPos += 3;
            return static_cast<char>(HexDigitValue(FRaw[FPos - 2]) * 16 + HexDigitValue(FRaw[FPos - 1]));
        }
        ++FPos;
        return c;
    }
    bool AtEnd() const { return FPos >= FRaw.size(); }

private:
    std::string_view FRaw;
    std::size_t FPos = 0;
};

} // namespace

TAdBlockRules::THostList::THostList(std::initializer_list<std::string_view> Hosts)
{
    for (const auto host : Hosts)
        Add(host);
    Finish();
}

void TAdBlockRules::THostList::Add(std::string_view Host)
{
    FEntries.push_back({static_cast<std::uint32_t>(FChars.size()), static_cast<std::uint32_t>(Host.size())});
    FChars.append(Host);
}

void TAdBlockRules::THostList::Finish()
{
    std::size_t slots = 16;
    while (slots < FEntries.size() * 2)
        slots *= 2;
    FSlots.assign(slots, TSlot{0, 0});
    FMask = slots - 1;
    FLongest = 0;
    for (std::size_t i = 0; i < FEntries.size(); ++i) {
        const std::string_view host(FChars.data() + FEntries[i].Offset, FEntries[i].Length);
        FLongest = std::max(FLongest, host.size());
        const std::uint64_t hash = HostHash(host);
        if (Find(host, hash))
            continue; // a duplicate: counted, but one slot is enough
        std::uint64_t slot = hash & FMask;
        while (FSlots[slot].Entry != 0)
            slot = (slot + 1) & FMask;
        FSlots[slot] = {static_cast<std::uint32_t>(hash >> 32), static_cast<std::uint32_t>(i + 1)};
    }
    FChars.shrink_to_fit();
    FEntries.shrink_to_fit();
}

bool TAdBlockRules::THostList::Find(std::string_view Host, std::uint64_t Hash) const
{
    if (FSlots.empty())
        return false;
    const auto tag = static_cast<std::uint32_t>(Hash >> 32);
    for (std::uint64_t slot = Hash & FMask;; slot = (slot + 1) & FMask) {
        const TSlot &s = FSlots[slot];
        if (s.Entry == 0)
            return false;
        if (s.Tag == tag) {
            const TEntry &e = FEntries[s.Entry - 1];
            if (e.Length == Host.size() && std::memcmp(FChars.data() + e.Offset, Host.data(), Host.size()) == 0)
                return true;
        }
    }
}

bool TAdBlockRules::THostList::Contains(std::string_view Host) const { return Find(Host, HostHash(Host)); }

std::vector<std::string> TAdBlockRules::THostList::Items() const
{
    std::vector<std::string> items;
    items.reserve(FEntries.size());
    for (const auto &e : FEntries)
        items.emplace_back(FChars, e.Offset, e.Length);
    std::sort(items.begin(), items.end());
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
    char host[MaxIdnaInput];
    while (!rest.empty()) {
        const auto end = rest.find_first_of("\r\n");
        std::string_view line = TrimmedView(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);

        bool exception = false;
        if (line.substr(0, 4) == "@@||") {
            exception = true;
            line.remove_prefix(2);
        }
        if (line.size() < 6 || line[0] != '|' || line[1] != '|' || line.back() != '^')
            continue;
        const std::string_view text = line.substr(2, line.size() - 3);
        std::string lower;
        char *out = host;
        if (text.size() > sizeof host) {
            lower.resize(text.size());
            out = lower.data();
        }
        for (std::size_t i = 0; i < text.size(); ++i)
            out[i] = LowerAsciiChar(text[i]);
        const std::string_view rule(out, text.size());
        if (!ValidRuleHost(rule))
            continue;
        (exception ? FExceptions : FBlocked).Add(rule);
    }
}

void TAdBlockRules::FinishLoading()
{
    FBlocked.Finish();
    FExceptions.Finish();
}

bool TAdBlockRules::ContainsHostOrParent(const THostList &List, std::string_view Host)
{
    std::uint64_t hash = 0;
    for (std::size_t i = Host.size(); i-- > 0;) {
        hash = HashStep(hash, Host[i]);
        if ((i == 0 || Host[i - 1] == '.') && List.Find(Host.substr(i), FinishHash(hash)))
            return true;
    }
    return false;
}

// Tail is a valid host (Whole) or the end of one, starting with the character before the first
// label that may be listed; each domain of it is tested once in both lists with one hash.
bool TAdBlockRules::BlocksValidHost(std::string_view Tail, bool Whole) const noexcept
{
    bool blocked = false;
    std::uint64_t hash = 0;
    const std::size_t first = Whole ? 0 : 1;
    for (std::size_t i = Tail.size(); i-- > first;) {
        hash = HashStep(hash, Tail[i]);
        if (i != 0 && Tail[i - 1] != '.')
            continue;
        const std::string_view domain = Tail.substr(i);
        const std::uint64_t finished = FinishHash(hash);
        if (FExceptions.Find(domain, finished))
            return false;
        blocked = blocked || FBlocked.Find(domain, finished);
    }
    return blocked;
}

// The decision on a host of Length characters (one trailing dot already left out), which Next
// yields one by one, lower-case; every character is checked, only the end of the host is kept.
template <typename TNext>
bool TAdBlockRules::BlocksHostChars(std::size_t Length, TNext Next) const noexcept
{
    const std::size_t window =
        std::min(std::max(FBlocked.LongestHost(), FExceptions.LongestHost()), MaxHostLength);
    // Keep one character more than the window, to see whether a label starts where it begins.
    const bool whole = Length <= window;
    const std::size_t keepFrom = whole ? 0 : Length - window - 1;
    char tail[MaxHostLength + 1];
    std::size_t kept = 0;
    THostShape shape;
    for (std::size_t i = 0; i < Length; ++i) {
        const char c = Next();
        if (!shape.Add(c))
            return false;
        if (i >= keepFrom)
            tail[kept++] = c;
    }
    return shape.Valid() && BlocksValidHost(std::string_view(tail, kept), whole);
}

bool TAdBlockRules::BlocksHost(std::u16string_view Scheme, std::u16string_view Host) const noexcept
{
    auto isScheme = [&](std::string_view Name) {
        return Scheme.size() == Name.size() &&
               std::equal(Name.begin(), Name.end(), Scheme.begin(),
                          [](char A, char16_t B) { return B < 0x80 && LowerAsciiChar(static_cast<char>(B)) == A; });
    };
    if (!isScheme("http") && !isScheme("https"))
        return false;
    if (std::any_of(Host.begin(), Host.end(), [](char16_t C) { return C >= 0x80; })) {
        // Hosts under some top-level domains are held in Unicode; their ASCII form is made here,
        // without the allocations of a conversion by the engine's address class.
        char ascii[MaxIdnaInput];
        std::size_t length = 0;
        return UnicodeHostToAscii(Host, ascii, sizeof ascii, length) &&
               BlocksHost("https", std::string_view(ascii, length));
    }
    if (!Host.empty() && Host.back() == u'.')
        Host.remove_suffix(1);
    std::size_t i = 0;
    return BlocksHostChars(Host.size(), [&] {
        const char16_t c = Host[i++];
        return c < 0x80 ? LowerAsciiChar(static_cast<char>(c)) : '\0';
    });
}

bool TAdBlockRules::BlocksHost(std::string_view Scheme, std::string_view Host) const noexcept
{
    if (!SameTextAscii(Scheme, "http") && !SameTextAscii(Scheme, "https"))
        return false;
    if (!Host.empty() && Host.back() == '.')
        Host.remove_suffix(1);
    std::size_t i = 0;
    return BlocksHostChars(Host.size(), [&] {
        const char c = Host[i++];
        return static_cast<unsigned char>(c) < 0x80 ? LowerAsciiChar(c) : '\0';
    });
}

bool TAdBlockRules::BlocksURL(std::string_view Url) const noexcept
{
    // Only scheme and authority matter here, so only they are read: a path or query with
    // characters that browsers allow but RFC 3986 does not cannot hide the host, and a long
    // address costs no more than a short one.
    const auto colon = Url.find(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string_view scheme = Url.substr(0, colon);
    if (!SameTextAscii(scheme, "http") && !SameTextAscii(scheme, "https"))
        return false;
    if (Url.substr(colon + 1, 2) != "//")
        return false;
    const std::size_t start = colon + 3;
    std::string_view authority = Url.substr(start, AuthorityEnd(Url, start) - start);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        if (!AuthorityText(authority.substr(0, at), true))
            return false;
        authority.remove_prefix(at + 1);
    }
    if (!authority.empty() && authority.front() == '[')
        return false; // an IP literal
    std::string_view host = authority;
    if (const auto portColon = authority.find(':'); portColon != std::string_view::npos) {
        const std::string_view port = authority.substr(portColon + 1);
        if (!std::all_of(port.begin(), port.end(), [](char C) { return C >= '0' && C <= '9'; }))
            return false;
        host = authority.substr(0, portColon);
    }
    if (host.empty() || !AuthorityText(host, false))
        return false;

    // The decoded length, and whether the host is internationalised.
    std::size_t length = 0;
    char last = 0;
    bool ascii = true;
    for (TRawHostReader reader(host); !reader.AtEnd(); ++length) {
        last = reader.Next();
        ascii = ascii && static_cast<unsigned char>(last) < 0x80;
    }
    if (ascii) {
        TRawHostReader reader(host);
        return BlocksHostChars(last == '.' ? length - 1 : length,
                               [&] { return LowerAsciiChar(reader.Next()); });
    }

    // An internationalised host goes through IDNA whole, then is judged in its ASCII form.
    if (length > MaxIdnaInput)
        return false;
    const UIDNA *idna = IdnaConverter();
    if (!idna)
        return false;
    char decoded[MaxIdnaInput];
    TRawHostReader reader(host);
    for (std::size_t i = 0; i < length; ++i)
        decoded[i] = LowerAsciiChar(reader.Next());
    char converted[MaxIdnaInput * 2];
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode error = U_ZERO_ERROR;
    const int32_t out = uidna_nameToASCII_UTF8(idna, decoded, static_cast<int32_t>(length), converted,
                                               static_cast<int32_t>(sizeof converted), &info, &error);
    // Length is no reason to let a host through: long hosts are judged by their end.
    if (U_FAILURE(error) || (info.errors & ~UIDNA_ERROR_DOMAIN_NAME_TOO_LONG) != 0 || out < 0 ||
        out > static_cast<int32_t>(sizeof converted))
        return false;
    return BlocksHost(scheme, std::string_view(converted, static_cast<std::size_t>(out)));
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

namespace {

template <typename TDecide>
bool CountedCancel(std::atomic<std::int32_t> &Enabled, std::atomic<std::int32_t> &Count, bool MainFrame,
                   TDecide Decide) noexcept
{
    if (Enabled.load() == 0 || MainFrame)
        return false;
    const TAdBlockRules *rules = GlobalAdBlockRules;
    if (!rules || !Decide(*rules))
        return false;
    Count.fetch_add(1);
    return true;
}

} // namespace

bool TAdBlockViewState::CancelsRequest(std::u16string_view Scheme, std::u16string_view Host, bool MainFrame) noexcept
{
    return CountedCancel(FAdBlockEnabled, FBlockedCount, MainFrame,
                         [&](const TAdBlockRules &Rules) { return Rules.BlocksHost(Scheme, Host); });
}

bool TAdBlockViewState::CancelsRequest(std::string_view Url, bool MainFrame) noexcept
{
    return CountedCancel(FAdBlockEnabled, FBlockedCount, MainFrame,
                         [&](const TAdBlockRules &Rules) { return Rules.BlocksURL(Url); });
}
