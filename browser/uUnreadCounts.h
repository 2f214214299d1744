#pragma once

// Unread counts of the services whose page title carries them, and how the sidebar badge shows a
// count. Titles are UTF-8; every parser answers -1 when the title holds no count.

#include <cstdint>
#include <string>
#include <string_view>

// A count in parentheses followed by the word unread: "Inbox (12 unread) - Zoho Mail" gives 12.
std::int32_t ZohoUnreadFromTitle(std::string_view Title);
// A bare count in parentheses: "Inbox (3) - someone - Gmail" gives 3.
std::int32_t GmailUnreadFromTitle(std::string_view Title);
// A count and a bullet at the title's start: "7 • Inbox" gives 7.
std::int32_t FastmailUnreadFromTitle(std::string_view Title);

// The services whose page title carries the count: Zoho Mail (1) and Yahoo Mail (4) in Zoho's
// form, Gmail (2), Fastmail (6).
bool TitleCarriesUnreadCount(std::int32_t ServiceKind);
// The count that the title of a page of ServiceKind shows; -1 for every other kind.
std::int32_t UnreadFromTitle(std::int32_t ServiceKind, std::string_view Title);

// True when CountSupported is false, or Style equals "dot" ignoring case.
bool UnreadIndicatorIsDot(const std::string &Style, bool CountSupported);
