/*
 * Runs the calendar's small helper functions over tables of inputs and expected results: date
 * ranges per view, the text typed in the event editor, contact account matching, invitation
 * warnings and provider icons. A table test loops over its rows, calls one helper per row and
 * prints the row's inputs on a mismatch, so one bad row does not hide the others. Results that
 * come back through reference parameters start from a value the table does not expect, which
 * exposes a helper that forgets to write them. The tests share no state and can run in any order.
 */
#include "uCalendarCapabilities.h"
#include "uCalendarProviderIcons.h"
#include "uContactSourceMatching.h"
#include "uEventEditorValues.h"
#include "uZarvoCalendarRanges.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{

// Gives midnight of the day, so a fraction added to it is a time of day: D(2024, 3, 6) + 0.75 is
// 18:00 on 6 March.
TDateTime D(int Y, int M, int Day)
{
    return EncodeDate(Y, M, Day);
}

// ---- View ranges ----

TEST(CalendarRanges, RangePerMode)
{
    // First is the first day shown and Last is the day after the last one shown: a single day, 6
    // March, is the pair 6 March and 7 March.
    struct TCase {
        TCalendarViewMode Mode;
        TDateTime Anchor;
        // Matters for the cvCustom rows; the other modes take their length from the mode and pass
        // 0.
        int CustomDays;
        TDateTime First, Last;
    };
    const TDateTime Wednesday = D(2024, 3, 6) + 0.75; // the time of day is ignored
    // A Sunday separates the two week modes. In cvWeek it opens a new week, 10 to 17 March. In
    // cvWork it belongs to the working week just past, Monday 4 to Saturday 9 March, with the
    // Saturday excluded.
    const TDateTime Sunday = D(2024, 3, 10);
    // Month modes snap to the first of the month and may cross a year: two months from 15 December
    // 2024 end at 1 February 2025. The agenda covers 30 days from the anchor, 6 March to 5 April.
    // A custom length is held between 1 and 366 days, so 0 and -3 both give one day and 500 gives
    // 366.
    const TCase Cases[] = {
        {cvDay, Wednesday, 0, D(2024, 3, 6), D(2024, 3, 7)},
        {cvWeek, Wednesday, 0, D(2024, 3, 3), D(2024, 3, 10)},
        {cvWeek, Sunday, 0, D(2024, 3, 10), D(2024, 3, 17)},
        {cvWork, Wednesday, 0, D(2024, 3, 4), D(2024, 3, 9)},
        {cvWork, Sunday, 0, D(2024, 3, 4), D(2024, 3, 9)},
        {cvMonth, Wednesday, 0, D(2024, 3, 1), D(2024, 4, 1)},
        {cvTwoMonths, D(2024, 12, 15), 0, D(2024, 12, 1), D(2025, 2, 1)},
        {cvThreeMonths, D(2024, 11, 30), 0, D(2024, 11, 1), D(2025, 2, 1)},
        {cvYear, Wednesday, 0, D(2024, 1, 1), D(2025, 1, 1)},
        {cvAgenda, Wednesday, 0, D(2024, 3, 6), D(2024, 4, 5)},
        {cvCustom, Wednesday, 0, D(2024, 3, 6), D(2024, 3, 7)},
        {cvCustom, Wednesday, -3, D(2024, 3, 6), D(2024, 3, 7)},
        {cvCustom, Wednesday, 10, D(2024, 3, 6), D(2024, 3, 16)},
        {cvCustom, Wednesday, 500, D(2024, 3, 6), D(2024, 3, 6) + 366},
    };
    for (const TCase &C : Cases) {
        // No row expects -1, so an output that CalendarRange leaves unwritten fails the
        // comparison.
        TDateTime First = -1, Last = -1;
        CalendarRange(C.Mode, C.Anchor, C.CustomDays, First, Last);
        EXPECT_EQ(First, C.First) << "mode " << C.Mode << " days " << C.CustomDays;
        EXPECT_EQ(Last, C.Last) << "mode " << C.Mode << " days " << C.CustomDays;
    }
}

TEST(CalendarRanges, AnchorMoves)
{
    struct TCase {
        TCalendarViewMode Mode;
        TDateTime Anchor;
        // Delta counts steps of the mode's own length, backwards when negative. It is not a number
        // of days.
        int CustomDays, Delta;
        TDateTime Expected;
    };
    // Month and year steps keep the day of the month where it exists and otherwise take the
    // month's last day: 31 January plus one month is 29 February 2024, and 29 February 2024 plus
    // one year is 28 February 2025. A working week moves by 7 days, so -2 from 6 March is 21
    // February. The agenda moves by 30 days, and custom steps use the same 1 to 366 bounds as the
    // range. The last row shows that the time of day survives a move.
    const TCase Cases[] = {
        {cvMonth, D(2024, 1, 31), 0, 1, D(2024, 2, 29)},
        {cvMonth, D(2024, 3, 31), 0, -1, D(2024, 2, 29)},
        {cvDay, D(2024, 3, 1), 0, -1, D(2024, 2, 29)},
        {cvWeek, D(2024, 3, 6), 0, 1, D(2024, 3, 13)},
        {cvWork, D(2024, 3, 6), 0, -2, D(2024, 2, 21)},
        {cvTwoMonths, D(2023, 12, 31), 0, 1, D(2024, 2, 29)},
        {cvThreeMonths, D(2024, 5, 31), 0, -1, D(2024, 2, 29)},
        {cvYear, D(2024, 2, 29), 0, 1, D(2025, 2, 28)},
        {cvAgenda, D(2024, 3, 6), 0, 2, D(2024, 5, 5)},
        {cvCustom, D(2024, 3, 6), 500, -1, D(2024, 3, 6) - 366},
        {cvCustom, D(2024, 3, 6), 0, 3, D(2024, 3, 9)},
        {cvDay, D(2024, 3, 6) + 0.5, 0, 1, D(2024, 3, 7) + 0.5},
    };
    for (const TCase &C : Cases)
        EXPECT_EQ(MoveCalendarAnchor(C.Mode, C.Anchor, C.CustomDays, C.Delta), C.Expected)
            << "mode " << C.Mode << " delta " << C.Delta;
    // A Delta of 0 means "go to today" and ignores the anchor, here a day in 1999. Today is read
    // both before and after the call, so the test still passes if midnight falls between the two
    // readings.
    const TDateTime Before = LocalToday();
    const TDateTime Today = MoveCalendarAnchor(cvYear, D(1999, 5, 5), 0, 0);
    EXPECT_TRUE(Today == Before || Today == LocalToday());
}

// ---- Editor values ----

TEST(EventEditorValues, FormatsEventTimes)
{
    // Times are minutes since midnight: 545 is 9 * 60 + 5, hence 9:05 AM, and 750 is half past
    // noon. 1440 is accepted as the midnight that ends the day and carries a suffix, because
    // without it the text would equal that of minute 0.
    const std::pair<int, const char *> Cases[] = {{0, "12:00 AM"},    {5, "12:05 AM"},
                                                  {720, "12:00 PM"},  {750, "12:30 PM"},
                                                  {1439, "11:59 PM"}, {1440, "12:00 AM (next day)"},
                                                  {545, "9:05 AM"},   {1260, "9:00 PM"}};
    for (const auto &[Minute, Text] : Cases)
        EXPECT_EQ(FormatEventTime(Minute), Text);
    // These are the nearest values outside the accepted range of 0 to 1440, one on each side.
    for (int Bad : {-1, 1441}) {
        try {
            FormatEventTime(Bad);
            // Reached when the call returns instead of throwing. Without this line a missing
            // exception would go unnoticed.
            ADD_FAILURE() << Bad;
        } catch (const std::runtime_error &E) {
            EXPECT_STREQ(E.what(), "Invalid event time.");
        }
    }
}

TEST(EventEditorValues, ParsesEventTimes)
{
    struct TCase {
        const char *Text;
        // Tells whether the text is the end of an event, which changes how midnight is read:
        // "12:00 AM" is 1440 as an end but 0 as a start.
        bool IsEnd;
        bool Ok;
        int Minute;
    };
    // Letter case and outer blanks do not matter, and the minutes may be left out: "9 pm" is 21 *
    // 60 = 1260. Hours run from 1 to 12, so 0:30 and 13:00 fail, and minutes need two digits. The
    // "(next day)" suffix is taken for an end at 12 AM and refused for a start or for another
    // hour.
    const TCase Cases[] = {
        {"12:00 am (next day)", true, true, 1440},
        {"12:00 am (next day)", false, false, 0},
        {"12 AM (NEXT DAY)", true, true, 1440},
        {"12:00 AM", true, true, 1440},
        {"12:00 AM", false, true, 0},
        {"9 pm", false, true, 1260},
        {" 7:45 Am ", false, true, 465},
        {"12:30 am", false, true, 30},
        {"12:00 PM", false, true, 720},
        {"11:59 PM", true, true, 1439},
        {"9:5 pm", false, false, 0},
        {"13:00 pm", false, false, 0},
        {"0:30 am", false, false, 0},
        {"7:45", false, false, 0},
        {"AM", false, false, 0},
        {":30 am", false, false, 0},
        {"1:2:3 am", false, false, 0},
        {"1:30:00 am", false, false, 0},
        {"9 PM(NEXT DAY)", true, false, 0},
        {"7:45 pm (next day)", true, false, 0},
        {"7.45 pm", false, false, 0},
        {"", false, false, 0},
    };
    for (const TCase &C : Cases) {
        // The rejected rows expect 0, so a failed parse has to reset the output too; a leftover -5
        // would show that it did not.
        int Minute = -5;
        EXPECT_EQ(ParseEventTime(C.Text, C.IsEnd, Minute), C.Ok) << C.Text << " end " << C.IsEnd;
        EXPECT_EQ(Minute, C.Minute) << C.Text << " end " << C.IsEnd;
    }
    // Formatting and parsing must be inverse, or an event opened and saved in the editor could
    // shift. The text is read as an end time except at 0: "12:00 AM" read as an end would come
    // back as 1440, while the suffixed text for 1440 is refused as a start.
    for (int M = 0; M <= 1440; M += 5) {
        int Back = -1;
        ASSERT_TRUE(ParseEventTime(FormatEventTime(M), M != 0, Back)) << M;
        EXPECT_EQ(Back, M);
    }
}

TEST(EventEditorValues, ValidatesGuestAddresses)
{
    // The domain needs no dot, and the part before the @ may hold many symbols, an apostrophe and
    // braces among them. Hyphens and digits are fine inside a domain label.
    const char *Valid[] = {"a@b", "first.last+tag@sub.example.co", "o'neil@x.io", "{odd}|~`=?^_@host-1.net",
                           "A#B$C%D&E*F/G!@X.ORG"};
    // Covers a missing or repeated @, a dot at either edge of a part or doubled, a hyphen at the
    // edge of a domain label, blanks, parentheses, an underscore in the domain and bytes outside
    // ASCII.
    const char *Invalid[] = {"@x.org",    "x.org@",         "a@@b.org",  "a@b@c",      ".a@x.org",
                             "a.@x.org",  "a..b@x.org",     "a@-x.org",  "a@x.org-",   "a@.x.org",
                             "a@x.org.",  "a@x..org",       "a b@x.org", "a(b)@x.org", "ab",
                             "a@x_y.org", "\xC3\xA9@x.org", "a@"};
    for (const char *Address : Valid) {
        TGuestAddresses List;
        std::string Error;
        EXPECT_TRUE(ParseGuestAddresses(Address, List, Error)) << Address;
        // The address is stored as typed; upper-case letters are not lowered.
        EXPECT_EQ(List, TGuestAddresses{Address});
    }
    for (const char *Address : Invalid) {
        TGuestAddresses List;
        std::string Error;
        EXPECT_FALSE(ParseGuestAddresses(Address, List, Error)) << Address;
        EXPECT_EQ(Error, "Enter valid email addresses separated by commas.") << Address;
    }
    TGuestAddresses List;
    std::string Error;
    // The length limit is 254 characters and includes the @: 64 + 1 + 189 is just accepted, and
    // one more letter makes 255 and is refused.
    const std::string Local(64, 'a');
    const std::string Long = Local + "@" + std::string(189, 'b');
    EXPECT_TRUE(ParseGuestAddresses(Long, List, Error)); // 254 characters
    EXPECT_FALSE(ParseGuestAddresses(Long + "b", List, Error));
}

TEST(EventEditorValues, ParsesGuestLists)
{
    TGuestAddresses List;
    std::string Error;
    // Commas and semicolons both separate. Addresses that differ in letter case alone are one
    // guest, and the first spelling is kept.
    EXPECT_TRUE(ParseGuestAddresses("Ann@Example.com, ann@example.COM; bob@x.org", List, Error));
    EXPECT_EQ(List, (TGuestAddresses{"Ann@Example.com", "bob@x.org"}));
    EXPECT_EQ(Error, "");

    // List still holds the two guests from the call above, so this also checks that a parse
    // replaces the list instead of adding to it. Line breaks separate too, and the empty pieces
    // between separators are skipped.
    EXPECT_TRUE(ParseGuestAddresses(" a@x.org\r\n\r\nb@y.org ,, ;", List, Error));
    EXPECT_EQ(List, (TGuestAddresses{"a@x.org", "b@y.org"}));
    // An empty text is a valid list without guests, not an error.
    EXPECT_TRUE(ParseGuestAddresses("", List, Error));
    EXPECT_TRUE(List.empty());

    // A blank is no separator, so this reads as one malformed address.
    EXPECT_FALSE(ParseGuestAddresses("a@x.org b@x.org", List, Error));
    EXPECT_EQ(Error, "Enter valid email addresses separated by commas.");

    // Each address ends in a comma, so that one more can be appended directly.
    std::string Hundred;
    for (int I = 0; I < 100; ++I)
        Hundred += "guest" + std::to_string(I) + "@example.com,";
    // This text holds 101 addresses, but GUEST7 repeats guest7. Duplicates must be dropped before
    // the limit of 100 is applied, or this would fail.
    EXPECT_TRUE(ParseGuestAddresses(Hundred + "GUEST7@example.com", List, Error));
    EXPECT_EQ(List.size(), 100u);
    EXPECT_FALSE(ParseGuestAddresses(Hundred + "one.more@example.com", List, Error));
    EXPECT_EQ(Error, "Enter no more than 100 guests.");
}

TEST(EventEditorValues, GuestInitials)
{
    // The initials are the first character of the first word and of the last word, so a middle
    // name is skipped and a single word gives one initial. ASCII letters are raised to upper case;
    // other characters are copied unchanged as whole UTF-8 sequences of two, three or four bytes,
    // since cutting one would leave broken text. One literal is split before its D because D would
    // otherwise be read as part of the hex escape.
    const std::pair<const char *, const char *> Cases[] = {
        {"", ""},
        {"  \t ", ""},
        {"ann marie smith", "AS"},
        {"ann", "A"},
        {"  bob \t o'neil  ", "BO"},
        {"\xC3\xA9lodie", "\xC3\xA9"},
        {"\xC3\xA9lodie durand", "\xC3\xA9"
                                 "D"},
        {"\xE6\x9D\x8E \xE5\xB0\x8F\xE9\xBE\x99", "\xE6\x9D\x8E\xE5\xB0\x8F"},
        {"zoe\n\xF0\x9F\x98\x80x", "Z\xF0\x9F\x98\x80"},
    };
    for (const auto &[Name, Initials] : Cases)
        EXPECT_EQ(GuestNameInitials(Name), Initials) << Name;
}

// ---- Contact matching ----

TEST(ContactSourceMatching, MatchesSignedInServicesOfOneProvider)
{
    // Each entry holds an id, a provider, an address and whether it is signed in. The first two
    // are the same account once blanks and letter case are ignored. The entry without an id cannot
    // be matched, and "Zoho" with a capital is not the provider "zoho".
    const TContactServices Services = {
        {"gmail-1", "gmail", "ann@example.com", true},
        {"gmail-2", "gmail", " ANN@example.com ", true},
        {"gmail-3", "gmail", "bob@example.com", true},
        {"gmail-4", "gmail", "cat@example.com", false},
        {"", "gmail", "dan@example.com", true},
        {"outlook-1", "outlook", "dan@example.com", true},
        {"outlookcom-1", "outlookcom", "eve@example.com", true},
        {"zoho-1", "zoho", "eve@example.com", false},
        {"zoho-2", "Zoho", "fay@example.com", true},
    };
    struct TCase {
        int Which; // 0 Gmail, 1 Microsoft work, 2 Microsoft personal, 3 Zoho
        const char *Address;
        TContactMatch Match;
        const char *Id;
    };
    // An id comes back for a unique match and stays empty for the other three results. Signed out
    // means that the address is known to the provider but has no signed-in entry. The two
    // Microsoft kinds do not see each other's accounts: dan matches as work and is unavailable as
    // personal.
    const TCase Cases[] = {
        {0, "ann@example.com", cmAmbiguous, ""},
        {0, " Bob@Example.com", cmUnique, "gmail-3"},
        {0, "cat@example.com", cmSignedOut, ""},
        {0, "dan@example.com", cmUnavailable, ""},
        {0, "nobody", cmUnavailable, ""},
        {0, "  ", cmUnavailable, ""},
        {1, "dan@example.com", cmUnique, "outlook-1"},
        {2, "dan@example.com", cmUnavailable, ""},
        {2, "eve@example.com", cmUnique, "outlookcom-1"},
        {3, "eve@example.com", cmSignedOut, ""},
        {3, "fay@example.com", cmUnavailable, ""},
    };
    for (const TCase &C : Cases) {
        // Rows without a match expect an empty id, so the matcher must clear what the caller
        // passed in.
        std::string Id = "stale";
        TContactMatch Match = cmUnavailable;
        switch (C.Which) {
        case 0:
            Match = MatchGmailService(C.Address, Services, Id);
            break;
        case 1:
        case 2:
            // The flag is true for work accounts, provider "outlook", and false for personal ones,
            // provider "outlookcom".
            Match = MatchMicrosoftService(C.Address, C.Which == 1, Services, Id);
            break;
        default:
            Match = MatchZohoService(C.Address, Services, Id);
        }
        EXPECT_EQ(Match, C.Match) << C.Which << " " << C.Address;
        EXPECT_EQ(Id, C.Id) << C.Which << " " << C.Address;
    }
}

TEST(ContactSourceMatching, TrustsOnlyZohoMailHosts)
{
    // Scheme and host are compared without regard to letter case, and the path after the host is
    // free.
    for (const char *Url :
         {"https://mail.zoho.com/zm/", "HTTPS://MAIL.ZOHO.EU/", "https://mail.zoho.in/x",
          "https://mail.zoho.com.au/", "https://mail.zoho.jp/", "https://mail.zohocloud.ca/",
          "https://mail.zoho.sa/", "https://mail.zoho.com.cn/"})
        EXPECT_TRUE(IsTrustedZohoMailUrl(Url)) << Url;
    // The host must match as a whole and be followed directly by a slash. An added label before or
    // after it, a user name, a port (even 443) and a missing slash are therefore all refused, as
    // are schemes other than https.
    for (const char *Url :
         {"http://mail.zoho.com/", "https://mail.zoho.com.evil.org/", "https://mail.zoho.com:443/",
          "https://user@mail.zoho.com/", "https://x.mail.zoho.com/", "https://mail.zoho.com",
          "https://mail.zoho.community/", "wss://mail.zoho.com/", ""})
        EXPECT_FALSE(IsTrustedZohoMailUrl(Url)) << Url;
}

// ---- Capabilities and icons ----

TEST(CalendarCapabilities, LabelsAndOrganizerAddresses)
{
    EXPECT_EQ(InvitationSupportLabel(isNotAdvertised), "Invitations not advertised");
    EXPECT_EQ(InvitationSupportLabel(isAdvertised), "Invitations advertised");
    EXPECT_EQ(InvitationSupportLabel(isIncomplete), "Organizer details unavailable");
    EXPECT_EQ(InvitationSupportLabel(isUnknown), "Invitation support unknown");
    // A number outside the named values falls back to the "unknown" label.
    EXPECT_EQ(InvitationSupportLabel(static_cast<TInvitationSupport>(17)), "Invitation support unknown");

    using TList = std::vector<std::string>;
    // The scheme is matched in any letter case and outer blanks are ignored. One usable entry is
    // enough, wherever it stands in the list.
    EXPECT_TRUE(HasOrganizerAddress(TList{"mailto:ann@x.org"}));
    EXPECT_TRUE(HasOrganizerAddress(TList{" MailTo:ann@x.org\t"}));
    EXPECT_TRUE(HasOrganizerAddress(TList{"https://x/principal/", "mailto:b@y.org"}));
    // The text after the colon must be exactly one address. The comma and semicolon that
    // ParseGuestAddresses takes as separators are refused here, and so is a blank after the colon.
    EXPECT_FALSE(HasOrganizerAddress(TList{"mailto: ann@x.org"}));
    EXPECT_FALSE(HasOrganizerAddress(TList{"mailto:a@x.org,b@x.org"}));
    EXPECT_FALSE(HasOrganizerAddress(TList{"mailto:a@x.org;"}));
    EXPECT_FALSE(HasOrganizerAddress(TList{"ann@x.org"}));
    EXPECT_FALSE(HasOrganizerAddress(TList{"mailto:"}));
    EXPECT_FALSE(HasOrganizerAddress(TList{"mailto:not an address"}));
    EXPECT_FALSE(HasOrganizerAddress(TList{}));
}

TEST(CalendarCapabilities, InvitationWarnings)
{
    const std::string NotAdvertised =
        "Invitations are unavailable: this calendar does not advertise automatic scheduling.";
    const std::string Incomplete =
        "Invitations are unavailable: the organizer address could not be verified.";
    const std::string Unknown =
        "Invitations are unavailable: this calendar's scheduling support could not be verified.";
    struct TCase {
        TCalDAVProviderKind Kind;
        TInvitationSupport Support;
        const char *Url;
        // Empty when no warning is to be shown.
        std::string Expected;
    };
    // The Zoho and Fastmail kinds get no warning even when support is missing or unknown. A
    // ckLegacy calendar is judged by its address: an https URL on one of those providers' hosts is
    // treated alike, a plain http one is not. A ckGeneric calendar goes by its advertised support
    // even if the URL is a Zoho host.
    const TCase Cases[] = {
        {ckZoho, isNotAdvertised, "https://dav.example.com/", ""},
        {ckFastmail, isUnknown, "", ""},
        {ckLegacy, isUnknown, "https://calendar.zoho.eu/caldav/", ""},
        {ckLegacy, isNotAdvertised, "https://caldav.fastmail.com/dav/", ""},
        {ckLegacy, isUnknown, "http://calendar.zoho.eu/caldav/", Unknown},
        {ckLegacy, isIncomplete, "https://caldav.icloud.com/", Incomplete},
        {ckGeneric, isAdvertised, "https://dav.example.com/", ""},
        {ckGeneric, isNotAdvertised, "https://calendar.zoho.com/", NotAdvertised},
        {ckICloud, isUnknown, "https://caldav.icloud.com/", Unknown},
        {ckGeneric, static_cast<TInvitationSupport>(9), "", Unknown},
    };
    for (const TCase &C : Cases)
        EXPECT_EQ(CalDAVInvitationWarning(C.Kind, C.Support, C.Url), C.Expected) << C.Kind << " " << C.Url;
}

TEST(CalendarProviderIcons, IconPerCalendar)
{
    struct TCase {
        const char *Id;
        const char *Url;
        const char *Icon;
    };
    // The id's prefix is looked at first, so a google- calendar keeps its icon whatever its URL.
    // Otherwise an https host decides, matched at a dot: p07-caldav.icloud.com belongs to
    // icloud.com, while notfastmail.com and fastmail.com.evil.org do not belong to fastmail.com.
    // User name, port, path and query are ignored. Text without a usable https host gets the
    // default icon.
    const TCase Cases[] = {
        {"google-{X}", "https://caldav.fastmail.com/", "google-calendar.png"},
        {"mswork-{X}", "", "office365.png"},
        {"mspersonal-{X}", "", "outlook.png"},
        {"caldav-{X}", "https://caldav.fastmail.com/dav/calendars/", "fastmail.png"},
        {"caldav-{X}", "HTTPS://FASTMAIL.COM/", "fastmail.png"},
        {"caldav-{X}", "http://caldav.fastmail.com/dav/", "zarvo-calendar.png"},
        {"caldav-{X}", "https://notfastmail.com/", "zarvo-calendar.png"},
        {"caldav-{X}", "https://fastmail.com.evil.org/", "zarvo-calendar.png"},
        {"caldav-{X}", "https://p07-caldav.icloud.com/123/", "icloud.svg"},
        {"caldav-{X}", "https://calendar.zoho.com/caldav/", "zoho.png"},
        {"caldav-{X}", "https://calendar.zoho.com.cn/caldav/", "zoho.png"},
        {"caldav-{X}", "https://calendar.zohocloud.ca/", "zoho.png"},
        {"caldav-{X}", "https://zoho.sa", "zoho.png"},
        {"caldav-{X}", "https://dav.example.com/", "zarvo-calendar.png"},
        {"caldav-{X}", "not a url", "zarvo-calendar.png"},
        {"caldav-{X}", "https://", "zarvo-calendar.png"},
        {"caldav-{X}", "https://ann@CalDAV.FastMail.com:8443/dav/?x#y", "fastmail.png"},
        {"caldav-{X}", "https://[::1]:5232/", "zarvo-calendar.png"},
        {"caldav-{X}", "//caldav.fastmail.com/", "zarvo-calendar.png"},
        {"caldav-{X}", "", "zarvo-calendar.png"},
        {"local-cal", "https://caldav.icloud.com/", "icloud.svg"},
    };
    for (const TCase &C : Cases)
        EXPECT_EQ(CalendarProviderIcon(C.Id, C.Url), C.Icon) << C.Id << " " << C.Url;
}

} // namespace
