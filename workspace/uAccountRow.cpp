/*
 * Paints one settings-list row by hand and turns presses on its left strip into the start of a
 * drag. The public fields are read at paint time: paintEvent lays down the background, then the
 * check box or grip dots, the icon, the colour dot and the text, so later layers cover earlier
 * ones. LoadIcon asks for a repaint itself; setting the other fields directly does not. CheckMode
 * switches both the drawing and the mouse handling, and the strip starts no drag while it is on.
 */
#include "uAccountRow.h"

#include "uAppTheme.h"
#include "uIconImages.h"
#include "uPaths.h"

#include <QMouseEvent>
#include <QPainter>

#include <filesystem>

namespace
{
QColor Rgb(int Red, int Green, int Blue)
{
    return QColor(Red, Green, Blue);
}

std::string SkinFile(const char *Name)
{
    // The error_code overload does not throw; on failure it returns an empty path, which
    // FileExists then rejects.
    std::error_code Error;
    return std::filesystem::absolute(QuilloraAssetDir() + "services/" + Name, Error)
        .lexically_normal()
        .string();
}

bool FileExists(const std::string &Path)
{
    // An unreadable or missing path counts as "no file" instead of throwing out of a paint.
    std::error_code Error;
    return std::filesystem::is_regular_file(Path, Error);
}

// An ellipse inside the box from (Left, Top) to (Right, Bottom), exclusive, filled and outlined.
void Ellipse(QPainter &Canvas, int Left, int Top, int Right, int Bottom, const QColor &Color)
{
    Canvas.setPen(Color);
    Canvas.setBrush(Color);
    // The half-pixel inset lets a one-pixel outline fill whole pixels: the box 67 to 77 becomes x
    // = 67.5 with width 9, so the stroke covers pixels 67 to 76.
    Canvas.drawEllipse(QRectF(Left + 0.5, Top + 0.5, Right - Left - 1, Bottom - Top - 1));
}
} // namespace

TAccountRow::TAccountRow(QWidget *Parent) : TSpeedButton(Parent)
{
    // Without tracking, move events arrive only while a button is held, and the cursor would not
    // change on hover.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
}

TAccountRow::~TAccountRow() = default;

void TAccountRow::LoadIcon(const std::string &FileName)
{
    QImage Image = LoadIconImageOrReport(FileName, 32);
    // A null image clears the icon; paintEvent then leaves the icon's place empty, and the text
    // does not shift.
    Icon = Image.isNull() ? nullptr : std::make_unique<QImage>(std::move(Image));
    update();
}

void TAccountRow::LoadSkin()
{
    if (SkinTried)
        return;
    // Set before the checks, so a missing or damaged skin is not looked up again at every repaint.
    SkinTried = true;
    const std::string Left = SkinFile("account-row-left.png");
    const std::string Middle = SkinFile("account-row-middle.png");
    const std::string Right = SkinFile("account-row-right.png");
    if (!FileExists(Left) || !FileExists(Middle) || !FileExists(Right))
        return;
    auto Load = [](const std::string &File) {
        auto Image = std::make_unique<QImage>();
        return Image->load(QString::fromStdString(File)) ? std::move(Image) : nullptr;
    };
    LeftImage = Load(Left);
    MiddleImage = Load(Middle);
    RightImage = Load(Right);
    // The skin is all or nothing: paintEvent tests LeftImage alone and then dereferences all
    // three.
    if (!LeftImage || !MiddleImage || !RightImage) {
        LeftImage.reset();
        MiddleImage.reset();
        RightImage.reset();
    }
}

void TAccountRow::paintEvent(QPaintEvent *)
{
    QPainter Canvas(this);
    Canvas.setRenderHint(QPainter::Antialiasing);
    const int W = width();
    const int H = height();
    const bool Dark = AppDarkMode;
    if (Dark) {
        Canvas.fillRect(rect(), Rgb(12, 25, 42));
        LoadSkin();
        // A row narrower than both end pieces keeps the flat fill. At W = 300 with ends 10 wide,
        // the middle piece is stretched over x = 10 to 290; the ends are drawn at their own size.
        if (LeftImage && W >= LeftImage->width() + RightImage->width()) {
            Canvas.drawImage(0, 0, *LeftImage);
            Canvas.drawImage(QRect(LeftImage->width(), 0, W - RightImage->width() - LeftImage->width(), H),
                             *MiddleImage);
            Canvas.drawImage(W - RightImage->width(), 0, *RightImage);
        }
    } else {
        Canvas.fillRect(rect(), Rgb(242, 239, 231));
        Canvas.setPen(Rgb(205, 202, 194));
        Canvas.setBrush(Rgb(255, 254, 251));
        Canvas.drawRoundedRect(QRectF(0.5, 0.5, W - 2, H - 2), 5, 5);
    }

    if (CheckMode) {
        Canvas.setPen(Dark ? Rgb(139, 155, 176) : Rgb(92, 108, 125));
        Canvas.setBrush(Dark ? Rgb(12, 25, 42) : QColor(Qt::white));
        Canvas.drawRect(QRectF(11.5, 19.5, 15, 15));
        if (Checked) {
            QPen Tick(Dark ? Rgb(99, 188, 255) : Rgb(45, 104, 210), 2);
            Canvas.setPen(Tick);
            Canvas.setBrush(Qt::NoBrush);
            const QPoint Points[] = {{13, 27}, {17, 31}, {25, 22}};
            Canvas.drawPolyline(Points, 3);
        }
    } else {
        const QColor Dot = Dark ? Rgb(139, 155, 176) : Rgb(125, 139, 154);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 2; ++j)
                Ellipse(Canvas, 15 + 5 * j, 20 + 5 * i, 18 + 5 * j, 23 + 5 * i, Dot);
    }

    if (Icon)
        Canvas.drawImage(40, (H - Icon->height()) / 2, *Icon);

    if (CheckMode)
        Ellipse(Canvas, 67, 33, 77, 43, SwatchColor);

    // Names come from outside: drawn as plain text.
    Canvas.setFont(LatoFont(10));
    Canvas.setPen(Dark ? QColor(Qt::white) : Rgb(30, 43, 59));
    if (CheckMode && !Subtitle.empty()) {
        // The width is clamped at 0 because a row narrower than 95 pixels would give a negative
        // one; at W = 300 the text gets 205.
        Canvas.drawText(QRect(83, 8, std::max(W - 12 - 83, 0), 29 - 8), Qt::AlignLeft | Qt::AlignTop, text());
        Canvas.setFont(LatoFont(8));
        Canvas.setPen(Dark ? Rgb(165, 180, 198) : Rgb(90, 103, 118));
        Canvas.drawText(QRect(83, 31, std::max(W - 12 - 83, 0), std::max(H - 3 - 31, 0)),
                        Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(Subtitle));
    } else
        Canvas.drawText(QRect(83, 0, std::max(W - 12 - 83, 0), H), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void TAccountRow::mousePressEvent(QMouseEvent *Event)
{
    // The base handler is skipped for the grip, so a drag start does not also press the button.
    if (Event->button() == Qt::LeftButton && Event->position().x() <= 32 && !CheckMode) {
        if (OnStartDrag)
            OnStartDrag();
        Event->accept();
        return;
    }
    TSpeedButton::mousePressEvent(Event);
}

void TAccountRow::mouseMoveEvent(QMouseEvent *Event)
{
    setCursor(Event->position().x() <= 32 && !CheckMode ? Qt::SizeAllCursor : Qt::PointingHandCursor);
    TSpeedButton::mouseMoveEvent(Event);
}
