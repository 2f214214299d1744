#pragma once

// Colours of the calendar interface: the two palettes of the calendar view, the fixed colours
// of the themed controls, and the helpers that turn a calendar's colour text into a colour.
// Shared by the view, its sidebar, the dialogs and the main window's custom-painted pages.

#include <QColor>

#include <string>

// The store's default calendar colour "#3488d8".
inline QColor DefaultCalendarColor() { return QColor(52, 136, 216); }

// A colour from "#rrggbb" (exactly 7 characters, "#" first, two hexadecimal digits per
// channel). A pair that does not read as hexadecimal gives that channel of the default colour;
// any other text gives the default colour. Never fails.
QColor ParseCalendarColor(const std::string &Text);

// Per channel (A x Percent + B x (100 - Percent)) div 100, kept within 0..255.
QColor BlendColor(const QColor &A, const QColor &B, int Percent);

// The palette the calendar view applies with SetDarkMode.
struct TCalendarViewPalette {
    QColor BackgroundColor;
    QColor TextColor;
    QColor MutedColor;
    QColor LineColor;
    QColor AccentColor;
    QColor SidebarColor;
    QColor ButtonColor; // toolbar push buttons and the view choice
};

TCalendarViewPalette CalendarViewPalette(bool Dark);

// Fixed colours, the same in both palettes.
inline QColor CalendarPrimaryColor() { return QColor(47, 98, 214); }   // primary button, switch on
inline QColor CalendarSwitchOffColor() { return QColor(170, 181, 194); }
inline QColor CalendarDarkSecondaryColor() { return QColor(45, 58, 76); } // dark buttons and lists
inline QColor CalendarDarkTextColor() { return QColor(240, 246, 255); }  // text in the dark palette
inline QColor CalendarLightTextColor() { return QColor(30, 42, 56); }    // text in the light palette
inline QColor CalendarDarkSelectedColor() { return QColor(49, 91, 133); }
inline QColor CalendarLightSelectedColor() { return QColor(232, 240, 254); }
inline QColor CalendarDarkChoiceColor() { return QColor(29, 39, 53); } // dark calendar drop-down
inline QColor CalendarNowLineColor() { return QColor(220, 48, 42); }
inline QColor CalendarWhite() { return QColor(255, 255, 255); }

// Percentage of the calendar colour in an event block blended over the background.
constexpr int CalendarEventBlendPercent = 33;
