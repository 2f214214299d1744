/* quillora_svg_render: checks the arguments, parses a terminated copy of the text, fits the
 * image into the square and rasterizes it so that a failure never leaves a half-drawn picture
 * behind: a drawing that might fail is drawn in a private buffer and copied out only once it has
 * succeeded (any other leaves that buffer unused). */
#include "uSvgRender.h"

#include "uSvgParser.h"
#include "uSvgRaster.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#define QUILLORA_SVG_MAX_LENGTH ((size_t)1048576)
#define QUILLORA_SVG_MAX_SIZE 1024

int quillora_svg_render(const char *svg, size_t length, unsigned char *rgba, int size)
{
    char *text;
    NSVGimage *image;
    NSVGrasterizer *rast;
    unsigned char *pixels;
    float w, h, s, tx, ty;
    size_t bytes;
    int ok;

    if (length < 1 || length > QUILLORA_SVG_MAX_LENGTH || svg == NULL || rgba == NULL || size < 1 ||
        size > QUILLORA_SVG_MAX_SIZE)
        return 0;

    /* The parser works in place and stops at the first zero byte. */
    text = (char *)malloc(length + 1);
    if (text == NULL)
        return 0;
    memcpy(text, svg, length);
    text[length] = '\0';
    image = nsvgParse(text, "px", 96.0f);
    free(text);
    if (image == NULL)
        return 0;

    w = image->width;
    h = image->height;
    if (image->overLimit || image->shapes == NULL || !isfinite(w) || !isfinite(h) || !(w > 0.0f) ||
        !(h > 0.0f)) {
        nsvgDelete(image);
        return 0;
    }

    s = fminf((float)size / w, (float)size / h);
    tx = ((float)size - w * s) * 0.5f;
    ty = ((float)size - h * s) * 0.5f;
    if (!isfinite(s) || !(s > 0.0f) || !isfinite(tx) || !isfinite(ty)) {
        nsvgDelete(image);
        return 0;
    }

    rast = nsvgCreateRasterizer();
    if (rast == NULL) {
        nsvgDelete(image);
        return 0;
    }
    bytes = (size_t)size * (size_t)size * 4;
    pixels = (unsigned char *)malloc(bytes);
    /* rgba is written only once the drawing has succeeded or surely will. */
    ok = pixels != NULL && nsvgRasterizeTo(rast, image, tx, ty, s, pixels, rgba, size, size, size * 4);

    free(pixels);
    nsvgDeleteRasterizer(rast);
    nsvgDelete(image);
    return ok ? 1 : 0;
}
