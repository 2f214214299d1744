#pragma once

// The rules of the "Zarvo Calendar" settings section that need no widgets: its fixed tables
// (provider cards, retention choices), the geometry of its body for a client width, and what one
// calendar row shows. The widgets themselves are built by the window's calendar hosting.

#include "uCalDAVPresets.h"
#include "uCalendarColorText.h"
#include "uCalendarRecords.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// What a provider card opens.
enum TZarvoCardAction : std::int32_t { caGoogle, caMicrosoft, caCalDAV };

struct TZarvoProviderCard {
    const char *Caption;
    const char *Icon; // file in the asset folder's "services"
    TZarvoCardAction Action;
    std::int32_t Tag; // Microsoft: 1 work or school, 2 personal; CalDAV: the account dialog's preset
};

// The seven cards in their order. Card 2's caption is the catalogue's display name of
// "outlookcom".
const std::array<TZarvoProviderCard, 7> &ZarvoProviderCards();

struct TZarvoRetentionChoice {
    const char *Caption;
    std::int32_t Days;
};
// "Forever" (0), then 30, 60, 90, 180 and 365 days.
const std::array<TZarvoRetentionChoice, 6> &ZarvoRetentionChoices();
// The item whose value is Days; "Forever" (0) for any other value.
std::int32_t ZarvoRetentionIndex(std::int32_t Days);

using TZarvoRgb = TCalendarRgb;
// "#rrggbb": each pair in hexadecimal, a pair that does not parse giving that component of the
// default (52, 136, 216); any other text gives the default whole.
TZarvoRgb ZarvoRowColor(const std::string &Color);

struct TZarvoRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    bool operator==(const TZarvoRect &) const = default;
};

// Where the body's moving controls go for a client width W and Count calendar rows.
struct TZarvoOptionsLayout {
    std::int32_t Columns = 1;  // provider cards per row, 1..4
    std::int32_t CardRows = 7; // rows the seven cards need
    std::array<TZarvoRect, 7> Cards;
    std::int32_t RefreshTop = 0; // "Refresh calendars"
    std::int32_t CalendarsLabelTop = 0;
    std::int32_t Base = 0;     // top of the first calendar row
    std::int32_t RowWidth = 0; // R
    std::int32_t StatusTop = 0;
    // Calendar row i and the controls beside and below it.
    TZarvoRect Row(std::int32_t i) const;
    TZarvoRect ColorButton(std::int32_t i) const;
    TZarvoRect RenameButton(std::int32_t i) const;
    TZarvoRect RemoveButton(std::int32_t i) const;
    TZarvoRect ContactCheck(std::int32_t i) const;
};
TZarvoOptionsLayout ZarvoOptionsLayout(std::int32_t W, std::int32_t Count);

// What the settings row of one calendar shows.
struct TZarvoCalendarRowInfo {
    std::string Icon;          // file in the asset folder's "services"
    std::string Subtitle;      // second line; empty for none
    std::string Hint;          // "Show or hide this calendar", plus a line with the subtitle
    bool Removable = false;    // a remote calendar (not a local one)
    bool ContactCheck = false; // Google, Microsoft and Zoho calendars offer contact suggestions
};
// Remotes is the store's connected-calendar list.
TZarvoCalendarRowInfo ZarvoCalendarRowInfo(const TZarvoCalendarInfo &Calendar,
                                           const TRemoteCalendars &Remotes);

// The question asked before a calendar is removed.
std::string ZarvoRemoveCalendarQuestion(const std::string &Name);
