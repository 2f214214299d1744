/*
 * Finds the signed-in service of one provider whose account address equals a given e-mail address,
 * and tests whether a URL begins with a Zoho Mail web host. The public matchers differ only in the
 * provider key they hand to one shared search over the service list. That search reports its
 * outcome as a TContactMatch.
 */
#include "uContactSourceMatching.h"

#include "uText.h"

namespace
{

// Zoho Mail's web hosts of its eight regions: global, Europe, India, Australia, Japan, Canada,
// Saudi Arabia, China.
const char *const ZohoMailHosts[] = {"mail.zoho.com",    "mail.zoho.eu",    "mail.zoho.in",
                                     "mail.zoho.com.au", "mail.zoho.jp",    "mail.zohocloud.ca",
                                     "mail.zoho.sa",     "mail.zoho.com.cn"};

// Scans the whole list instead of stopping at the first hit, because a second signed-in service
// with the same address turns cmUnique into cmAmbiguous. Signed-out matches count only when no
// signed-in one exists, so one of each still gives cmUnique.
TContactMatch MatchContactService(const std::string &Address, const std::string &Provider,
                                  const TContactServices &Services, std::string &ServiceId)
{
    ServiceId.clear();
    const std::string Wanted = TrimText(Address);
    if (Wanted.empty() || Wanted.find('@') == std::string::npos)
        return cmUnavailable;
    int SignedIn = 0;
    bool SignedOutSeen = false;
    for (const TContactService &Service : Services) {
        if (Service.Provider != Provider || Service.ServiceId.empty() ||
            !SameTextAscii(TrimText(Service.AccountEmail), Wanted))
            continue;
        if (Service.SignedIn) {
            ++SignedIn;
            ServiceId = Service.ServiceId;
        } else {
            SignedOutSeen = true;
        }
    }
    if (SignedIn >= 2) {
        // The loop left the last match's id here, and an ambiguous result must not name a service.
        ServiceId.clear();
        return cmAmbiguous;
    }
    if (SignedIn == 1)
        return cmUnique;
    return SignedOutSeen ? cmSignedOut : cmUnavailable;
}

} // namespace

TContactMatch MatchGmailService(const std::string &Address, const TContactServices &Services,
                                std::string &ServiceId)
{
    return MatchContactService(Address, "gmail", Services, ServiceId);
}

TContactMatch MatchMicrosoftService(const std::string &Address, bool Work, const TContactServices &Services,
                                    std::string &ServiceId)
{
    return MatchContactService(Address, Work ? "outlook" : "outlookcom", Services, ServiceId);
}

TContactMatch MatchZohoService(const std::string &Address, const TContactServices &Services,
                               std::string &ServiceId)
{
    return MatchContactService(Address, "zoho", Services, ServiceId);
}

bool IsTrustedZohoMailUrl(const std::string &Url)
{
    const std::string Lower = LowerAscii(Url);
    for (const char *Host : ZohoMailHosts)
        if (StartsWith(Lower, std::string("https://") + Host + "/"))
            return true;
    return false;
}
