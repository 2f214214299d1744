// libFuzzer target: event descriptions as the details dialog reads them, through the sanitizer,
// the text form, the link collector and the plain-text form. Run with
// ./fuzz/run.sh fuzz_calendar_richtext [seconds].
//
// Besides crashes it checks that the description panel's page, sanitized again, gives the same
// HTML, and that every link collected or written passes the link test.
#include "uCalendarRichText.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

void Check(bool Condition, const char *What)
{
    if (!Condition) {
        std::fprintf(stderr, "fuzz_calendar_richtext: %s\n", What);
        std::abort();
    }
}

// Every href the output carries passes the link test.
void CheckHrefs(const std::string &Html)
{
    const std::string Open = "<a href=\"";
    for (std::size_t At = Html.find(Open); At != std::string::npos; At = Html.find(Open, At + 1)) {
        const std::size_t Start = At + Open.size();
        const std::size_t End = Html.find('"', Start);
        Check(End != std::string::npos, "an href without its closing quote");
        std::string Href;
        for (std::size_t I = Start; I < End; ++I) {
            if (Html.compare(I, 5, "&amp;") == 0) {
                Href += '&';
                I += 4;
            } else {
                Href += Html[I];
            }
        }
        Check(CalendarSafeLink(Href), "an href that is not a safe link");
    }
}

// libxml2 reads control bytes other than tab, line feed and carriage return differently from
// the text they came in, so only text without them reads back alike.
bool HasNoControlBytes(const std::string &Text)
{
    for (const char C : Text)
        if ((static_cast<unsigned char>(C) < 0x20 && C != '\t' && C != '\n' && C != '\r') || C == 0x7f)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const std::string Input(reinterpret_cast<const char *>(Data), Size);

    const std::string Html = CalendarDescriptionHTML(Input, "");
    CheckHrefs(Html);
    Check(CalendarDescriptionHTML(CalendarDescriptionPage(Input, ""), "") == Html,
          "the sanitized page sanitizes to other HTML");

    const std::string Plain = CalendarTextHTML(Input);
    CheckHrefs(Plain);
    if (HasNoControlBytes(Input))
        Check(CalendarDescriptionHTML(CalendarDescriptionPage("", Input), "") == Plain ||
                  Input.find_first_not_of(" \t\r\n") == std::string::npos,
              "the plain text's page sanitizes to other HTML");

    (void)CalendarDescriptionText(Input, Input);
    TCalendarLinks Links;
    CalendarDescriptionLinks(Input, Input, Links);
    for (const std::string &Link : Links.Items())
        Check(CalendarSafeLink(Link), "a collected link that is not safe");
    return 0;
}
