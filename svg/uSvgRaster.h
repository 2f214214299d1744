/* Scanline rasterizer for parsed SVG images: anti-aliased coverage, non-zero and even-odd fills,
 * strokes with joins, caps and dashes, linear and radial gradients, premultiplied source-over. */
#ifndef QUILLORA_SVG_RASTER_H
#define QUILLORA_SVG_RASTER_H

#include "uSvgParser.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NSVGrasterizer NSVGrasterizer;

/* A rasterizer with tessellation tolerance 0.25 and distance tolerance 0.01; null when out of
 * memory. One rasterizer must not be used by two threads at once. */
NSVGrasterizer *nsvgCreateRasterizer(void);

/* Draws image scaled by scale and moved by (tx, ty) into dst (w x h pixels, stride bytes per row,
 * RGBA with straight alpha); every pixel is written, whatever dst held. Returns 1 when drawn; 0
 * when the drawing needed more points, edges or work than one call may spend, or memory ran out,
 * in which case dst holds no usable picture. */
int nsvgRasterize(NSVGrasterizer *r, const NSVGimage *image, float tx, float ty, float scale,
                  unsigned char *dst, int w, int h, int stride);

/* The same, but out is written only on success. A drawing that cannot be known beforehand to stay
 * within the limits is drawn in work (of the same geometry, its contents unused) first and its
 * drawn parts copied out, the rest written transparent black; any other is drawn straight into
 * out and work is not touched. */
int nsvgRasterizeTo(NSVGrasterizer *r, const NSVGimage *image, float tx, float ty, float scale,
                    unsigned char *work, unsigned char *out, int w, int h, int stride);

void nsvgDeleteRasterizer(NSVGrasterizer *r);

#ifdef __cplusplus
}
#endif

#endif
