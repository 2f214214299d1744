// Calendar colour texts, blending and the two palettes.
#include "uZarvoCalendarViewColors.h"

#include <gtest/gtest.h>

// The text must be "#" and six more characters, or the whole default (52, 136, 216) is used.
// Within such a text each pair stands alone: in "#1234 6" the pair " 6" is not two hex digits, so
// just blue falls back to 216. A sign is refused in the same way.
TEST(ParseCalendarColor, ReadsHexTextAndFallsBackPerChannelOrWhole)
{
    struct TCase {
        const char *Text;
        QColor Expected;
    };
    const TCase Cases[] = {
        {"#3488d8", QColor(52, 136, 216)},
        {"#FF0000", QColor(255, 0, 0)},
        {"#00ff7F", QColor(0, 255, 127)},
        {"#zz0000", QColor(52, 0, 0)},     // bad red pair: the default's red
        {"#12g456", QColor(0x12, 136, 0x56)},
        {"#1234 6", QColor(0x12, 0x34, 216)},
        {"#ff000", QColor(52, 136, 216)},  // six characters
        {"3488d8ff", QColor(52, 136, 216)},
        {"x3488d8", QColor(52, 136, 216)}, // seven characters without "#"
        {"", QColor(52, 136, 216)},
        {"<b>red</b>", QColor(52, 136, 216)},
        {"#-1-1-1", QColor(52, 136, 216)},
    };
    for (const TCase &Case : Cases)
        EXPECT_EQ(ParseCalendarColor(Case.Text), Case.Expected) << Case.Text;
}

// The last argument is the share of the first colour in percent: 100 gives the first colour, 0 the
// second. With 150 a channel would come to 255 x 150 / 100 = 382, which is held at 255.
TEST(BlendColor, EventFillsOfTheDefaultColourInBothPalettes)
{
    const QColor Blue = ParseCalendarColor("#3488d8");
    EXPECT_EQ(BlendColor(Blue, CalendarViewPalette(false).BackgroundColor, 33), QColor(184, 213, 240));
    EXPECT_EQ(BlendColor(Blue, CalendarViewPalette(true).BackgroundColor, 33), QColor(25, 61, 99));
    EXPECT_EQ(BlendColor(Blue, QColor(0, 0, 0), 100), Blue);
    EXPECT_EQ(BlendColor(Blue, QColor(1, 2, 3), 0), QColor(1, 2, 3));
    EXPECT_EQ(BlendColor(QColor(255, 255, 255), QColor(0, 0, 0), 150), QColor(255, 255, 255)) << "kept in range";
}
