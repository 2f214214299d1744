/*
 * Test helpers that wrap SVG fragments in a document, render them through quillora_svg_render into
 * a square RGBA buffer and read single pixels back, plus access to files and the icon folder.
 */
#include "uSvgTestSupport.h"

#include "uSvgRender.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

std::array<int, 4> TRgbaImage::Pixel(int X, int Y) const
{
    // Rows follow each other without padding: with Size 10, pixel (3, 2) starts at byte (2 * 10 +
    // 3) * 4 = 92.
    const size_t i = (static_cast<size_t>(Y) * Size + X) * 4;
    return {Pixels.at(i), Pixels.at(i + 1), Pixels.at(i + 2), Pixels.at(i + 3)};
}

std::optional<TRgbaImage> RenderSvg(const std::string &Svg, int Size)
{
    TRgbaImage image;
    image.Size = Size;
    image.Pixels.assign(static_cast<size_t>(Size) * Size * 4, 0);
    if (quillora_svg_render(Svg.data(), Svg.size(), image.Pixels.data(), Size) != 1)
        return std::nullopt;
    return image;
}

std::string SvgDocument(const std::string &Body, const std::string &ViewBox)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" + ViewBox + "\">" + Body + "</svg>";
}

std::string ReadFileBytes(const std::string &Path)
{
    std::ifstream in(Path, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot read " + Path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string SvgIconDir()
{
    return std::string(QUILLORA_SVG_ICON_DIR) + "/";
}
