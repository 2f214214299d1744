// The widget-free rules of the calendar settings section: body geometry per width, row colours,
// what each calendar row offers, and the fixed tables.

#include "uZarvoCalendarSettings.h"

#include <gtest/gtest.h>

namespace
{
TEST(ZarvoCalendarSettings, BodyGeometryFollowsTheClientWidth)
{
    // The vertical positions build on each other: cards start at 200 and step by 122, RefreshTop
    // comes 4 below the last step, and Base lies 74 below RefreshTop. With two columns and four
    // card rows that is 200 + 4 * 122 + 4 = 692, then 766.
    struct TCase {
        std::int32_t Width;
        std::int32_t Columns;
        std::int32_t CardRows;
        std::int32_t RefreshTop;
        std::int32_t Base;
        std::int32_t RowWidth;
    };
    // Widths 100 and 400 expect the same geometry, so a very narrow client area does not squeeze
    // the rows below 190. Between 800 and 1200 the column count stays at 4 and the extra width
    // goes into RowWidth, from 374 to 574.
    const TCase Cases[] = {
        {400, 1, 7, 1058, 1132, 190}, {600, 2, 4, 692, 766, 264},   {800, 4, 2, 448, 522, 374},
        {1200, 4, 2, 448, 522, 574},  {100, 1, 7, 1058, 1132, 190},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Width);
        const TZarvoOptionsLayout Layout = ZarvoOptionsLayout(Case.Width, 2);
        EXPECT_EQ(Layout.Columns, Case.Columns);
        EXPECT_EQ(Layout.CardRows, Case.CardRows);
        EXPECT_EQ(Layout.RefreshTop, Case.RefreshTop);
        EXPECT_EQ(Layout.CalendarsLabelTop, Case.RefreshTop + 40);
        EXPECT_EQ(Layout.Base, Case.Base);
        EXPECT_EQ(Layout.RowWidth, Case.RowWidth);
        // The 2 is the calendar count given to ZarvoOptionsLayout. A calendar row takes 92, so the
        // status line moves down as calendars are added.
        EXPECT_EQ(Layout.StatusTop, Case.Base + 2 * 92 + 8);
        // The last card closes the card rows.
        EXPECT_EQ(Layout.Cards[6].Top, 200 + (Case.CardRows - 1) * 122);
    }
    const TZarvoOptionsLayout Wide = ZarvoOptionsLayout(800, 3);
    // With four columns, card 5 is the second card of the second row: one step of 190 to the right
    // of 26 and one step of 122 below 200.
    EXPECT_EQ(Wide.Cards[5], (TZarvoRect{26 + 190, 322, 174, 108}));
    EXPECT_EQ(Wide.Row(1), (TZarvoRect{26, 522 + 92, 374, 56}));
    EXPECT_EQ(Wide.ColorButton(1), (TZarvoRect{405, 522 + 12 + 92, 110, 32}));
    // The row's buttons follow from its right edge: 26 + 374 = 400 puts the colour button at 405,
    // and its width of 110 plus a gap of 5 gives 520.
    EXPECT_EQ(Wide.RenameButton(0).Left, 520);
    EXPECT_EQ(Wide.RemoveButton(0).Left, 620);
    EXPECT_EQ(Wide.ContactCheck(2), (TZarvoRect{32, 522 + 184 + 58, 574, 25}));
}

TEST(ZarvoCalendarSettings, RowColourReadsHexPairsWithPerComponentDefaults)
{
    struct TCase {
        const char *Text;
        TZarvoRgb Color;
    };
    // A bad hex pair falls back alone: #12zz34 keeps red 18 and blue 52 and takes just green from
    // the default. A missing # or a wrong length drops the whole text and gives 52, 136, 216.
    const TCase Cases[] = {
        {"#3488d8", {52, 136, 216}}, {"#FF0080", {255, 0, 128}},   {"#zz0000", {52, 0, 0}},
        {"#12zz34", {18, 136, 52}},  {"3488d8", {52, 136, 216}},   {"#3488d", {52, 136, 216}},
        {"", {52, 136, 216}},        {"#ffffff0", {52, 136, 216}},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Text);
        EXPECT_EQ(ZarvoRowColor(Case.Text), Case.Color);
    }
}

TEST(ZarvoCalendarSettings, RowsOfferRemovalSecondLinesAndContactSuggestionsByKind)
{
    // Entries 5 and 6 share the account, isUnknown and ckLegacy and differ in their address, so a
    // legacy calendar has to be recognised as Zoho from its URL.
    const TRemoteCalendars Remotes = {
        {"caldav-{1}", "a", "https://calendar.zoho.com/caldav/x/", "ann", isAdvertised, ckZoho},
        {"caldav-{2}", "a", "https://caldav.fastmail.com/dav/x/", "ann", isAdvertised, ckFastmail},
        {"caldav-{3}", "b", "https://dav.example/x/", "ann", isNotAdvertised, ckGeneric},
        {"caldav-{4}", "c", "https://caldav.icloud.com/x/", "ann", isIncomplete, ckICloud},
        {"caldav-{5}", "d", "https://calendar.zoho.com/caldav/y/", "ann", isUnknown, ckLegacy},
        {"caldav-{6}", "d", "https://dav.example/y/", "ann", isUnknown, ckLegacy},
        {"google-{7}", "e", "primary", "ann@gmail.example", isUnknown, ckLegacy},
        {"mspersonal-{8}", "f", "graph", "user", isUnknown, ckLegacy},
    };
    struct TCase {
        const char *Id;
        bool Local;
        const char *Icon;
        const char *Subtitle;
        bool Contact;
    };
    // Unknown invitation support is spelled out for the Zoho row alone; the other isUnknown rows
    // expect an empty subtitle.
    const TCase Cases[] = {
        {"local-default", true, "zarvo-calendar.png", "", false},
        {"caldav-{1}", false, "zoho.png", "", true},
        {"caldav-{2}", false, "fastmail.png", "", false},
        {"caldav-{3}", false, "zarvo-calendar.png", "Invitations not advertised", false},
        {"caldav-{4}", false, "icloud.svg", "Organizer details unavailable", false},
        {"caldav-{5}", false, "zoho.png", "Invitation support unknown", true},
        {"caldav-{6}", false, "zarvo-calendar.png", "", false},
        {"google-{7}", false, "google-calendar.png", "", true},
        {"mspersonal-{8}", false, "outlook.png", "", true},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Id);
        TZarvoCalendarInfo Calendar;
        Calendar.Id = Case.Id;
        Calendar.Name = "Name";
        Calendar.IsSample = Case.Local;
        const TZarvoCalendarRowInfo Info = ZarvoCalendarRowInfo(Calendar, Remotes);
        EXPECT_EQ(Info.Icon, Case.Icon);
        EXPECT_EQ(Info.Subtitle, Case.Subtitle);
        // An empty subtitle must not leave a trailing line break in the hint.
        EXPECT_EQ(Info.Hint, *Case.Subtitle ? std::string("Show or hide this calendar\n") + Case.Subtitle
                                            : std::string("Show or hide this calendar"));
        EXPECT_EQ(Info.Removable, !Case.Local);
        EXPECT_EQ(Info.ContactCheck, Case.Contact);
    }
}

TEST(ZarvoCalendarSettings, FixedTablesAndTexts)
{
    const auto &Cards = ZarvoProviderCards();
    EXPECT_STREQ(Cards[2].Caption, "Outlook.com");
    EXPECT_EQ(Cards[1].Action, caMicrosoft);
    EXPECT_EQ(Cards[1].Tag, 1);
    EXPECT_EQ(Cards[5].Tag, cpICloud);
    EXPECT_EQ(Cards[6].Tag, cpGeneric);
    EXPECT_EQ(ZarvoRetentionIndex(180), 4);
    EXPECT_EQ(ZarvoRetentionIndex(45), 0);
    // Quotes inside the calendar name go into the question unescaped.
    EXPECT_EQ(ZarvoRemoveCalendarQuestion("Team \"A\""),
              "Remove \"Team \"A\"\" from ZarvoCalendar? This does not delete it from the calendar server.");
}
} // namespace
