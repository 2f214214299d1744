/* SVG icon parser.
 *
 * Reads the document in one pass, in place: a minimal XML reader hands element starts, ends and
 * text runs to the handlers below, which keep a stack of inherited presentation state, build
 * paths of cubic Bezier segments for every shape, collect gradient definitions and CSS class
 * rules, and at the end resolve gradient references and scale everything into the view box.
 *
 * Every number, count and length from the document is bounded: attributes per element, stack
 * depth, name and value lengths, id and reference lengths, dash entries, class tokens per rule
 * block, nesting of style and class declarations and the total work spent applying class rules.
 * Numbers are read without the C library's locale-dependent conversions. */
#include "uSvgParser.h"

#include <math.h>
#include <stdint.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#define NSVG_PI 3.14159265358979323846264338327f
#define NSVG_KAPPA90 0.5522847493f /* length of the control points of a quarter circle */
/* Used in nsvg__curveBounds both as the test for a vanishing coefficient and as the margin that
   keeps roots away from a segment's ends. */
#define NSVG_EPSILON 1e-12

#define NSVG_MAX_ATTR 128        /* depth of the attribute-state stack */
#define NSVG_XML_MAX_ATTRIBS 256 /* name and value slots per element, terminator included */
#define NSVG_MAX_VALUE 512       /* name or value inside a style attribute or rule, with zero */
#define NSVG_MAX_RULE_CLASSES 32 /* class tokens collected before one rule block */
#define NSVG_MAX_NESTING 10      /* style and class declarations applied inside each other */
/* The nesting limit alone does not bound the work, since a rule can name several classes at each
   level and each of those can do the same; this running total does. */
#define NSVG_CLASS_WORK_LIMIT ((size_t)64 * 1024 * 1024) /* bytes of rule text applied per parse */
#define NSVG_MAX_GRADIENT_REFS 32                        /* length of a gradient reference chain */

/* The first set places the content along one axis. The second decides how the two scale factors
   combine: none keeps both, meet takes the smaller one and slice the larger one. */
enum { NSVG_ALIGN_MIN = 0, NSVG_ALIGN_MID = 1, NSVG_ALIGN_MAX = 2 };
enum { NSVG_ALIGN_NONE = 0, NSVG_ALIGN_MEET = 1, NSVG_ALIGN_SLICE = 2 };

/* Units as written in the document. Conversion waits for nsvg__convertToPixels, because em and ex
   need a font size and percentages need a reference length. */
enum NSVGunits {
    NSVG_UNITS_USER,
    NSVG_UNITS_PX,
    NSVG_UNITS_PT,
    NSVG_UNITS_PC,
    NSVG_UNITS_MM,
    NSVG_UNITS_CM,
    NSVG_UNITS_IN,
    NSVG_UNITS_PERCENT,
    NSVG_UNITS_EM,
    NSVG_UNITS_EX
};

/* Space of a gradient's coordinates: user space resolves them against the view box, object space
   against the bounding box of the shape being painted. */
enum { NSVG_USER_SPACE = 0, NSVG_OBJECT_SPACE = 1 };

/* Red sits in the lowest byte and the top byte stays free for alpha: NSVG_RGB(255, 128, 0) is
   0x000080ff. Arguments must lie in 0 to 255, or they spill into the next channel. */
#define NSVG_RGB(r, g, b) (((unsigned int)(r)) | ((unsigned int)(g) << 8) | ((unsigned int)(b) << 16))

/* A length with its unit still attached. Gradients store these, since the box or view that their
   percentages refer to depends on the shape that uses them. */
typedef struct NSVGcoordinate {
    float value;
    int units;
} NSVGcoordinate;

typedef struct NSVGlinearData {
    NSVGcoordinate x1, y1, x2, y2;
} NSVGlinearData;

/* An axis of the focal point that the element does not set is copied from the centre once all
   attributes have been read. */
typedef struct NSVGradialData {
    NSVGcoordinate cx, cy, r, fx, fy;
} NSVGradialData;

/* A gradient definition as read from the document. Each paint that refers to it gets its own
   NSVGgradient built from it, so one definition can serve many shapes. */
typedef struct NSVGgradientData {
    /* Cut to 63 bytes, the same limit that nsvg__parseUrl sets, so an overlong id and a url
       reference to it are shortened alike and still match. */
    char id[64];
    /* Id of another gradient, stored without its leading "#". nsvg__createGradient follows it to
       find stops when this gradient has none. */
    char ref[64];
    /* NSVG_PAINT_LINEAR_GRADIENT or NSVG_PAINT_RADIAL_GRADIENT; selects the union member that
       nsvg__createGradient reads. */
    signed char type;
    union {
        NSVGlinearData linear;
        NSVGradialData radial;
    };
    char spread;
    char units;
    float xform[6];
    /* Entries in use; cstops is the number allocated. The array starts at 4 and doubles when full. */
    int nstops;
    int cstops;
    NSVGgradientStop *stops;
    /* The list is newest first, so its head is the gradient that the stop elements now being read
       belong to. */
    struct NSVGgradientData *next;
} NSVGgradientData;

/* One CSS rule for one class, as read from a style element. */
typedef struct ClassRule {
    char *className;    /* without the leading dot, byte for byte as written */
    char *declarations; /* the text between the braces, unmodified */
    /* Links all rules from the newest to the oldest and owns them. The index and nextSameName only
       borrow the same objects. */
    struct ClassRule *next;
    /* Lookup index: the next older rule of the same class, so that applying a class touches only
     * its own rules. */
    struct ClassRule *nextSameName;
    /* Kept so that a lookup can compare lengths before it compares bytes. */
    size_t nameLength;
    size_t declarationsLength;
} ClassRule;

/* The presentation state of one nesting level. A push copies the whole struct, which is how
   children inherit. It holds no pointers, so neither the copy nor a later pop has anything to
   free. */
typedef struct NSVGattrib {
    char id[64];
    float xform[6];
    unsigned int fillColor;
    unsigned int strokeColor;
    float opacity;
    float fillOpacity;
    float strokeOpacity;
    /* Id taken from a url reference; it decides the paint only while hasFill is 2. strokeGradient
       does the same for hasStroke. */
    char fillGradient[64];
    char strokeGradient[64];
    float strokeWidth;
    float strokeDashOffset;
    float strokeDashArray[NSVG_MAX_DASHES];
    int strokeDashCount;
    char strokeLineJoin;
    char strokeLineCap;
    float miterLimit;
    char fillRule;
    float fontSize;
    /* This and the next two fields are working values for one stop element;
       nsvg__parseGradientStop resets them before it reads the next one. */
    unsigned int stopColor;
    float stopOpacity;
    float stopOffset;
    char hasFill;   /* 0 none, 1 colour, 2 gradient reference */
    char hasStroke; /* same */
    char visible;
    /* Three layer codes of two bits each, the first layer in the lowest bits. */
    unsigned char paintOrder;
} NSVGattrib;

/* All state of one parse. attr has to stay the first member: nsvg__createParser clears everything
   from attrHead to the end and leaves the deeper attribute levels uninitialised. */
typedef struct NSVGparser {
    NSVGattrib attr[NSVG_MAX_ATTR];
    int attrHead;
    /* Points of the subpath being built, as x, y pairs in the element's own coordinates. npts and
       cpts count pairs, not floats, and the buffer is reused from one subpath to the next. */
    float *pts;
    int npts;
    int cpts;
    /* Finished subpaths of the current element, newest first, waiting for nsvg__addShape to take
       them over. */
    NSVGpath *plist;
    NSVGimage *image;
    NSVGgradientData *gradients;
    /* The last shape appended. It means something only while image->shapes is not null. */
    NSVGshape *shapesTail;
    /* From the viewBox attribute. A width or height of 0 counts as not given, and
       nsvg__scaleToViewbox then fills it in from the image size or the shapes' bounds. */
    float viewMinx, viewMiny, viewWidth, viewHeight;
    int alignX, alignY, alignType;
    float dpi;
    char pathFlag;
    char defsFlag;
    /* Set while a style element is open, so that nsvg__content takes text as class rules; text
       anywhere else is dropped. */
    char styleFlag;
    ClassRule *classRules;  /* newest first */
    ClassRule **classIndex; /* open addressing: newest rule of each class name */
    /* A power of two once the index exists, because nsvg__classSlot masks the hash instead of
       taking a remainder. */
    size_t classIndexCap;
    size_t classIndexCount;
    int nesting;      /* style and class declarations currently being applied */
    size_t classWork; /* bytes of rule text applied so far */
} NSVGparser;

/* ---------------------------------------------------------------------------------------------
 * Small helpers */

static int nsvg__isspace(char c)
{
    /* A fixed set of characters, unlike the C library's isspace, which depends on the locale and
       must not be given a negative char value. */
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static int nsvg__isdigit(char c)
{
    return c >= '0' && c <= '9';
}

/* When either operand is NaN the comparison is false and the second operand is returned;
   nsvg__maxf behaves the same way. */
static float nsvg__minf(float a, float b)
{
    return a < b ? a : b;
}

static float nsvg__maxf(float a, float b)
{
    return a > b ? a : b;
}

/* dst needs room for max + 1 bytes, so callers with 64-byte fields pass 63 or less. The cut counts
   bytes and may split a multi-byte character. */
static void nsvg__copyCut(char *dst, const char *src, size_t max)
{
    size_t n = 0;
    while (n < max && src[n])
        n++;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

/* Rounds a value in [0, 255] (anything else is clamped, NaN gives 0) to the nearest level. */
static unsigned int nsvg__toByte(float v)
{
    /* Written as a negation so that NaN, which fails any such comparison, ends up here too.
       Converting NaN to an integer would be undefined. */
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    /* Adding one half before the truncation rounds to the nearest level: 127.5 becomes 128 and
       127.4 becomes 127. */
    return (unsigned int)(v + 0.5f);
}

/* ---------------------------------------------------------------------------------------------
 * Affine transforms: [a b c d e f] maps (x, y) to (a x + c y + e, b x + d y + f). */

static void nsvg__xformIdentity(float *t)
{
    t[0] = 1.0f;
    t[1] = 0.0f;
    t[2] = 0.0f;
    t[3] = 1.0f;
    t[4] = 0.0f;
    t[5] = 0.0f;
}

static void nsvg__xformSetTranslation(float *t, float tx, float ty)
{
    nsvg__xformIdentity(t);
    t[4] = tx;
    t[5] = ty;
}

static void nsvg__xformSetScale(float *t, float sx, float sy)
{
    nsvg__xformIdentity(t);
    t[0] = sx;
    t[3] = sy;
}

/* The angle is in radians, here and in the next two setters; the transform readers convert from
   degrees. */
static void nsvg__xformSetSkewX(float *t, float a)
{
    nsvg__xformIdentity(t);
    t[2] = tanf(a);
}

static void nsvg__xformSetSkewY(float *t, float a)
{
    nsvg__xformIdentity(t);
    t[1] = tanf(a);
}

/* With y pointing down, as in SVG, a positive angle turns clockwise on screen: 90 degrees maps (1,
   0) to (0, 1). */
static void nsvg__xformSetRotation(float *t, float a)
{
    float cs = cosf(a), sn = sinf(a);
    t[0] = cs;
    t[1] = sn;
    t[2] = -sn;
    t[3] = cs;
    t[4] = 0.0f;
    t[5] = 0.0f;
}

/* t := t then s (t applied first). */
static void nsvg__xformMultiply(float *t, const float *s)
{
    /* The new t[0], t[2] and t[4] are held back in locals, because the lines for t[1], t[3] and
       t[5] still need the old values. */
    float t0 = t[0] * s[0] + t[1] * s[2];
    float t2 = t[2] * s[0] + t[3] * s[2];
    float t4 = t[4] * s[0] + t[5] * s[2] + s[4];
    t[1] = t[0] * s[1] + t[1] * s[3];
    t[3] = t[2] * s[1] + t[3] * s[3];
    t[5] = t[4] * s[1] + t[5] * s[3] + s[5];
    t[0] = t0;
    t[2] = t2;
    t[4] = t4;
}

/* t := s then t (s applied first). */
static void nsvg__xformPremultiply(float *t, const float *s)
{
    float s2[6];
    /* The product forms in the first argument of nsvg__xformMultiply, and s must not change, so a
       copy of s takes that place. For an element this puts its own transform before the inherited
       one: inside translate(10), scale(2) takes x = 1 to 2 and then to 12. */
    memcpy(s2, s, sizeof(float) * 6);
    nsvg__xformMultiply(s2, t);
    memcpy(t, s2, sizeof(float) * 6);
}

/* A singular or non-finite matrix inverts to the identity. */
static void nsvg__xformInverse(float *inv, const float *t)
{
    /* The products are formed in double, so that two large floats that nearly cancel still leave a
       usable difference. */
    double det = (double)t[0] * t[3] - (double)t[2] * t[1];
    double invdet;
    if (det == 0.0 || !isfinite(det)) {
        nsvg__xformIdentity(inv);
        return;
    }
    invdet = 1.0 / det;
    inv[0] = (float)(t[3] * invdet);
    inv[2] = (float)(-t[2] * invdet);
    inv[4] = (float)(((double)t[2] * t[5] - (double)t[3] * t[4]) * invdet);
    inv[1] = (float)(-t[1] * invdet);
    inv[3] = (float)(t[0] * invdet);
    inv[5] = (float)(((double)t[1] * t[4] - (double)t[0] * t[5]) * invdet);
}

static void nsvg__xformPoint(float *dx, float *dy, float x, float y, const float *t)
{
    *dx = x * t[0] + y * t[2] + t[4];
    *dy = x * t[1] + y * t[3] + t[5];
}

/* Leaves out the translation, because a direction such as the tangent of an arc has no position. */
static void nsvg__xformVec(float *dx, float *dy, float x, float y, const float *t)
{
    *dx = x * t[0] + y * t[2];
    *dy = x * t[1] + y * t[3];
}

/* ---------------------------------------------------------------------------------------------
 * Bounds of a cubic segment */

static int nsvg__ptInBounds(const float *pt, const float *bounds)
{
    /* Points on the edge count as inside, so a horizontal or vertical line, whose bounds have no
       height or no width, passes. */
    return pt[0] >= bounds[0] && pt[0] <= bounds[2] && pt[1] >= bounds[1] && pt[1] <= bounds[3];
}

static double nsvg__evalBezier(double t, double p0, double p1, double p2, double p3)
{
    double it = 1.0 - t;
    return it * it * it * p0 + 3.0 * it * it * t * p1 + 3.0 * it * t * t * p2 + t * t * t * p3;
}

/* Writes minimum x, minimum y, maximum x and maximum y for the cubic whose four points are in
   curve. It starts from the two end points and widens the box only where the curve turns, which is
   tighter than the box around the control points. */
static void nsvg__curveBounds(float *bounds, const float *curve)
{
    const float *v0 = &curve[0], *v1 = &curve[2], *v2 = &curve[4], *v3 = &curve[6];
    double roots[2], a, b, c, b2ac, t, v;
    int i, j, count;

    bounds[0] = nsvg__minf(v0[0], v3[0]);
    bounds[1] = nsvg__minf(v0[1], v3[1]);
    bounds[2] = nsvg__maxf(v0[0], v3[0]);
    bounds[3] = nsvg__maxf(v0[1], v3[1]);

    /* The curve lies inside the hull of its control points. */
    if (nsvg__ptInBounds(v1, bounds) && nsvg__ptInBounds(v2, bounds))
        return;

    /* Otherwise add the extrema in x and y. */
    for (i = 0; i < 2; i++) {
        /* Coefficients of the derivative a t^2 + b t + c on one axis. For the values 0, 10, 10, 0
           they are a = 0, b = -60 and c = 30, so the curve turns at t = 0.5 and reaches 7.5, not
           10. */
        a = -3.0 * v0[i] + 9.0 * v1[i] - 9.0 * v2[i] + 3.0 * v3[i];
        b = 6.0 * v0[i] - 12.0 * v1[i] + 6.0 * v2[i];
        c = 3.0 * v1[i] - 3.0 * v0[i];
        count = 0;
        /* Without a the derivative is linear and the quadratic formula would divide by zero. If b
           vanishes as well, the derivative is constant and the curve does not turn on this axis. */
        if (fabs(a) < NSVG_EPSILON) {
            if (fabs(b) > NSVG_EPSILON) {
                t = -c / b;
                /* The end points are already in the bounds, so only roots strictly between them
                   are of interest. */
                if (t > NSVG_EPSILON && t < 1.0 - NSVG_EPSILON)
                    roots[count++] = t;
            }
        } else {
            b2ac = b * b - 4.0 * c * a;
            /* With no positive discriminant the derivative does not change its sign, so there is
               no extremum to add. */
            if (b2ac > NSVG_EPSILON) {
                t = (-b + sqrt(b2ac)) / (2.0 * a);
                if (t > NSVG_EPSILON && t < 1.0 - NSVG_EPSILON)
                    roots[count++] = t;
                t = (-b - sqrt(b2ac)) / (2.0 * a);
                if (t > NSVG_EPSILON && t < 1.0 - NSVG_EPSILON)
                    roots[count++] = t;
            }
        }
        /* i selects the axis: 0 + i is its minimum in bounds and 2 + i its maximum. */
        for (j = 0; j < count; j++) {
            v = nsvg__evalBezier(roots[j], v0[i], v1[i], v2[i], v3[i]);
            bounds[0 + i] = nsvg__minf(bounds[0 + i], (float)v);
            bounds[2 + i] = nsvg__maxf(bounds[2 + i], (float)v);
        }
    }
}

/* ---------------------------------------------------------------------------------------------
 * Parser state */

static NSVGparser *nsvg__createParser(void)
{
    /* Only the bottom of the attribute stack is cleared: each deeper level is copied from the
     * one below it when it is pushed, and clearing all of them would cost a small icon more
     * than parsing it. */
    NSVGparser *p = (NSVGparser *)malloc(sizeof(NSVGparser));
    if (p == NULL)
        return NULL;
    memset(&p->attr[0], 0, sizeof(p->attr[0]));
    /* Clears the members from attrHead to the end. Null lists and zero counts are the empty state
       from which the other methods start. */
    memset(&p->attrHead, 0, sizeof(NSVGparser) - offsetof(NSVGparser, attrHead));
    p->image = (NSVGimage *)calloc(1, sizeof(NSVGimage));
    /* The parser itself is the only thing allocated so far, so a plain free is enough. */
    if (p->image == NULL) {
        free(p);
        return NULL;
    }

    /* The values that the document root starts with. hasStroke stays 0 from the clearing above, so
       by default a shape is filled black and has no outline. */
    nsvg__xformIdentity(p->attr[0].xform);
    p->attr[0].fillColor = NSVG_RGB(0, 0, 0);
    p->attr[0].strokeColor = NSVG_RGB(0, 0, 0);
    p->attr[0].opacity = 1.0f;
    p->attr[0].fillOpacity = 1.0f;
    p->attr[0].strokeOpacity = 1.0f;
    p->attr[0].stopOpacity = 1.0f;
    p->attr[0].strokeWidth = 1.0f;
    p->attr[0].strokeLineJoin = NSVG_JOIN_MITER;
    p->attr[0].strokeLineCap = NSVG_CAP_BUTT;
    p->attr[0].miterLimit = 4.0f;
    p->attr[0].fillRule = NSVG_FILLRULE_NONZERO;
    p->attr[0].fontSize = 16.0f; /* the CSS "medium" size, so that em lengths are not zero */
    p->attr[0].hasFill = 1;
    p->attr[0].visible = 1;
    p->attr[0].paintOrder =
        (unsigned char)(NSVG_PAINT_FILL | (NSVG_PAINT_STROKE << 2) | (NSVG_PAINT_MARKERS << 4));

    /* The view box's default alignment: xMidYMid meet. */
    p->alignX = NSVG_ALIGN_MID;
    p->alignY = NSVG_ALIGN_MID;
    p->alignType = NSVG_ALIGN_MEET;
    return p;
}

/* Frees a whole list and accepts null. next is read before the node is freed, as in the two list
   destructors below. */
static void nsvg__deletePaths(NSVGpath *path)
{
    while (path) {
        NSVGpath *next = path->next;
        free(path->pts);
        free(path);
        path = next;
    }
}

/* Only the two gradient types have a gradient to free. A paint that is still NSVG_PAINT_UNDEF owns
   nothing. */
static void nsvg__deletePaint(NSVGpaint *paint)
{
    if (paint->type == NSVG_PAINT_LINEAR_GRADIENT || paint->type == NSVG_PAINT_RADIAL_GRADIENT)
        free(paint->gradient);
}

static void nsvg__deleteGradientData(NSVGgradientData *grad)
{
    while (grad != NULL) {
        NSVGgradientData *next = grad->next;
        free(grad->stops);
        free(grad);
        grad = next;
    }
}

static void nsvg__deleteClassRules(ClassRule *rule)
{
    while (rule != NULL) {
        ClassRule *next = rule->next;
        free(rule->className);
        free(rule->declarations);
        free(rule);
        rule = next;
    }
}

/* Frees what the parser still owns. nsvgParse clears p->image beforehand when it hands the image
   over. The index holds borrowed pointers to rules, so only its array is freed here. */
static void nsvg__deleteParser(NSVGparser *p)
{
    if (p == NULL)
        return;
    nsvg__deletePaths(p->plist);
    nsvg__deleteGradientData(p->gradients);
    nsvg__deleteClassRules(p->classRules);
    free(p->classIndex);
    nsvgDelete(p->image);
    free(p->pts);
    free(p);
}

/* The pointer refers to the level that is current now; after a push or pop it no longer does, so
   it must be fetched again. */
static NSVGattrib *nsvg__getAttr(NSVGparser *p)
{
    return &p->attr[p->attrHead];
}

/* Deeper elements than the stack holds share the deepest state. */
static void nsvg__pushAttr(NSVGparser *p)
{
    if (p->attrHead < NSVG_MAX_ATTR - 1) {
        p->attrHead++;
        memcpy(&p->attr[p->attrHead], &p->attr[p->attrHead - 1], sizeof(NSVGattrib));
    }
}

/* The bottom level stays in place, so surplus end tags cannot take the index below 0. */
static void nsvg__popAttr(NSVGparser *p)
{
    if (p->attrHead > 0)
        p->attrHead--;
}

/* ---------------------------------------------------------------------------------------------
 * Path building */

static void nsvg__resetPath(NSVGparser *p)
{
    /* Only the count is cleared; the buffer and its capacity serve the next subpath. */
    p->npts = 0;
}

/* Appends one point and doubles the buffer when it is full, starting at 8. If it cannot grow, the
   point is dropped and the earlier ones remain; nsvg__addPath refuses a point count that does not
   make whole segments. */
static void nsvg__addPoint(NSVGparser *p, float x, float y)
{
    if (p->npts + 1 > p->cpts) {
        int cpts = p->cpts ? p->cpts * 2 : 8;
        float *pts;
        if (cpts > (1 << 26)) /* far beyond what 1 MiB of path data can give */
            return;
        /* The result goes into a local first: when realloc fails, the old block stays allocated
           and p->pts has to keep pointing to it. */
        pts = (float *)realloc(p->pts, (size_t)cpts * 2 * sizeof(float));
        if (pts == NULL)
            return;
        p->pts = pts;
        p->cpts = cpts;
    }
    p->pts[p->npts * 2 + 0] = x;
    p->pts[p->npts * 2 + 1] = y;
    p->npts++;
}

/* With points present, the last one is moved and no new one is added. Callers therefore reset the
   path before they start a new subpath. */
static void nsvg__moveTo(NSVGparser *p, float x, float y)
{
    if (p->npts > 0) {
        p->pts[(p->npts - 1) * 2 + 0] = x;
        p->pts[(p->npts - 1) * 2 + 1] = y;
    } else {
        nsvg__addPoint(p, x, y);
    }
}

/* A line is stored as a cubic with its control points at the thirds, so later steps deal with one
   kind of segment only: from (0, 0) to (9, 3) they are (3, 1) and (6, 2). Without a start point
   nothing is added. */
static void nsvg__lineTo(NSVGparser *p, float x, float y)
{
    float px, py, dx, dy;
    if (p->npts > 0) {
        px = p->pts[(p->npts - 1) * 2 + 0];
        py = p->pts[(p->npts - 1) * 2 + 1];
        dx = x - px;
        dy = y - py;
        nsvg__addPoint(p, px + dx / 3.0f, py + dy / 3.0f);
        nsvg__addPoint(p, x - dx / 3.0f, y - dy / 3.0f);
        nsvg__addPoint(p, x, y);
    }
}

static void nsvg__cubicBezTo(NSVGparser *p, float cpx1, float cpy1, float cpx2, float cpy2, float x, float y)
{
    if (p->npts > 0) {
        nsvg__addPoint(p, cpx1, cpy1);
        nsvg__addPoint(p, cpx2, cpy2);
        nsvg__addPoint(p, x, y);
    }
}

/* Turns the collected points into a path: closes it if asked, applies the current transform,
   computes the bounds and puts it at the head of p->plist. p->pts is not reset here, so callers do
   that before the next subpath. */
static void nsvg__addPath(NSVGparser *p, char closed)
{
    NSVGattrib *attr = nsvg__getAttr(p);
    NSVGpath *path;
    float bounds[4];
    int i;

    /* Fewer than four points hold no segment, as with a moveto that nothing follows. */
    if (p->npts < 4)
        return;

    /* The closing line is added even when the last point already equals the first; it then has no
       length. */
    if (closed)
        nsvg__lineTo(p, p->pts[0], p->pts[1]);

    /* A path is one start point and three points per cubic segment. */
    if ((p->npts % 3) != 1)
        return;

    path = (NSVGpath *)calloc(1, sizeof(NSVGpath));
    if (path == NULL)
        return;
    path->pts = (float *)malloc((size_t)p->npts * 2 * sizeof(float));
    if (path->pts == NULL) {
        free(path);
        return;
    }
    path->closed = closed;
    path->npts = p->npts;

    /* The stored points include all transforms up to the root. Bounds are taken afterwards from
       these points, because turning a finished box would not give the box of the turned curve. */
    for (i = 0; i < p->npts; ++i)
        nsvg__xformPoint(&path->pts[i * 2], &path->pts[i * 2 + 1], p->pts[i * 2], p->pts[i * 2 + 1],
                         attr->xform);

    /* Neighbouring segments share an end point, so i steps by 3 and each pass reads the points i
       to i + 3. Seven points give the two segments that start at 0 and 3. */
    for (i = 0; i < path->npts - 1; i += 3) {
        nsvg__curveBounds(bounds, &path->pts[i * 2]);
        if (i == 0) {
            memcpy(path->bounds, bounds, sizeof(bounds));
        } else {
            path->bounds[0] = nsvg__minf(path->bounds[0], bounds[0]);
            path->bounds[1] = nsvg__minf(path->bounds[1], bounds[1]);
            path->bounds[2] = nsvg__maxf(path->bounds[2], bounds[2]);
            path->bounds[3] = nsvg__maxf(path->bounds[3], bounds[3]);
        }
    }

    path->next = p->plist;
    p->plist = path;
}

/* One factor for lengths that have no direction, such as a stroke width: scale(2, 4) gives 3, and
   a pure rotation gives 1. */
static float nsvg__getAverageScale(const float *t)
{
    float sx = sqrtf(t[0] * t[0] + t[2] * t[2]);
    float sy = sqrtf(t[1] * t[1] + t[3] * t[3]);
    return (sx + sy) * 0.5f;
}

/* Makes one shape from the paths collected so far and the current attribute level, and takes over
   the paths. It has to run before that level is popped, because style and transform are read from
   it. */
static void nsvg__addShape(NSVGparser *p)
{
    NSVGattrib *attr = nsvg__getAttr(p);
    NSVGshape *shape;
    NSVGpath *path;
    float scale;
    int i;

    if (p->plist == NULL)
        return;

    shape = (NSVGshape *)calloc(1, sizeof(NSVGshape));
    if (shape == NULL) {
        /* With no shape to own them the paths must be freed now; otherwise the next element would
           take them for its own. */
        nsvg__deletePaths(p->plist);
        p->plist = NULL;
        return;
    }

    memcpy(shape->id, attr->id, sizeof shape->id);
    memcpy(shape->fillGradient, attr->fillGradient, sizeof shape->fillGradient);
    memcpy(shape->strokeGradient, attr->strokeGradient, sizeof shape->strokeGradient);
    memcpy(shape->xform, attr->xform, sizeof shape->xform);
    /* nsvg__addPath has already transformed the points, so the stroke lengths have to grow with
       them. For uneven scaling a single factor is an approximation. */
    scale = nsvg__getAverageScale(attr->xform);
    shape->strokeWidth = attr->strokeWidth * scale;
    shape->strokeDashOffset = attr->strokeDashOffset * scale;
    shape->strokeDashCount = (char)attr->strokeDashCount;
    for (i = 0; i < attr->strokeDashCount; i++)
        shape->strokeDashArray[i] = attr->strokeDashArray[i] * scale;
    shape->strokeLineJoin = attr->strokeLineJoin;
    shape->strokeLineCap = attr->strokeLineCap;
    shape->miterLimit = attr->miterLimit;
    shape->fillRule = attr->fillRule;
    shape->opacity = attr->opacity;
    shape->paintOrder = attr->paintOrder;

    shape->paths = p->plist;
    p->plist = NULL;

    /* The shape's bounds are the union of its paths' bounds. plist was not empty, so there is a
       first path to start from. */
    memcpy(shape->bounds, shape->paths->bounds, sizeof shape->bounds);
    for (path = shape->paths->next; path != NULL; path = path->next) {
        shape->bounds[0] = nsvg__minf(shape->bounds[0], path->bounds[0]);
        shape->bounds[1] = nsvg__minf(shape->bounds[1], path->bounds[1]);
        shape->bounds[2] = nsvg__maxf(shape->bounds[2], path->bounds[2]);
        shape->bounds[3] = nsvg__maxf(shape->bounds[3], path->bounds[3]);
    }

    /* Colour alpha is rounded to the nearest level: 50 % opaque gives 128. */
    if (attr->hasFill == 0) {
        shape->fill.type = NSVG_PAINT_NONE;
    } else if (attr->hasFill == 1) {
        shape->fill.type = NSVG_PAINT_COLOR;
        /* The stored colour leaves its top byte free, so alpha can simply be joined to it: black
           at opacity 0.5 gives 0x80000000. */
        shape->fill.color = attr->fillColor | (nsvg__toByte(attr->fillOpacity * 255.0f) << 24);
    } else {
        /* The gradient may not have been read yet, so the paint stays undefined until
           nsvg__createGradients. The opacity is kept apart because it has to go into the stops. */
        shape->fill.type = NSVG_PAINT_UNDEF;
        shape->fillGradientOpacity = attr->fillOpacity;
    }

    if (attr->hasStroke == 0) {
        shape->stroke.type = NSVG_PAINT_NONE;
    } else if (attr->hasStroke == 1) {
        shape->stroke.type = NSVG_PAINT_COLOR;
        shape->stroke.color = attr->strokeColor | (nsvg__toByte(attr->strokeOpacity * 255.0f) << 24);
    } else {
        shape->stroke.type = NSVG_PAINT_UNDEF;
        shape->strokeGradientOpacity = attr->strokeOpacity;
    }

    shape->flags = (unsigned char)(attr->visible ? NSVG_FLAGS_VISIBLE : 0x00);

    /* Shapes are appended at the tail, so the list keeps document order, unlike the path, gradient
       and rule lists, which grow at the head. */
    if (p->image->shapes == NULL)
        p->image->shapes = shape;
    else
        p->shapesTail->next = shape;
    p->shapesTail = shape;
}

/* ---------------------------------------------------------------------------------------------
 * Numbers, units, colours */

/* Copies the number at s into it (at most size - 1 characters) and returns the text after it. */
static const char *nsvg__parseNumber(const char *s, char *it, const int size)
{
    /* One place is reserved for the terminator. Characters that do not fit are still stepped over,
       so the caller goes on after the whole number. */
    const int last = size - 1;
    int i = 0;

    if (*s == '-' || *s == '+') {
        if (i < last)
            it[i++] = *s;
        s++;
    }
    while (*s && nsvg__isdigit(*s)) {
        if (i < last)
            it[i++] = *s;
        s++;
    }
    /* A number has one decimal point at most, so "1.5.5" yields 1.5 and leaves ".5" as the next
       number. */
    if (*s == '.') {
        if (i < last)
            it[i++] = *s;
        s++;
        while (*s && nsvg__isdigit(*s)) {
            if (i < last)
                it[i++] = *s;
            s++;
        }
    }
    /* An exponent, unless the e starts the units em or ex. */
    if ((*s == 'e' || *s == 'E') && (s[1] != 'm' && s[1] != 'x')) {
        if (i < last)
            it[i++] = *s;
        s++;
        if (*s == '-' || *s == '+') {
            if (i < last)
                it[i++] = *s;
            s++;
        }
        while (*s && nsvg__isdigit(*s)) {
            if (i < last)
                it[i++] = *s;
            s++;
        }
    }
    it[i] = '\0';
    return s;
}

/* Reads a number as far as it parses; text that starts with no digits reads as 0. Independent of
 * the C locale. Very large values become infinite, never NaN. */
static double nsvg__atof(const char *s)
{
    const char *cur = s;
    double sign = 1.0;
    /* Up to 19 significant digits are gathered as an integer, which fits into 64 bits, while exp10
       tracks the place of the decimal point. "12.5e1" gives mant 125 and exp10 -1 + 1 = 0, hence
       125. */
    uint64_t mant = 0;
    int digits = 0, any = 0;
    long exp10 = 0;

    if (*cur == '+') {
        cur++;
    } else if (*cur == '-') {
        sign = -1.0;
        cur++;
    }
    while (nsvg__isdigit(*cur)) {
        if (digits < 19) {
            mant = mant * 10 + (uint64_t)(*cur - '0');
            /* Leading zeros leave mant at 0 and do not count towards the 19 digits. */
            if (mant != 0)
                digits++;
        } else if (exp10 < 100000) {
            /* The digit itself is lost, but each one still makes the number ten times larger.
               Surplus digits of the fraction need no such step and are just skipped. */
            exp10++;
        }
        any = 1;
        cur++;
    }
    if (*cur == '.') {
        cur++;
        while (nsvg__isdigit(*cur)) {
            if (digits < 19) {
                mant = mant * 10 + (uint64_t)(*cur - '0');
                if (mant != 0)
                    digits++;
                if (exp10 > -100000)
                    exp10--;
            }
            any = 1;
            cur++;
        }
    }
    if (!any)
        return 0.0;
    if (*cur == 'e' || *cur == 'E') {
        const char *e = cur + 1;
        long ev = 0, esign = 1;
        if (*e == '+') {
            e++;
        } else if (*e == '-') {
            esign = -1;
            e++;
        }
        if (nsvg__isdigit(*e)) {
            while (nsvg__isdigit(*e)) {
                /* Stops growing at six digits, so that a long run of digits cannot overflow ev;
                   such exponents lie far outside the range of a double anyway. */
                if (ev < 100000)
                    ev = ev * 10 + (*e - '0');
                e++;
            }
            exp10 += esign * ev;
        }
    }
    /* Returned before the call to pow, because zero times an infinite power of ten would be NaN. */
    if (mant == 0)
        return 0.0;
    /* Powers of ten up to 1e22 are exact doubles: one correctly rounded step. */
    if (exp10 >= -22 && exp10 <= 22 && mant <= ((uint64_t)1 << 53)) {
        /* Indexed by the size of the exponent: "0.001" has mant 1 and exp10 -3 and becomes 1 /
           powers[3]. It divides because 0.001 itself is not an exact double, while 1000 is. */
        static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        return exp10 >= 0 ? sign * (double)mant * powers[exp10] : sign * ((double)mant / powers[-exp10]);
    }
    /* Outside the table the power comes from pow, which may well be infinite or 0. */
    return sign * (double)mant * pow(10.0, (double)exp10);
}

/* Looks at the first one or two characters and ignores what follows them. A missing or unknown
   unit reads as user units. */
static int nsvg__parseUnits(const char *units)
{
    if (units[0] == 'p' && units[1] == 'x')
        return NSVG_UNITS_PX;
    else if (units[0] == 'p' && units[1] == 't')
        return NSVG_UNITS_PT;
    else if (units[0] == 'p' && units[1] == 'c')
        return NSVG_UNITS_PC;
    else if (units[0] == 'm' && units[1] == 'm')
        return NSVG_UNITS_MM;
    else if (units[0] == 'c' && units[1] == 'm')
        return NSVG_UNITS_CM;
    else if (units[0] == 'i' && units[1] == 'n')
        return NSVG_UNITS_IN;
    else if (units[0] == '%')
        return NSVG_UNITS_PERCENT;
    else if (units[0] == 'e' && units[1] == 'm')
        return NSVG_UNITS_EM;
    else if (units[0] == 'e' && units[1] == 'x')
        return NSVG_UNITS_EX;
    return NSVG_UNITS_USER;
}

/* Tells a number from a command letter in path data. A sign with no digit or point after it does
   not count as a number. */
static int nsvg__isCoordinate(const char *s)
{
    if (*s == '-' || *s == '+')
        s++;
    return nsvg__isdigit(*s) || *s == '.';
}

static NSVGcoordinate nsvg__coord(float v, int units)
{
    NSVGcoordinate coord;
    coord.value = v;
    coord.units = units;
    return coord;
}

/* Reads a value and its unit without converting. The unit must follow the number directly: with a
   space between them the value counts as user units. */
static NSVGcoordinate nsvg__parseCoordinateRaw(const char *str)
{
    NSVGcoordinate coord;
    char buf[64];
    coord.units = nsvg__parseUnits(nsvg__parseNumber(str, buf, 64));
    coord.value = (float)nsvg__atof(buf);
    return coord;
}

/* This and the next three accessors return the view box as read so far, so the percentages of an
   element depend on the viewBox attribute having been parsed before it. */
static float nsvg__actualOrigX(NSVGparser *p)
{
    return p->viewMinx;
}

static float nsvg__actualOrigY(NSVGparser *p)
{
    return p->viewMiny;
}

static float nsvg__actualWidth(NSVGparser *p)
{
    return p->viewWidth;
}

static float nsvg__actualHeight(NSVGparser *p)
{
    return p->viewHeight;
}

/* Reference for percentages that belong to neither axis, such as a radius or a stroke width. A
   view of 30 by 40 gives 50 / 1.414, about 35.4, and a square view gives its side. */
static float nsvg__actualLength(NSVGparser *p)
{
    float w = nsvg__actualWidth(p), h = nsvg__actualHeight(p);
    return sqrtf(w * w + h * h) / sqrtf(2.0f);
}

/* orig and length matter for percentages alone. em and ex use the font size of the current level,
   so a font-size read earlier in the same element already counts. */
static float nsvg__convertToPixels(NSVGparser *p, NSVGcoordinate c, float orig, float length)
{
    NSVGattrib *attr = nsvg__getAttr(p);
    switch (c.units) {
    case NSVG_UNITS_USER:
        return c.value;
    case NSVG_UNITS_PX:
        return c.value;
    case NSVG_UNITS_PT:
        /* Points, picas and metric units are turned into inches and then multiplied by the dots
           per inch: 36pt at 96 dpi is 48. */
        return c.value / 72.0f * p->dpi;
    case NSVG_UNITS_PC:
        return c.value / 6.0f * p->dpi;
    case NSVG_UNITS_MM:
        return c.value / 25.4f * p->dpi;
    case NSVG_UNITS_CM:
        return c.value / 2.54f * p->dpi;
    case NSVG_UNITS_IN:
        return c.value * p->dpi;
    case NSVG_UNITS_EM:
        return c.value * attr->fontSize;
    case NSVG_UNITS_EX:
        return c.value * attr->fontSize * 0.52f; /* x-height of a typical sans-serif face */
    case NSVG_UNITS_PERCENT:
        /* In a view that starts at 20 and is 200 wide, 50% is the position 20 + 100 = 120. For a
           plain length the callers pass 0 as orig. */
        return orig + c.value / 100.0f * length;
    default:
        return c.value;
    }
}

static float nsvg__parseCoordinate(NSVGparser *p, const char *str, float orig, float length)
{
    return nsvg__convertToPixels(p, nsvg__parseCoordinateRaw(str), orig, length);
}

/* A horizontal or vertical position: percentages are of the viewport, from its origin. */
static float nsvg__parsePositionX(NSVGparser *p, const char *str)
{
    return nsvg__parseCoordinate(p, str, nsvg__actualOrigX(p), nsvg__actualWidth(p));
}

static float nsvg__parsePositionY(NSVGparser *p, const char *str)
{
    return nsvg__parseCoordinate(p, str, nsvg__actualOrigY(p), nsvg__actualHeight(p));
}

static unsigned int nsvg__parseColorHex(const char *str)
{
    /* Up to two hexadecimal digits per channel, as a scanf "%2x%2x%2x" would read them; when
     * fewer than three groups can be read that way, one digit per channel. */
    int digits[64];
    /* Digits are gathered up to the first character that is not hexadecimal, or up to 64 of them,
       and their number then decides the format. */
    int n = 0, i;
    const char *s = str + 1;
    while (n < 64) {
        char c = s[n];
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            break;
        digits[n++] = v;
    }
    /* Five digits are enough for three groups: "#12345" gives 0x12, 0x34 and 0x5. Digits after the
       sixth are ignored. */
    if (n >= 5) {
        unsigned int c[3];
        int pos = 0;
        for (i = 0; i < 3; i++) {
            if (pos + 1 < n) {
                c[i] = (unsigned int)(digits[pos] * 16 + digits[pos + 1]);
                pos += 2;
            } else {
                c[i] = (unsigned int)digits[pos];
                pos += 1;
            }
        }
        return NSVG_RGB(c[0], c[1], c[2]);
    }
    /* Multiplying by 17 repeats a digit: f gives 15 * 17 = 255 and 8 gives 136, which is 0x88. A
       fourth digit is ignored. */
    if (n >= 3)
        return NSVG_RGB(digits[0] * 17, digits[1] * 17, digits[2] * 17);
    /* The same mid gray is the fallback of all three colour readers. */
    return NSVG_RGB(128, 128, 128);
}

/* rgb(r, g, b) with integers, or with percentages; anything malformed gives gray. */
static unsigned int nsvg__parseColorRGB(const char *str)
{
    /* Steps over "rgb(", which nsvg__parseColor has already checked. */
    const char *s = str + 4;
    unsigned int rgbi[3];
    int i, ok = 1;

    for (i = 0; i < 3 && ok; i++) {
        int64_t v = 0;
        int neg = 0, any = 0;
        while (nsvg__isspace(*s))
            s++;
        if (*s == '+' || *s == '-')
            neg = *s++ == '-';
        while (nsvg__isdigit(*s)) {
            /* No longer grows beyond 100000, so a long run of digits cannot overflow; the value is
               cut to 255 below. */
            if (v < 100000)
                v = v * 10 + (*s - '0');
            any = 1;
            s++;
        }
        if (!any) {
            ok = 0;
            break;
        }
        rgbi[i] = neg ? 0 : (unsigned int)(v > 255 ? 255 : v);
        /* A percent sign is not the comma expected here, so "rgb(50%, 0%, 0%)" fails this reading
           and goes on to the second one. */
        if (i < 2) {
            while (nsvg__isspace(*s))
                s++;
            if (*s == ',')
                s++;
            else
                ok = 0;
        }
    }
    if (ok)
        return NSVG_RGB(rgbi[0], rgbi[1], rgbi[2]);

    /* Percentages: a number, "%", then "," or the closing ")". */
    {
        const char delimiter[3] = {',', ',', ')'};
        float rgbf[3];
        /* The second reading starts again from the first channel. */
        s = str + 4;
        for (i = 0; i < 3; i++) {
            while (*s && nsvg__isspace(*s))
                s++;
            if (*s == '+')
                s++;
            if (!*s)
                break;
            /* nsvg__atof does not report how far it read, so the following loops walk over the
               same digits once more. */
            rgbf[i] = (float)nsvg__atof(s);
            while (*s && nsvg__isdigit(*s))
                s++;
            if (*s == '.') {
                s++;
                if (!nsvg__isdigit(*s))
                    break;
                while (*s && nsvg__isdigit(*s))
                    s++;
            }
            if (*s == '%')
                s++;
            else
                break;
            while (nsvg__isspace(*s))
                s++;
            if (*s == delimiter[i])
                s++;
            else
                break;
        }
        /* i reaches 3 only when no check broke off the loop, so all three channels are set. 50%
           gives 127.5, which rounds to 128. */
        if (i == 3)
            return NSVG_RGB(nsvg__toByte(rgbf[0] * 255.0f / 100.0f), nsvg__toByte(rgbf[1] * 255.0f / 100.0f),
                            nsvg__toByte(rgbf[2] * 255.0f / 100.0f));
    }
    return NSVG_RGB(128, 128, 128);
}

/* The longest name in the table, magenta, takes seven characters and the terminator. A longer one
   would need a larger array. */
typedef struct NSVGNamedColor {
    char name[8]; /* in place, so that the table needs no relocation and stays read-only */
    unsigned int color;
} NSVGNamedColor;

static const NSVGNamedColor nsvg__colors[] = {
    {"red", NSVG_RGB(255, 0, 0)},       {"green", NSVG_RGB(0, 128, 0)},    {"blue", NSVG_RGB(0, 0, 255)},
    {"yellow", NSVG_RGB(255, 255, 0)},  {"cyan", NSVG_RGB(0, 255, 255)},   {"magenta", NSVG_RGB(255, 0, 255)},
    {"black", NSVG_RGB(0, 0, 0)},       {"grey", NSVG_RGB(128, 128, 128)}, {"gray", NSVG_RGB(128, 128, 128)},
    {"white", NSVG_RGB(255, 255, 255)},
};

static unsigned int nsvg__parseColorName(const char *str)
{
    size_t i;
    for (i = 0; i < sizeof(nsvg__colors) / sizeof(nsvg__colors[0]); i++) {
        /* The comparison is exact, so upper-case letters or trailing blanks lead to the fallback. */
        if (strcmp(nsvg__colors[i].name, str) == 0)
            return nsvg__colors[i].color;
    }
    return NSVG_RGB(128, 128, 128);
}

/* Chooses the reader by the first characters after any spaces. Text that fits neither the "#" nor
   the "rgb(" form is looked up as a name. */
static unsigned int nsvg__parseColor(const char *str)
{
    while (*str == ' ')
        ++str;
    if (*str == '#')
        return nsvg__parseColorHex(str);
    if (str[0] == 'r' && str[1] == 'g' && str[2] == 'b' && str[3] == '(')
        return nsvg__parseColorRGB(str);
    return nsvg__parseColorName(str);
}

/* Clamped to 0 to 1, so the alpha values computed from it stay within a byte. */
static float nsvg__parseOpacity(const char *str)
{
    float val = (float)nsvg__atof(str);
    if (val < 0.0f)
        val = 0.0f;
    if (val > 1.0f)
        val = 1.0f;
    return val;
}

static float nsvg__parseMiterLimit(const char *str)
{
    float val = (float)nsvg__atof(str);
    if (val < 0.0f)
        val = 0.0f;
    return val;
}

/* Like the two keyword readers below, this matches exactly and gives the initial value for an
   unknown word, not the inherited one. */
static int nsvg__parseLineCap(const char *str)
{
    if (strcmp(str, "butt") == 0)
        return NSVG_CAP_BUTT;
    else if (strcmp(str, "round") == 0)
        return NSVG_CAP_ROUND;
    else if (strcmp(str, "square") == 0)
        return NSVG_CAP_SQUARE;
    return NSVG_CAP_BUTT;
}

static int nsvg__parseLineJoin(const char *str)
{
    if (strcmp(str, "miter") == 0)
        return NSVG_JOIN_MITER;
    else if (strcmp(str, "round") == 0)
        return NSVG_JOIN_ROUND;
    else if (strcmp(str, "bevel") == 0)
        return NSVG_JOIN_BEVEL;
    return NSVG_JOIN_MITER;
}

static int nsvg__parseFillRule(const char *str)
{
    if (strcmp(str, "nonzero") == 0)
        return NSVG_FILLRULE_NONZERO;
    else if (strcmp(str, "evenodd") == 0)
        return NSVG_FILLRULE_EVENODD;
    return NSVG_FILLRULE_NONZERO;
}

/* paint-order: the named layers first, in the order given, then the others in their usual order
 * (fill, stroke, markers); "normal" or anything unreadable is the usual order. */
static unsigned char nsvg__parsePaintOrder(const char *str)
{
    /* order holds the n layers found so far, each of them once. The result packs them in two bits
       each, the first layer lowest: "stroke" alone gives stroke, fill, markers. */
    int order[3], n = 0, i, j;
    const int usual[3] = {NSVG_PAINT_FILL, NSVG_PAINT_STROKE, NSVG_PAINT_MARKERS};
    const char *s = str;

    while (*s) {
        const char *tok;
        size_t len;
        int layer = -1;
        while (*s && nsvg__isspace(*s))
            s++;
        tok = s;
        while (*s && !nsvg__isspace(*s))
            s++;
        len = (size_t)(s - tok);
        if (len == 0)
            break;
        if (len == 4 && memcmp(tok, "fill", 4) == 0)
            layer = NSVG_PAINT_FILL;
        else if (len == 6 && memcmp(tok, "stroke", 6) == 0)
            layer = NSVG_PAINT_STROKE;
        else if (len == 7 && memcmp(tok, "markers", 7) == 0)
            layer = NSVG_PAINT_MARKERS;
        if (layer < 0) {
            /* Dropping the layers read so far lets a single unknown word turn the whole value into
               the usual order. */
            n = 0;
            break;
        }
        for (j = 0; j < n; j++)
            if (order[j] == layer)
                break;
        /* j equals n only when the search above found no earlier mention, so repeated words are
           ignored. */
        if (j == n && n < 3)
            order[n++] = layer;
    }
    /* Adds the layers that were not named. Afterwards n is 3, so the return statement reads no
       unset entry. */
    for (i = 0; i < 3 && n < 3; i++) {
        for (j = 0; j < n; j++)
            if (order[j] == usual[i])
                break;
        if (j == n)
            order[n++] = usual[i];
    }
    return (unsigned char)(order[0] | (order[1] << 2) | (order[2] << 4));
}

/* Items end at whitespace or a comma, and characters after the 63rd are skipped. An empty item
   tells the caller that the text is used up. */
static const char *nsvg__getNextDashItem(const char *s, char *it)
{
    int n = 0;
    it[0] = '\0';
    while (*s && (nsvg__isspace(*s) || *s == ','))
        s++;
    while (*s && (!nsvg__isspace(*s) && *s != ',')) {
        if (n < 63)
            it[n++] = *s;
        s++;
    }
    it[n] = '\0';
    return s;
}

/* Stores the dash lengths and returns how many count, 0 for a solid line. The array may have been
   written even then, so only the returned count tells what is valid. */
static int nsvg__parseStrokeDashArray(NSVGparser *p, const char *str, float *strokeDashArray)
{
    char item[64];
    int count = 0, i;
    float sum = 0.0f;

    if (str[0] == 'n') /* none */
        return 0;
    while (*str) {
        str = nsvg__getNextDashItem(str, item);
        if (!*item)
            break;
        /* Entries beyond NSVG_MAX_DASHES are read but not stored. Percentages refer to the length
           that belongs to neither axis. */
        if (count < NSVG_MAX_DASHES)
            strokeDashArray[count++] = fabsf(nsvg__parseCoordinate(p, item, 0.0f, nsvg__actualLength(p)));
    }
    for (i = 0; i < count; i++)
        sum += strokeDashArray[i];
    /* An all-zero (or unreadable) pattern draws a solid line. */
    if (!(sum > 1e-6f) || !isfinite(sum))
        count = 0;
    return count;
}

/* "url(#id)" -> id, at most 63 bytes. */
static void nsvg__parseUrl(char *id, const char *str)
{
    /* The caller must have checked that str begins with "url(", which is skipped here unseen. A
       missing closing bracket ends the id at the end of the text. */
    int i = 0;
    str += 4;
    if (*str == '#')
        str++;
    while (i < 63 && *str && *str != ')') {
        id[i] = *str++;
        i++;
    }
    id[i] = '\0';
}

/* ---------------------------------------------------------------------------------------------
 * Transforms */

static int nsvg__parseTransformArgs(const char *str, float *args, int maxNa, int *na)
{
    /* Returns the distance from str to the closing bracket, by which nsvg__parseTransform moves
       on. 1 stands for a missing bracket and 0 for more than maxNa numbers, in which case the
       caller drops the transform. */
    const char *end;
    const char *ptr;
    char it[64];

    *na = 0;
    ptr = str;
    while (*ptr && *ptr != '(')
        ++ptr;
    if (*ptr == 0)
        return 1;
    end = ptr;
    while (*end && *end != ')')
        ++end;
    if (*end == 0)
        return 1;

    while (ptr < end) {
        /* Whatever cannot start a number is stepped over, so commas, blanks and anything else
           between numbers act as separators. */
        if (*ptr == '-' || *ptr == '+' || *ptr == '.' || nsvg__isdigit(*ptr)) {
            if (*na >= maxNa)
                return 0;
            ptr = nsvg__parseNumber(ptr, it, 64);
            args[(*na)++] = (float)nsvg__atof(it);
        } else {
            ++ptr;
        }
    }
    return (int)(end - str);
}

static int nsvg__parseMatrix(float *xform, const char *str)
{
    float t[6];
    int na = 0;
    int len = nsvg__parseTransformArgs(str, t, 6, &na);
    /* With fewer than six numbers part of t is unset, so the whole matrix is replaced by the
       identity. */
    if (na != 6)
        nsvg__xformIdentity(t);
    memcpy(xform, t, sizeof(float) * 6);
    return len;
}

static int nsvg__parseTranslate(float *xform, const char *str)
{
    /* A missing y offset counts as 0, so translate(10) moves along x only. */
    float args[2] = {0.0f, 0.0f};
    int na = 0;
    int len = nsvg__parseTransformArgs(str, args, 2, &na);
    if (na == 1)
        args[1] = 0.0f;
    nsvg__xformSetTranslation(xform, args[0], args[1]);
    return len;
}

static int nsvg__parseScale(float *xform, const char *str)
{
    /* Both factors start at 1, so empty brackets change nothing. A single factor holds for both
       axes. */
    float args[2] = {1.0f, 1.0f};
    int na = 0;
    int len = nsvg__parseTransformArgs(str, args, 2, &na);
    if (na == 1)
        args[1] = args[0];
    nsvg__xformSetScale(xform, args[0], args[1]);
    return len;
}

static int nsvg__parseSkewX(float *xform, const char *str)
{
    float args[1] = {0.0f};
    int na = 0;
    int len = nsvg__parseTransformArgs(str, args, 1, &na);
    /* Converts degrees to radians, as in the other two angle readers. */
    nsvg__xformSetSkewX(xform, args[0] / 180.0f * NSVG_PI);
    return len;
}

static int nsvg__parseSkewY(float *xform, const char *str)
{
    float args[1] = {0.0f};
    int na = 0;
    int len = nsvg__parseTransformArgs(str, args, 1, &na);
    nsvg__xformSetSkewY(xform, args[0] / 180.0f * NSVG_PI);
    return len;
}

/* A rotation about a point is built from three steps: move the point to the origin, rotate, move
   back. rotate(90, 5, 5) takes (5, 0) to (0, -5), then to (5, 0) and finally to (10, 5). */
static int nsvg__parseRotate(float *xform, const char *str)
{
    float args[3] = {0.0f, 0.0f, 0.0f};
    int na = 0;
    float m[6];
    float t[6];
    int len = nsvg__parseTransformArgs(str, args, 3, &na);
    if (na == 1)
        args[1] = args[2] = 0.0f;
    nsvg__xformIdentity(m);

    if (na > 1) {
        nsvg__xformSetTranslation(t, -args[1], -args[2]);
        nsvg__xformMultiply(m, t);
    }
    nsvg__xformSetRotation(t, args[0] / 180.0f * NSVG_PI);
    nsvg__xformMultiply(m, t);
    if (na > 1) {
        nsvg__xformSetTranslation(t, args[1], args[2]);
        nsvg__xformMultiply(m, t);
    }
    memcpy(xform, m, sizeof(float) * 6);
    return len;
}

/* Reads the list from left to right and puts each new item before those already read, so the
   rightmost one acts on a point first: "scale(2) translate(10)" takes x = 1 to 11 and then to 22. */
static void nsvg__parseTransform(float *xform, const char *str)
{
    float t[6];
    int len;
    nsvg__xformIdentity(xform);
    while (*str) {
        if (strncmp(str, "matrix", 6) == 0)
            len = nsvg__parseMatrix(t, str);
        else if (strncmp(str, "translate", 9) == 0)
            len = nsvg__parseTranslate(t, str);
        else if (strncmp(str, "scale", 5) == 0)
            len = nsvg__parseScale(t, str);
        else if (strncmp(str, "rotate", 6) == 0)
            len = nsvg__parseRotate(t, str);
        else if (strncmp(str, "skewX", 5) == 0)
            len = nsvg__parseSkewX(t, str);
        else if (strncmp(str, "skewY", 5) == 0)
            len = nsvg__parseSkewY(t, str);
        else {
            /* Passes over separators, unknown words and the closing bracket at which the previous
               item stopped, one character at a time. */
            ++str;
            continue;
        }
        if (len != 0) {
            str += len;
        } else {
            ++str;
            continue;
        }
        nsvg__xformPremultiply(xform, t);
    }
}

/* ---------------------------------------------------------------------------------------------
 * Attributes, style declarations and class rules */

static int nsvg__parseAttr(NSVGparser *p, const char *name, const char *value);

/* One declaration "name: value" between start and end; text without a colon is no declaration.
 * The name loses trailing whitespace and colons, the value leading ones; each is cut to 511
 * bytes. */
static int nsvg__parseNameValue(NSVGparser *p, const char *start, const char *end)
{
    const char *colon = start, *nameEnd, *val;
    char name[NSVG_MAX_VALUE];
    char value[NSVG_MAX_VALUE];
    size_t n;

    /* The first colon separates name and value, so a later one remains part of the value. */
    while (colon < end && *colon != ':')
        ++colon;
    if (colon == end)
        return 0;

    nameEnd = colon;
    while (nameEnd > start && (nameEnd[-1] == ':' || nsvg__isspace(nameEnd[-1])))
        --nameEnd;
    n = (size_t)(nameEnd - start);
    if (n > NSVG_MAX_VALUE - 1)
        n = NSVG_MAX_VALUE - 1;
    memcpy(name, start, n);
    name[n] = '\0';

    val = colon;
    while (val < end && (*val == ':' || nsvg__isspace(*val)))
        ++val;
    n = (size_t)(end - val);
    if (n > NSVG_MAX_VALUE - 1)
        n = NSVG_MAX_VALUE - 1;
    memcpy(value, val, n);
    value[n] = '\0';

    /* Declarations end in the same reader as XML attributes, so "fill: red" in a style has the
       same effect as a fill attribute with that value. */
    return nsvg__parseAttr(p, name, value);
}

/* Declarations separated by semicolons, each trimmed of whitespace. Used for style attributes
 * and for the text of class rules. */
static void nsvg__parseStyle(NSVGparser *p, const char *str)
{
    /* A declaration may itself be named style or class, so this method can be entered again
       through nsvg__parseAttr. The depth count ends such recursion, for example a rule that
       applies its own class. */
    if (p->nesting >= NSVG_MAX_NESTING)
        return;
    p->nesting++;
    while (*str) {
        const char *start, *end;
        while (*str && nsvg__isspace(*str))
            ++str;
        start = str;
        while (*str && *str != ';')
            ++str;
        end = str;
        /* Leading blanks are already skipped, so for an empty piece such as the one between two
           semicolons end comes to rest on start and nothing is parsed. */
        while (end > start && nsvg__isspace(end[-1]))
            --end;
        if (end > start)
            nsvg__parseNameValue(p, start, end);
        if (*str)
            ++str;
    }
    p->nesting--;
}

/* Serves both the class index and the gradient index. The product wraps modulo 2^64, and the cast
   gives bytes above 127 the same value whether char is signed or not. */
static uint64_t nsvg__hashName(const char *s, size_t n)
{
    uint64_t h = 1469598103934665603ull;
    size_t i;
    for (i = 0; i < n; i++) {
        h ^= (unsigned char)s[i];
        h *= 1099511628211ull;
    }
    return h;
}

/* Slot of the class name in the index: its own slot or the empty one where it belongs. */
static size_t nsvg__classSlot(ClassRule **index, size_t cap, const char *name, size_t n)
{
    /* cap must be a power of two for the mask to work, and there must be an empty slot for the
       search to end. nsvg__indexClassRule sees to both. */
    size_t mask = cap - 1;
    size_t i = (size_t)nsvg__hashName(name, n) & mask;
    /* A slot taken by another name leads on to the next one, wrapping around at the end of the
       array. */
    while (index[i] != NULL && !(index[i]->nameLength == n && memcmp(index[i]->className, name, n) == 0))
        i = (i + 1) & mask;
    return i;
}

/* Returns the newest rule of the class, from which nextSameName leads to the older ones. An
   unknown name ends at an empty slot and so gives null. */
static ClassRule *nsvg__findClassRule(NSVGparser *p, const char *name, size_t n)
{
    if (p->classIndex == NULL)
        return NULL;
    return p->classIndex[nsvg__classSlot(p->classIndex, p->classIndexCap, name, n)];
}

/* Makes rule the head of the chain for its name. It returns 0 only when the index could not grow;
   nothing refers to the rule then, and the caller has to free it. */
static int nsvg__indexClassRule(NSVGparser *p, ClassRule *rule)
{
    size_t slot;
    /* Grows before more than half of the slots are taken: with 64 slots and 32 names, 33 * 2 = 66
       makes it double to 128. This comes before the slot is looked up, because growing moves the
       names to other slots. */
    if ((p->classIndexCount + 1) * 2 > p->classIndexCap) {
        size_t cap = p->classIndexCap ? p->classIndexCap * 2 : 64, i;
        ClassRule **index = (ClassRule **)calloc(cap, sizeof(ClassRule *));
        if (index == NULL)
            return 0;
        for (i = 0; i < p->classIndexCap; i++) {
            /* Only the head of each chain is moved; the older rules stay linked to it. */
            ClassRule *r = p->classIndex[i];
            if (r != NULL)
                index[nsvg__classSlot(index, cap, r->className, r->nameLength)] = r;
        }
        free(p->classIndex);
        p->classIndex = index;
        p->classIndexCap = cap;
    }
    slot = nsvg__classSlot(p->classIndex, p->classIndexCap, rule->className, rule->nameLength);
    /* Counts names, not rules, as a further rule of a known class takes no slot of its own. */
    if (p->classIndex[slot] == NULL)
        p->classIndexCount++;
    rule->nextSameName = p->classIndex[slot];
    p->classIndex[slot] = rule;
    return 1;
}

/* Applies every rule of every class token of the value, from the newest rule to the oldest. */
static void nsvg__applyClassStyles(NSVGparser *p, const char *value)
{
    const char *s = value;
    /* overLimit stays set once the limit is reached, so later elements give up on their classes at
       once. */
    if (p->nesting >= NSVG_MAX_NESTING || p->image->overLimit)
        return;
    p->nesting++;
    while (*s) {
        const char *tok;
        size_t n;
        ClassRule *rule;
        while (*s && nsvg__isspace(*s))
            s++;
        tok = s;
        while (*s && !nsvg__isspace(*s))
            s++;
        n = (size_t)(s - tok);
        if (n == 0)
            break;
        for (rule = nsvg__findClassRule(p, tok, n); rule != NULL; rule = rule->nextSameName) {
            /* The extra 32 bytes charge for rules with an empty block too, so very many of them
               also run into the limit. */
            p->classWork += rule->declarationsLength + 32;
            if (p->classWork > NSVG_CLASS_WORK_LIMIT) {
                p->image->overLimit = 1;
                goto done;
            }
            nsvg__parseStyle(p, rule->declarations);
            /* A class declaration inside this rule may have reached the limit during the call. */
            if (p->image->overLimit)
                goto done;
        }
    }
done:
    /* The early exits jump here as well, so the depth is restored and later style attributes are
       still read. */
    p->nesting--;
}

/* Copies n bytes and adds a terminator, since the pieces of style text run on into whatever
   follows them. The caller owns the copy; null means that memory ran out. */
static char *nsvg__strndup(const char *s, size_t n)
{
    char *d = (char *)malloc(n + 1);
    if (d == NULL)
        return NULL;
    memcpy(d, s, n);
    d[n] = '\0';
    return d;
}

/* Reads the rules of a style element's text: selector tokens up to a brace block, of which the
 * class tokens each get a rule holding the block's text. Comments, strings, nested blocks and
 * other selectors are not understood. */
static void nsvg__parseClassRules(NSVGparser *p, const char *s)
{
    for (;;) {
        /* The rules for the selectors before one block. This method owns them until they are
           indexed and linked into p->classRules, so each exit before that has to free them. */
        ClassRule *collected[NSVG_MAX_RULE_CLASSES];
        int ncollected = 0, i;
        const char *decl;
        size_t declLength;

        for (;;) {
            const char *tok;
            while (*s && (nsvg__isspace(*s) || *s == ','))
                s++;
            if (*s == '\0' || *s == '{')
                break;
            tok = s;
            while (*s && !nsvg__isspace(*s) && *s != ',' && *s != '{')
                s++;
            /* Class tokens after the thirty-second of a block are read but get no rule. */
            if (tok[0] == '.' && ncollected < NSVG_MAX_RULE_CLASSES) {
                ClassRule *rule = (ClassRule *)calloc(1, sizeof(ClassRule));
                if (rule != NULL) {
                    rule->nameLength = (size_t)(s - tok - 1);
                    rule->className = nsvg__strndup(tok + 1, rule->nameLength);
                    if (rule->className != NULL)
                        collected[ncollected++] = rule;
                    else
                        free(rule);
                }
            }
        }
        if (*s == '\0') {
            /* The text ended before a block began. declarations is still null in these rules, so
               only the name and the rule itself are freed. */
            for (i = 0; i < ncollected; i++) {
                free(collected[i]->className);
                free(collected[i]);
            }
            return;
        }

        decl = ++s; /* after "{" */
        while (*s && *s != '}')
            s++;
        declLength = (size_t)(s - decl);
        /* Each rule gets its own copy of the block, so that it can be freed by itself: ".a, .b {
           fill: red }" makes two independent rules. */
        for (i = 0; i < ncollected; i++) {
            ClassRule *rule = collected[i];
            rule->declarations = nsvg__strndup(decl, declLength);
            rule->declarationsLength = declLength;
            if (rule->declarations == NULL || !nsvg__indexClassRule(p, rule)) {
                /* free accepts the null pointer that a failed copy leaves in declarations. */
                free(rule->declarations);
                free(rule->className);
                free(rule);
                continue;
            }
            /* Linked only after indexing has succeeded, so the owning list and the index hold the
               same rules. */
            rule->next = p->classRules;
            p->classRules = rule;
        }
        /* A block without a closing brace runs to the end of the text and has been stored like any
           other. */
        if (*s == '\0')
            return;
        s++; /* after "}" */
    }
}

/* Stores one presentation attribute in the current level and returns 1, or returns 0 for an
   unknown name. The shape readers take 0 as the sign to try their own geometry names. A name added
   here also needs its first letter in the string tested below, or it is not reached. */
static int nsvg__parseAttr(NSVGparser *p, const char *name, const char *value)
{
    float xform[6];
    NSVGattrib *attr;

    /* Most attributes of an element are its geometry: none of the names below starts like them. */
    if (name[0] == '\0' || strchr("sdfotpic", name[0]) == NULL)
        return 0;
    attr = nsvg__getAttr(p);
    if (strcmp(name, "style") == 0) {
        nsvg__parseStyle(p, value);
    } else if (strcmp(name, "display") == 0) {
        /* One display:none hides the whole subtree; nothing shows it again. */
        if (strcmp(value, "none") == 0)
            attr->visible = 0;
    } else if (strcmp(name, "fill") == 0) {
        if (strcmp(value, "none") == 0) {
            attr->hasFill = 0;
        } else if (strncmp(value, "url(", 4) == 0) {
            attr->hasFill = 2;
            nsvg__parseUrl(attr->fillGradient, value);
        } else {
            attr->hasFill = 1;
            attr->fillColor = nsvg__parseColor(value);
        }
    } else if (strcmp(name, "opacity") == 0) {
        attr->opacity = nsvg__parseOpacity(value);
    } else if (strcmp(name, "fill-opacity") == 0) {
        attr->fillOpacity = nsvg__parseOpacity(value);
    } else if (strcmp(name, "stroke") == 0) {
        if (strcmp(value, "none") == 0) {
            attr->hasStroke = 0;
        } else if (strncmp(value, "url(", 4) == 0) {
            attr->hasStroke = 2;
            nsvg__parseUrl(attr->strokeGradient, value);
        } else {
            attr->hasStroke = 1;
            attr->strokeColor = nsvg__parseColor(value);
        }
    } else if (strcmp(name, "stroke-width") == 0) {
        attr->strokeWidth = nsvg__parseCoordinate(p, value, 0.0f, nsvg__actualLength(p));
    } else if (strcmp(name, "stroke-dasharray") == 0) {
        attr->strokeDashCount = nsvg__parseStrokeDashArray(p, value, attr->strokeDashArray);
    } else if (strcmp(name, "stroke-dashoffset") == 0) {
        attr->strokeDashOffset = nsvg__parseCoordinate(p, value, 0.0f, nsvg__actualLength(p));
    } else if (strcmp(name, "stroke-opacity") == 0) {
        attr->strokeOpacity = nsvg__parseOpacity(value);
    } else if (strcmp(name, "stroke-linecap") == 0) {
        attr->strokeLineCap = (char)nsvg__parseLineCap(value);
    } else if (strcmp(name, "stroke-linejoin") == 0) {
        attr->strokeLineJoin = (char)nsvg__parseLineJoin(value);
    } else if (strcmp(name, "stroke-miterlimit") == 0) {
        attr->miterLimit = nsvg__parseMiterLimit(value);
    } else if (strcmp(name, "fill-rule") == 0) {
        attr->fillRule = (char)nsvg__parseFillRule(value);
    } else if (strcmp(name, "font-size") == 0) {
        attr->fontSize = nsvg__parseCoordinate(p, value, 0.0f, nsvg__actualLength(p));
    } else if (strcmp(name, "transform") == 0) {
        nsvg__parseTransform(xform, value);
        /* Combined with the inherited transform rather than replacing it, so nested groups add up. */
        nsvg__xformPremultiply(attr->xform, xform);
    } else if (strcmp(name, "stop-color") == 0) {
        attr->stopColor = nsvg__parseColor(value);
    } else if (strcmp(name, "stop-opacity") == 0) {
        attr->stopOpacity = nsvg__parseOpacity(value);
    } else if (strcmp(name, "offset") == 0) {
        /* With a reference length of 1, "50%" and "0.5" both give 0.5. */
        attr->stopOffset = nsvg__parseCoordinate(p, value, 0.0f, 1.0f);
    } else if (strcmp(name, "paint-order") == 0) {
        attr->paintOrder = nsvg__parsePaintOrder(value);
    } else if (strcmp(name, "id") == 0) {
        nsvg__copyCut(attr->id, value, 63);
    } else if (strcmp(name, "class") == 0) {
        nsvg__applyClassStyles(p, value);
    } else {
        return 0;
    }
    return 1;
}

static void nsvg__parseAttribs(NSVGparser *p, const char **attr)
{
    int i;
    /* The list holds names and values in turn and ends at a null name. */
    for (i = 0; attr[i]; i += 2)
        nsvg__parseAttr(p, attr[i], attr[i + 1]);
}

/* ---------------------------------------------------------------------------------------------
 * Path data */

static int nsvg__getArgsPerElement(char cmd)
{
    /* The number of values after which nsvg__parsePath can draw. 0 for a closepath has to differ
       from the -1 for an unknown letter, which discards the command. */
    switch (cmd) {
    case 'v':
    case 'V':
    case 'h':
    case 'H':
        return 1;
    case 'm':
    case 'M':
    case 'l':
    case 'L':
    case 't':
    case 'T':
        return 2;
    case 'q':
    case 'Q':
    case 's':
    case 'S':
        return 4;
    case 'c':
    case 'C':
        return 6;
    case 'a':
    case 'A':
        return 7;
    case 'z':
    case 'Z':
        return 0;
    }
    return -1;
}

/* Puts the next number or a single command letter into it, which must hold 64 bytes. An empty item
   means the end of the text. A sign or point can start a new number without a separator, so
   "10-5.5" splits into 10 and -5.5. */
static const char *nsvg__getNextPathItem(const char *s, char *it)
{
    it[0] = '\0';
    while (*s && (nsvg__isspace(*s) || *s == ','))
        s++;
    if (!*s)
        return s;
    if (*s == '-' || *s == '+' || *s == '.' || nsvg__isdigit(*s)) {
        s = nsvg__parseNumber(s, it, 64);
    } else {
        it[0] = *s++;
        it[1] = '\0';
    }
    return s;
}

/* The arc's flags are single digits that need no separator ("a1 1 0 01.5.5"). */
static const char *nsvg__getNextPathItemWhenArcFlag(const char *s, char *it)
{
    it[0] = '\0';
    while (*s && (nsvg__isspace(*s) || *s == ','))
        s++;
    if (!*s)
        return s;
    /* If neither digit is there the item stays empty, and the caller falls back to the ordinary
       reader. That reader alone would take "01" for one number. */
    if (*s == '0' || *s == '1') {
        it[0] = *s++;
        it[1] = '\0';
    }
    return s;
}

/* cpx and cpy are the current point kept by nsvg__parsePath. They are updated here, as in the
   other segment methods, so that the next relative command starts from the right place. */
static void nsvg__pathMoveTo(NSVGparser *p, float *cpx, float *cpy, const float *args, int rel)
{
    if (rel) {
        *cpx += args[0];
        *cpy += args[1];
    } else {
        *cpx = args[0];
        *cpy = args[1];
    }
    nsvg__moveTo(p, *cpx, *cpy);
}

static void nsvg__pathLineTo(NSVGparser *p, float *cpx, float *cpy, const float *args, int rel)
{
    if (rel) {
        *cpx += args[0];
        *cpy += args[1];
    } else {
        *cpx = args[0];
        *cpy = args[1];
    }
    nsvg__lineTo(p, *cpx, *cpy);
}

static void nsvg__pathHLineTo(NSVGparser *p, float *cpx, float *cpy, const float *args, int rel)
{
    if (rel)
        *cpx += args[0];
    else
        *cpx = args[0];
    nsvg__lineTo(p, *cpx, *cpy);
}

static void nsvg__pathVLineTo(NSVGparser *p, float *cpx, float *cpy, const float *args, int rel)
{
    if (rel)
        *cpy += args[0];
    else
        *cpy = args[0];
    nsvg__lineTo(p, *cpx, *cpy);
}

/* cpx2 and cpy2 receive the second control point, which a following smooth segment mirrors. All
   relative offsets count from the start point, so the current point is changed last. */
static void nsvg__pathCubicBezTo(NSVGparser *p, float *cpx, float *cpy, float *cpx2, float *cpy2,
                                 const float *args, int rel)
{
    float x2, y2, cx1, cy1, cx2, cy2;
    if (rel) {
        cx1 = *cpx + args[0];
        cy1 = *cpy + args[1];
        cx2 = *cpx + args[2];
        cy2 = *cpy + args[3];
        x2 = *cpx + args[4];
        y2 = *cpy + args[5];
    } else {
        cx1 = args[0];
        cy1 = args[1];
        cx2 = args[2];
        cy2 = args[3];
        x2 = args[4];
        y2 = args[5];
    }
    nsvg__cubicBezTo(p, cx1, cy1, cx2, cy2, x2, y2);
    *cpx2 = cx2;
    *cpy2 = cy2;
    *cpx = x2;
    *cpy = y2;
}

static void nsvg__pathCubicBezShortTo(NSVGparser *p, float *cpx, float *cpy, float *cpx2, float *cpy2,
                                      const float *args, int rel)
{
    float x1, y1, x2, y2, cx1, cy1, cx2, cy2;
    x1 = *cpx;
    y1 = *cpy;
    if (rel) {
        cx2 = *cpx + args[0];
        cy2 = *cpy + args[1];
        x2 = *cpx + args[2];
        y2 = *cpy + args[3];
    } else {
        cx2 = args[0];
        cy2 = args[1];
        x2 = args[2];
        y2 = args[3];
    }
    /* The first control point mirrors the previous one about the current point: with the current x
       at 10 and the last control at 7 it is 13. After a line, a move or an arc the two coincide,
       and so does the mirrored point. */
    cx1 = 2 * x1 - *cpx2;
    cy1 = 2 * y1 - *cpy2;
    nsvg__cubicBezTo(p, cx1, cy1, cx2, cy2, x2, y2);
    *cpx2 = cx2;
    *cpy2 = cy2;
    *cpx = x2;
    *cpy = y2;
}

/* A quadratic from 0 by way of 3 to 6 becomes a cubic with the controls 2 and 4. cpx2 and cpy2
   keep the quadratic control point, not a cubic one, because the short form mirrors that. */
static void nsvg__pathQuadBezTo(NSVGparser *p, float *cpx, float *cpy, float *cpx2, float *cpy2,
                                const float *args, int rel)
{
    float x1, y1, x2, y2, cx, cy;
    float cx1, cy1, cx2, cy2;
    x1 = *cpx;
    y1 = *cpy;
    if (rel) {
        cx = *cpx + args[0];
        cy = *cpy + args[1];
        x2 = *cpx + args[2];
        y2 = *cpy + args[3];
    } else {
        cx = args[0];
        cy = args[1];
        x2 = args[2];
        y2 = args[3];
    }
    /* As a cubic segment. */
    cx1 = x1 + 2.0f / 3.0f * (cx - x1);
    cy1 = y1 + 2.0f / 3.0f * (cy - y1);
    cx2 = x2 + 2.0f / 3.0f * (cx - x2);
    cy2 = y2 + 2.0f / 3.0f * (cy - y2);
    nsvg__cubicBezTo(p, cx1, cy1, cx2, cy2, x2, y2);
    *cpx2 = cx;
    *cpy2 = cy;
    *cpx = x2;
    *cpy = y2;
}

static void nsvg__pathQuadBezShortTo(NSVGparser *p, float *cpx, float *cpy, float *cpx2, float *cpy2,
                                     const float *args, int rel)
{
    float x1, y1, x2, y2, cx, cy;
    float cx1, cy1, cx2, cy2;
    x1 = *cpx;
    y1 = *cpy;
    if (rel) {
        x2 = *cpx + args[0];
        y2 = *cpy + args[1];
    } else {
        x2 = args[0];
        y2 = args[1];
    }
    /* The mirrored control point is also what gets stored at the end, so a chain of short segments
       keeps mirroring from one to the next. */
    cx = 2 * x1 - *cpx2;
    cy = 2 * y1 - *cpy2;
    cx1 = x1 + 2.0f / 3.0f * (cx - x1);
    cy1 = y1 + 2.0f / 3.0f * (cy - y1);
    cx2 = x2 + 2.0f / 3.0f * (cx - x2);
    cy2 = y2 + 2.0f / 3.0f * (cy - y2);
    nsvg__cubicBezTo(p, cx1, cy1, cx2, cy2, x2, y2);
    *cpx2 = cx;
    *cpy2 = cy;
    *cpx = x2;
    *cpy = y2;
}

static float nsvg__sqr(float x)
{
    return x * x;
}

static float nsvg__vmag(float x, float y)
{
    return sqrtf(x * x + y * y);
}

/* The cosine of the angle between two vectors. A vector of length 0 makes the result non-finite,
   which nsvg__pathArcTo checks for later. */
static float nsvg__vecrat(float ux, float uy, float vx, float vy)
{
    return (ux * vx + uy * vy) / (nsvg__vmag(ux, uy) * nsvg__vmag(vx, vy));
}

/* The clamp keeps a rounding error such as 1.0000001 from turning into NaN in acosf. The sign is
   positive when the turn from u to v leads from the x axis towards the y axis. */
static float nsvg__vecang(float ux, float uy, float vx, float vy)
{
    float r = nsvg__vecrat(ux, uy, vx, vy);
    if (r < -1.0f)
        r = -1.0f;
    if (r > 1.0f)
        r = 1.0f;
    return ((ux * vy < uy * vx) ? -1.0f : 1.0f) * acosf(r);
}

/* Elliptical arc as at most four cubic segments of at most 90 degrees each (centre
 * parameterisation as in the SVG implementation notes). Non-finite input degenerates to a line. */
static void nsvg__pathArcTo(NSVGparser *p, float *cpx, float *cpy, const float *args, int rel)
{
    float rx, ry, rotx;
    float x1, y1, x2, y2, cx, cy, dx, dy, d;
    float x1p, y1p, cxp, cyp, s, sa, sb;
    float ux, uy, vx, vy, a1, da;
    float x, y, tanx, tany, a, px = 0, py = 0, ptanx = 0, ptany = 0, t[6];
    float sinrx, cosrx;
    int fa, fs;
    int i, ndivs;
    float hda, kappa;

    /* The sign of a radius has no meaning for an arc. */
    rx = fabsf(args[0]);
    ry = fabsf(args[1]);
    rotx = args[2] / 180.0f * NSVG_PI;
    fa = fabsf(args[3]) > 1e-6f ? 1 : 0; /* large arc */
    fs = fabsf(args[4]) > 1e-6f ? 1 : 0; /* sweep direction */
    x1 = *cpx;
    y1 = *cpy;
    if (rel) {
        x2 = *cpx + args[5];
        y2 = *cpy + args[6];
    } else {
        x2 = args[5];
        y2 = args[6];
    }

    dx = x1 - x2;
    dy = y1 - y2;
    d = sqrtf(dx * dx + dy * dy);
    /* The comparisons are negated so that NaN fails them too. Ends that coincide or a radius near
       0 define no ellipse and would lead to divisions by zero below. */
    if (!(d >= 1e-6f) || !(rx >= 1e-6f) || !(ry >= 1e-6f) || !isfinite(d) || !isfinite(rx) || !isfinite(ry) ||
        !isfinite(rotx)) {
        nsvg__lineTo(p, x2, y2);
        *cpx = x2;
        *cpy = y2;
        return;
    }

    sinrx = sinf(rotx);
    cosrx = cosf(rotx);

    /* 1) x1', y1' */
    x1p = cosrx * dx / 2.0f + sinrx * dy / 2.0f;
    y1p = -sinrx * dx / 2.0f + cosrx * dy / 2.0f;
    /* A value above 1 means that the ellipse is too small to reach both ends; both radii then grow
       by its root until it just does. Ends 20 apart with radii of 5 give 100 / 25 = 4, so the
       radii become 10. */
    d = nsvg__sqr(x1p) / nsvg__sqr(rx) + nsvg__sqr(y1p) / nsvg__sqr(ry);
    if (d > 1) {
        d = sqrtf(d);
        rx *= d;
        ry *= d;
    }
    /* 2) cx', cy' */
    s = 0.0f;
    sa = nsvg__sqr(rx) * nsvg__sqr(ry) - nsvg__sqr(rx) * nsvg__sqr(y1p) - nsvg__sqr(ry) * nsvg__sqr(x1p);
    sb = nsvg__sqr(rx) * nsvg__sqr(y1p) + nsvg__sqr(ry) * nsvg__sqr(x1p);
    /* When the ellipse only just reaches both ends, rounding can push sa a little below 0, and its
       root would be NaN. */
    if (sa < 0.0f)
        sa = 0.0f;
    if (sb > 0.0f)
        s = sqrtf(sa / sb);
    /* Two ellipses with these radii run through both ends, one on each side of the chord. The two
       flags together decide which centre is used. */
    if (fa == fs)
        s = -s;
    cxp = s * rx * y1p / ry;
    cyp = s * -ry * x1p / rx;

    /* 3) cx, cy */
    cx = (x1 + x2) / 2.0f + cosrx * cxp - sinrx * cyp;
    cy = (y1 + y2) / 2.0f + sinrx * cxp + cosrx * cyp;

    /* 4) start angle and sweep */
    ux = (x1p - cxp) / rx;
    uy = (y1p - cyp) / ry;
    vx = (-x1p - cxp) / rx;
    vy = (-y1p - cyp) / ry;
    a1 = nsvg__vecang(1.0f, 0.0f, ux, uy);
    da = nsvg__vecang(ux, uy, vx, vy);

    /* nsvg__vecang returns the shorter turn, so the sweep is brought to the direction that the
       flag asks for: with fs 1, a turn of -90 degrees becomes 270. */
    if (fs == 0 && da > 0)
        da -= 2 * NSVG_PI;
    else if (fs == 1 && da < 0)
        da += 2 * NSVG_PI;

    /* Large but finite input can still overflow in the squares above, and then the arc is replaced
       by a line to its end. */
    if (!isfinite(a1) || !isfinite(da) || !isfinite(cx) || !isfinite(cy)) {
        nsvg__lineTo(p, x2, y2);
        *cpx = x2;
        *cpy = y2;
        return;
    }

    /* Places an axis-parallel ellipse around the origin: turned by rotx, then moved to the centre. */
    t[0] = cosrx;
    t[1] = sinrx;
    t[2] = -sinrx;
    t[3] = cosrx;
    t[4] = cx;
    t[5] = cy;

    /* One division per started 90 degrees; |da| <= 2 pi, so at most five. */
    ndivs = (int)(fabsf(da) / (NSVG_PI * 0.5f) + 1.0f);
    /* A sweep of 60 degrees gives one division and one of 100 degrees gives two. */
    if (ndivs > 5)
        ndivs = 5;
    /* Half the angle of one division. The quotient below equals tan(hda / 2), which for small
       angles is hda / 2 and so explains the other branch. */
    hda = (da / (float)ndivs) / 2.0f;
    /* Avoid the cotangent's pole near 0. */
    if ((hda < 1e-3f) && (hda > -1e-3f))
        hda *= 0.5f;
    else
        hda = (1.0f - cosf(hda)) / sinf(hda);
    /* The length of the control handles as a fraction of the radius. For a division of 90 degrees
       hda is 45 degrees, the tangent is 0.4142 and kappa is 0.5523, the same as NSVG_KAPPA90. */
    kappa = fabsf(4.0f / 3.0f * hda);
    /* When the angle decreases, the tangents have to point the other way. */
    if (da < 0.0f)
        kappa = -kappa;

    /* The first pass only works out the start point and its tangent. Each later pass joins the
       point before to the new one, so ndivs segments need ndivs + 1 passes. */
    for (i = 0; i <= ndivs; i++) {
        a = a1 + da * ((float)i / (float)ndivs);
        dx = cosf(a);
        dy = sinf(a);
        nsvg__xformPoint(&x, &y, dx * rx, dy * ry, t);
        nsvg__xformVec(&tanx, &tany, -dy * rx * kappa, dx * ry * kappa, t);
        if (i > 0)
            nsvg__cubicBezTo(p, px + ptanx, py + ptany, x - tanx, y - tany, x, y);
        px = x;
        py = y;
        ptanx = tanx;
        ptany = tany;
    }

    *cpx = x2;
    *cpy = y2;
}

/* Applies all other attributes before the path data, wherever d stands in the element, because
   nsvg__addPath and nsvg__addShape read the transform and style. The data then drives a small
   state machine: cmd is the current command, args holds its numbers so far, and rargs says how
   many complete it. */
static void nsvg__parsePath(NSVGparser *p, const char **attr)
{
    const char *s = NULL;
    char cmd = '\0';
    float args[10];
    int nargs;
    int rargs = 0;
    char initPoint;
    float cpx, cpy, cpx2, cpy2;
    const char *tmp[4];
    char closedFlag;
    int i;
    char item[64];

    for (i = 0; attr[i]; i += 2) {
        if (strcmp(attr[i], "d") == 0) {
            s = attr[i + 1];
        } else {
            /* A list of one attribute, ended by nulls as nsvg__parseAttribs expects. */
            tmp[0] = attr[i];
            tmp[1] = attr[i + 1];
            tmp[2] = 0;
            tmp[3] = 0;
            nsvg__parseAttribs(p, tmp);
        }
    }

    if (s) {
        nsvg__resetPath(p);
        cpx = 0;
        cpy = 0;
        cpx2 = 0;
        cpy2 = 0;
        initPoint = 0;
        closedFlag = 0;
        nargs = 0;

        while (*s) {
            item[0] = '\0';
            /* The fourth and fifth values of an arc are its flags, which may stand next to each
               other without a separator. */
            if ((cmd == 'A' || cmd == 'a') && (nargs == 3 || nargs == 4))
                s = nsvg__getNextPathItemWhenArcFlag(s, item);
            if (!*item)
                s = nsvg__getNextPathItem(s, item);
            if (!*item)
                break;
            if (cmd != '\0' && nsvg__isCoordinate(item)) {
                if (nargs < 10)
                    args[nargs++] = (float)nsvg__atof(item);
                /* A complete set of numbers draws at once while cmd stays, so "L1 1 2 2" draws two
                   lines. Fewer numbers than needed wait in args and are dropped when the next
                   moveto or closepath comes. */
                if (nargs >= rargs) {
                    switch (cmd) {
                    case 'm':
                    case 'M':
                        nsvg__pathMoveTo(p, &cpx, &cpy, args, cmd == 'm' ? 1 : 0);
                        /* Further coordinate pairs after a moveto are linetos. */
                        cmd = (cmd == 'm') ? 'l' : 'L';
                        rargs = nsvg__getArgsPerElement(cmd);
                        /* With the control point on the current point, a smooth segment that
                           follows mirrors it onto itself. */
                        cpx2 = cpx;
                        cpy2 = cpy;
                        /* From now on the other commands are accepted. */
                        initPoint = 1;
                        break;
                    case 'l':
                    case 'L':
                        nsvg__pathLineTo(p, &cpx, &cpy, args, cmd == 'l' ? 1 : 0);
                        cpx2 = cpx;
                        cpy2 = cpy;
                        break;
                    case 'H':
                    case 'h':
                        nsvg__pathHLineTo(p, &cpx, &cpy, args, cmd == 'h' ? 1 : 0);
                        cpx2 = cpx;
                        cpy2 = cpy;
                        break;
                    case 'V':
                    case 'v':
                        nsvg__pathVLineTo(p, &cpx, &cpy, args, cmd == 'v' ? 1 : 0);
                        cpx2 = cpx;
                        cpy2 = cpy;
                        break;
                    case 'C':
                    case 'c':
                        nsvg__pathCubicBezTo(p, &cpx, &cpy, &cpx2, &cpy2, args, cmd == 'c' ? 1 : 0);
                        break;
                    case 'S':
                    case 's':
                        nsvg__pathCubicBezShortTo(p, &cpx, &cpy, &cpx2, &cpy2, args, cmd == 's' ? 1 : 0);
                        break;
                    case 'Q':
                    case 'q':
                        nsvg__pathQuadBezTo(p, &cpx, &cpy, &cpx2, &cpy2, args, cmd == 'q' ? 1 : 0);
                        break;
                    case 'T':
                    case 't':
                        nsvg__pathQuadBezShortTo(p, &cpx, &cpy, &cpx2, &cpy2, args, cmd == 't' ? 1 : 0);
                        break;
                    case 'A':
                    case 'a':
                        nsvg__pathArcTo(p, &cpx, &cpy, args, cmd == 'a' ? 1 : 0);
                        cpx2 = cpx;
                        cpy2 = cpy;
                        break;
                    default:
                        if (nargs >= 2) {
                            cpx = args[nargs - 2];
                            cpy = args[nargs - 1];
                            cpx2 = cpx;
                            cpy2 = cpy;
                        }
                        break;
                    }
                    nargs = 0;
                }
            } else {
                /* Anything that is not a coordinate for a known command is handled as a new
                   command. */
                cmd = item[0];
                if (cmd == 'M' || cmd == 'm') {
                    /* Commit the subpath so far and start a new one. */
                    if (p->npts > 0)
                        nsvg__addPath(p, closedFlag);
                    nsvg__resetPath(p);
                    closedFlag = 0;
                    nargs = 0;
                } else if (initPoint == 0) {
                    /* Nothing draws before the first moveto. */
                    cmd = '\0';
                }
                if (cmd == 'Z' || cmd == 'z') {
                    closedFlag = 1;
                    if (p->npts > 0) {
                        /* The current point goes back to the subpath's start. */
                        cpx = p->pts[0];
                        cpy = p->pts[1];
                        cpx2 = cpx;
                        cpy2 = cpy;
                        nsvg__addPath(p, closedFlag);
                    }
                    /* Without a moveto, the next subpath begins where the closed one did, as in "z
                       l5 5". If nothing follows, the single point is refused by nsvg__addPath. */
                    nsvg__resetPath(p);
                    nsvg__moveTo(p, cpx, cpy);
                    closedFlag = 0;
                    nargs = 0;
                }
                rargs = nsvg__getArgsPerElement(cmd);
                if (rargs == -1) {
                    /* Numbers after an unknown letter come back to this branch and are ignored
                       until a known command appears. */
                    cmd = '\0';
                    rargs = 0;
                }
            }
        }
        if (p->npts)
            nsvg__addPath(p, closedFlag);
    }

    /* Also reached without any path data; with no paths collected the call does nothing. */
    nsvg__addShape(p);
}

/* ---------------------------------------------------------------------------------------------
 * Basic shapes */

static void nsvg__parseRect(NSVGparser *p, const char **attr)
{
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    float rx = -1.0f, ry = -1.0f; /* not set */
    int i;

    for (i = 0; attr[i]; i += 2) {
        /* nsvg__parseAttr gets the first try at each attribute, and only the names it does not
           know are compared with the geometry. The other shape readers work in the same way. */
        if (!nsvg__parseAttr(p, attr[i], attr[i + 1])) {
            if (strcmp(attr[i], "x") == 0)
                x = nsvg__parsePositionX(p, attr[i + 1]);
            if (strcmp(attr[i], "y") == 0)
                y = nsvg__parsePositionY(p, attr[i + 1]);
            if (strcmp(attr[i], "width") == 0)
                w = nsvg__parseCoordinate(p, attr[i + 1], 0.0f, nsvg__actualWidth(p));
            if (strcmp(attr[i], "height") == 0)
                h = nsvg__parseCoordinate(p, attr[i + 1], 0.0f, nsvg__actualHeight(p));
            if (strcmp(attr[i], "rx") == 0)
                rx = fabsf(nsvg__parseCoordinate(p, attr[i + 1], 0.0f, nsvg__actualWidth(p)));
            if (strcmp(attr[i], "ry") == 0)
                ry = fabsf(nsvg__parseCoordinate(p, attr[i + 1], 0.0f, nsvg__actualHeight(p)));
        }
    }

    /* A radius given for one axis only also counts for the other. The limit of half the side comes
       afterwards and per axis: in a box of 20 by 10, rx 8 alone gives the radii 8 and 5. */
    if (rx < 0.0f && ry > 0.0f)
        rx = ry;
    if (ry < 0.0f && rx > 0.0f)
        ry = rx;
    if (rx < 0.0f)
        rx = 0.0f;
    if (ry < 0.0f)
        ry = 0.0f;
    if (rx > w / 2.0f)
        rx = w / 2.0f;
    if (ry > h / 2.0f)
        ry = h / 2.0f;

    /* A rectangle without a positive width and height draws nothing. */
    if (w > 0.0f && h > 0.0f) {
        nsvg__resetPath(p);

        /* Without rounding four points are enough. The corner curves would only add segments
           without any length. */
        if (rx < 0.00001f || ry < 0.0001f) {
            nsvg__moveTo(p, x, y);
            nsvg__lineTo(p, x + w, y);
            nsvg__lineTo(p, x + w, y + h);
            nsvg__lineTo(p, x, y + h);
        } else {
            nsvg__moveTo(p, x + rx, y);
            nsvg__lineTo(p, x + w - rx, y);
            /* Each corner is a quarter ellipse. Its control points lie on the two sides, 0.5523 of
               the radius from the ends of the curve towards the corner, which leaves 1 - 0.5523 of
               the radius up to the corner. */
            nsvg__cubicBezTo(p, x + w - rx * (1 - NSVG_KAPPA90), y, x + w, y + ry * (1 - NSVG_KAPPA90), x + w,
                             y + ry);
            nsvg__lineTo(p, x + w, y + h - ry);
            nsvg__cubicBezTo(p, x + w, y + h - ry * (1 - NSVG_KAPPA90), x + w - rx * (1 - NSVG_KAPPA90),
                             y + h, x + w - rx, y + h);
            nsvg__lineTo(p, x + rx, y + h);
            nsvg__cubicBezTo(p, x + rx * (1 - NSVG_KAPPA90), y + h, x, y + h - ry * (1 - NSVG_KAPPA90), x,
                             y + h - ry);
            nsvg__lineTo(p, x, y + ry);
            nsvg__cubicBezTo(p, x, y + ry * (1 - NSVG_KAPPA90), x + rx * (1 - NSVG_KAPPA90), y, x + rx, y);
        }

        /* The closing flag adds the last side of the plain rectangle; for the rounded one that
           segment has no length. */
        nsvg__addPath(p, 1);
        nsvg__addShape(p);
    }
}

/* A closed ellipse shape of four cubic arcs, starting at its rightmost point (circles too). */
static void nsvg__addEllipse(NSVGparser *p, float cx, float cy, float rx, float ry)
{
    nsvg__resetPath(p);
    /* As y grows downwards, the curve runs by way of the bottom, left and top points back to the
       right. Each handle is NSVG_KAPPA90 times the radius, which suits a quarter turn. */
    nsvg__moveTo(p, cx + rx, cy);
    nsvg__cubicBezTo(p, cx + rx, cy + ry * NSVG_KAPPA90, cx + rx * NSVG_KAPPA90, cy + ry, cx, cy + ry);
    nsvg__cubicBezTo(p, cx - rx * NSVG_KAPPA90, cy + ry, cx - rx, cy + ry * NSVG_KAPPA90, cx - rx, cy);
    nsvg__cubicBezTo(p, cx - rx, cy - ry * NSVG_KAPPA90, cx - rx * NSVG_KAPPA90, cy - ry, cx, cy - ry);
    nsvg__cubicBezTo(p, cx + rx * NSVG_KAPPA90, cy - ry, cx + rx, cy - ry * NSVG_KAPPA90, cx + rx, cy);
    nsvg__addPath(p, 1);
    nsvg__addShape(p);
}

/* The shape is built after the loop, so the order of the geometry and style attributes does not
   matter. A missing centre is 0, and without a radius nothing is drawn. */
static void nsvg__parseCircle(NSVGparser *p, const char **attr)
{
    float cx = 0.0f, cy = 0.0f, r = 0.0f;
    int i;

    for (i = 0; attr[i]; i += 2) {
        if (!nsvg__parseAttr(p, attr[i], attr[i + 1])) {
            if (strcmp(attr[i], "cx") == 0)
                cx = nsvg__parsePositionX(p, attr[i + 1]);
            if (strcmp(attr[i], "cy") == 0)
                cy = nsvg__parsePositionY(p, attr[i + 1]);
            if (strcmp(attr[i], "r") == 0)
                r = fabsf(nsvg__parseCoordinate(p, attr[i + 1], 0.0f, nsvg__actualLength(p)));
        }
    }

    if (r > 0.0f)
        nsvg__addEllipse(p, cx, cy, r, r);
}

/* Unlike a rectangle's corners, one radius does not stand in for the other: unless both are above
   0, nothing is drawn. */
static void nsvg__parseEllipse(NSVGparser *p, const char **attr)
{
    float cx = 0.0f, cy = 0.0f, rx = 0.0f, ry = 0.0f;
    int i;

    for (i = 0; attr[i]; i += 2) {
        if (!nsvg__parseAttr(p, attr[i], attr[i + 1])) {
            if (strcmp(attr[i], "cx") == 0)
                cx = nsvg__parsePositionX(p, attr[i + 1]);
            if (strcmp(attr[i], "cy") == 0)
                cy = nsvg__parsePositionY(p, attr[i + 1]);
            if (strcmp(attr[i], "rx") == 0)
                rx = fabsf(nsvg__parseCoordinate(p, attr[i + 1], 0.0f, nsvg__actualWidth(p)));
            if (strcmp(attr[i], "ry") == 0)
                ry = fabsf(nsvg__parseCoordinate(p, attr[i + 1], 0.0f, nsvg__actualHeight(p)));
        }
    }

    if (rx > 0.0f && ry > 0.0f)
        nsvg__addEllipse(p, cx, cy, rx, ry);
}

/* Missing coordinates are 0. The start point and the three points of one line make exactly the
   four that nsvg__addPath needs. */
static void nsvg__parseLine(NSVGparser *p, const char **attr)
{
    float x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
    int i;

    for (i = 0; attr[i]; i += 2) {
        if (!nsvg__parseAttr(p, attr[i], attr[i + 1])) {
            if (strcmp(attr[i], "x1") == 0)
                x1 = nsvg__parsePositionX(p, attr[i + 1]);
            if (strcmp(attr[i], "y1") == 0)
                y1 = nsvg__parsePositionY(p, attr[i + 1]);
            if (strcmp(attr[i], "x2") == 0)
                x2 = nsvg__parsePositionX(p, attr[i + 1]);
            if (strcmp(attr[i], "y2") == 0)
                y2 = nsvg__parsePositionY(p, attr[i + 1]);
        }
    }

    nsvg__resetPath(p);
    nsvg__moveTo(p, x1, y1);
    nsvg__lineTo(p, x2, y2);
    nsvg__addPath(p, 0);
    nsvg__addShape(p);
}

/* Builds the outline while it reads the attributes. A transform that comes after the points still
   counts, because it is applied in nsvg__addPath once the loop has ended. */
static void nsvg__parsePoly(NSVGparser *p, const char **attr, int closeFlag)
{
    int i;
    const char *s;
    float args[2];
    int nargs, npts = 0;
    char item[64];

    nsvg__resetPath(p);

    for (i = 0; attr[i]; i += 2) {
        if (!nsvg__parseAttr(p, attr[i], attr[i + 1])) {
            if (strcmp(attr[i], "points") == 0) {
                s = attr[i + 1];
                nargs = 0;
                while (*s) {
                    s = nsvg__getNextPathItem(s, item);
                    /* Coordinates are used in pairs; a last one without a partner is left out. */
                    args[nargs++] = (float)nsvg__atof(item);
                    if (nargs >= 2) {
                        if (npts == 0)
                            nsvg__moveTo(p, args[0], args[1]);
                        else
                            nsvg__lineTo(p, args[0], args[1]);
                        nargs = 0;
                        npts++;
                    }
                }
            }
        }
    }

    nsvg__addPath(p, (char)closeFlag);
    nsvg__addShape(p);
}

/* ---------------------------------------------------------------------------------------------
 * The svg element */

static const char *nsvg__skipViewBoxSeparators(const char *s)
{
    while (*s && (nsvg__isspace(*s) || *s == '%' || *s == ','))
        s++;
    return s;
}

/* Fills the four fields in order. If the text ends early, the remaining ones keep their values. */
static void nsvg__parseViewBox(NSVGparser *p, const char *s)
{
    float *fields[4] = {&p->viewMinx, &p->viewMiny, &p->viewWidth, &p->viewHeight};
    char buf[64];
    int i;
    for (i = 0; i < 4; i++) {
        if (i > 0) {
            s = nsvg__skipViewBoxSeparators(s);
            if (!*s)
                return;
        }
        s = nsvg__parseNumber(s, buf, 64);
        *fields[i] = (float)nsvg__atof(buf);
    }
}

static void nsvg__parseSVG(NSVGparser *p, const char **attr)
{
    int i;
    for (i = 0; attr[i]; i += 2) {
        if (!nsvg__parseAttr(p, attr[i], attr[i + 1])) {
            if (strcmp(attr[i], "width") == 0) {
                /* A percentage becomes 0 here, because the reference length is 0.
                   nsvg__scaleToViewbox treats 0 as not given and takes the view box's size, so
                   "100%" leads there. */
                p->image->width = nsvg__parseCoordinate(p, attr[i + 1], 0.0f, 0.0f);
            } else if (strcmp(attr[i], "height") == 0) {
                p->image->height = nsvg__parseCoordinate(p, attr[i + 1], 0.0f, 0.0f);
            } else if (strcmp(attr[i], "viewBox") == 0) {
                nsvg__parseViewBox(p, attr[i + 1]);
            } else if (strcmp(attr[i], "preserveAspectRatio") == 0) {
                const char *v = attr[i + 1];
                /* Keywords are searched for anywhere in the value, and an axis that is not
                   mentioned keeps its current alignment. */
                if (strstr(v, "none") != 0) {
                    p->alignType = NSVG_ALIGN_NONE;
                } else {
                    if (strstr(v, "xMin") != 0)
                        p->alignX = NSVG_ALIGN_MIN;
                    else if (strstr(v, "xMid") != 0)
                        p->alignX = NSVG_ALIGN_MID;
                    else if (strstr(v, "xMax") != 0)
                        p->alignX = NSVG_ALIGN_MAX;
                    if (strstr(v, "yMin") != 0)
                        p->alignY = NSVG_ALIGN_MIN;
                    else if (strstr(v, "yMid") != 0)
                        p->alignY = NSVG_ALIGN_MID;
                    else if (strstr(v, "yMax") != 0)
                        p->alignY = NSVG_ALIGN_MAX;
                    p->alignType = NSVG_ALIGN_MEET;
                    if (strstr(v, "slice") != 0)
                        p->alignType = NSVG_ALIGN_SLICE;
                }
            }
        }
    }
}

/* ---------------------------------------------------------------------------------------------
 * Gradients */

static void nsvg__parseGradient(NSVGparser *p, const char **attr, signed char type)
{
    /* Reads only the definition itself. Its stops follow as separate elements and go to the head
       of p->gradients, so the new gradient is put there even without an id. */
    int i, setfx = 0, setfy = 0;
    NSVGgradientData *grad = (NSVGgradientData *)calloc(1, sizeof(NSVGgradientData));
    if (grad == NULL)
        return;
    grad->units = NSVG_OBJECT_SPACE;
    grad->type = type;
    /* Defaults for what the element leaves out: a line across the box from left to right, or a
       circle around its middle with half its size as radius. */
    if (grad->type == NSVG_PAINT_LINEAR_GRADIENT) {
        grad->linear.x1 = nsvg__coord(0.0f, NSVG_UNITS_PERCENT);
        grad->linear.y1 = nsvg__coord(0.0f, NSVG_UNITS_PERCENT);
        grad->linear.x2 = nsvg__coord(100.0f, NSVG_UNITS_PERCENT);
        grad->linear.y2 = nsvg__coord(0.0f, NSVG_UNITS_PERCENT);
    } else if (grad->type == NSVG_PAINT_RADIAL_GRADIENT) {
        grad->radial.cx = nsvg__coord(50.0f, NSVG_UNITS_PERCENT);
        grad->radial.cy = nsvg__coord(50.0f, NSVG_UNITS_PERCENT);
        grad->radial.r = nsvg__coord(50.0f, NSVG_UNITS_PERCENT);
    }

    nsvg__xformIdentity(grad->xform);

    for (i = 0; attr[i]; i += 2) {
        /* Taken before nsvg__parseAttr sees it, which would store it as the id of the current
           level, from where shapes inherit. */
        if (strcmp(attr[i], "id") == 0) {
            nsvg__copyCut(grad->id, attr[i + 1], 63);
        } else if (!nsvg__parseAttr(p, attr[i], attr[i + 1])) {
            const char *v = attr[i + 1];
            if (strcmp(attr[i], "gradientUnits") == 0) {
                if (strcmp(v, "objectBoundingBox") == 0)
                    grad->units = NSVG_OBJECT_SPACE;
                else
                    grad->units = NSVG_USER_SPACE;
            } else if (strcmp(attr[i], "gradientTransform") == 0) {
                nsvg__parseTransform(grad->xform, v);
            } else if (strcmp(attr[i], "cx") == 0) {
                grad->radial.cx = nsvg__parseCoordinateRaw(v);
            } else if (strcmp(attr[i], "cy") == 0) {
                grad->radial.cy = nsvg__parseCoordinateRaw(v);
            } else if (strcmp(attr[i], "r") == 0) {
                grad->radial.r = nsvg__parseCoordinateRaw(v);
            } else if (strcmp(attr[i], "fx") == 0) {
                grad->radial.fx = nsvg__parseCoordinateRaw(v);
                setfx = 1;
            } else if (strcmp(attr[i], "fy") == 0) {
                grad->radial.fy = nsvg__parseCoordinateRaw(v);
                setfy = 1;
            } else if (strcmp(attr[i], "x1") == 0) {
                grad->linear.x1 = nsvg__parseCoordinateRaw(v);
            } else if (strcmp(attr[i], "y1") == 0) {
                grad->linear.y1 = nsvg__parseCoordinateRaw(v);
            } else if (strcmp(attr[i], "x2") == 0) {
                grad->linear.x2 = nsvg__parseCoordinateRaw(v);
            } else if (strcmp(attr[i], "y2") == 0) {
                grad->linear.y2 = nsvg__parseCoordinateRaw(v);
            } else if (strcmp(attr[i], "spreadMethod") == 0) {
                if (strcmp(v, "pad") == 0)
                    grad->spread = NSVG_SPREAD_PAD;
                else if (strcmp(v, "reflect") == 0)
                    grad->spread = NSVG_SPREAD_REFLECT;
                else if (strcmp(v, "repeat") == 0)
                    grad->spread = NSVG_SPREAD_REPEAT;
            } else if (strcmp(attr[i], "xlink:href") == 0) {
                /* The leading "#" is dropped. An empty value has none to drop, and v + 1 would
                   then point beyond its end. */
                nsvg__copyCut(grad->ref, v[0] ? v + 1 : v, 62);
            }
        }
    }
    if (grad->type == NSVG_PAINT_RADIAL_GRADIENT) {
        /* The focal point defaults to the centre. */
        if (!setfx)
            grad->radial.fx = grad->radial.cx;
        if (!setfy)
            grad->radial.fy = grad->radial.cy;
    }

    grad->next = p->gradients;
    p->gradients = grad;
}

/* A stop belongs to the gradient read last. Stops are kept in document order here and ordered
 * by offset (equal offsets in document order) when the gradient is created. */
static void nsvg__parseGradientStop(NSVGparser *p, const char **attr)
{
    NSVGattrib *curAttr = nsvg__getAttr(p);
    NSVGgradientData *grad;
    NSVGgradientStop *stop;
    float offset;
    int i;

    /* Stops get no level of their own, so without this reset each would start with the values of
       the stop before it. */
    curAttr->stopOffset = 0;
    curAttr->stopColor = 0;
    curAttr->stopOpacity = 1.0f;

    for (i = 0; attr[i]; i += 2)
        nsvg__parseAttr(p, attr[i], attr[i + 1]);

    grad = p->gradients;
    /* A stop that comes before any gradient has nowhere to go and is ignored. */
    if (grad == NULL)
        return;

    if (grad->nstops + 1 > grad->cstops) {
        int cstops = grad->cstops ? grad->cstops * 2 : 4;
        NSVGgradientStop *stops = (NSVGgradientStop *)realloc(grad->stops, sizeof(NSVGgradientStop) * cstops);
        /* On failure this stop is lost, but the gradient keeps its old array and the stops in it. */
        if (stops == NULL)
            return;
        grad->stops = stops;
        grad->cstops = cstops;
    }
    offset = curAttr->stopOffset;
    if (offset != offset) /* NaN, from an infinite length in em */
        offset = 0.0f;
    stop = &grad->stops[grad->nstops++];
    /* The same packing as for plain colours, with alpha in the top byte. */
    stop->color = curAttr->stopColor | (nsvg__toByte(curAttr->stopOpacity * 255.0f) << 24);
    stop->offset = offset;
}

/* Stable merge sort of stops by offset. */
static void nsvg__sortStops(NSVGgradientStop *stops, NSVGgradientStop *tmp, int n)
{
    int width, i;
    /* Merges sorted runs of 1, then 2, then 4 stops and so on, so five stops take three passes.
       tmp needs room for n stops and holds nothing of use afterwards. */
    for (width = 1; width < n; width *= 2) {
        for (i = 0; i < n; i += 2 * width) {
            /* The limits are cut at n, so a last run without a partner is simply copied. */
            int lo = i, mid = i + width < n ? i + width : n, hi = i + 2 * width < n ? i + 2 * width : n;
            int a = lo, b = mid, k = lo;
            while (a < mid && b < hi)
                tmp[k++] = stops[b].offset < stops[a].offset ? stops[b++] : stops[a++];
            while (a < mid)
                tmp[k++] = stops[a++];
            while (b < hi)
                tmp[k++] = stops[b++];
        }
        memcpy(stops, tmp, sizeof(NSVGgradientStop) * (size_t)n);
    }
}

/* A table from id to gradient with the same probing scheme as the class index. It borrows the
   gradients and lives only within nsvg__createGradients. */
typedef struct NSVGgradientIndex {
    NSVGgradientData **slots;
    size_t cap;
} NSVGgradientIndex;

static size_t nsvg__gradientSlot(const NSVGgradientIndex *index, const char *id)
{
    /* Needs a capacity that is a power of two and at least one empty slot, which
       nsvg__buildGradientIndex provides. */
    size_t mask = index->cap - 1;
    size_t i = (size_t)nsvg__hashName(id, strlen(id)) & mask;
    while (index->slots[i] != NULL && strcmp(index->slots[i]->id, id) != 0)
        i = (i + 1) & mask;
    return i;
}

/* Indexes gradients by id; of several with one id, the one read last wins. */
static int nsvg__buildGradientIndex(NSVGparser *p, NSVGgradientIndex *index)
{
    NSVGgradientData *grad;
    size_t count = 0;
    for (grad = p->gradients; grad != NULL; grad = grad->next)
        count++;
    /* Doubling from 16 keeps the capacity a power of two with at most half of the slots taken:
       nine gradients ask for 18 and get 32. */
    index->cap = 16;
    while (index->cap < count * 2)
        index->cap *= 2;
    index->slots = (NSVGgradientData **)calloc(index->cap, sizeof(NSVGgradientData *));
    if (index->slots == NULL)
        return 0;
    for (grad = p->gradients; grad != NULL; grad = grad->next) {
        size_t slot = nsvg__gradientSlot(index, grad->id);
        /* The list starts with the newest gradient, so a slot that is already taken belongs to a
           later definition and is left alone. */
        if (index->slots[slot] == NULL)
            index->slots[slot] = grad;
    }
    return 1;
}

static NSVGgradientData *nsvg__findGradientData(const NSVGgradientIndex *index, const char *id)
{
    /* Gradients without an id are in the table under the empty text, and an empty reference must
       not find them. */
    if (id[0] == '\0')
        return NULL;
    return index->slots[nsvg__gradientSlot(index, id)];
}

static float nsvg__convertGradientCoord(NSVGparser *p, NSVGcoordinate c, int objectSpace, float orig,
                                        float length)
{
    /* In bounding-box units, plain numbers and percentages are fractions of the box. */
    if (objectSpace) {
        if (c.units == NSVG_UNITS_PERCENT)
            return c.value / 100.0f;
        return c.value;
    }
    return nsvg__convertToPixels(p, c, orig, length);
}

static NSVGgradient *nsvg__createGradient(NSVGparser *p, const NSVGgradientIndex *index, const char *id,
                                          const float *localBounds, const float *xform, float opacity,
                                          signed char *paintType)
{
    /* Builds the gradient for one paint: finds the stops, resolves the coordinates, chains the
       transforms from gradient space out to the document and copies the stops. It returns null and
       leaves paintType alone when the id is unknown, no stops are found or memory runs out. The
       caller owns the result. */
    NSVGgradientData *data = NULL;
    NSVGgradientData *ref = NULL;
    NSVGgradientStop *stops = NULL;
    NSVGgradient *grad;
    float ox, oy, sw, sh, sl;
    int nstops = 0, refIter, objectSpace, i;

    data = nsvg__findGradientData(index, id);
    if (data == NULL)
        return NULL;

    /* The stops may come from a referenced gradient. */
    ref = data;
    /* Follows the references only until stops turn up; coordinates, units and spread come from
       data itself. A gradient that refers to itself ends the search at once, and a longer circle
       ends it after 33 steps. */
    refIter = 0;
    while (ref != NULL) {
        NSVGgradientData *nextRef = NULL;
        if (ref->stops != NULL && ref->nstops > 0) {
            stops = ref->stops;
            nstops = ref->nstops;
            break;
        }
        nextRef = nsvg__findGradientData(index, ref->ref);
        if (nextRef == ref)
            break;
        ref = nextRef;
        refIter++;
        if (refIter > NSVG_MAX_GRADIENT_REFS)
            break;
    }
    if (stops == NULL)
        return NULL;

    /* The size adds room for nstops - 1 stops, so the struct itself has to hold the first one.
       nstops is at least 1 here, since the search accepts no empty list. */
    grad = (NSVGgradient *)malloc(sizeof(NSVGgradient) + sizeof(NSVGgradientStop) * (size_t)(nstops - 1));
    if (grad == NULL)
        return NULL;

    objectSpace = data->units == NSVG_OBJECT_SPACE;
    /* The origin and extent that coordinates refer to: the shape's own box, or the view box in
       user space. */
    if (objectSpace) {
        ox = localBounds[0];
        oy = localBounds[1];
        sw = localBounds[2] - localBounds[0];
        sh = localBounds[3] - localBounds[1];
    } else {
        ox = nsvg__actualOrigX(p);
        oy = nsvg__actualOrigY(p);
        sw = nsvg__actualWidth(p);
        sh = nsvg__actualHeight(p);
    }
    sl = sqrtf(sw * sw + sh * sh) / sqrtf(2.0f);

    if (data->type == NSVG_PAINT_LINEAR_GRADIENT) {
        float x1, y1, x2, y2, dx, dy;
        x1 = nsvg__convertGradientCoord(p, data->linear.x1, objectSpace, ox, sw);
        y1 = nsvg__convertGradientCoord(p, data->linear.y1, objectSpace, oy, sh);
        x2 = nsvg__convertGradientCoord(p, data->linear.x2, objectSpace, ox, sw);
        y2 = nsvg__convertGradientCoord(p, data->linear.y2, objectSpace, oy, sh);
        /* Gradient space: the line runs along y from 0 to 1. */
        dx = x2 - x1;
        dy = y2 - y1;
        /* This matrix takes (0, 0) to (x1, y1) and (0, 1) to (x2, y2). For a line from (0, 0) to
           (10, 0), dx is 10 and dy is 0, so (0, 1) lands on (10, 0). */
        grad->xform[0] = dy;
        grad->xform[1] = -dx;
        grad->xform[2] = dx;
        grad->xform[3] = dy;
        grad->xform[4] = x1;
        grad->xform[5] = y1;
        grad->fx = grad->fy = 0.0f;
    } else {
        float cx, cy, fx, fy, r;
        cx = nsvg__convertGradientCoord(p, data->radial.cx, objectSpace, ox, sw);
        cy = nsvg__convertGradientCoord(p, data->radial.cy, objectSpace, oy, sh);
        fx = nsvg__convertGradientCoord(p, data->radial.fx, objectSpace, ox, sw);
        fy = nsvg__convertGradientCoord(p, data->radial.fy, objectSpace, oy, sh);
        r = nsvg__convertGradientCoord(p, data->radial.r, objectSpace, 0, sl);
        /* Gradient space: the unit circle. */
        grad->xform[0] = r;
        grad->xform[1] = 0;
        grad->xform[2] = 0;
        grad->xform[3] = r;
        grad->xform[4] = cx;
        grad->xform[5] = cy;
        grad->fx = r != 0.0f ? fx / r : 0.0f;
        grad->fy = r != 0.0f ? fy / r : 0.0f;
    }

    /* The order of these products matters, as each acts after the ones before it: the gradient's
       own transform, then the box if there is one, and last the shape's transform, which its
       points already carry. */
    nsvg__xformMultiply(grad->xform, data->xform);
    if (objectSpace) {
        /* The gradient transform acts inside the unit box, which then maps onto the shape's box. */
        float box[6] = {sw, 0.0f, 0.0f, sh, ox, oy};
        nsvg__xformMultiply(grad->xform, box);
    }
    nsvg__xformMultiply(grad->xform, xform);

    grad->spread = data->spread;
    memcpy(grad->stops, stops, (size_t)nstops * sizeof(NSVGgradientStop));
    grad->nstops = nstops;
    /* fill-opacity and stroke-opacity apply to gradient paint too. */
    if (opacity < 1.0f) {
        for (i = 0; i < nstops; i++) {
            /* Changes the copied stops, not the definition, which other shapes may use with
               another opacity. An alpha of 255 at 0.5 becomes 128. */
            unsigned int a = grad->stops[i].color >> 24;
            grad->stops[i].color =
                (grad->stops[i].color & 0x00ffffffu) | (nsvg__toByte((float)a * opacity) << 24);
        }
    }

    *paintType = data->type;
    return grad;
}

/* The box of a shape in its own coordinates, for gradients in bounding-box units. The stored
   points are already transformed, so xform has to be the inverse of the shape's transform. Going
   back to the curves avoids the larger box that turning shape->bounds would give. */
static void nsvg__getLocalBounds(float *bounds, const NSVGshape *shape, const float *xform)
{
    NSVGpath *path;
    float curve[4 * 2], curveBounds[4];
    int i, first = 1;
    bounds[0] = bounds[1] = bounds[2] = bounds[3] = 0.0f;
    for (path = shape->paths; path != NULL; path = path->next) {
        nsvg__xformPoint(&curve[0], &curve[1], path->pts[0], path->pts[1], xform);
        for (i = 0; i < path->npts - 1; i += 3) {
            nsvg__xformPoint(&curve[2], &curve[3], path->pts[(i + 1) * 2], path->pts[(i + 1) * 2 + 1], xform);
            nsvg__xformPoint(&curve[4], &curve[5], path->pts[(i + 2) * 2], path->pts[(i + 2) * 2 + 1], xform);
            nsvg__xformPoint(&curve[6], &curve[7], path->pts[(i + 3) * 2], path->pts[(i + 3) * 2 + 1], xform);
            nsvg__curveBounds(curveBounds, curve);
            if (first) {
                memcpy(bounds, curveBounds, sizeof(curveBounds));
                first = 0;
            } else {
                bounds[0] = nsvg__minf(bounds[0], curveBounds[0]);
                bounds[1] = nsvg__minf(bounds[1], curveBounds[1]);
                bounds[2] = nsvg__maxf(bounds[2], curveBounds[2]);
                bounds[3] = nsvg__maxf(bounds[3], curveBounds[3]);
            }
            /* The end of this segment is the start of the next, so it is carried over rather than
               transformed again. */
            curve[0] = curve[6];
            curve[1] = curve[7];
        }
    }
}

/* Resolves the paints left open by nsvg__addShape. It has to run after the whole document has been
   read and before nsvg__scaleToViewbox, which applies the view's scaling to the gradients made
   here. No paint is undefined afterwards. */
static void nsvg__createGradients(NSVGparser *p)
{
    NSVGgradientIndex index;
    NSVGgradientData *data;
    NSVGshape *shape;
    int maxStops = 0;
    NSVGgradientStop *tmp;

    /* One buffer as long as the longest list of stops serves all the sorts. */
    for (data = p->gradients; data != NULL; data = data->next)
        if (data->nstops > maxStops)
            maxStops = data->nstops;
    if (maxStops > 1) {
        tmp = (NSVGgradientStop *)malloc(sizeof(NSVGgradientStop) * (size_t)maxStops);
        for (data = p->gradients; data != NULL; data = data->next) {
            if (data->nstops > 1) {
                if (tmp != NULL) {
                    nsvg__sortStops(data->stops, tmp, data->nstops);
                } else {
                    data->nstops = 0; /* out of memory: unusable */
                }
            }
        }
        free(tmp);
    }

    index.slots = NULL;
    index.cap = 0;
    /* Without an index, because memory ran out or there are no gradients, each open paint below
       turns into none. */
    if (p->gradients != NULL && !nsvg__buildGradientIndex(p, &index))
        index.slots = NULL;

    for (shape = p->image->shapes; shape != NULL; shape = shape->next) {
        if (shape->fill.type == NSVG_PAINT_UNDEF) {
            if (shape->fillGradient[0] != '\0' && index.slots != NULL) {
                float inv[6], localBounds[4];
                nsvg__xformInverse(inv, shape->xform);
                nsvg__getLocalBounds(localBounds, shape, inv);
                shape->fill.gradient =
                    nsvg__createGradient(p, &index, shape->fillGradient, localBounds, shape->xform,
                                         shape->fillGradientOpacity, &shape->fill.type);
            }
            /* nsvg__createGradient sets the type only on success, so a type that is still
               undefined means that the reference could not be resolved. */
            if (shape->fill.type == NSVG_PAINT_UNDEF)
                shape->fill.type = NSVG_PAINT_NONE;
        }
        /* The stroke gets a gradient of its own even when it names the same id as the fill. Its
           opacity may differ, and each paint frees its own gradient. */
        if (shape->stroke.type == NSVG_PAINT_UNDEF) {
            if (shape->strokeGradient[0] != '\0' && index.slots != NULL) {
                float inv[6], localBounds[4];
                nsvg__xformInverse(inv, shape->xform);
                nsvg__getLocalBounds(localBounds, shape, inv);
                shape->stroke.gradient =
                    nsvg__createGradient(p, &index, shape->strokeGradient, localBounds, shape->xform,
                                         shape->strokeGradientOpacity, &shape->stroke.type);
            }
            if (shape->stroke.type == NSVG_PAINT_UNDEF)
                shape->stroke.type = NSVG_PAINT_NONE;
        }
    }
    free(index.slots);
}

/* ---------------------------------------------------------------------------------------------
 * XML handlers */

static void nsvg__startElement(void *ud, const char *el, const char **attr)
{
    NSVGparser *p = (NSVGparser *)ud;

    /* Tested before defsFlag, so a style element inside defs is read as well. */
    if (strcmp(el, "style") == 0) {
        p->styleFlag = 1;
        return;
    }

    if (p->defsFlag) {
        /* Inside defs only gradients and their stops are read. */
        if (strcmp(el, "linearGradient") == 0)
            nsvg__parseGradient(p, attr, NSVG_PAINT_LINEAR_GRADIENT);
        else if (strcmp(el, "radialGradient") == 0)
            nsvg__parseGradient(p, attr, NSVG_PAINT_RADIAL_GRADIENT);
        else if (strcmp(el, "stop") == 0)
            nsvg__parseGradientStop(p, attr);
        return;
    }

    if (strcmp(el, "g") == 0) {
        /* This level stays until the end tag, since the children inherit from it. The shapes below
           drop theirs at once, because it is used up when the shape has been made. */
        nsvg__pushAttr(p);
        nsvg__parseAttribs(p, attr);
    } else if (strcmp(el, "path") == 0) {
        if (p->pathFlag) /* no nested paths */
            return;
        nsvg__pushAttr(p);
        nsvg__parsePath(p, attr);
        nsvg__popAttr(p);
    } else if (strcmp(el, "rect") == 0) {
        nsvg__pushAttr(p);
        nsvg__parseRect(p, attr);
        nsvg__popAttr(p);
    } else if (strcmp(el, "circle") == 0) {
        nsvg__pushAttr(p);
        nsvg__parseCircle(p, attr);
        nsvg__popAttr(p);
    } else if (strcmp(el, "ellipse") == 0) {
        nsvg__pushAttr(p);
        nsvg__parseEllipse(p, attr);
        nsvg__popAttr(p);
    } else if (strcmp(el, "line") == 0) {
        nsvg__pushAttr(p);
        nsvg__parseLine(p, attr);
        nsvg__popAttr(p);
    } else if (strcmp(el, "polyline") == 0) {
        nsvg__pushAttr(p);
        nsvg__parsePoly(p, attr, 0);
        nsvg__popAttr(p);
    } else if (strcmp(el, "polygon") == 0) {
        nsvg__pushAttr(p);
        nsvg__parsePoly(p, attr, 1);
        nsvg__popAttr(p);
    } else if (strcmp(el, "linearGradient") == 0) {
        nsvg__parseGradient(p, attr, NSVG_PAINT_LINEAR_GRADIENT);
    } else if (strcmp(el, "radialGradient") == 0) {
        nsvg__parseGradient(p, attr, NSVG_PAINT_RADIAL_GRADIENT);
    } else if (strcmp(el, "stop") == 0) {
        nsvg__parseGradientStop(p, attr);
    } else if (strcmp(el, "defs") == 0) {
        p->defsFlag = 1;
    } else if (strcmp(el, "svg") == 0) {
        /* No level is pushed here, so presentation attributes of the svg element go into the
           current level and are inherited by what follows. */
        nsvg__parseSVG(p, attr);
    }
}

static void nsvg__endElement(void *ud, const char *el)
{
    NSVGparser *p = (NSVGparser *)ud;

    /* Of the elements handled at their start, only g leaves a level behind to be popped. */
    if (strcmp(el, "g") == 0)
        nsvg__popAttr(p);
    else if (strcmp(el, "path") == 0)
        p->pathFlag = 0;
    else if (strcmp(el, "defs") == 0)
        p->defsFlag = 0;
    else if (strcmp(el, "style") == 0)
        p->styleFlag = 0;
}

static void nsvg__content(void *ud, const char *s)
{
    NSVGparser *p = (NSVGparser *)ud;
    if (p->styleFlag)
        nsvg__parseClassRules(p, s);
}

/* ---------------------------------------------------------------------------------------------
 * XML reader: in place, no entity decoding. */

typedef void (*NSVGstartElementFn)(void *ud, const char *el, const char **attr);
typedef void (*NSVGendElementFn)(void *ud, const char *el);
typedef void (*NSVGcontentFn)(void *ud, const char *s);

static void nsvg__parseContent(char *s, NSVGcontentFn contentCb, void *ud)
{
    /* Runs that are entirely blank, such as the line breaks between tags, are not passed on. */
    while (*s && nsvg__isspace(*s))
        s++;
    if (*s)
        contentCb(ud, s);
}

/* Takes the text between the angle brackets, already terminated. A tag such as "<path ... />" is
   both a start and an end, so both callbacks run, the start first. */
static void nsvg__parseElement(char *s, NSVGstartElementFn startelCb, NSVGendElementFn endelCb, void *ud)
{
    const char *attr[NSVG_XML_MAX_ATTRIBS];
    int nattr = 0;
    char *name;
    int start = 0;
    int end = 0;
    char quote;

    while (*s && nsvg__isspace(*s))
        s++;

    if (*s == '/') {
        s++;
        end = 1;
    } else {
        start = 1;
    }

    /* Comments, CDATA sections, declarations and processing instructions. */
    if (!*s || *s == '?' || *s == '!')
        return;

    name = s;
    while (*s && !nsvg__isspace(*s))
        s++;
    /* The character after a name or value is overwritten by a terminator, so each piece becomes a
       string within the input and nothing needs copying. */
    if (*s)
        *s++ = '\0';

    /* The last pair may start at index 252 and fills 252 and 253, which leaves 254 and 255 for the
       two terminators. An element thus has up to 127 attributes, and further ones are ignored. */
    while (!end && *s && nattr < NSVG_XML_MAX_ATTRIBS - 3) {
        char *aname = NULL;
        char *value = NULL;

        while (*s && nsvg__isspace(*s))
            s++;
        if (!*s)
            break;
        if (*s == '/') {
            end = 1;
            break;
        }
        aname = s;
        while (*s && !nsvg__isspace(*s) && *s != '=')
            s++;
        if (*s)
            *s++ = '\0';
        /* The value must be quoted. */
        while (*s && *s != '\"' && *s != '\'')
            s++;
        if (!*s)
            break;
        /* Only the same kind of quote ends the value, so the other kind may appear inside it. */
        quote = *s;
        s++;
        value = s;
        while (*s && *s != quote)
            s++;
        if (*s)
            *s++ = '\0';

        attr[nattr++] = aname;
        attr[nattr++] = value;
    }

    /* For an end tag no attributes were read, and these nulls are the whole list. */
    attr[nattr++] = 0;
    attr[nattr++] = 0;

    if (start && startelCb)
        startelCb(ud, name, attr);
    if (end && endelCb)
        endelCb(ud, name);
}

/* Overwrites the angle brackets in the input, which must be writable and end with a zero. mark is
   the start of the current run and inTag says whether it is text or a tag. The strings given to
   the handlers lie in this buffer or on the stack, so a handler copies what it wants to keep. */
static void nsvg__parseXML(char *input, NSVGstartElementFn startelCb, NSVGendElementFn endelCb,
                           NSVGcontentFn contentCb, void *ud)
{
    char *s = input;
    char *mark = s;
    int inTag = 0;
    while (*s) {
        if (*s == '<' && !inTag) {
            *s++ = '\0';
            nsvg__parseContent(mark, contentCb, ud);
            mark = s;
            inTag = 1;
        } else if (*s == '>' && inTag) {
            *s++ = '\0';
            nsvg__parseElement(mark, startelCb, endelCb, ud);
            mark = s;
            inTag = 0;
        } else {
            s++;
        }
    }
}

/* ---------------------------------------------------------------------------------------------
 * View box */

static void nsvg__imageBounds(NSVGparser *p, float *bounds)
{
    NSVGshape *shape = p->image->shapes;
    if (shape == NULL) {
        /* nsvg__scaleToViewbox may take the view from these numbers, so they have to be set even
           when there are no shapes. */
        bounds[0] = bounds[1] = bounds[2] = bounds[3] = 0.0f;
        return;
    }
    memcpy(bounds, shape->bounds, sizeof(float) * 4);
    for (shape = shape->next; shape != NULL; shape = shape->next) {
        bounds[0] = nsvg__minf(bounds[0], shape->bounds[0]);
        bounds[1] = nsvg__minf(bounds[1], shape->bounds[1]);
        bounds[2] = nsvg__maxf(bounds[2], shape->bounds[2]);
        bounds[3] = nsvg__maxf(bounds[3], shape->bounds[3]);
    }
}

/* Offset of the content inside the container on one axis: 50 in 100 gives 0, 25 or 50. With slice
   the content can be the larger one, and the offset is then 0 or negative. */
static float nsvg__viewAlign(float content, float container, int type)
{
    if (type == NSVG_ALIGN_MIN)
        return 0;
    else if (type == NSVG_ALIGN_MAX)
        return container - content;
    return (container - content) * 0.5f;
}

/* Appends the same move and scale that the points get, in the same order, so the paint stays in
   place on its shape. */
static void nsvg__scaleGradient(NSVGgradient *grad, float tx, float ty, float sx, float sy)
{
    float t[6];
    nsvg__xformSetTranslation(t, tx, ty);
    nsvg__xformMultiply(grad->xform, t);
    nsvg__xformSetScale(t, sx, sy);
    nsvg__xformMultiply(grad->xform, t);
}

/* The last step: settles the view and image size, then moves and scales points, bounds, stroke
   lengths and gradients together. Whatever is stored in document coordinates has to be handled
   here, or it would no longer fit the rest. */
static void nsvg__scaleToViewbox(NSVGparser *p, const char *units)
{
    NSVGshape *shape;
    NSVGpath *path;
    float tx, ty, sx, sy, us, bounds[4], t[6], avgs;
    int i;
    float *pt;

    /* Without a size or view box, the shapes' bounds give it. */
    nsvg__imageBounds(p, bounds);

    /* Each axis is settled on its own, from the image size if there is one and otherwise from the
       bounds, which also supply the origin. */
    if (p->viewWidth == 0) {
        if (p->image->width > 0) {
            p->viewWidth = p->image->width;
        } else {
            p->viewMinx = bounds[0];
            p->viewWidth = bounds[2] - bounds[0];
        }
    }
    if (p->viewHeight == 0) {
        if (p->image->height > 0) {
            p->viewHeight = p->image->height;
        } else {
            p->viewMiny = bounds[1];
            p->viewHeight = bounds[3] - bounds[1];
        }
    }
    /* In the other direction, an image without a size takes that of the view, which leaves the
       content at its natural scale. */
    if (p->image->width == 0)
        p->image->width = p->viewWidth;
    if (p->image->height == 0)
        p->image->height = p->viewHeight;

    tx = -p->viewMinx;
    ty = -p->viewMiny;
    sx = p->viewWidth > 0 ? p->image->width / p->viewWidth : 0;
    sy = p->viewHeight > 0 ? p->image->height / p->viewHeight : 0;
    /* Converts pixels into the units the caller wants: at 96 dpi one pt is 1.333 pixels, so us is
       0.75. For px it is 1. */
    us = 1.0f / nsvg__convertToPixels(p, nsvg__coord(1.0f, nsvg__parseUnits(units)), 0.0f, 1.0f);

    if (p->alignType == NSVG_ALIGN_MEET) {
        /* A view of 10 by 20 in an image of 100 by 100 has the factors 10 and 5, and both become
           5. The content is then 50 wide, and centring it needs 25 units of the image, which is 25
           / 5 = 5 in view units, because tx is added before the scaling. */
        sx = sy = nsvg__minf(sx, sy);
        tx += nsvg__viewAlign(p->viewWidth * sx, p->image->width, p->alignX) / sx;
        ty += nsvg__viewAlign(p->viewHeight * sy, p->image->height, p->alignY) / sy;
    } else if (p->alignType == NSVG_ALIGN_SLICE) {
        /* The larger factor fills the image and lets the content run over it. In the same example
           both become 10, the content is 200 high, and ty changes by -50 / 10 = -5. */
        sx = sy = nsvg__maxf(sx, sy);
        tx += nsvg__viewAlign(p->viewWidth * sx, p->image->width, p->alignX) / sx;
        ty += nsvg__viewAlign(p->viewHeight * sy, p->image->height, p->alignY) / sy;
    }

    sx *= us;
    sy *= us;
    /* Stroke lengths have no direction, so they take the mean. With meet or slice both factors are
       equal and nothing is lost. */
    avgs = (sx + sy) / 2.0f;
    for (shape = p->image->shapes; shape != NULL; shape = shape->next) {
        shape->bounds[0] = (shape->bounds[0] + tx) * sx;
        shape->bounds[1] = (shape->bounds[1] + ty) * sy;
        shape->bounds[2] = (shape->bounds[2] + tx) * sx;
        shape->bounds[3] = (shape->bounds[3] + ty) * sy;
        for (path = shape->paths; path != NULL; path = path->next) {
            path->bounds[0] = (path->bounds[0] + tx) * sx;
            path->bounds[1] = (path->bounds[1] + ty) * sy;
            path->bounds[2] = (path->bounds[2] + tx) * sx;
            path->bounds[3] = (path->bounds[3] + ty) * sy;
            for (i = 0; i < path->npts; i++) {
                pt = &path->pts[i * 2];
                pt[0] = (pt[0] + tx) * sx;
                pt[1] = (pt[1] + ty) * sy;
            }
        }

        if (shape->fill.type == NSVG_PAINT_LINEAR_GRADIENT ||
            shape->fill.type == NSVG_PAINT_RADIAL_GRADIENT) {
            nsvg__scaleGradient(shape->fill.gradient, tx, ty, sx, sy);
            /* Up to here the matrix leads from gradient space to the image; what is stored is its
               inverse, which takes a point of the image to gradient space. The copy is needed
               because nsvg__xformInverse reads its source while it writes the result. */
            memcpy(t, shape->fill.gradient->xform, sizeof(float) * 6);
            nsvg__xformInverse(shape->fill.gradient->xform, t);
        }
        if (shape->stroke.type == NSVG_PAINT_LINEAR_GRADIENT ||
            shape->stroke.type == NSVG_PAINT_RADIAL_GRADIENT) {
            nsvg__scaleGradient(shape->stroke.gradient, tx, ty, sx, sy);
            memcpy(t, shape->stroke.gradient->xform, sizeof(float) * 6);
            nsvg__xformInverse(shape->stroke.gradient->xform, t);
        }

        /* These lengths already contain the scale of the shape's own transform from
           nsvg__addShape. */
        shape->strokeWidth *= avgs;
        shape->strokeDashOffset *= avgs;
        for (i = 0; i < shape->strokeDashCount; i++)
            shape->strokeDashArray[i] *= avgs;
    }
}

/* ---------------------------------------------------------------------------------------------
 * Entry points */

NSVGimage *nsvgParse(char *input, const char *units, float dpi)
{
    /* Parses the text in input, which is changed in the process and must end with a zero. Lengths
       in the result are in the given units, and dpi links physical units to pixels. The caller
       owns the image and frees it with nsvgDelete; null means that the parser could not be
       allocated. */
    NSVGparser *p;
    NSVGimage *ret = 0;

    p = nsvg__createParser();
    if (p == NULL)
        return NULL;
    p->dpi = dpi;

    nsvg__parseXML(input, nsvg__startElement, nsvg__endElement, nsvg__content, p);

    /* Gradients may be defined after the shapes that use them. */
    nsvg__createGradients(p);
    /* Comes second because it scales and inverts the gradient matrices that the call above
       creates. */
    nsvg__scaleToViewbox(p, units);

    ret = p->image;
    /* Hands the image over: with the pointer cleared, nsvg__deleteParser frees everything else and
       leaves the image alone. */
    p->image = NULL;
    nsvg__deleteParser(p);
    return ret;
}

/* Frees an image with its shapes, their paths and their gradients; null is allowed. It also serves
   nsvg__deleteParser, which passes null once the image has been handed over. */
void nsvgDelete(NSVGimage *image)
{
    NSVGshape *snext, *shape;
    if (image == NULL)
        return;
    shape = image->shapes;
    while (shape != NULL) {
        snext = shape->next;
        nsvg__deletePaths(shape->paths);
        nsvg__deletePaint(&shape->fill);
        nsvg__deletePaint(&shape->stroke);
        free(shape);
        shape = snext;
    }
    free(image);
}
