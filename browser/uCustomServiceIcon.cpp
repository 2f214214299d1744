/*
 * Turns a site's favicon into the PNG file shown for a custom service. FaviconPngData comes first:
 * it decodes whatever image format the site sent and returns PNG bytes of bounded size.
 * CreateCustomServiceIcon takes such bytes, asks CustomIconFit for the rectangle, blends the icon
 * into the background in 16 bits per channel and writes the file. CustomServiceIconPath supplies a
 * file name for a service id. The functions share only the limits below, so each checks its own
 * input.
 */
#include "uCustomServiceIcon.h"

#include "uAtomicFile.h"
#include "uPaths.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QRgba64>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace
{
constexpr int IconSide = 128;  // the background and the written file
constexpr int FitSide = 76;    // the box the favicon is fitted into
// Applies to the PNG given to CreateCustomServiceIcon. The output of FaviconPngData, at most
// FaviconSide a side, stays below it.
constexpr int MaxIconSide = 512;
constexpr qsizetype MaxPngData = 2 * 1024 * 1024;
constexpr qsizetype MaxFaviconData = 1024 * 1024;
constexpr int MaxFaviconSide = 4096;
constexpr int FaviconSide = 128; // a favicon is taken at most this large

int RoundHalfEven(double Value)
{
    // Exact halves go to the even neighbour: a 3 x 8 icon gives 3 * 76 / 8 = 28.5 and so 28, while
    // 1 x 8 gives 9.5 and so 10.
    return static_cast<int>(std::nearbyint(Value)); // the default rounding mode: halves to even
}

bool ValidFaviconSize(const QSize &Size)
{
    return Size.isValid() && Size.width() >= 1 && Size.height() >= 1 && Size.width() <= MaxFaviconSide &&
           Size.height() <= MaxFaviconSide;
}
} // namespace

std::string CustomServiceIconPath(const std::string &ConfigFolder, const std::string &ServiceId)
{
    if (ServiceId.empty() || ServiceId.size() > 100)
        return "";
    // Neither "/" nor "." is in the accepted set, so an id cannot add a path element or climb out
    // of "custom-icons".
    for (const char Char : ServiceId)
        if (!((Char >= 'a' && Char <= 'z') || (Char >= '0' && Char <= '9') || Char == '-'))
            return "";
    return IncludeTrailingSeparator(ConfigFolder) + "custom-icons/" + ServiceId + ".png";
}

TCustomIconPlace CustomIconFit(int Width, int Height)
{
    TCustomIconPlace Place;
    // The longer side becomes 76 and the other follows in proportion: 100 x 50 becomes 76 x 38, at
    // Left (128 - 76) / 2 = 26 and Top (128 - 38) / 2 = 45. A very flat icon such as 512 x 1 would
    // round to height 0, hence the minimum of 1.
    if (Width < Height) {
        Place.Height = FitSide;
        Place.Width = std::max(1, RoundHalfEven(double(Width) * FitSide / Height));
    } else {
        Place.Width = FitSide;
        Place.Height = std::max(1, RoundHalfEven(double(Height) * FitSide / Width));
    }
    Place.Left = (IconSide - Place.Width) / 2;
    Place.Top = (IconSide - Place.Height) / 2;
    return Place;
}

std::optional<QByteArray> FaviconPngData(const QByteArray &Data)
{
    if (Data.isEmpty() || Data.size() > MaxFaviconData)
        return std::nullopt;
    QBuffer Buffer;
    Buffer.setData(Data);
    if (!Buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader Reader(&Buffer);
    // The bytes decide the format, as there is no file name to go by.
    Reader.setDecideFormatFromContent(true);
    // An icon file may hold several images: the largest sensible one is taken. Sizes come from
    // the headers, so an absurd image is refused before anything is decoded.
    int Best = -1;
    QSize BestSize;
    // Qt reports 0 when a format cannot tell its number of images; the first one is still tried
    // then.
    const int Count = std::max(1, Reader.imageCount());
    // At most 64 images are looked at, which bounds the work for a file that announces a huge
    // number.
    for (int Index = 0; Index < Count && Index < 64; ++Index) {
        if (Index > 0 && !Reader.jumpToImage(Index))
            break;
        // One image with an unacceptable size refuses the whole file, while a failed jump only
        // ends the search with the best image so far.
        const QSize Size = Reader.size();
        if (!ValidFaviconSize(Size))
            return std::nullopt;
        // The strict comparison keeps the earlier of two images with equal area.
        if (Best < 0 || std::int64_t(Size.width()) * Size.height() > std::int64_t(BestSize.width()) * BestSize.height()) {
            Best = Index;
            BestSize = Size;
        }
    }
    // The search may leave the reader on a later image than the best one, so it is moved back
    // before reading.
    if (Best < 0 || (Best != Reader.currentImageNumber() && !Reader.jumpToImage(Best)))
        return std::nullopt;
    QImage Image = Reader.read();
    // The decoded size is checked again because the earlier check rests on what the header
    // announced.
    if (Image.isNull() || !ValidFaviconSize(Image.size()))
        return std::nullopt;
    // Only shrinks: 256 x 128 becomes 128 x 64, and a 16 x 16 icon stays as it is.
    if (Image.width() > FaviconSide || Image.height() > FaviconSide)
        Image = Image.scaled(FaviconSide, FaviconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray Png;
    QBuffer Out(&Png);
    if (!Out.open(QIODevice::WriteOnly) ||
        !Image.convertToFormat(QImage::Format_RGBA8888).save(&Out, "PNG"))
        return std::nullopt;
    return Png;
}

bool CreateCustomServiceIcon(const std::string &BackgroundFile, const QByteArray &PngData,
                             const std::string &TargetFile)
{
    try {
        if (PngData.isEmpty() || PngData.size() > MaxPngData || BackgroundFile.empty() || TargetFile.empty())
            return false;
        QImage Background(QString::fromStdString(BackgroundFile), "PNG");
        QImage Icon;
        if (!Icon.loadFromData(PngData, "PNG"))
            return false;
        // A background that could not be loaded is a null image of width 0, so this test refuses
        // it too.
        if (Background.width() != IconSide || Background.height() != IconSide || Icon.width() < 1 ||
            Icon.height() < 1 || Icon.width() > MaxIconSide || Icon.height() > MaxIconSide)
            return false;
        // The loops below read and write pixels as QRgba64, which holds only for this format: 16
        // bits per channel, colours not multiplied by alpha.
        Background = Background.convertToFormat(QImage::Format_RGBA64);
        Icon = Icon.convertToFormat(QImage::Format_RGBA64);

        const TCustomIconPlace Place = CustomIconFit(Icon.width(), Icon.height());
        const int W = Icon.width();
        const int H = Icon.height();
        for (int y = 0; y < Place.Height; ++y) {
            // Pixel centres are mapped back to the icon. For 38 rows drawn on 76, row 1 gives 1.5
            // * 38 / 76 - 0.5 = 0.25, three quarters of row 0 and one quarter of row 1. Row 0
            // gives -0.25 and row 75 gives 37.25; the clamp brings them to 0 and 37, inside the
            // icon.
            const double Sy = std::clamp((y + 0.5) * H / Place.Height - 0.5, 0.0, double(H - 1));
            const int Y0 = static_cast<int>(std::floor(Sy));
            const int Y1 = std::min(Y0 + 1, H - 1);
            const double Fy = Sy - Y0;
            const auto *Row0 = reinterpret_cast<const QRgba64 *>(Icon.constScanLine(Y0));
            const auto *Row1 = reinterpret_cast<const QRgba64 *>(Icon.constScanLine(Y1));
            auto *Target = reinterpret_cast<QRgba64 *>(Background.scanLine(Place.Top + y));
            for (int x = 0; x < Place.Width; ++x) {
                const double Sx = std::clamp((x + 0.5) * W / Place.Width - 0.5, 0.0, double(W - 1));
                const int X0 = static_cast<int>(std::floor(Sx));
                const int X1 = std::min(X0 + 1, W - 1);
                const double Fx = Sx - X0;
                const QRgba64 Samples[4] = {Row0[X0], Row0[X1], Row1[X0], Row1[X1]};
                const double Weights[4] = {(1 - Fx) * (1 - Fy), Fx * (1 - Fy), (1 - Fx) * Fy, Fx * Fy};
                double Covered = 0, Red = 0, Green = 0, Blue = 0;
                for (int k = 0; k < 4; ++k) {
                    // Each colour is weighted by its own alpha, so the hidden colour of fully
                    // transparent pixels does not bleed into the edges.
                    const double A = Weights[k] * Samples[k].alpha() / 65535.0;
                    Covered += A;
                    Red += Samples[k].red() * A;
                    Green += Samples[k].green() * A;
                    Blue += Samples[k].blue() * A;
                }
                QRgba64 &Pixel = Target[Place.Left + x];
                // Sum already contains the coverage, so only the background is scaled: with
                // Covered 0.25, a quarter comes from the icon and 0.75 * Under is added.
                auto Mix = [Covered](double Sum, quint16 Under) {
                    return static_cast<quint16>(
                        std::clamp(std::nearbyint(Sum + Under * (1 - Covered)), 0.0, 65535.0));
                };
                // The background's alpha is kept, so its outline stays the same whatever the icon
                // covers.
                Pixel = QRgba64::fromRgba64(Mix(Red, Pixel.red()), Mix(Green, Pixel.green()),
                                            Mix(Blue, Pixel.blue()), Pixel.alpha());
            }
        }

        // The image is encoded in memory first, so a failed encoding never touches the target.
        QByteArray Encoded;
        QBuffer Out(&Encoded);
        if (!Out.open(QIODevice::WriteOnly) || !Background.save(&Out, "PNG"))
            return false;
        std::error_code Error;
        const std::filesystem::path Folder = std::filesystem::path(TargetFile).parent_path();
        if (!Folder.empty()) {
            std::filesystem::create_directories(Folder, Error);
            // The folder's existence decides, not the error code of the call before.
            if (!std::filesystem::is_directory(Folder, Error))
                return false;
        }
        WriteFileAtomically(TargetFile, std::string_view(Encoded.constData(), std::size_t(Encoded.size())));
        return true;
    } catch (...) {
        return false;
    }
}
