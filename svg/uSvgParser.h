/* SVG icon parser: reads an icon document into shapes of cubic Bezier paths with their paint.
 * Plain C, no global state; every call of nsvgParse works on its own parser state. */
#ifndef QUILLORA_SVG_PARSER_H
#define QUILLORA_SVG_PARSER_H

#ifdef __cplusplus
extern "C" {
#endif

enum NSVGpaintType {
    NSVG_PAINT_UNDEF = -1,
    NSVG_PAINT_NONE = 0,
    NSVG_PAINT_COLOR = 1,
    NSVG_PAINT_LINEAR_GRADIENT = 2,
    NSVG_PAINT_RADIAL_GRADIENT = 3
};

enum NSVGspreadType { NSVG_SPREAD_PAD = 0, NSVG_SPREAD_REFLECT = 1, NSVG_SPREAD_REPEAT = 2 };

enum NSVGlineJoin { NSVG_JOIN_MITER = 0, NSVG_JOIN_ROUND = 1, NSVG_JOIN_BEVEL = 2 };

enum NSVGlineCap { NSVG_CAP_BUTT = 0, NSVG_CAP_ROUND = 1, NSVG_CAP_SQUARE = 2 };

enum NSVGfillRule { NSVG_FILLRULE_NONZERO = 0, NSVG_FILLRULE_EVENODD = 1 };

enum NSVGflags { NSVG_FLAGS_VISIBLE = 0x01 };

/* paint-order is packed as three 2-bit slots, first painted in the lowest bits. */
enum NSVGpaintOrder { NSVG_PAINT_FILL = 0x00, NSVG_PAINT_MARKERS = 0x01, NSVG_PAINT_STROKE = 0x02 };

#define NSVG_MAX_DASHES 8

typedef struct NSVGgradientStop {
    unsigned int color; /* 0xAABBGGRR, straight alpha */
    float offset;
} NSVGgradientStop;

typedef struct NSVGgradient {
    float xform[6]; /* image space -> gradient space (after parsing: the inverse matrix) */
    char spread;
    float fx, fy;
    int nstops;
    NSVGgradientStop stops[1];
} NSVGgradient;

typedef struct NSVGpaint {
    signed char type;
    union {
        unsigned int color; /* 0xAABBGGRR */
        NSVGgradient *gradient;
    };
} NSVGpaint;

typedef struct NSVGpath {
    float *pts; /* x0,y0, [cpx1,cpy1,cpx2,cpy2,x1,y1], ... */
    int npts;   /* number of points: 1 + 3 * number of cubic segments */
    char closed;
    float bounds[4];
    struct NSVGpath *next;
} NSVGpath;

typedef struct NSVGshape {
    char id[64];
    NSVGpaint fill;
    NSVGpaint stroke;
    float opacity;
    float strokeWidth;
    float strokeDashOffset;
    float strokeDashArray[NSVG_MAX_DASHES];
    char strokeDashCount;
    char strokeLineJoin;
    char strokeLineCap;
    float miterLimit;
    char fillRule;
    unsigned char paintOrder;
    unsigned char flags;
    float bounds[4];
    char fillGradient[64];
    char strokeGradient[64];
    float fillGradientOpacity;   /* fill-opacity that applies to a gradient fill */
    float strokeGradientOpacity; /* stroke-opacity that applies to a gradient stroke */
    float xform[6];
    NSVGpath *paths;
    struct NSVGshape *next;
} NSVGshape;

typedef struct NSVGimage {
    float width;
    float height;
    NSVGshape *shapes;
    /* Set when the document needed more work than one parse may spend (class rules applied over
     * and over); such an image must not be drawn. */
    char overLimit;
} NSVGimage;

/* Parses the zero-terminated text in place (the text is modified). units is "px", "pt", "pc",
 * "mm", "cm", "in", "%", "em" or "ex"; dpi converts physical units. Returns null only when the
 * parser state cannot be allocated. */
NSVGimage *nsvgParse(char *input, const char *units, float dpi);

/* Frees an image and everything it owns; null is allowed. */
void nsvgDelete(NSVGimage *image);

#ifdef __cplusplus
}
#endif

#endif
