/* The one export of libquillora_svg. */
#ifndef QUILLORA_SVG_RENDER_H
#define QUILLORA_SVG_RENDER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define QUILLORA_SVG_EXPORT __attribute__((visibility("default")))
#else
#define QUILLORA_SVG_EXPORT
#endif

/* Draws the SVG document svg (length bytes, no terminator needed, 1 byte to 1 MiB) into rgba, a
 * buffer of size x size x 4 bytes (size 1 to 1024): rows top to bottom, stride size x 4, pixels
 * red, green, blue, alpha with straight alpha. The drawing keeps its aspect ratio and is centred.
 * Returns 1 when drawn; 0 when rejected or failed, and then rgba is untouched. Reentrant. */
QUILLORA_SVG_EXPORT int quillora_svg_render(const char *svg, size_t length, unsigned char *rgba, int size);

#ifdef __cplusplus
}
#endif

#endif
