#pragma once

// Event descriptions as the details dialog shows them. Providers send a description as plain
// text, as HTML, or both; these routines turn them into a small safe HTML subset for the
// description panel (links, line breaks, bold, italic, underline and nothing else, no attribute
// but a safe link's href), a plain-text form that sizes the panel, and the safe links found in
// them. CalendarSafeLink is the one test that decides whether an address may be shown as a link
// and opened.
//
// Qt-free and pure: HTML goes through libxml2's forgiving HTML reader (no network, no entities,
// errors silenced), addresses through the shared RFC 3986 reader. No routine raises on bad input.
// In every pair of text arguments the first is the HTML form and the second the plain-text form.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// "&" -> "&amp;", then "<" -> "&lt;", ">" -> "&gt;" and '"' -> "&quot;".
std::string EscapeCalendarHTML(std::string_view Text);

// True only for an absolute http or https address (any letter case) with a non-empty host,
// without a user name or password and without a line feed or carriage return.
bool CalendarSafeLink(std::string_view Url);

// Plain text as HTML: safe addresses become links, a line feed "<br/>", a carriage return
// nothing, every other byte escaped. Ill-formed UTF-8 is replaced by U+FFFD here and in
// CalendarDescriptionHTML, so that the panel reads the same text.
std::string CalendarTextHTML(std::string_view Text);

// The description's sanitized HTML; CalendarTextHTML (Text) when Html is empty, cannot be read
// or leaves nothing but blanks.
std::string CalendarDescriptionHTML(std::string_view Html, std::string_view Text);

// The description panel's whole page: "<html><body>", CalendarDescriptionHTML and
// "</body></html>". Read back as HTML and sanitized again, the page gives the same sanitized HTML.
std::string CalendarDescriptionPage(std::string_view Html, std::string_view Text);

// The description as plain text (Html's text with line feeds after br, p, div and li; Text when
// Html is empty or gives no text).
std::string CalendarDescriptionText(std::string_view Html, std::string_view Text);

// Safe links in first-seen order, compared without regard to letter case.
class TCalendarLinks
{
public:
    // False when Url is already listed.
    bool Add(const std::string &Url);
    bool Contains(std::string_view Url) const;
    const std::vector<std::string> &Items() const { return FItems; }
    bool Empty() const { return FItems.empty(); }

private:
    std::vector<std::string> FItems;
    std::unordered_set<std::string> FLowered;
};

// Adds the description's safe links to Links: the hrefs of its links, then the safe addresses in
// its text form, each unless already listed.
void CalendarDescriptionLinks(std::string_view Html, std::string_view Text, TCalendarLinks &Links);

// The address scanner shared by CalendarTextHTML and the link collector. At From, when the text
// starts (any letter case) with "http://" or "https://": the run up to the first byte 0..32, '"',
// '\'', '<' or '>' (RunEnd) and, within it, the candidate without trailing ')', ',', '.', ';'
// and ']' (CandidateEnd). False when no address starts at From.
bool ScanCalendarAddress(std::string_view Text, std::size_t From, std::size_t &CandidateEnd,
                         std::size_t &RunEnd);
