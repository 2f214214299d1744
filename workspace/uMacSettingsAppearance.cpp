/*
 * Builds one complete palette from fixed colours and hands it to the widget in a single call.
 * Control's earlier palette is not read, so switching between dark and light carries no colour
 * over from the mode before.
 */
#include "uMacSettingsAppearance.h"

#include <QPalette>
#include <QWidget>

void SetMacSettingsAppearance(QWidget *Control, bool Dark)
{
    if (!Control)
        return;
    QPalette Palette;
    // QPalette::All writes the active, inactive and disabled groups together.
    const auto Set = [&Palette](QPalette::ColorRole Role, const QColor &Color) {
        Palette.setColor(QPalette::All, Role, Color);
    };
    if (Dark) {
        Set(QPalette::Window, QColor(30, 32, 36));
        Set(QPalette::WindowText, QColor(232, 234, 238));
        Set(QPalette::Base, QColor(22, 24, 28));
        Set(QPalette::AlternateBase, QColor(38, 41, 46));
        Set(QPalette::Text, QColor(232, 234, 238));
        Set(QPalette::Button, QColor(48, 51, 57));
        Set(QPalette::ButtonText, QColor(232, 234, 238));
        Set(QPalette::ToolTipBase, QColor(48, 51, 57));
        Set(QPalette::ToolTipText, QColor(232, 234, 238));
        Set(QPalette::PlaceholderText, QColor(140, 145, 152));
        Set(QPalette::Highlight, QColor(52, 136, 216));
        Set(QPalette::HighlightedText, Qt::white);
        Set(QPalette::Link, QColor(110, 170, 240));
        // These shades keep their order around Button (48), so that bevels look raised: Light 70,
        // then Mid 44, then Dark 16. The light branch does the same with 255, 232, 190 and 150.
        Set(QPalette::Light, QColor(70, 74, 80));
        Set(QPalette::Mid, QColor(44, 47, 52));
        Set(QPalette::Dark, QColor(16, 17, 20));
        // The disabled colours must come after the calls to Set, which would otherwise overwrite
        // them. Placeholder and highlighted text have no disabled colour of their own here.
        Palette.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 124, 130));
        Palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 124, 130));
        Palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 124, 130));
    } else {
        Set(QPalette::Window, QColor(240, 240, 242));
        Set(QPalette::WindowText, QColor(20, 22, 26));
        // Input areas are brighter than the window here (255 against 240), while in the dark
        // branch they are darker than it (22 against 30).
        Set(QPalette::Base, Qt::white);
        Set(QPalette::AlternateBase, QColor(245, 246, 248));
        Set(QPalette::Text, QColor(20, 22, 26));
        Set(QPalette::Button, QColor(232, 233, 236));
        Set(QPalette::ButtonText, QColor(20, 22, 26));
        Set(QPalette::ToolTipBase, QColor(255, 255, 225));
        Set(QPalette::ToolTipText, QColor(20, 22, 26));
        Set(QPalette::PlaceholderText, QColor(120, 124, 130));
        Set(QPalette::Highlight, QColor(52, 136, 216));
        Set(QPalette::HighlightedText, Qt::white);
        Set(QPalette::Link, QColor(30, 100, 190));
        Set(QPalette::Light, Qt::white);
        Set(QPalette::Mid, QColor(190, 192, 196));
        Set(QPalette::Dark, QColor(150, 152, 156));
        Palette.setColor(QPalette::Disabled, QPalette::Text, QColor(150, 152, 156));
        Palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(150, 152, 156));
        Palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(150, 152, 156));
    }
    Control->setPalette(Palette);
}
