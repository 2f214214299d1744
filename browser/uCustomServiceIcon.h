#pragma once

// Sidebar icons of custom services: the site's favicon fitted onto a fixed 128 x 128 background
// and kept as one PNG file per service in the configuration folder.

#include <QByteArray>

#include <optional>
#include <string>

// ConfigFolder (a trailing separator added) + "custom-icons/" + ServiceId + ".png", or empty
// unless ServiceId is 1 to 100 characters of "a" to "z", "0" to "9" and "-".
std::string CustomServiceIconPath(const std::string &ConfigFolder, const std::string &ServiceId);

// Where an icon of Width x Height (both at least 1) is drawn on the 128 x 128 background: fitted
// into 76 x 76 keeping its aspect, centred.
struct TCustomIconPlace {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
};
TCustomIconPlace CustomIconFit(int Width, int Height);

// A favicon as a site serves it (PNG, ICO, GIF, JPEG, BMP ...) turned into PNG data of at most
// 128 pixels a side; empty when the data is empty or over 1 MiB, cannot be decoded, or announces
// more than 4096 pixels a side (it is never decoded then).
std::optional<QByteArray> FaviconPngData(const QByteArray &Data);

// Draws the PNG icon PngData onto a copy of BackgroundFile (exactly 128 x 128) with bilinear
// sampling and writes the result to TargetFile by an atomic replace. False, with TargetFile left
// as it was, when PngData is empty or over 2 MiB, a path is empty, the background is not 128 x 128,
// the icon is not 1 x 1 to 512 x 512, or anything cannot be read or written.
bool CreateCustomServiceIcon(const std::string &BackgroundFile, const QByteArray &PngData,
                             const std::string &TargetFile);
