/*
 * Checks the text's shape once, then reads three digit pairs at fixed offsets, each with its own
 * fallback.
 */
#include "uCalendarColorText.h"

#include "uText.h"

namespace {

std::int32_t HexPair(const std::string &Text, std::size_t At, std::int32_t Default)
{
    const int High = HexDigitValue(Text[At]);
    const int Low = HexDigitValue(Text[At + 1]);
    // One bad digit discards the pair; "d8" gives 13 * 16 + 8 = 216.
    return High < 0 || Low < 0 ? Default : High * 16 + Low;
}

} // namespace

TCalendarRgb ParseCalendarRgb(const std::string &Text)
{
    return ParseCalendarRgb(Text, DefaultCalendarRgb);
}

TCalendarRgb ParseCalendarRgb(const std::string &Text, const TCalendarRgb &Default)
{
    // HexPair does no bounds check and reads up to Text[6], so the length must be settled first.
    if (Text.size() != 7 || Text[0] != '#')
        return Default;
    return {HexPair(Text, 1, Default.Red), HexPair(Text, 3, Default.Green), HexPair(Text, 5, Default.Blue)};
}
