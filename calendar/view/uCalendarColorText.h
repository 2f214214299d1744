#pragma once

#include <cstdint>
#include <string>

// A calendar colour as red, green and blue bytes, read from the "#rrggbb" text the calendars
// carry. Qt-free, so that the settings rules use the same reading as the view.
struct TCalendarRgb {
    std::int32_t Red = 0;
    std::int32_t Green = 0;
    std::int32_t Blue = 0;
    bool operator==(const TCalendarRgb &) const = default;
};

// The store's default calendar colour, "#3488d8".
inline constexpr TCalendarRgb DefaultCalendarRgb{52, 136, 216};

// "#rrggbb" (exactly 7 characters, "#" first, two hexadecimal digits per channel). A pair that
// does not read as hexadecimal gives that channel of the default; any other text gives the
// default whole.
TCalendarRgb ParseCalendarRgb(const std::string &Text);
// The same reading with another default.
TCalendarRgb ParseCalendarRgb(const std::string &Text, const TCalendarRgb &Default);
