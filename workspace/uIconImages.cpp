#include "uIconImages.h"

#include "uSvgIconRenderer.h"

#include "uLog.h"

#include <QImageReader>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace
{
// Far above any icon; a PNG header declaring more is refused before its pixels are read.
constexpr int MaxIconSourceSide = 4096;

std::string Lower(std::string Text)
{
    std::transform(Text.begin(), Text.end(), Text.begin(),
                   [](unsigned char Char) { return static_cast<char>(std::tolower(Char)); });
    return Text;
}

bool FileExists(const fs::path &Path)
{
    std::error_code Error;
    return fs::is_regular_file(Path, Error);
}
// The eight bytes every PNG file starts with. Checked first, so that a file of another kind is
// refused without the decoder's own complaint on standard error.
bool HasPngSignature(const std::string &Path)
{
    static constexpr char Signature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    char Head[8] = {};
    std::ifstream File(Path, std::ios::binary);
    return File.read(Head, sizeof Head) && std::equal(Head, Head + 8, Signature);
}
} // namespace

std::string ResolveIconFile(const std::string &FileName)
{
    const fs::path Path(FileName);
    const fs::path Override =
        Path.parent_path() / "windows" / fs::path(Path.filename()).replace_extension(".png");
    if (FileExists(Override))
        return Override.string();
    if (Lower(Path.extension().string()) == ".svg")
        return fs::path(Path).replace_extension(".png").string();
    return FileName;
}

bool IsPrototypeSvgIcon(const std::string &FileName)
{
    const std::string Base = Lower(fs::path(FileName).stem().string());
    return Base == "gmail" || Base == "outlook";
}

QImage LoadIconImage(const std::string &FileName, int Size)
{
    QImage Svg = LoadPrototypeSvgIcon(FileName, Size);
    if (!Svg.isNull())
        return Svg;
    const std::string Path = ResolveIconFile(FileName);
    if (Size <= 0 || !FileExists(Path))
        return {};
    std::error_code Error;
    if (fs::file_size(Path, Error) == 0 && !Error)
        throw EIconImage("Unable to read the icon " + Path + ": the file is empty");
    if (!HasPngSignature(Path))
        throw EIconImage("Unable to read the icon " + Path + ": not a PNG file");
    QImageReader Reader(QString::fromStdString(Path), "png");
    // The header's size first: a damaged or hostile file must not make us allocate gigabytes.
    const QSize Declared = Reader.size();
    if (Declared.isValid() && (Declared.width() > MaxIconSourceSide || Declared.height() > MaxIconSourceSide))
        throw EIconImage("Unable to read the icon " + Path + ": " + std::to_string(Declared.width()) + " x " +
                         std::to_string(Declared.height()) + " pixels is too large");
    QImage Source = Reader.read();
    if (Source.isNull())
        throw EIconImage("Unable to read the icon " + Path + ": " + Reader.errorString().toStdString());
    if (Source.width() == 0 || Source.height() == 0)
        return {};
    Source = Source.convertToFormat(QImage::Format_RGBA8888);
    QImage Result(Size, Size, QImage::Format_RGBA8888);
    if (Result.isNull())
        return {};
    const auto *Pixels = reinterpret_cast<const quint32 *>(Source.constBits());
    const qsizetype Stride = Source.bytesPerLine() / 4;
    for (int y = 0; y < Size; ++y) {
        const quint32 *Row = Pixels + static_cast<std::int64_t>(Source.height()) * y / Size * Stride;
        auto *Out = reinterpret_cast<quint32 *>(Result.scanLine(y));
        for (int x = 0; x < Size; ++x)
            Out[x] = Row[static_cast<std::int64_t>(Source.width()) * x / Size];
    }
    return Result;
}

QImage LoadIconImageOrReport(const std::string &FileName, int Size)
{
    try {
        return LoadIconImage(FileName, Size);
    } catch (const std::exception &Failure) {
        // One line per file and run: icons are loaded again on every rebuild of a page.
        static std::set<std::string> Reported;
        if (Reported.insert(FileName).second)
            WriteStdErrLine(std::string("Quillora: ") + Failure.what());
        return {};
    }
}
