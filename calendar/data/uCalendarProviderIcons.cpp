#include "uCalendarProviderIcons.h"

#include "uText.h"

#include <uriparser/Uri.h>

#include <optional>

namespace
{

const char *const FastmailDomain = "fastmail.com";
const char *const ICloudDomain = "icloud.com";
// Zoho's domains of its eight regions: global, Europe, India, Australia, Japan, Canada, Saudi
// Arabia, China.
const char *const ZohoDomains[] = {"zoho.com", "zoho.eu",      "zoho.in", "zoho.com.au",
                                   "zoho.jp",  "zohocloud.ca", "zoho.sa", "zoho.com.cn"};

bool HostMatchesDomain(const std::string &Host, const std::string &Domain)
{
    return Host == Domain || (Host.size() > Domain.size() && EndsWith(Host, "." + Domain));
}

std::string RangeText(const UriTextRangeA &Range)
{
    if (!Range.first || !Range.afterLast)
        return std::string();
    return std::string(Range.first, Range.afterLast);
}

// The lower-cased host of an absolute https address; none when Url does not parse as one.
std::optional<std::string> HttpsHost(const std::string &Url)
{
    UriUriA Uri;
    const char *ErrorPos = nullptr;
    if (uriParseSingleUriA(&Uri, Url.c_str(), &ErrorPos) != URI_SUCCESS)
        return std::nullopt;
    const std::string Scheme = RangeText(Uri.scheme);
    const std::string Host = RangeText(Uri.hostText);
    uriFreeUriMembersA(&Uri);
    if (!SameTextAscii(Scheme, "https") || Host.empty())
        return std::nullopt;
    return LowerAscii(Host);
}

} // namespace

std::string CalendarProviderIcon(const std::string &CalendarId, const std::string &Url)
{
    if (StartsWith(CalendarId, "google-"))
        return "google-calendar.png";
    if (StartsWith(CalendarId, "mswork-"))
        return "office365.png";
    if (StartsWith(CalendarId, "mspersonal-"))
        return "outlook.png";
    if (!Url.empty()) {
        if (const auto Host = HttpsHost(Url)) {
            if (HostMatchesDomain(*Host, FastmailDomain))
                return "fastmail.png";
            if (HostMatchesDomain(*Host, ICloudDomain))
                return "icloud.svg";
            for (const char *Domain : ZohoDomains)
                if (HostMatchesDomain(*Host, Domain))
                    return "zoho.png";
        }
    }
    return "zarvo-calendar.png";
}
