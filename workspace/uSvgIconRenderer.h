#pragma once

#include <QImage>

#include <string>

// The SVG route of the prototype icons through libquillora_svg. A null image whenever the icon
// is not a prototype SVG icon, the library or its export is missing, or drawing fails; callers
// then take the PNG route.
QImage LoadPrototypeSvgIcon(const std::string &FileName, int Size);

// One of the asset folder's own SVG files (a name relative to it, such as "quillora-menubar.svg")
// drawn at Size x Size by the SVG library; null when the library or the file is missing or
// drawing fails.
QImage LoadAssetSvgImage(const std::string &AssetName, int Size);

// Unloads the SVG library when it was loaded; called once by the program at its end (after the
// last icon was drawn), never from a static destructor. Later icons take the PNG route.
void UnloadSvgRenderer();

// The library file the program loads: the native-library folder of the running executable's own
// asset folder, as an absolute path; empty when the executable's folder cannot be told (the
// working folder never stands in for it).
std::string SvgRendererLibraryPath();

namespace SvgRendererDetail
{
// The signature of the library's one export.
using TSvgRender = int (*)(const char *Svg, std::size_t Length, unsigned char *Rgba, int Size);
// Opens LibraryPath and looks up "quillora_svg_render": the handle and function, or both null
// (the handle closed again when the export is missing). Kept apart so that broken libraries can
// be tried without replacing the program's own.
struct TLoadedRenderer {
    void *Library = nullptr;
    TSvgRender Render = nullptr;
};
TLoadedRenderer OpenSvgRenderer(const std::string &LibraryPath);
// Draws the bytes of an SVG file of 1..1,048,576 bytes at Size x Size through Render; null on any
// failure.
QImage DrawSvgFile(TSvgRender Render, const std::string &SvgFile, int Size);
} // namespace SvgRendererDetail
