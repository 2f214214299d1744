#include "uIconImages.h"

#include "uSvgIconRenderer.h"

#include <QImageReader>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

namespace
{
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
    QImageReader Reader(QString::fromStdString(Path), "png");
    QImage Source = Reader.read();
    if (Source.isNull())
        throw EIconImage("Unable to read the icon " + Path + ": " + Reader.errorString().toStdString());
    if (Source.width() == 0 || Source.height() == 0)
        return {};
    Source = Source.convertToFormat(QImage::Format_RGBA64);
    QImage Result(Size, Size, QImage::Format_RGBA64);
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x)
            Result.setPixelColor(
                x, y,
                Source.pixelColor(static_cast<int>(static_cast<std::int64_t>(Source.width()) * x / Size),
                                  static_cast<int>(static_cast<std::int64_t>(Source.height()) * y / Size)));
    return Result;
}
