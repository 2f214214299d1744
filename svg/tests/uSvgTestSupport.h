#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A square RGBA image as quillora_svg_render delivers it (straight alpha, stride size x 4).
struct TRgbaImage {
    int Size = 0;
    std::vector<uint8_t> Pixels;

    std::array<int, 4> Pixel(int X, int Y) const;
    int Alpha(int X, int Y) const { return Pixel(X, Y)[3]; }
};

// Renders through the library's export; empty when it returns 0.
std::optional<TRgbaImage> RenderSvg(const std::string &Svg, int Size);

// Wraps body elements in an svg element with the given view box (and no size).
std::string SvgDocument(const std::string &Body, const std::string &ViewBox = "0 0 10 10");

std::string ReadFileBytes(const std::string &Path);

// Folder of the test icons, with a trailing separator.
std::string SvgIconDir();
