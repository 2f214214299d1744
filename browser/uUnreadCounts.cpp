#include "uUnreadCounts.h"

#include "uText.h"

#include <limits>

namespace
{

constexpr std::string_view UnreadWord = "unread";

// Decimal digits, optionally grouped by commas (1,234): a comma only after a digit, the first
// group 1 to 3 digits when commas follow, every later group exactly 3; at most 2,147,483,647.
std::int32_t ParseGroupedCount(std::string_view Text)
{
    if (Text.empty())
        return -1;
    std::int64_t Value = 0;
    std::size_t GroupDigits = 0;
    bool SawComma = false;
    for (const char C : Text) {
        if (C == ',') {
            if (GroupDigits == 0 || (SawComma ? GroupDigits != 3 : GroupDigits > 3))
                return -1;
            SawComma = true;
            GroupDigits = 0;
            continue;
        }
        if (C < '0' || C > '9')
            return -1;
        Value = Value * 10 + (C - '0');
        if (Value > std::numeric_limits<std::int32_t>::max())
            return -1;
        ++GroupDigits;
    }
    if (GroupDigits == 0 || (SawComma && GroupDigits != 3))
        return -1;
    return static_cast<std::int32_t>(Value);
}

} // namespace

std::int32_t ZohoUnreadFromTitle(std::string_view Title)
{
    std::size_t Open = Title.find('(');
    while (Open != std::string_view::npos) {
        const std::size_t Close = Title.find(')', Open + 1);
        if (Close == std::string_view::npos)
            return -1;
        const std::string_view Inner = TrimmedView(Title.substr(Open + 1, Close - Open - 1));
        if (Inner.size() > UnreadWord.size() + 1 &&
            SameTextAscii(Inner.substr(Inner.size() - UnreadWord.size()), UnreadWord) &&
            Inner[Inner.size() - UnreadWord.size() - 1] == ' ')
            return ParseGroupedCount(TrimmedView(Inner.substr(0, Inner.size() - UnreadWord.size() - 1)));
        Open = Title.find('(', Close + 1);
    }
    return -1;
}

std::int32_t GmailUnreadFromTitle(std::string_view Title)
{
    std::size_t Open = Title.find('(');
    while (Open != std::string_view::npos) {
        const std::size_t Close = Title.find(')', Open + 1);
        if (Close == std::string_view::npos)
            return -1;
        std::string Candidate = "(";
        Candidate.append(Title.substr(Open + 1, Close - Open - 1));
        Candidate += " unread)";
        const std::int32_t Count = ZohoUnreadFromTitle(Candidate);
        if (Count >= 0)
            return Count;
        Open = Title.find('(', Close + 1);
    }
    return -1;
}

std::int32_t FastmailUnreadFromTitle(std::string_view Title)
{
    std::size_t At = 0;
    while (At < Title.size() && Title[At] == ' ')
        ++At;
    const std::size_t RunStart = At;
    while (At < Title.size() && ((Title[At] >= '0' && Title[At] <= '9') || Title[At] == ','))
        ++At;
    if (At == RunStart)
        return -1;
    const std::string_view Run = Title.substr(RunStart, At - RunStart);
    // Blank, thin space, narrow no-break space and no-break space, in any mix.
    static constexpr std::string_view Separators[] = {" ", "\u2009", "\u202F", "\u00A0"};
    for (bool Skipped = true; Skipped;) {
        Skipped = false;
        for (const std::string_view Separator : Separators)
            if (Title.substr(At).starts_with(Separator)) {
                At += Separator.size();
                Skipped = true;
            }
    }
    if (!Title.substr(At).starts_with("\u2022"))
        return -1;
    return ParseGroupedCount(Run);
}

bool TitleCarriesUnreadCount(std::int32_t ServiceKind)
{
    return ServiceKind == 1 || ServiceKind == 2 || ServiceKind == 4 || ServiceKind == 6;
}

std::int32_t UnreadFromTitle(std::int32_t ServiceKind, std::string_view Title)
{
    switch (ServiceKind) {
    case 1:
    case 4:
        return ZohoUnreadFromTitle(Title);
    case 2:
        return GmailUnreadFromTitle(Title);
    case 6:
        return FastmailUnreadFromTitle(Title);
    default:
        return -1;
    }
}

bool UnreadIndicatorIsDot(const std::string &Style, bool CountSupported)
{
    return !CountSupported || SameTextAscii(Style, "dot");
}
