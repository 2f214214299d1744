#pragma once

// The two palettes of the main window's own controls. AppDarkMode picks one for every
// custom-painted control of the window (sidebar buttons, service cards, toolbar); the window
// copies its dark-mode setting into it (ApplySidebarTheme) and repaints.

#include <QColor>
#include <QFont>

class QWidget;

extern bool AppDarkMode;

// "Lato" at a pixel size: the window's fixed geometry takes one point as one pixel.
QFont LatoFont(int PixelSize, bool Bold = false);

// Control fills its background with Color.
void SetBackground(QWidget *Control, const QColor &Color);

// The sidebar, its grip, scroll box and bottom panel, the workspace panel, its toolbar and the
// side-panel spacer; also the background of the sidebar buttons.
QColor SidebarColor(bool Dark);

// Colours of the settings pages.
struct TSettingsPalette {
    QColor Background;
    QColor Navigation; // the left navigation panel
    QColor Text;
    QColor Link;  // navigation labels
    QColor Field; // cards of the account page, edit fields
};
TSettingsPalette SettingsPalette(bool Dark);
