#pragma once

#include <QImage>

#include <string>

// The SVG route of the prototype icons through libquillora_svg. A null image whenever the icon
// is not a prototype SVG icon, the library or its export is missing, or drawing fails; callers
// then take the PNG route.
QImage LoadPrototypeSvgIcon(const std::string &FileName, int Size);
