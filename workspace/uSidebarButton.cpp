/*
 * Implements the window's hand-painted buttons: a base with press groups, hints and popup menus,
 * the sidebar button with its icon, badge and media mark, and the service card. A click first
 * passes through nextCheckState, which settles the pressed state within the group, and then
 * reaches OnClick. The painting methods read public state such as Glyph, BadgeCount and DotStyle,
 * so code that changes it must ask for a repaint. Loaded images and the badge shape are kept
 * between paints, and free functions compute the badge geometry and icon sizes.
 */
#include "uSidebarButton.h"

#include "uAppTheme.h"
#include "uIconImages.h"
#include "uLog.h"
#include "uPaths.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace
{
const QColor AccentColor(112, 175, 255);
const QColor TileColor(45, 103, 169);
const QColor BadgeColor(224, 52, 52);
const QColor MediaColor(218, 51, 47);
const QColor CardDarkBackground(12, 25, 42);
const QColor CardTile(46, 100, 166); // both palettes
const QColor CardDarkCaptionBack(25, 39, 58);
const QColor CardDarkDisabledText(157, 171, 190);
const QColor CardLightFace(255, 254, 251);
const QColor CardLightOutline(205, 202, 194);
const QColor CardLightText(30, 43, 59);
const QColor CardLightDisabledText(140, 140, 140);

bool FileExists(const std::string &Path)
{
    std::error_code Error;
    return std::filesystem::is_regular_file(Path, Error);
}

std::string AssetServicesFile(const char *Name)
{
    return QuilloraAssetDir() + "services/" + Name;
}

// A filled rounded rectangle from (Left, Top) to (Right, Bottom), right and bottom exclusive,
// Corner being the corner's diameter. Outline, when given, is a one-pixel line on the shape's
// edge pixels.
void RoundRect(QPainter &Canvas, int Left, int Top, int Right, int Bottom, int Corner, const QColor &Fill,
               const QColor *Outline = nullptr)
{
    if (Right <= Left || Bottom <= Top)
        return;
    const qreal Radius = Corner / 2.0;
    // Saved and restored so that the pen, brush and antialiasing set here do not leak into the
    // caller's later drawing.
    Canvas.save();
    Canvas.setRenderHint(QPainter::Antialiasing);
    if (Outline) {
        Canvas.setPen(QPen(*Outline, 1));
        Canvas.setBrush(Fill);
        // The half-pixel inset puts the centre of the line on pixel centres. For 0 to 10 the path
        // runs from 0.5 to 9.5, and its line covers exactly pixels 0 and 9 instead of blurring
        // over two.
        Canvas.drawRoundedRect(QRectF(Left + 0.5, Top + 0.5, Right - Left - 1, Bottom - Top - 1), Radius,
                               Radius);
    } else {
        Canvas.setPen(Qt::NoPen);
        Canvas.setBrush(Fill);
        Canvas.drawRoundedRect(QRectF(Left, Top, Right - Left, Bottom - Top), Radius, Radius);
    }
    Canvas.restore();
}

// One line of text with its line box's top-left corner at (X, Y).
void TextOut(QPainter &Canvas, int X, int Y, const QString &Text)
{
    const QFontMetrics Metrics(Canvas.font());
    Canvas.drawText(QRect(X, Y, Metrics.horizontalAdvance(Text) + 1, Metrics.height()),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, Text);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Speed buttons

TSpeedButton::TSpeedButton(QWidget *Parent) : QAbstractButton(Parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    // Qt does not clear the background for such a widget, so each derived class has to fill its
    // whole rectangle first, as both Paint methods do.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // OnClick is looked up at the moment of the click, so it may be assigned or replaced after
    // construction.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (OnClick)
            OnClick();
    });
}

void TSpeedButton::SetDown(bool Value)
{
    // Changing the state from code does not emit clicked, so OnClick does not run.
    setChecked(Value);
    if (!Value || GroupIndex == 0 || !parentWidget())
        return;
    // A group consists of direct children of one parent with the same number. They are released
    // with setChecked and not SetDown, as releasing a button has no effect on the others.
    for (auto *Other : parentWidget()->findChildren<TSpeedButton *>(QString(), Qt::FindDirectChildrenOnly))
        if (Other != this && Other->GroupIndex == GroupIndex)
            Other->setChecked(false);
}

// Qt calls this on a click, before clicked is emitted, in place of its own toggling.
void TSpeedButton::nextCheckState()
{
    // Outside a group a speed button never stays down; inside one it goes down and releases the
    // others, and goes up again only where the group allows all buttons up.
    if (GroupIndex == 0)
        setChecked(false);
    else if (!isChecked())
        SetDown(true);
    else if (AllowAllUp)
        setChecked(false);
}

void TSpeedButton::SetHint(const std::string &Text)
{
    const QString Hint = QString::fromStdString(Text);
    // Keeps the unescaped text for Hint(), because the tooltip holds the HTML form: "A & B" is
    // stored there as "A &amp; B".
    setProperty("QuilloraHint", Hint);
    // Names come from outside: the tooltip is always plain text.
    setToolTip(Hint.isEmpty() ? QString()
                              : QStringLiteral("<qt>") + Hint.toHtmlEscaped() + QStringLiteral("</qt>"));
    setAccessibleName(Hint);
}

std::string TSpeedButton::Hint() const
{
    return property("QuilloraHint").toString().toStdString();
}

void TSpeedButton::contextMenuEvent(QContextMenuEvent *Event)
{
    if (!PopupMenu) {
        QAbstractButton::contextMenuEvent(Event);
        return;
    }
    // Runs before the menu opens, so the owner can still update its items.
    if (BeforePopup)
        BeforePopup();
    PopupMenu->popup(Event->globalPos());
}

QSize TSpeedButton::sizeHint() const
{
    // The current size is the preferred one: the button is sized by whoever places it, not by its
    // text or icon.
    return size();
}

// ---------------------------------------------------------------------------------------------
// Geometry of the sidebar button's parts

TSidebarBadgeLayout SidebarBadgeLayout(int ButtonWidth, int TextWidth, int TextHeight)
{
    TSidebarBadgeLayout Layout;
    // Four pixels of space on each side of the number, but never narrower than high, so a single
    // digit sits in a circle. Text 20 wide on a button of 66 gives a width of 28, a left edge of
    // 66 - 28 - 1 = 37 and text at 41.
    Layout.Width = std::max(TextWidth + 8, SidebarBadgeHeight);
    Layout.ImageLeft = ButtonWidth - Layout.Width - 1;
    Layout.ImageTop = 1;
    Layout.TextLeft = Layout.ImageLeft + (Layout.Width - TextWidth) / 2;
    // Centres the text in the badge's height; the added 1 is the badge's own distance from the
    // top.
    Layout.TextTop = (SidebarBadgeHeight - TextHeight) / 2 + 1;
    return Layout;
}

QFont SidebarBadgeFont()
{
    return LatoFont(8, true);
}

QImage SidebarBadgeCapsule(int Width)
{
    if (Width < 1)
        return {};
    // The colour is the same in each pixel and only alpha varies with the coverage, which keeps
    // the rounded edge smooth over any background.
    QImage Image(Width, SidebarBadgeHeight, QImage::Format_RGBA64);
    // Sample positions in sixteenths of a pixel, so that the inside test is exact: the samples
    // sit at (2k + 1) / 16 of each pixel, and the capsule's half-discs are centred on x = 9 and
    // x = Width - 9, y = 9, radius 9.
    const int Left = 9 * 16;
    const int Right = (Width - 9) * 16;
    const int RadiusSquared = 81 * 256;
    // 257 stretches 8 bits to 16 without a gap at the top: 255 * 257 = 65535.
    const auto Red = static_cast<quint16>(BadgeColor.red() * 257);
    const auto Green = static_cast<quint16>(BadgeColor.green() * 257);
    const auto Blue = static_cast<quint16>(BadgeColor.blue() * 257);
    for (int y = 0; y < SidebarBadgeHeight; ++y) {
        auto *Line = reinterpret_cast<QRgba64 *>(Image.scanLine(y));
        for (int x = 0; x < Width; ++x) {
            int Inside = 0;
            for (int Sy = 0; Sy < 8; ++Sy) {
                const int Dy = y * 16 + 2 * Sy + 1 - 9 * 16;
                for (int Sx = 0; Sx < 8; ++Sx) {
                    const int X = x * 16 + 2 * Sx + 1;
                    // The distance to the nearer centre, or zero between the two centres, where
                    // only the height decides. One test thus serves the round ends and the
                    // straight middle.
                    const int Dx = X < Left ? Left - X : (X > Right ? X - Right : 0);
                    if (Dx * Dx + Dy * Dy <= RadiusSquared)
                        ++Inside;
                }
            }
            // 64 samples per pixel: all inside gives 65535, 32 give 32767. The product is at most
            // 64 * 65535 and fits an int.
            Line[x] = QRgba64::fromRgba64(Red, Green, Blue, static_cast<quint16>(Inside * 65535 / 64));
        }
    }
    return Image;
}

int SidebarIconSize(int ButtonWidth)
{
    // Leaves 4 pixels on each side within the limits: a button of 58 gets 50, one of 48 gets 40,
    // and one of 36 still gets 32.
    return std::clamp(ButtonWidth - 8, 32, 50);
}

int SidebarIconDrawingSize(int ButtonWidth, bool DrawnFromSvg, double Scale)
{
    const int Size = SidebarIconSize(ButtonWidth);
    if (!DrawnFromSvg)
        return Size;
    // Only a vector icon gains from more pixels on a dense screen: 50 at scale 2 is drawn at 100.
    // The result is capped at 1024 and does not fall below the size on the button.
    const long Scaled = std::lround(Size * Scale);
    return static_cast<int>(std::max<long>(std::min<long>(Scaled, 1024), Size));
}

// ---------------------------------------------------------------------------------------------
// Sidebar buttons

TSidebarButton::TSidebarButton(QWidget *Parent) : TSpeedButton(Parent)
{
    Flat = true;
}

void TSidebarButton::Repaint()
{
    // Counts the requests, not the paints: Qt may merge several updates into one.
    ++RepaintRequests;
    update();
}

void TSidebarButton::PrepareBadge(int Width)
{
    // The shape depends on the width alone, so a new count with the same width reuses the image.
    if (!BadgeImage.isNull() && BadgeImage.width() == Width)
        return;
    BadgeImage = SidebarBadgeCapsule(Width);
}

void TSidebarButton::paintEvent(QPaintEvent *)
{
    QPainter Canvas(this);
    // Qt does not support exceptions leaving an event handler, so a failed paint is written to the
    // error output and ends here.
    try {
        Paint(Canvas);
    } catch (const std::exception &Error) {
        WriteStdErrLine(std::string("Quillora: ") + Error.what());
    }
}

void TSidebarButton::Paint(QPainter &Canvas)
{
    const int W = width();
    const int H = height();
    Canvas.fillRect(rect(), SidebarColor(AppDarkMode));
    // The mark of the pressed button, 13 pixels short of each end: 32 high on a button of 58. At
    // 26 or less nothing would remain to draw.
    if (Down() && H > 26)
        Canvas.fillRect(QRect(0, 13, 3, H - 26), AccentColor);

    if (Glyph.isNull()) {
        RoundRect(Canvas, (W - 48) / 2, 5, (W + 48) / 2, 53, 14, TileColor);
        Canvas.setFont(LatoFont(13, true));
        Canvas.setPen(Qt::white);
        const QFontMetrics Metrics(Canvas.font());
        TextOut(Canvas, (W - Metrics.horizontalAdvance(text())) / 2, (H - Metrics.height()) / 2, text());
    } else {
        // Size is the space taken on the button and Drawing the pixels rendered for it. They
        // differ for vector icons on scaled screens.
        const int Size = SidebarIconSize(W);
        const int Drawing =
            SidebarIconDrawingSize(W, !IconFile.empty() && IsPrototypeSvgIcon(IconFile), devicePixelRatioF());
        // Also true after the button's width or the screen's scale has changed, which renders the
        // icon again at the new size.
        if (!IconFile.empty() && IconSize != Drawing) {
            // Stored first: an icon that cannot be read is not read again on every paint.
            IconSize = Drawing;
            IconImage = LoadIconImageOrReport(IconFile, Drawing);
        }
        if (!IconImage.isNull()) {
            const QRect Target((W - Size) / 2, (H - Size) / 2, Size, Size);
            // An image of another size is scaled smoothly into the target; a matching one is
            // copied without filtering.
            if (Drawing != Size || IconImage.size() != Target.size()) {
                Canvas.save();
                Canvas.setRenderHint(QPainter::SmoothPixmapTransform);
                Canvas.drawImage(Target, IconImage);
                Canvas.restore();
            } else
                Canvas.drawImage(Target.topLeft(), IconImage);
        } else
            Canvas.drawPixmap((W - Glyph.width()) / 2, (H - Glyph.height()) / 2, Glyph);
    }

    // Painted after the icon so that it lies on top. A count of zero or less shows nothing.
    if (ShowUnread && BadgeCount > 0) {
        if (DotStyle) {
            if (DotImage.isNull()) {
                const std::string DotFile = AssetServicesFile("unread-dot.png");
                if (FileExists(DotFile))
                    DotImage.load(QString::fromStdString(DotFile));
            }
            if (!DotImage.isNull())
                Canvas.drawImage(W - DotImage.width(), 0, DotImage);
        } else {
            const QString Text = QString::number(BadgeCount);
            Canvas.setFont(SidebarBadgeFont());
            // Measured after the badge font is set, as the capsule's width follows from the text
            // in that font.
            const QFontMetrics Metrics(Canvas.font());
            const TSidebarBadgeLayout Badge =
                SidebarBadgeLayout(W, Metrics.horizontalAdvance(Text), Metrics.height());
            PrepareBadge(Badge.Width);
            Canvas.drawImage(Badge.ImageLeft, Badge.ImageTop, BadgeImage);
            Canvas.setPen(Qt::white);
            TextOut(Canvas, Badge.TextLeft, Badge.TextTop, Text);
        }
    }

    if (MediaState != 0) {
        Canvas.save();
        Canvas.setRenderHint(QPainter::Antialiasing);
        Canvas.setPen(QPen(Qt::white, 1));
        Canvas.setBrush(MediaColor);
        // The ellipse (2, 2) - (15, 15): pixels 2 to 14, the outline on the edge pixels.
        Canvas.drawEllipse(QRectF(2.5, 2.5, 12, 12));
        Canvas.restore();
    }
}

// ---------------------------------------------------------------------------------------------
// Service cards

TServiceCard::TServiceCard(QWidget *Parent) : TSpeedButton(Parent)
{
    Flat = true;
    setCursor(Qt::PointingHandCursor);
}

void TServiceCard::paintEvent(QPaintEvent *)
{
    QPainter Canvas(this);
    try {
        Paint(Canvas);
    } catch (const std::exception &Error) {
        WriteStdErrLine(std::string("Quillora: ") + Error.what());
    }
}

void TServiceCard::Paint(QPainter &Canvas)
{
    const int W = width();
    const int H = height();
    if (AppDarkMode) {
        Canvas.fillRect(rect(), CardDarkBackground);
        // Loaded at the first dark paint and kept. If the file is missing, the plain background
        // filled above remains.
        if (CardImage.isNull()) {
            const std::string CardFile = AssetServicesFile("service-card.png");
            if (FileExists(CardFile))
                CardImage.load(QString::fromStdString(CardFile));
        }
        if (!CardImage.isNull())
            Canvas.drawImage(rect(), CardImage);
    } else {
        Canvas.fillRect(rect(), SidebarColor(false));
        // The right and bottom bounds are exclusive, so the last column and row keep the
        // background colour.
        RoundRect(Canvas, 0, 0, W - 1, H - 1, 14, CardLightFace, &CardLightOutline);
    }

    if (Glyph.isNull()) {
        RoundRect(Canvas, (W - 48) / 2, 8, (W + 48) / 2, 56, 14, CardTile);
        Canvas.setFont(LatoFont(18, true));
        Canvas.setPen(Qt::white);
        // A card without an icon shows the first character of its caption; an empty caption leaves
        // the tile blank.
        const QString First = text().left(1);
        TextOut(Canvas, (W - QFontMetrics(Canvas.font()).horizontalAdvance(First)) / 2, 14, First);
    } else
        Canvas.drawPixmap((W - Glyph.width()) / 2, 8, Glyph);

    Canvas.setFont(LatoFont(10, false));
    const QFontMetrics Metrics(Canvas.font());
    const int TextWidth = Metrics.horizontalAdvance(text());
    // Negative when the caption is wider than the card, which then cuts it equally at both ends.
    const int Left = (W - TextWidth) / 2;
    if (AppDarkMode) {
        // A strip exactly as wide as the text separates the caption from the card image behind it.
        Canvas.fillRect(QRect(Left, 67, TextWidth, Metrics.height()), CardDarkCaptionBack);
        Canvas.setPen(isEnabled() ? QColor(Qt::white) : CardDarkDisabledText);
    } else
        Canvas.setPen(isEnabled() ? CardLightText : CardLightDisabledText);
    TextOut(Canvas, Left, 67, text());
}
