/*
 * Holds the dark-mode flag and returns the matching fixed colours; changing the flag repaints
 * nothing by itself.
 */
#include "uAppTheme.h"

#include <QWidget>

bool AppDarkMode = false;

QColor SidebarColor(bool Dark)
{
    return Dark ? QColor(8, 19, 34) : QColor(242, 239, 231);
}

TSettingsPalette SettingsPalette(bool Dark)
{
    if (Dark)
        return {QColor(12, 25, 42), QColor(10, 20, 35), QColor(255, 255, 255), QColor(160, 205, 255),
                QColor(25, 38, 55)};
    return {QColor(242, 239, 231), QColor(235, 232, 224), QColor(30, 43, 59), QColor(36, 91, 166),
            QColor(255, 254, 251)};
}

QFont LatoFont(int PixelSize, bool Bold)
{
    QFont Font(QStringLiteral("Lato"));
    // Pixel size keeps the text independent of the screen's DPI.
    Font.setPixelSize(PixelSize);
    Font.setBold(Bold);
    return Font;
}

void SetBackground(QWidget *Control, const QColor &Color)
{
    QPalette Palette = Control->palette();
    Palette.setColor(QPalette::Window, Color);
    Control->setPalette(Palette);
    // A plain child widget does not paint its Window colour without this.
    Control->setAutoFillBackground(true);
}
