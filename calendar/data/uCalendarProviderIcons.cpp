#include "uCalendarProviderIcons.h"

#include "uText.h"
#include "uUri.h"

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

// The lower-cased host of an absolute https address; none when Url does not parse as one. The
// address is read up to its first NUL, and an IP literal is matched without its brackets.
std::optional<std::string> HttpsHost(const std::string &Url)
{
    const std::optional<TUriParts> Parts = ParseUri(Url.c_str());
    if (!Parts || !SameTextAscii(Parts->Scheme, "https") || Parts->Host.empty())
        return std::nullopt;
    const std::string &Host = Parts->Host;
    return LowerAscii(Parts->HostIsIpLiteral ? std::string_view(Host).substr(1, Host.size() - 2)
                                             : std::string_view(Host));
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
