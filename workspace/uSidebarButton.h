#pragma once

// The sidebar's button family. TSpeedButton is a flat button that can belong to a group: a
// button of a group (GroupIndex above 0) that goes down releases the other buttons of the same
// group and parent, and AllowAllUp lets a click release the pressed one again. TSidebarButton is
// a square service or fixed button of the sidebar with its icon (or a caption tile), the unread
// badge or dot and the camera/microphone dot; TServiceCard is a card of the Add Service page and
// of the calendar provider cards. Both paint in the palette AppDarkMode selects.

#include <QAbstractButton>
#include <QFont>
#include <QImage>
#include <QPixmap>

#include <cstdint>
#include <functional>
#include <string>

class QMenu;
class QPainter;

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
    // The click handler; the window's handlers keep their failures out of the event loop.
    std::function<void()> OnClick;

    bool Down() const { return isChecked(); }
    // Pressing releases the other buttons of the group; no click is fired.
    void SetDown(bool Value);
    // The tooltip (always plain text) and accessible name.
    void SetHint(const std::string &Text);
    std::string Hint() const;

protected:
    void nextCheckState() override;
    void contextMenuEvent(QContextMenuEvent *Event) override;
    QSize sizeHint() const override;
};

// Where the number badge goes on a button of ButtonWidth, for a text of TextWidth x TextHeight
// pixels: a capsule Width x 18 at (ImageLeft, ImageTop) and the text's top-left corner.
struct TSidebarBadgeLayout {
    int Width = 0;
    int ImageLeft = 0;
    int ImageTop = 0;
    int TextLeft = 0;
    int TextTop = 0;
    bool operator==(const TSidebarBadgeLayout &) const = default;
};
// The capsule is the text width plus 4 pixels each side, never narrower than it is high (18),
// so that short counts get a round badge; the text is centred in it.
TSidebarBadgeLayout SidebarBadgeLayout(int ButtonWidth, int TextWidth, int TextHeight);
constexpr int SidebarBadgeHeight = 18;
// The badge text's font: "Lato", 8 pixels, bold.
QFont SidebarBadgeFont();
// A Width x 18 red capsule of radius 9 with anti-aliased (8 x 8 supersampled) edges, 16 bits per
// channel with straight alpha. Null for a width below 1.
QImage SidebarBadgeCapsule(int Width);

// The side the icon is shown at on a button of ButtonWidth: width - 8, within 32..50.
int SidebarIconSize(int ButtonWidth);
// The pixel size the icon is loaded at: the shown size, or for icons drawn from SVG the shown
// size times the screen's scale, rounded, within shown size..1024.
int SidebarIconDrawingSize(int ButtonWidth, bool DrawnFromSvg, double Scale);

class TSidebarButton : public TSpeedButton
{
    Q_OBJECT
public:
    explicit TSidebarButton(QWidget *Parent);

    std::string IconFile;         // icon to draw; empty: the glyph or the caption tile
    int IconSize = 0;             // size IconImage was loaded at; 0 forces a reload
    std::int32_t BadgeCount = -1; // last polled unread count, -1 unknown; shown above 0
    bool ShowUnread = true;       // the service's unread indicator is on
    bool DotStyle = false;        // the indicator is a dot instead of the number
    std::int32_t MediaState = 0;  // bit 0 microphone, bit 1 camera; a red dot while not 0
    QImage IconImage;             // the icon at IconSize
    QImage DotImage;              // the unread dot, loaded once
    QImage BadgeImage;            // the badge capsule of the last badge width
    // Repaints asked for by the window (it repaints a button only when its state changed).
    int RepaintRequests = 0;
    void Repaint();

    // Makes BadgeImage a capsule of Width, keeping the cached one when it has that width.
    void PrepareBadge(int Width);
    // Draws the whole button.
    void Paint(QPainter &Canvas);

protected:
    void paintEvent(QPaintEvent *Event) override;

private:
};

class TServiceCard : public TSpeedButton
{
    Q_OBJECT
public:
    explicit TServiceCard(QWidget *Parent);
    QImage CardImage; // the dark palette's card background, loaded once

    void Paint(QPainter &Canvas);

protected:
    void paintEvent(QPaintEvent *Event) override;
};
