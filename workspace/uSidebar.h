#pragma once

// The sidebar's button family: TSidebarButton (service buttons and the fixed buttons) and
// TServiceCard (the cards of the Add Service page). Both behave like grouped speed buttons: a
// button of a group (GroupIndex above 0) that goes down releases the other buttons of the same
// group and parent; AllowAllUp lets a click release the pressed one again.
//
// The service button paints the fallback look for now (a caption tile, or its glyph); badges,
// media dots and loaded icons are drawn by the full sidebar painting.

#include <QAbstractButton>
#include <QImage>
#include <QPixmap>

#include <cstdint>
#include <functional>
#include <string>

class QMenu;

// The palette the sidebar buttons, cards and the window's custom controls paint with; set from
// the window's dark-mode setting by ApplySidebarTheme.
extern bool AppDarkMode;

class TSpeedButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit TSpeedButton(QWidget *Parent);

    int Tag = 0;
    int GroupIndex = 0;
    bool AllowAllUp = false;
    bool Flat = false;
    QPixmap Glyph;
    // Shown on a secondary click; BeforePopup runs first.
    QMenu *PopupMenu = nullptr;
    std::function<void()> BeforePopup;
    // The click handler (the window's handlers raise; the button keeps them out of the event loop
    // through the window's guard).
    std::function<void()> OnClick;

    bool Down() const { return isChecked(); }
    // Pressing releases the other buttons of the group; no click is fired.
    void SetDown(bool Value);
    void SetHint(const std::string &Text);
    std::string Hint() const;

protected:
    void nextCheckState() override;
    void contextMenuEvent(QContextMenuEvent *Event) override;
    QSize sizeHint() const override;
};

class TSidebarButton : public TSpeedButton
{
    Q_OBJECT
public:
    explicit TSidebarButton(QWidget *Parent);

    std::string IconFile;         // icon to draw; empty: glyph or caption tile
    int IconSize = 0;             // size IconImage was loaded at; 0 forces a reload
    std::int32_t BadgeCount = -1; // last polled unread count, -1 unknown
    bool ShowUnread = true;
    bool DotStyle = false;
    std::int32_t MediaState = 0; // bit 0 microphone, bit 1 camera
    QImage IconImage;
    QImage DotImage;
    QImage BadgeImage;
    // Counts repaints asked for by the window (tests check that unchanged values cost none).
    int RepaintRequests = 0;
    void Repaint();

protected:
    void paintEvent(QPaintEvent *Event) override;
};

class TServiceCard : public TSpeedButton
{
    Q_OBJECT
public:
    explicit TServiceCard(QWidget *Parent);
    QImage CardImage;

protected:
    void paintEvent(QPaintEvent *Event) override;
};
