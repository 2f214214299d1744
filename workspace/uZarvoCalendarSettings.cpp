/*
 * Supplies the fixed tables, the pixel geometry and the per-calendar display rules of the calendar
 * settings section, without touching a widget. ZarvoOptionsLayout turns a client width and a row
 * count into a layout, whose own methods then place the controls of a row from Base and RowWidth.
 * ZarvoCalendarRowInfo joins a calendar with its entry in the connected list to choose icon, texts
 * and flags. Nothing is remembered between calls; the tables are built once and handed out by
 * reference.
 */
#include "uZarvoCalendarSettings.h"

#include "uCalendarCapabilities.h"
#include "uCalendarProviderIcons.h"
#include "uMicrosoftCalendarAPI.h"
#include "uServiceRegistry.h"
#include "uText.h"

#include <algorithm>

namespace
{
constexpr const char *RowHint = "Show or hide this calendar";

} // namespace

const std::array<TZarvoProviderCard, 7> &ZarvoProviderCards()
{
    // ZarvoOptionsLayout places seven cards with a literal 7 and rounds with a literal 6, so a
    // card added here needs both changed as well.
    static const std::array<TZarvoProviderCard, 7> Cards = {{
        {"Google", "google-calendar.png", caGoogle, 0},
        {"Office 365", "office365.png", caMicrosoft, 1},
        {ProviderNames[ProviderIndex("outlookcom")], "outlook.png", caMicrosoft, 2},
        {"Zoho", "zoho.png", caCalDAV, cpZoho},
        {"Fastmail", "fastmail.png", caCalDAV, cpFastmail},
        {"iCloud", "icloud.svg", caCalDAV, cpICloud},
        {"CalDAV", "zarvo-calendar.png", caCalDAV, cpGeneric},
    }};
    return Cards;
}

const std::array<TZarvoRetentionChoice, 6> &ZarvoRetentionChoices()
{
    static const std::array<TZarvoRetentionChoice, 6> Choices = {{
        {"Forever", 0},
        {"30 days", 30},
        {"60 days", 60},
        {"90 days", 90},
        {"180 days", 180},
        {"365 days", 365},
    }};
    return Choices;
}

std::int32_t ZarvoRetentionIndex(std::int32_t Days)
{
    const auto &Choices = ZarvoRetentionChoices();
    for (std::size_t i = 0; i < Choices.size(); ++i)
        if (Choices[i].Days == Days)
            return static_cast<std::int32_t>(i);
    // Index 0 serves as the fallback only while "Forever" stays first in the table; 45 days, for
    // instance, matches nothing and gives 0.
    return 0;
}

TZarvoRgb ZarvoRowColor(const std::string &Color)
{
    return ParseCalendarRgb(Color);
}

TZarvoRect TZarvoOptionsLayout::Row(std::int32_t i) const
{
    return {26, Base + i * 92, RowWidth, 56};
}

TZarvoRect TZarvoOptionsLayout::ColorButton(std::int32_t i) const
{
    return {RowWidth + 31, Base + 12 + i * 92, 110, 32};
}

TZarvoRect TZarvoOptionsLayout::RenameButton(std::int32_t i) const
{
    return {RowWidth + 146, Base + 12 + i * 92, 80, 32};
}

TZarvoRect TZarvoOptionsLayout::RemoveButton(std::int32_t i) const
{
    return {RowWidth + 246, Base + 12 + i * 92, 90, 32};
}

TZarvoRect TZarvoOptionsLayout::ContactCheck(std::int32_t i) const
{
    // Starts 2 below the 56-high row and ends at 83, inside the step of 92 to the next row.
    return {32, Base + i * 92 + 58, RowWidth + 200, 25};
}

TZarvoOptionsLayout ZarvoOptionsLayout(std::int32_t W, std::int32_t Count)
{
    TZarvoOptionsLayout Layout;
    Layout.Columns = std::clamp((W - 36) / 190, 1, 4);
    // Seven divided by Columns, rounded up: 3 columns give 9 / 3 = 3 rows, 4 columns give 10 / 4 =
    // 2.
    Layout.CardRows = (Layout.Columns + 6) / Layout.Columns;
    for (std::int32_t i = 0; i < 7; ++i)
        Layout.Cards[i] = {26 + (i % Layout.Columns) * 190, 200 + (i / Layout.Columns) * 122, 174, 108};
    Layout.RefreshTop = Layout.CardRows * 122 + 204;
    Layout.CalendarsLabelTop = Layout.CardRows * 122 + 244;
    Layout.Base = Layout.CardRows * 122 + 278;
    // Each bound in turn, as written: a narrow box lets the last one win.
    std::int32_t R = (W - 52) / 2;
    R = std::max(R, 250);
    // The Remove button ends at RowWidth + 336, hence this bound. W = 800 keeps R at 374; W = 500
    // takes it through 224, 250, 164 and finally 190.
    R = std::min(R, W - 336);
    R = std::max(R, 190);
    Layout.RowWidth = R;
    Layout.StatusTop = Layout.Base + std::max(Count, 0) * 92 + 8;
    return Layout;
}

TZarvoCalendarRowInfo ZarvoCalendarRowInfo(const TZarvoCalendarInfo &Calendar,
                                           const TRemoteCalendars &Remotes)
{
    TZarvoCalendarRowInfo Info;
    Info.Icon = "zarvo-calendar.png";
    Info.Hint = RowHint;
    Info.Removable = !Calendar.IsSample;
    const auto Remote = std::find_if(Remotes.begin(), Remotes.end(), [&](const TRemoteCalendar &Entry) {
        return Entry.CalendarId == Calendar.Id;
    });
    if (Remote != Remotes.end()) {
        Info.Icon = CalendarProviderIcon(Remote->CalendarId, Remote->Url);
        const TCalDAVProviderKind Kind = Remote->ProviderKind;
        if (StartsWith(Remote->CalendarId, "caldav-") &&
            (Kind == ckGeneric || Kind == ckICloud ||
             (Kind == ckLegacy && Info.Icon != "zarvo-calendar.png"))) {
            Info.Subtitle = InvitationSupportLabel(Remote->InvitationSupport);
            Info.Hint = std::string(RowHint) + "\n" + Info.Subtitle;
        }
    }
    // Zoho is recognised by its icon, so this test has to follow the choice of the icon from the
    // connected entry.
    Info.ContactCheck =
        StartsWith(Calendar.Id, "google-") || IsMicrosoftCalendar(Calendar.Id) || Info.Icon == "zoho.png";
    return Info;
}

std::string ZarvoRemoveCalendarQuestion(const std::string &Name)
{
    return "Remove \"" + Name + "\" from ZarvoCalendar? This does not delete it from the calendar server.";
}
