#pragma once

// Drawing primitives of the calendar's custom-painted boxes over QPainter, with the geometry
// rules the layouts are written in: rectangles are (left, top, right, bottom) with exclusive
// right and bottom edges, a line leaves out its end point, text is placed by the top-left corner
// of its line box, and only circles are anti-aliased. Every primitive skips what lies outside
// the exposed rectangle of the paint, so a paint of a very tall box costs only what is shown.

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class QPainter;
class QTextLayout;

// A rectangle with exclusive right and bottom edges. Unlike QRect it is never normalised: one
// with right <= left or bottom <= top is empty and contains no point.
struct TCalendarRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;

    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    // Left <= X < Right and Top <= Y < Bottom.
    bool Contains(std::int32_t X, std::int32_t Y) const
    {
        return X >= Left && X < Right && Y >= Top && Y < Bottom;
    }
    QRect ToQRect() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
    bool operator==(const TCalendarRect &Other) const = default;
};

// "Lato" at a pixel size (the calendar's sizes are pixels); DemiBold selects "Lato Semibold".
QFont CalendarFont(int PixelSize, QFont::Weight Weight = QFont::Normal);

// Text lines laid out once and kept from one paint to the next: a line is shaped (and, when it
// does not fit, elided) the first time it is drawn with a font in a width, and afterwards only
// drawn. A box that repaints often keeps one; it is emptied when it grows past its bound.
class TCalendarTextCache
{
public:
    TCalendarTextCache();
    ~TCalendarTextCache();
    TCalendarTextCache(const TCalendarTextCache &) = delete;
    TCalendarTextCache &operator=(const TCalendarTextCache &) = delete;

    // A small number standing for Font in the keys below.
    int FontId(const QFont &Font);
    // Text on one line (line breaks as blanks) as shown in Available pixels (-1: any width),
    // elided at the end when it does not fit; null when nothing of it can be shown.
    const QTextLayout *Line(const QString &Text, int Font, const QFont &FontValue, const QFontMetrics &Metrics,
                            int Available);
    int Width(const QString &Text, int Font, const QFontMetrics &Metrics);
    void Clear();

private:
    struct TKey {
        QString Text;
        int Font;
        int Available;
        bool operator==(const TKey &Other) const = default;
    };
    struct THash {
        std::size_t operator()(const TKey &Key) const;
    };
    std::unordered_map<TKey, std::unique_ptr<QTextLayout>, THash> FLines;
    std::unordered_map<TKey, int, THash> FWidths;
    std::vector<QFont> FFonts;
};

class TCalendarCanvas
{
public:
    // Exposed: the part of the box this paint must cover (in the painter's coordinates). Text
    // lines are kept in Cache when one is given, else for this paint only.
    TCalendarCanvas(QPainter &Painter, const QRect &Exposed, TCalendarTextCache *Cache = nullptr);
    ~TCalendarCanvas();

    QPainter &Painter() { return Target; }
    const QRect &Exposed() const { return ExposedRect; }
    // True when any part of the rectangle is exposed.
    bool IsExposed(const TCalendarRect &Rect) const;
    bool IsExposed(std::int32_t Left, std::int32_t Top, std::int32_t Right, std::int32_t Bottom) const;

    // The font and colour of the text primitives.
    void SetFont(const QFont &Font);
    void SetTextColor(const QColor &Color) { TextColor = Color; }
    const QFontMetrics &Metrics() const { return FontMetrics; }
    int TextWidth(const QString &Text) const;

    void FillRect(const TCalendarRect &Rect, const QColor &Color);
    // The one-pixel outline of the rectangle's edge pixels (left .. right - 1, top .. bottom - 1),
    // nothing inside.
    void FrameRect(const TCalendarRect &Rect, const QColor &Color, Qt::PenStyle Style = Qt::SolidLine);
    // A line from (X1, Y1) towards (X2, Y2), without the end point. Solid lines are horizontal or
    // vertical in the layouts and are filled exactly: a line of width 2 covers the row (column)
    // before its coordinate and the row (column) of it.
    void Line(std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2, const QColor &Color,
              int Width = 1, Qt::PenStyle Style = Qt::SolidLine);
    // A filled, anti-aliased circle or ellipse inside the bounding rectangle.
    void Ellipse(const TCalendarRect &Bounds, const QColor &Color);
    // One line of text with its line box's top-left corner at (X, Y), not clipped.
    void TextOut(std::int32_t X, std::int32_t Y, const QString &Text);
    // One line of text from (X, Y), clipped to Clip, with an ellipsis at the end when it does not
    // fit before Clip's right edge. Nothing when Clip is empty.
    void ClippedTextAt(const TCalendarRect &Clip, std::int32_t X, std::int32_t Y, const QString &Text);

private:
    QPainter &Target;
    QRect ExposedRect;
    QFont CurrentFont;
    QFontMetrics FontMetrics;
    QColor TextColor;
    std::unique_ptr<TCalendarTextCache> OwnCache;
    TCalendarTextCache *Cache;
    int CurrentFontId;

    // Draws a laid-out line with its line box's top left at (X, Y).
    void DrawLine(const QTextLayout &Layout, std::int32_t X, std::int32_t Y);
};

// One line of text at the rectangle's top left, clipped to it, with an end ellipsis when it does
// not fit; no wrapping, no background. Nothing when the rectangle is empty.
void DrawClippedText(TCalendarCanvas &Canvas, const TCalendarRect &Rect, const QString &Text);
