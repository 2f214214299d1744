#pragma once

// Service icons from the asset folder: the file to use for an icon name, and an icon as a square
// image of a requested size. The two prototype icons ("gmail", "outlook") are drawn from SVG by
// the SVG library when it is available; every other icon, and every SVG failure, takes the PNG
// route.

#include <QImage>

#include <stdexcept>

#include <string>

// The file to use for FileName (full path in, full path out): a PNG override of the same name in
// a "windows" folder beside the file when it exists; otherwise an ".svg" name with ".png" in its
// place; otherwise FileName. The result need not exist.
std::string ResolveIconFile(const std::string &FileName);
// The icon is drawn from SVG: its lower-case base name is "gmail" or "outlook".
bool IsPrototypeSvgIcon(const std::string &FileName);
// The icon as a Size x Size image (nearest-neighbour scaled, the aspect not kept), or a null
// image when Size is not positive or the file is missing. A file that is empty, declares more
// than 4096 pixels a side or cannot be read as PNG raises EIconImage, naming the file.
QImage LoadIconImage(const std::string &FileName, int Size);
// LoadIconImage for callers that draw a caption tile instead: a file that raises gives a null
// image and one standard-error line naming it (once per file and run).
QImage LoadIconImageOrReport(const std::string &FileName, int Size);

class EIconImage : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
