/*
 * Turns calendar colour text into colours, mixes two colours channel by channel, and hands out the
 * dark or light palette. The functions share no state, so they can be called in any order.
 */
#include "uZarvoCalendarViewColors.h"

#include "uCalendarColorText.h"

#include <algorithm>

namespace {

int BlendChannel(int A, int B, int Percent)
{
    // Computed in 64 bits so that no percentage can overflow; the quotient rounds toward zero.
    const long long Value = (static_cast<long long>(A) * Percent + static_cast<long long>(B) * (100 - Percent)) / 100;
    // The clamp matters for a Percent outside 0..100: with A 200, B 100 and Percent 200 the sum
    // gives 300, which is cut to 255.
    return static_cast<int>(std::clamp<long long>(Value, 0, 255));
}

} // namespace

QColor ParseCalendarColor(const std::string &Text)
{
    const TCalendarRgb Rgb = ParseCalendarRgb(Text);
    return QColor(Rgb.Red, Rgb.Green, Rgb.Blue);
}

QColor BlendColor(const QColor &A, const QColor &B, int Percent)
{
    return QColor(BlendChannel(A.red(), B.red(), Percent), BlendChannel(A.green(), B.green(), Percent),
                  BlendChannel(A.blue(), B.blue(), Percent));
}

TCalendarViewPalette CalendarViewPalette(bool Dark)
{
    if (Dark)
        return {QColor(12, 25, 42),   QColor(240, 246, 255), QColor(177, 193, 213), QColor(46, 61, 80),
                QColor(93, 177, 255), QColor(29, 39, 53),    QColor(45, 58, 76)};
    return {QColor(250, 251, 253), QColor(30, 42, 56),   QColor(82, 99, 119),  QColor(207, 216, 227),
            QColor(24, 104, 179),  QColor(237, 242, 248), QColor(255, 255, 255)};
}
