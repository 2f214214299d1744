#pragma once

// Which signed-in mail service owns an e-mail address, and whether a page address belongs to
// Zoho Mail.

#include "uCalendarRecords.h"

#include <string>

// Each matches the trimmed Address (ignoring case) against the services of one provider
// ("gmail"; "outlook" for work or "outlookcom"; "zoho"). ServiceId is set only for cmUnique.
TContactMatch MatchGmailService(const std::string &Address, const TContactServices &Services,
                                std::string &ServiceId);
TContactMatch MatchMicrosoftService(const std::string &Address, bool Work, const TContactServices &Services,
                                    std::string &ServiceId);
TContactMatch MatchZohoService(const std::string &Address, const TContactServices &Services,
                               std::string &ServiceId);
// "https://" + one of Zoho Mail's regional web hosts + "/" (ignoring case), nothing else.
bool IsTrustedZohoMailUrl(const std::string &Url);
