#include "uZarvoCalendarCanvas.h"

#include <QPainter>
#include <QPen>
#include <QTextLayout>

#include <algorithm>
#include <QHash>

namespace
{

// Outside text (titles, names) may hold line breaks; the grid draws it on one line.
QString OneLine(const QString &Text)
{
    QString Result = Text;
    for (QChar &C : Result)
        if (C == QLatin1Char('\n') || C == QLatin1Char('\r') || C == QChar::LineSeparator ||
            C == QChar::ParagraphSeparator)
            C = QLatin1Char(' ');
    return Result;
}

} // namespace

QFont CalendarFont(int PixelSize, QFont::Weight Weight)
{
    QFont Font(QStringLiteral("Lato"));
    Font.setPixelSize(PixelSize);
    Font.setWeight(Weight);
    return Font;
}

namespace
{
// Lines of a few thousand distinct texts in a handful of fonts and widths fill a screen many
// times over; past this the cache starts again rather than grow with every range shown.
constexpr std::size_t MaxCachedLines = 8192;
} // namespace

TCalendarTextCache::TCalendarTextCache() = default;
TCalendarTextCache::~TCalendarTextCache() = default;

std::size_t TCalendarTextCache::THash::operator()(const TKey &Key) const
{
    return qHash(Key.Text) ^ (std::size_t(Key.Font) << 24) ^ (std::size_t(unsigned(Key.Available)) * 0x9e3779b9u);
}

int TCalendarTextCache::FontId(const QFont &Font)
{
    for (std::size_t I = 0; I < FFonts.size(); ++I)
        if (FFonts[I] == Font)
            return int(I);
    FFonts.push_back(Font);
    return int(FFonts.size() - 1);
}

const QTextLayout *TCalendarTextCache::Line(const QString &Text, int Font, const QFont &FontValue,
                                            const QFontMetrics &Metrics, int Available)
{
    TKey Key{Text, Font, Available};
    if (const auto Found = FLines.find(Key); Found != FLines.end())
        return Found->second.get();
    if (FLines.size() >= MaxCachedLines)
        FLines.clear();
    auto Lay = [&](const QString &Shown) {
        auto Layout = std::make_unique<QTextLayout>(Shown, FontValue);
        Layout->beginLayout();
        Layout->createLine();
        Layout->endLayout();
        return Layout;
    };
    const QString Full = OneLine(Text);
    std::unique_ptr<QTextLayout> Layout;
    // A text far longer than the width surely does not fit: eliding it first saves laying out
    // the whole text. What is shown is the same either way; only a text with blanks at its end,
    // which count for the elision but not for the fit, takes the other way.
    if (Available >= 0 && Full.size() * Metrics.averageCharWidth() > 2 * Available && !Full.back().isSpace()) {
        const QString Shown = Metrics.elidedText(Full, Qt::ElideRight, Available);
        if (Shown != Full)
            Layout = Shown.isEmpty() ? nullptr : Lay(Shown);
        else
            Layout = Lay(Full);
    } else {
        Layout = Lay(Full);
        if (Available >= 0 && Layout->lineAt(0).naturalTextWidth() > Available) {
            const QString Shown = Metrics.elidedText(Full, Qt::ElideRight, Available);
            Layout = Shown.isEmpty() ? nullptr : Lay(Shown);
        }
    }
    return FLines.emplace(std::move(Key), std::move(Layout)).first->second.get();
}

int TCalendarTextCache::Width(const QString &Text, int Font, const QFontMetrics &Metrics)
{
    TKey Key{Text, Font, -1};
    if (const auto Found = FWidths.find(Key); Found != FWidths.end())
        return Found->second;
    if (FWidths.size() >= MaxCachedLines)
        FWidths.clear();
    const int Width = Metrics.horizontalAdvance(Text);
    FWidths.emplace(std::move(Key), Width);
    return Width;
}

void TCalendarTextCache::Clear()
{
    FLines.clear();
    FWidths.clear();
}

TCalendarCanvas::TCalendarCanvas(QPainter &Painter, const QRect &Exposed, TCalendarTextCache *Cache)
    : Target(Painter), ExposedRect(Exposed), CurrentFont(CalendarFont(9)), FontMetrics(CurrentFont),
      OwnCache(Cache ? nullptr : std::make_unique<TCalendarTextCache>()), Cache(Cache ? Cache : OwnCache.get()),
      CurrentFontId(this->Cache->FontId(CurrentFont))
{
    Target.setRenderHint(QPainter::Antialiasing, false);
    Target.setFont(CurrentFont);
}

TCalendarCanvas::~TCalendarCanvas() = default;

bool TCalendarCanvas::IsExposed(std::int32_t Left, std::int32_t Top, std::int32_t Right,
                                std::int32_t Bottom) const
{
    // Edges compared in 64 bits: exclusive right and bottom against QRect's inclusive ones.
    return Right > Left && Bottom > Top && Left <= ExposedRect.right() && Top <= ExposedRect.bottom() &&
           std::int64_t(Right) > ExposedRect.left() && std::int64_t(Bottom) > ExposedRect.top();
}

bool TCalendarCanvas::IsExposed(const TCalendarRect &Rect) const
{
    return IsExposed(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom);
}

void TCalendarCanvas::SetFont(const QFont &Font)
{
    if (Font == CurrentFont)
        return;
    CurrentFont = Font;
    FontMetrics = QFontMetrics(Font);
    CurrentFontId = Cache->FontId(Font);
    Target.setFont(Font);
}

int TCalendarCanvas::TextWidth(const QString &Text) const
{
    return Cache->Width(Text, CurrentFontId, FontMetrics);
}

void TCalendarCanvas::DrawLine(const QTextLayout &Layout, std::int32_t X, std::int32_t Y)
{
    const QTextLine Line = Layout.lineAt(0);
    Target.setPen(TextColor);
    Line.draw(&Target, QPointF(X, Y + FontMetrics.ascent() - Line.ascent()));
}

void TCalendarCanvas::FillRect(const TCalendarRect &Rect, const QColor &Color)
{
    if (!IsExposed(Rect))
        return;
    // Only the exposed part is handed over: a list box may be far taller than any raster.
    const QRect Part = Rect.ToQRect() & ExposedRect;
    Target.fillRect(Part, Color);
}

void TCalendarCanvas::FrameRect(const TCalendarRect &Rect, const QColor &Color, Qt::PenStyle Style)
{
    if (!IsExposed(Rect))
        return;
    if (Style == Qt::SolidLine) {
        FillRect({Rect.Left, Rect.Top, Rect.Right, Rect.Top + 1}, Color);
        FillRect({Rect.Left, Rect.Bottom - 1, Rect.Right, Rect.Bottom}, Color);
        FillRect({Rect.Left, Rect.Top, Rect.Left + 1, Rect.Bottom}, Color);
        FillRect({Rect.Right - 1, Rect.Top, Rect.Right, Rect.Bottom}, Color);
        return;
    }
    QPen Pen(Color);
    Pen.setWidth(1);
    Pen.setStyle(Style);
    Target.setPen(Pen);
    Target.setBrush(Qt::NoBrush);
    // QPainter strokes the rectangle's size plus the pen: one less covers exactly the edge pixels.
    Target.drawRect(QRect(Rect.Left, Rect.Top, Rect.Right - Rect.Left - 1, Rect.Bottom - Rect.Top - 1));
}

void TCalendarCanvas::Line(std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2,
                           const QColor &Color, int Width, Qt::PenStyle Style)
{
    if (X1 == X2 && Y1 == Y2)
        return;
    const bool Horizontal = Y1 == Y2;
    const bool Vertical = X1 == X2;
    if (Style == Qt::SolidLine && (Horizontal || Vertical)) {
        const std::int32_t Before = Width / 2;
        if (Horizontal) {
            const std::int32_t Left = X2 > X1 ? X1 : X2 + 1;
            const std::int32_t Right = X2 > X1 ? X2 : X1 + 1;
            FillRect({Left, Y1 - Before, Right, Y1 - Before + Width}, Color);
        } else {
            const std::int32_t Top = Y2 > Y1 ? Y1 : Y2 + 1;
            const std::int32_t Bottom = Y2 > Y1 ? Y2 : Y1 + 1;
            FillRect({X1 - Before, Top, X1 - Before + Width, Bottom}, Color);
        }
        return;
    }
    if (!IsExposed(std::min(X1, X2) - Width, std::min(Y1, Y2) - Width, std::max(X1, X2) + Width,
                   std::max(Y1, Y2) + Width))
        return;
    // The end point is left out, as the layouts expect: the line stops one pixel short.
    const std::int32_t EndX = X2 - (X2 > X1) + (X2 < X1);
    const std::int32_t EndY = Y2 - (Y2 > Y1) + (Y2 < Y1);
    QPen Pen(Color);
    Pen.setWidth(Width);
    Pen.setStyle(Style);
    Pen.setCapStyle(Qt::FlatCap);
    Target.setPen(Pen);
    Target.drawLine(X1, Y1, EndX, EndY);
}

void TCalendarCanvas::Ellipse(const TCalendarRect &Bounds, const QColor &Color)
{
    if (!IsExposed(Bounds))
        return;
    Target.setRenderHint(QPainter::Antialiasing, true);
    Target.setPen(Qt::NoPen);
    Target.setBrush(Color);
    Target.drawEllipse(
        QRectF(Bounds.Left, Bounds.Top, Bounds.Right - Bounds.Left, Bounds.Bottom - Bounds.Top));
    Target.setBrush(Qt::NoBrush);
    Target.setRenderHint(QPainter::Antialiasing, false);
}

void TCalendarCanvas::TextOut(std::int32_t X, std::int32_t Y, const QString &Text)
{
    if (Text.isEmpty() || !IsExposed(X, Y, X + TextWidth(Text) + 1, Y + FontMetrics.height()))
        return;
    if (const QTextLayout *Layout = Cache->Line(Text, CurrentFontId, CurrentFont, FontMetrics, -1))
        DrawLine(*Layout, X, Y);
}

void TCalendarCanvas::ClippedTextAt(const TCalendarRect &Clip, std::int32_t X, std::int32_t Y, const QString &Text)
{
    if (Clip.IsEmpty() || Text.isEmpty())
        return;
    const std::int32_t Available = Clip.Right - X;
    const std::int32_t LineBottom = Y + FontMetrics.height();
    if (Available <= 0 || !IsExposed(std::max(X, Clip.Left), std::max(Y, Clip.Top), Clip.Right,
                                     std::min(LineBottom, Clip.Bottom)))
        return;
    // Laid out (and elided) once, the first time this text is shown in this width.
    const QTextLayout *Layout = Cache->Line(Text, CurrentFontId, CurrentFont, FontMetrics, Available);
    if (!Layout)
        return;
    const bool Inside = X >= Clip.Left && Y >= Clip.Top && LineBottom <= Clip.Bottom;
    if (!Inside) {
        Target.save();
        Target.setClipRect(Clip.ToQRect(), Target.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    }
    DrawLine(*Layout, X, Y);
    if (!Inside)
        Target.restore();
}

void DrawClippedText(TCalendarCanvas &Canvas, const TCalendarRect &Rect, const QString &Text)
{
    Canvas.ClippedTextAt(Rect, Rect.Left, Rect.Top, Text);
}
