#include "uSvgIconRenderer.h"

// Seam: the binding of the SVG library (one-time load from the native-library folder, the export
// "quillora_svg_render", the asset-folder check and the pixel copy) comes with the SVG icon work.
// Until then every icon takes the PNG route.
QImage LoadPrototypeSvgIcon(const std::string &, int)
{
    return {};
}
