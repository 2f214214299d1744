/* Scanline rasterizer.
 *
 * Each shape is flattened into line edges (curves subdivided until flat within the tessellation
 * tolerance, points closer than the distance tolerance merged), strokes are first expanded into
 * an outline polygon. Each pixel row accumulates, per cell, the signed area that the edges
 * crossing it add to the pixels on their right; the running sum along the row is then each
 * pixel's exact coverage (folded for the even-odd rule), and between touched cells it does not
 * change, so such stretches are painted as spans. Coverage is composited premultiplied, source
 * over; the finished rows are converted to straight alpha and fully transparent pixels take the
 * colour of their covered neighbours, so that scaling the image later shows no dark fringes.
 *
 * One call may produce at most NSVG__MAX_POINTS points and NSVG__MAX_EDGES edges and spend a
 * bounded number of scanning and compositing steps; beyond that it fails rather than run
 * for minutes or exhaust memory on hostile input. Coordinates are never converted to integers
 * before they are clamped, and non-finite values are dropped. */
#include "uSvgRaster.h"

#include <math.h>
#include <stdlib.h>
#include <stdint.h>
#include <string.h>

/* Drawings of at most this many layers are drawn in bands of this many rows. */
#define NSVG__MAX_BANDED_LAYERS 256
#define NSVG__BAND_ROWS 16

#define NSVG__MAX_POINTS 1000000L
#define NSVG__MAX_EDGES 1000000L
/* Scanning and compositing steps: as much as 128 layers covering the whole image, plus a fixed
 * allowance for edge-heavy drawings at small sizes. */
#define NSVG__WORK_BASE (16L * 1024 * 1024)
#define NSVG__WORK_PER_PIXEL 128L
#define NSVG__MAX_CAP_DIVS 256
#define NSVG__DASH_WORK 16 /* work charged per dash, so that patterns of empty dashes end too */
#define NSVG__EDGE_ROW_WORK 4 /* work charged per edge and row it crosses: it costs a few pixels' */

#define NSVG_PI 3.14159265358979323846264338327f

enum { NSVG_PT_CORNER = 0x01, NSVG_PT_BEVEL = 0x02, NSVG_PT_LEFT = 0x04 };

typedef struct NSVGedge {
    float x0, y0, x1, y1; /* pixels, y0 < y1 */
    int dir;
} NSVGedge;

typedef struct NSVGpoint {
    float x, y;
    float dx, dy;
    float len;
    float dmx, dmy;
    unsigned char flags;
} NSVGpoint;

typedef struct NSVGactiveEdge {
    double x0, dxdy; /* x at y0, and its change per row */
    float y0, y1;
    int dir;
} NSVGactiveEdge;

typedef struct NSVGcachedPaint {
    signed char type;
    char spread;
    float xform[6];
    unsigned int colors[256];
} NSVGcachedPaint;

/* One fill or stroke of a shape: its edges (sorted by top) and how far its scan has come. */
typedef struct NSVGlayer {
    const NSVGpaint *paint;
    float opacity;
    char fillRule;
    int e0, e1;             /* its edges in the rasterizer's list */
    int next;               /* the first of them not yet reached by the scan */
    int nactive;            /* edges crossing the current row, kept in active[e0 ..] */
    int rowStart, rowEnd;   /* the rows it reaches */
} NSVGlayer;

/* How far the finishing of the rows has come: rows < widened are straight and widened, rows <
 * emitted are done; prevFirst, prevLast: the valid part of row widened - 1 before widening. */
typedef struct NSVGfinish {
    int widened, emitted;
    int prevFirst, prevLast;
} NSVGfinish;

struct NSVGrasterizer {
    float tessTol;
    float distTol;

    NSVGedge *edges;
    int nedges;
    int cedges;

    NSVGpoint *points;
    int npoints;
    int cpoints;

    NSVGpoint *points2;
    int npoints2;
    int cpoints2;

    NSVGactiveEdge *active;
    int cactive;

    NSVGlayer *layers;
    int nlayers;
    int clayers;

    NSVGcachedPaint *caches; /* the layers' paints, when drawn in bands */
    int ccaches;

    NSVGedge *sortTmp; /* scratch space of the edge sort */
    int csortTmp;

    /* The current pixel row's cells (width + 2): each holds the change of winding area from the
     * pixel before it. The touched ones are marked in a bit set (the words touchedMin ..
     * touchedMax have bits set); everywhere else the cells are zero. */
    float *cells;
    uint64_t *touched;
    int ccells;
    int touchedMin, touchedMax;

    unsigned char *bitmap;
    int width, height, stride;

    /* The drawn area: per row the first and last pixel of the bitmap that hold valid data
     * (first > last for a row not reached yet). Only these are cleared, drawn and converted;
     * the rest of the bitmap is written once, as transparent black, when the drawing is done. */
    int *rowFirst;
    int *rowLast;
    /* Per row, one bit per pixel (words 64-bit words a row): the pixels that hold some alpha,
     * and those that blending may have left partly transparent. Bits are set only within the
     * rows' valid parts; the finishing visits only the pixels they name and their neighbours. */
    uint64_t *covered;
    uint64_t *partial;
    int words;
    size_t cmasks;
    int crows;

    /* This call's placement, limits and outcome. */
    float tx, ty, scale;
    long totalPoints;
    long totalEdges;
    long work;
    long workLimit;
    int failed;

    /* Curves whose control points all lie outside this box (shape space, before the move by
     * tx, ty) are drawn as their chord: nothing of them shows, and the chord keeps the winding
     * of every visible pixel. */
    int useChord;
    float clipX0, clipY0, clipX1, clipY1;
};

NSVGrasterizer *nsvgCreateRasterizer(void)
{
    NSVGrasterizer *r = (NSVGrasterizer *)calloc(1, sizeof(NSVGrasterizer));
    if (r == NULL)
        return NULL;
    r->tessTol = 0.25f;
    r->distTol = 0.01f;
    return r;
}

void nsvgDeleteRasterizer(NSVGrasterizer *r)
{
    if (r == NULL)
        return;
    free(r->edges);
    free(r->points);
    free(r->points2);
    free(r->active);
    free(r->layers);
    free(r->caches);
    free(r->sortTmp);
    free(r->cells);
    free(r->touched);
    free(r->rowFirst);
    free(r->rowLast);
    free(r->covered);
    free(r->partial);
    free(r);
}

/* Float to int with clamping first; NaN gives lo. */
static int nsvg__clampToInt(float v, int lo, int hi)
{
    if (!(v > (float)lo))
        return lo;
    if (v >= (float)hi)
        return hi;
    return (int)v;
}

static float nsvg__clampf(float a, float mn, float mx)
{
    if (!(a >= mn))
        return mn;
    return a > mx ? mx : a;
}

static int nsvg__spend(NSVGrasterizer *r, long amount)
{
    r->work += amount;
    if (r->work > r->workLimit)
        r->failed = 1;
    return !r->failed;
}

static int nsvg__ptEquals(float x1, float y1, float x2, float y2, float tol)
{
    float dx = x2 - x1;
    float dy = y2 - y1;
    return dx * dx + dy * dy < tol * tol;
}

static int nsvg__reservePoint(NSVGrasterizer *r)
{
    if (r->failed)
        return 0;
    if (++r->totalPoints > NSVG__MAX_POINTS) {
        r->failed = 1;
        return 0;
    }
    if (r->npoints + 1 > r->cpoints) {
        int cpoints = r->cpoints > 0 ? r->cpoints * 2 : 64;
        NSVGpoint *points = (NSVGpoint *)realloc(r->points, sizeof(NSVGpoint) * (size_t)cpoints);
        if (points == NULL) {
            r->failed = 1;
            return 0;
        }
        r->points = points;
        r->cpoints = cpoints;
    }
    return 1;
}

static void nsvg__addPathPoint(NSVGrasterizer *r, float x, float y, int flags)
{
    NSVGpoint *pt;
    if (!isfinite(x) || !isfinite(y))
        return;
    if (r->npoints > 0) {
        pt = &r->points[r->npoints - 1];
        if (nsvg__ptEquals(pt->x, pt->y, x, y, r->distTol)) {
            pt->flags = (unsigned char)(pt->flags | flags);
            return;
        }
    }
    if (!nsvg__reservePoint(r))
        return;
    pt = &r->points[r->npoints];
    memset(pt, 0, sizeof(*pt));
    pt->x = x;
    pt->y = y;
    pt->flags = (unsigned char)flags;
    r->npoints++;
}

static void nsvg__appendPathPoint(NSVGrasterizer *r, NSVGpoint pt)
{
    if (!nsvg__reservePoint(r))
        return;
    r->points[r->npoints] = pt;
    r->npoints++;
}

static int nsvg__duplicatePoints(NSVGrasterizer *r)
{
    if (r->npoints > r->cpoints2) {
        NSVGpoint *points2 = (NSVGpoint *)realloc(r->points2, sizeof(NSVGpoint) * (size_t)r->npoints);
        if (points2 == NULL) {
            r->failed = 1;
            return 0;
        }
        r->points2 = points2;
        r->cpoints2 = r->npoints;
    }
    memcpy(r->points2, r->points, sizeof(NSVGpoint) * (size_t)r->npoints);
    r->npoints2 = r->npoints;
    return 1;
}

/* An edge in shape space; stored moved into place. */
static void nsvg__addEdge(NSVGrasterizer *r, float x0, float y0, float x1, float y1)
{
    NSVGedge *e;
    float ex0 = r->tx + x0, ey0 = r->ty + y0;
    float ex1 = r->tx + x1, ey1 = r->ty + y1;

    if (ey0 == ey1) /* horizontal edges cover no area */
        return;
    if (!isfinite(ex0) || !isfinite(ey0) || !isfinite(ex1) || !isfinite(ey1))
        return;
    if (r->failed)
        return;
    if (++r->totalEdges > NSVG__MAX_EDGES) {
        r->failed = 1;
        return;
    }
    if (r->nedges + 1 > r->cedges) {
        int cedges = r->cedges > 0 ? r->cedges * 2 : 64;
        NSVGedge *edges = (NSVGedge *)realloc(r->edges, sizeof(NSVGedge) * (size_t)cedges);
        if (edges == NULL) {
            r->failed = 1;
            return;
        }
        r->edges = edges;
        r->cedges = cedges;
    }

    e = &r->edges[r->nedges];
    r->nedges++;

    if (ey0 < ey1) {
        e->x0 = ex0;
        e->y0 = ey0;
        e->x1 = ex1;
        e->y1 = ey1;
        e->dir = 1;
    } else {
        e->x0 = ex1;
        e->y0 = ey1;
        e->x1 = ex0;
        e->y1 = ey0;
        e->dir = -1;
    }
}

static float nsvg__normalize(float *x, float *y)
{
    float d = sqrtf((*x) * (*x) + (*y) * (*y));
    if (d > 1e-6f) {
        float id = 1.0f / d;
        *x *= id;
        *y *= id;
    }
    return d;
}

static float nsvg__absf(float x)
{
    return x < 0 ? -x : x;
}

static int nsvg__hullOutside(const NSVGrasterizer *r, float x1, float y1, float x2, float y2, float x3,
                             float y3, float x4, float y4)
{
    return (x1 < r->clipX0 && x2 < r->clipX0 && x3 < r->clipX0 && x4 < r->clipX0) ||
           (x1 > r->clipX1 && x2 > r->clipX1 && x3 > r->clipX1 && x4 > r->clipX1) ||
           (y1 < r->clipY0 && y2 < r->clipY0 && y3 < r->clipY0 && y4 < r->clipY0) ||
           (y1 > r->clipY1 && y2 > r->clipY1 && y3 > r->clipY1 && y4 > r->clipY1);
}

static void nsvg__flattenCubicBez(NSVGrasterizer *r, float x1, float y1, float x2, float y2, float x3,
                                  float y3, float x4, float y4, int level, int type)
{
    float x12, y12, x23, y23, x34, y34, x123, y123, x234, y234, x1234, y1234;
    float dx, dy, d2, d3;

    if (r->failed)
        return;
    if (level == 0 && !isfinite(x1 + x2 + x3 + x4 + y1 + y2 + y3 + y4)) {
        nsvg__addPathPoint(r, x4, y4, type);
        return;
    }
    if (r->useChord && nsvg__hullOutside(r, x1, y1, x2, y2, x3, y3, x4, y4)) {
        nsvg__addPathPoint(r, x4, y4, type);
        return;
    }

    dx = x4 - x1;
    dy = y4 - y1;
    d2 = nsvg__absf(((x2 - x4) * dy - (y2 - y4) * dx));
    d3 = nsvg__absf(((x3 - x4) * dy - (y3 - y4) * dx));

    /* Flat enough (the control points lie within the tolerance, in pixels, of the chord), or as
     * deep as subdivision goes: at most 1024 points per segment. */
    if ((d2 + d3) * (d2 + d3) < r->tessTol * r->tessTol * (dx * dx + dy * dy) || level >= 10) {
        nsvg__addPathPoint(r, x4, y4, type);
        return;
    }
    /* A segment that ends where it starts has no chord to measure against: it is flat when its
     * control points lie within the tolerance of its ends (a closing line of no length). */
    if (dx * dx + dy * dy < r->distTol * r->distTol) {
        float e2x = x2 - x1, e2y = y2 - y1, e3x = x3 - x4, e3y = y3 - y4;
        float tol2 = r->tessTol * r->tessTol;
        if (e2x * e2x + e2y * e2y < tol2 && e3x * e3x + e3y * e3y < tol2) {
            nsvg__addPathPoint(r, x4, y4, type);
            return;
        }
    }

    x12 = (x1 + x2) * 0.5f;
    y12 = (y1 + y2) * 0.5f;
    x23 = (x2 + x3) * 0.5f;
    y23 = (y2 + y3) * 0.5f;
    x34 = (x3 + x4) * 0.5f;
    y34 = (y3 + y4) * 0.5f;
    x123 = (x12 + x23) * 0.5f;
    y123 = (y12 + y23) * 0.5f;
    x234 = (x23 + x34) * 0.5f;
    y234 = (y23 + y34) * 0.5f;
    x1234 = (x123 + x234) * 0.5f;
    y1234 = (y123 + y234) * 0.5f;

    nsvg__flattenCubicBez(r, x1, y1, x12, y12, x123, y123, x1234, y1234, level + 1, 0);
    nsvg__flattenCubicBez(r, x1234, y1234, x234, y234, x34, y34, x4, y4, level + 1, type);
}

static void nsvg__setClip(NSVGrasterizer *r, float margin)
{
    r->useChord = 1;
    r->clipX0 = -r->tx - margin;
    r->clipY0 = -r->ty - margin;
    r->clipX1 = (float)r->width - r->tx + margin;
    r->clipY1 = (float)r->height - r->ty + margin;
}

static void nsvg__flattenShape(NSVGrasterizer *r, const NSVGshape *shape, float scale)
{
    int i, j;
    NSVGpath *path;

    for (path = shape->paths; path != NULL && !r->failed; path = path->next) {
        r->npoints = 0;
        nsvg__addPathPoint(r, path->pts[0] * scale, path->pts[1] * scale, 0);
        for (i = 0; i < path->npts - 1; i += 3) {
            float *p = &path->pts[i * 2];
            nsvg__flattenCubicBez(r, p[0] * scale, p[1] * scale, p[2] * scale, p[3] * scale, p[4] * scale,
                                  p[5] * scale, p[6] * scale, p[7] * scale, 0, 0);
        }
        /* Every subpath of a fill is closed. */
        nsvg__addPathPoint(r, path->pts[0] * scale, path->pts[1] * scale, 0);
        for (i = 0, j = r->npoints - 1; i < r->npoints; j = i++)
            nsvg__addEdge(r, r->points[j].x, r->points[j].y, r->points[i].x, r->points[i].y);
    }
}

static void nsvg__initClosed(NSVGpoint *left, NSVGpoint *right, const NSVGpoint *p0, const NSVGpoint *p1,
                             float lineWidth)
{
    float w = lineWidth * 0.5f;
    float dx = p1->x - p0->x;
    float dy = p1->y - p0->y;
    float len = nsvg__normalize(&dx, &dy);
    float px = p0->x + dx * len * 0.5f, py = p0->y + dy * len * 0.5f;
    float dlx = dy, dly = -dx;
    float lx = px - dlx * w, ly = py - dly * w;
    float rx = px + dlx * w, ry = py + dly * w;
    left->x = lx;
    left->y = ly;
    right->x = rx;
    right->y = ry;
}

/* A flat cap across the stroke through (px, py), half-width w, direction (dx, dy): its edge, the
 * joining edges from the previous left and right points when connect is set, and the new points. */
static void nsvg__flatCap(NSVGrasterizer *r, NSVGpoint *left, NSVGpoint *right, float px, float py, float dx,
                          float dy, float w, int connect)
{
    float dlx = dy, dly = -dx;
    float lx = px - dlx * w, ly = py - dly * w;
    float rx = px + dlx * w, ry = py + dly * w;

    nsvg__addEdge(r, lx, ly, rx, ry);

    if (connect) {
        nsvg__addEdge(r, left->x, left->y, lx, ly);
        nsvg__addEdge(r, rx, ry, right->x, right->y);
    }
    left->x = lx;
    left->y = ly;
    right->x = rx;
    right->y = ry;
}

static void nsvg__buttCap(NSVGrasterizer *r, NSVGpoint *left, NSVGpoint *right, const NSVGpoint *p, float dx,
                          float dy, float lineWidth, int connect)
{
    nsvg__flatCap(r, left, right, p->x, p->y, dx, dy, lineWidth * 0.5f, connect);
}

/* A butt cap moved out by half the width, against the direction (dx, dy). */
static void nsvg__squareCap(NSVGrasterizer *r, NSVGpoint *left, NSVGpoint *right, const NSVGpoint *p,
                            float dx, float dy, float lineWidth, int connect)
{
    float w = lineWidth * 0.5f;
    nsvg__flatCap(r, left, right, p->x - dx * w, p->y - dy * w, dx, dy, w, connect);
}

/* Radius for the points of a polygon of segments spanning angle a each that has the same area as
 * the arc of radius w: the chords then cut off as much as the points add, and small round caps
 * and joins keep their weight. */
static float nsvg__arcPolygonRadius(float w, float a)
{
    float sn = sinf(a);
    if (!(a > 1e-4f) || !(sn > 1e-6f))
        return w;
    return w * sqrtf(a / sn);
}

static void nsvg__roundCap(NSVGrasterizer *r, NSVGpoint *left, NSVGpoint *right, const NSVGpoint *p, float dx,
                           float dy, float lineWidth, int ncap, int connect)
{
    int i;
    float w = lineWidth * 0.5f;
    float wr = nsvg__arcPolygonRadius(w, NSVG_PI / (float)ncap);
    float px = p->x, py = p->y;
    float dlx = dy, dly = -dx;
    float lx = 0, ly = 0, rx = 0, ry = 0, prevx = 0, prevy = 0;

    /* ncap segments, so that the cap stays within the tolerance. */
    for (i = 0; i <= ncap; i++) {
        float a = (float)i / (float)ncap * NSVG_PI;
        /* The two ends stay on the stroke's sides. */
        float rad = (i == 0 || i == ncap) ? w : wr;
        float ax = cosf(a) * rad, ay = sinf(a) * rad;
        float x = px - dlx * ax - dx * ay;
        float y = py - dly * ax - dy * ay;

        if (i > 0)
            nsvg__addEdge(r, prevx, prevy, x, y);

        prevx = x;
        prevy = y;

        if (i == 0) {
            lx = x;
            ly = y;
        } else if (i == ncap) {
            rx = x;
            ry = y;
        }
    }

    if (connect) {
        nsvg__addEdge(r, left->x, left->y, lx, ly);
        nsvg__addEdge(r, rx, ry, right->x, right->y);
    }

    left->x = lx;
    left->y = ly;
    right->x = rx;
    right->y = ry;
}

static void nsvg__bevelJoin(NSVGrasterizer *r, NSVGpoint *left, NSVGpoint *right, const NSVGpoint *p0,
                            const NSVGpoint *p1, float lineWidth)
{
    float w = lineWidth * 0.5f;
    float dlx0 = p0->dy, dly0 = -p0->dx;
    float dlx1 = p1->dy, dly1 = -p1->dx;
    float lx0 = p1->x - (dlx0 * w), ly0 = p1->y - (dly0 * w);
    float rx0 = p1->x + (dlx0 * w), ry0 = p1->y + (dly0 * w);
    float lx1 = p1->x - (dlx1 * w), ly1 = p1->y - (dly1 * w);
    float rx1 = p1->x + (dlx1 * w), ry1 = p1->y + (dly1 * w);

    nsvg__addEdge(r, lx0, ly0, left->x, left->y);
    nsvg__addEdge(r, lx1, ly1, lx0, ly0);

    nsvg__addEdge(r, right->x, right->y, rx0, ry0);
    nsvg__addEdge(r, rx0, ry0, rx1, ry1);

    left->x = lx1;
    left->y = ly1;
    right->x = rx1;
    right->y = ry1;
}

static void nsvg__miterJoin(NSVGrasterizer *r, NSVGpoint *left, NSVGpoint *right, const NSVGpoint *p0,
                            const NSVGpoint *p1, float lineWidth)
{
    float w = lineWidth * 0.5f;
    float dlx0 = p0->dy, dly0 = -p0->dx;
    float dlx1 = p1->dy, dly1 = -p1->dx;
    float lx0, rx0, lx1, rx1;
    float ly0, ry0, ly1, ry1;

    if (p1->flags & NSVG_PT_LEFT) {
        lx0 = lx1 = p1->x - p1->dmx * w;
        ly0 = ly1 = p1->y - p1->dmy * w;
        nsvg__addEdge(r, lx1, ly1, left->x, left->y);

        rx0 = p1->x + (dlx0 * w);
        ry0 = p1->y + (dly0 * w);
        rx1 = p1->x + (dlx1 * w);
        ry1 = p1->y + (dly1 * w);
        nsvg__addEdge(r, right->x, right->y, rx0, ry0);
        nsvg__addEdge(r, rx0, ry0, rx1, ry1);
    } else {
        lx0 = p1->x - (dlx0 * w);
        ly0 = p1->y - (dly0 * w);
        lx1 = p1->x - (dlx1 * w);
        ly1 = p1->y - (dly1 * w);
        nsvg__addEdge(r, lx0, ly0, left->x, left->y);
        nsvg__addEdge(r, lx1, ly1, lx0, ly0);

        rx0 = rx1 = p1->x + p1->dmx * w;
        ry0 = ry1 = p1->y + p1->dmy * w;
        nsvg__addEdge(r, right->x, right->y, rx1, ry1);
    }
    (void)lx0;
    (void)ly0;
    (void)rx0;
    (void)ry0;

    left->x = lx1;
    left->y = ly1;
    right->x = rx1;
    right->y = ry1;
}

static void nsvg__roundJoin(NSVGrasterizer *r, NSVGpoint *left, NSVGpoint *right, const NSVGpoint *p0,
                            const NSVGpoint *p1, float lineWidth, int ncap)
{
    int i, n;
    float w = lineWidth * 0.5f;
    float dlx0 = p0->dy, dly0 = -p0->dx;
    float dlx1 = p1->dy, dly1 = -p1->dx;
    float a0 = atan2f(dly0, dlx0);
    float a1 = atan2f(dly1, dlx1);
    float da = a1 - a0;
    float lx, ly, rx, ry, wr;

    if (da < NSVG_PI)
        da += NSVG_PI * 2;
    if (da > NSVG_PI)
        da -= NSVG_PI * 2;

    /* Points on the arc: one more than its segments. */
    n = nsvg__clampToInt(ceilf((nsvg__absf(da) / NSVG_PI) * (float)ncap), 1, ncap) + 1;

    lx = left->x;
    ly = left->y;
    rx = right->x;
    ry = right->y;
    wr = nsvg__arcPolygonRadius(w, nsvg__absf(da) / (float)(n - 1));

    for (i = 0; i < n; i++) {
        float u = (float)i / (float)(n - 1);
        float a = a0 + u * da;
        float rad = (i == 0 || i == n - 1) ? w : wr;
        float ax = cosf(a) * rad, ay = sinf(a) * rad;
        float lx1 = p1->x - ax, ly1 = p1->y - ay;
        float rx1 = p1->x + ax, ry1 = p1->y + ay;

        nsvg__addEdge(r, lx1, ly1, lx, ly);
        nsvg__addEdge(r, rx, ry, rx1, ry1);

        lx = lx1;
        ly = ly1;
        rx = rx1;
        ry = ry1;
    }

    left->x = lx;
    left->y = ly;
    right->x = rx;
    right->y = ry;
}

static void nsvg__straightJoin(NSVGrasterizer *r, NSVGpoint *left, NSVGpoint *right, const NSVGpoint *p1,
                               float lineWidth)
{
    float w = lineWidth * 0.5f;
    float lx = p1->x - (p1->dmx * w), ly = p1->y - (p1->dmy * w);
    float rx = p1->x + (p1->dmx * w), ry = p1->y + (p1->dmy * w);

    nsvg__addEdge(r, lx, ly, left->x, left->y);
    nsvg__addEdge(r, right->x, right->y, rx, ry);

    left->x = lx;
    left->y = ly;
    right->x = rx;
    right->y = ry;
}

/* Divisions of a half circle of radius r within the tolerance. */
static int nsvg__curveDivs(float r, float arc, float tol)
{
    float da = acosf(r / (r + tol)) * 2.0f;
    if (!(da > 0.0f))
        return NSVG__MAX_CAP_DIVS;
    return nsvg__clampToInt(ceilf(arc / da), 2, NSVG__MAX_CAP_DIVS);
}

static void nsvg__expandStroke(NSVGrasterizer *r, NSVGpoint *points, int npoints, int closed, int lineJoin,
                               int lineCap, float lineWidth)
{
    /* Caps and round joins are whole arcs of the stroke's outline, whose chords all fall inside
     * it: they get a finer tolerance than curves, so that round ends do not look clipped. */
    int ncap = nsvg__curveDivs(lineWidth * 0.5f, NSVG_PI, r->tessTol * 0.4f);
    NSVGpoint left = {0, 0, 0, 0, 0, 0, 0, 0}, right = {0, 0, 0, 0, 0, 0, 0, 0};
    NSVGpoint firstLeft = {0, 0, 0, 0, 0, 0, 0, 0}, firstRight = {0, 0, 0, 0, 0, 0, 0, 0};
    NSVGpoint *p0, *p1;
    int j, s, e;

    if (closed) {
        p0 = &points[npoints - 1];
        p1 = &points[0];
        s = 0;
        e = npoints;
    } else {
        p0 = &points[0];
        p1 = &points[1];
        s = 1;
        e = npoints - 1;
    }

    if (closed) {
        nsvg__initClosed(&left, &right, p0, p1, lineWidth);
        firstLeft = left;
        firstRight = right;
    } else {
        float dx = p1->x - p0->x;
        float dy = p1->y - p0->y;
        nsvg__normalize(&dx, &dy);
        if (lineCap == NSVG_CAP_BUTT)
            nsvg__buttCap(r, &left, &right, p0, dx, dy, lineWidth, 0);
        else if (lineCap == NSVG_CAP_SQUARE)
            nsvg__squareCap(r, &left, &right, p0, dx, dy, lineWidth, 0);
        else if (lineCap == NSVG_CAP_ROUND)
            nsvg__roundCap(r, &left, &right, p0, dx, dy, lineWidth, ncap, 0);
    }

    for (j = s; j < e && !r->failed; ++j) {
        if (p1->flags & NSVG_PT_CORNER) {
            if (lineJoin == NSVG_JOIN_ROUND)
                nsvg__roundJoin(r, &left, &right, p0, p1, lineWidth, ncap);
            else if (lineJoin == NSVG_JOIN_BEVEL || (p1->flags & NSVG_PT_BEVEL))
                nsvg__bevelJoin(r, &left, &right, p0, p1, lineWidth);
            else
                nsvg__miterJoin(r, &left, &right, p0, p1, lineWidth);
        } else {
            nsvg__straightJoin(r, &left, &right, p1, lineWidth);
        }
        p0 = p1++;
    }

    if (closed) {
        nsvg__addEdge(r, firstLeft.x, firstLeft.y, left.x, left.y);
        nsvg__addEdge(r, right.x, right.y, firstRight.x, firstRight.y);
    } else {
        float dx = p1->x - p0->x;
        float dy = p1->y - p0->y;
        nsvg__normalize(&dx, &dy);
        if (lineCap == NSVG_CAP_BUTT)
            nsvg__buttCap(r, &right, &left, p1, -dx, -dy, lineWidth, 1);
        else if (lineCap == NSVG_CAP_SQUARE)
            nsvg__squareCap(r, &right, &left, p1, -dx, -dy, lineWidth, 1);
        else if (lineCap == NSVG_CAP_ROUND)
            nsvg__roundCap(r, &right, &left, p1, -dx, -dy, lineWidth, ncap, 1);
    }
}

static void nsvg__prepareStroke(NSVGrasterizer *r, float miterLimit, int lineJoin)
{
    int i, j;
    NSVGpoint *p0, *p1;

    p0 = &r->points[r->npoints - 1];
    p1 = &r->points[0];
    for (i = 0; i < r->npoints; i++) {
        /* Direction and length of each segment. */
        p0->dx = p1->x - p0->x;
        p0->dy = p1->y - p0->y;
        p0->len = nsvg__normalize(&p0->dx, &p0->dy);
        p0 = p1++;
    }

    /* Joins. */
    p0 = &r->points[r->npoints - 1];
    p1 = &r->points[0];
    for (j = 0; j < r->npoints; j++) {
        float dlx0, dly0, dlx1, dly1, dmr2, cross;
        dlx0 = p0->dy;
        dly0 = -p0->dx;
        dlx1 = p1->dy;
        dly1 = -p1->dx;
        /* Extrusion of the join. */
        p1->dmx = (dlx0 + dlx1) * 0.5f;
        p1->dmy = (dly0 + dly1) * 0.5f;
        dmr2 = p1->dmx * p1->dmx + p1->dmy * p1->dmy;
        if (dmr2 > 0.000001f) {
            float s2 = 1.0f / dmr2;
            if (s2 > 600.0f)
                s2 = 600.0f;
            p1->dmx *= s2;
            p1->dmy *= s2;
        }

        /* Keep only the corner flag. */
        p1->flags = (unsigned char)((p1->flags & NSVG_PT_CORNER) ? NSVG_PT_CORNER : 0);

        cross = p1->dx * p0->dy - p0->dx * p1->dy;
        if (cross > 0.0f)
            p1->flags |= NSVG_PT_LEFT;

        /* A corner sharper than the miter limit allows is bevelled. */
        if (p1->flags & NSVG_PT_CORNER) {
            if ((dmr2 * miterLimit * miterLimit) < 1.0f || lineJoin == NSVG_JOIN_BEVEL ||
                lineJoin == NSVG_JOIN_ROUND) {
                p1->flags |= NSVG_PT_BEVEL;
            }
        }

        p0 = p1++;
    }
}

static void nsvg__flattenShapeStroke(NSVGrasterizer *r, const NSVGshape *shape, float scale)
{
    int i, j, closed;
    NSVGpath *path;
    NSVGpoint *p0, *p1;
    float miterLimit = shape->miterLimit;
    int lineJoin = shape->strokeLineJoin;
    int lineCap = shape->strokeLineCap;
    float lineWidth = shape->strokeWidth * scale;
    float allDashLen = 0.0f;
    int dashCount = shape->strokeDashCount;

    if (dashCount > 0) {
        for (j = 0; j < dashCount; j++)
            allDashLen += shape->strokeDashArray[j];
        if (dashCount & 1)
            allDashLen *= 2.0f;
        /* A pattern of no length draws a solid line. */
        if (!(allDashLen * scale > 0.0f) || !isfinite(allDashLen * scale))
            dashCount = 0;
    }

    if (dashCount > 0)
        r->useChord = 0; /* a chord would shift the dashes after it */
    else
        nsvg__setClip(r, lineWidth * 0.5f * fmaxf(miterLimit, 1.5f) + 2.0f);

    for (path = shape->paths; path != NULL && !r->failed; path = path->next) {
        r->npoints = 0;
        nsvg__addPathPoint(r, path->pts[0] * scale, path->pts[1] * scale, NSVG_PT_CORNER);
        for (i = 0; i < path->npts - 1; i += 3) {
            float *p = &path->pts[i * 2];
            nsvg__flattenCubicBez(r, p[0] * scale, p[1] * scale, p[2] * scale, p[3] * scale, p[4] * scale,
                                  p[5] * scale, p[6] * scale, p[7] * scale, 0, NSVG_PT_CORNER);
        }
        if (r->npoints < 2 || r->failed)
            continue;

        closed = path->closed;

        /* An end on the start closes the path. */
        p0 = &r->points[r->npoints - 1];
        p1 = &r->points[0];
        if (nsvg__ptEquals(p0->x, p0->y, p1->x, p1->y, r->distTol)) {
            r->npoints--;
            closed = 1;
        }
        if (r->npoints < 2)
            continue;

        if (dashCount > 0) {
            int idash = 0, dashState = 1, guard;
            float totalDist = 0, dashLen, dashOffset;
            NSVGpoint cur;

            if (closed)
                nsvg__appendPathPoint(r, r->points[0]);
            if (!nsvg__duplicatePoints(r))
                return;

            r->npoints = 0;
            cur = r->points2[0];
            nsvg__appendPathPoint(r, cur);

            /* Where in the pattern the path starts. */
            dashOffset = fmodf(shape->strokeDashOffset, allDashLen);
            if (!isfinite(dashOffset))
                dashOffset = 0.0f;
            if (dashOffset < 0.0f)
                dashOffset += allDashLen;
            for (guard = 0; guard < 2 * dashCount + 1 && dashOffset > shape->strokeDashArray[idash];
                 guard++) {
                dashOffset -= shape->strokeDashArray[idash];
                idash = (idash + 1) % dashCount;
            }
            dashLen = (shape->strokeDashArray[idash] - dashOffset) * scale;

            for (j = 1; j < r->npoints2 && !r->failed;) {
                float dx = r->points2[j].x - cur.x;
                float dy = r->points2[j].y - cur.y;
                float dist = sqrtf(dx * dx + dy * dy);

                if ((totalDist + dist) > dashLen) {
                    /* The dash ends inside this segment. */
                    float d = (dashLen - totalDist) / dist;
                    float x = cur.x + dx * d;
                    float y = cur.y + dy * d;
                    nsvg__addPathPoint(r, x, y, NSVG_PT_CORNER);

                    if (r->npoints > 1 && dashState) {
                        nsvg__prepareStroke(r, miterLimit, lineJoin);
                        nsvg__expandStroke(r, r->points, r->npoints, 0, lineJoin, lineCap, lineWidth);
                    }
                    if (!nsvg__spend(r, NSVG__DASH_WORK))
                        return;
                    dashState = !dashState;
                    idash = (idash + 1) % dashCount;
                    dashLen = shape->strokeDashArray[idash] * scale;
                    cur.x = x;
                    cur.y = y;
                    cur.flags = NSVG_PT_CORNER;
                    totalDist = 0.0f;
                    r->npoints = 0;
                    nsvg__appendPathPoint(r, cur);
                } else {
                    totalDist += dist;
                    cur = r->points2[j];
                    nsvg__appendPathPoint(r, cur);
                    j++;
                }
            }
            /* The last, partial dash. */
            if (r->npoints > 1 && dashState && !r->failed) {
                nsvg__prepareStroke(r, miterLimit, lineJoin);
                nsvg__expandStroke(r, r->points, r->npoints, 0, lineJoin, lineCap, lineWidth);
            }
        } else {
            nsvg__prepareStroke(r, miterLimit, lineJoin);
            nsvg__expandStroke(r, r->points, r->npoints, closed, lineJoin, lineCap, lineWidth);
        }
    }
}

/* Sorts the n edges from first on by their top (y0), keeping the order of edges with the same
 * top: insertion sort of short runs, then merges through a scratch buffer kept in the rasterizer.
 * Returns 0 (and marks the rasterizer failed) when the scratch buffer cannot be had. */
static int nsvg__sortEdges(NSVGrasterizer *r, int first, int n)
{
    const int runLength = 16;
    NSVGedge *const base = r->edges + first;
    NSVGedge *a = base, *b;
    int i, width;

    for (i = 0; i < n; i += runLength) {
        const int end = i + runLength < n ? i + runLength : n;
        int k;
        for (k = i + 1; k < end; k++) {
            const NSVGedge e = a[k];
            int m = k - 1;
            while (m >= i && a[m].y0 > e.y0) {
                a[m + 1] = a[m];
                m--;
            }
            a[m + 1] = e;
        }
    }
    if (n <= runLength)
        return 1;
    if (n > r->csortTmp) {
        NSVGedge *tmp = (NSVGedge *)realloc(r->sortTmp, sizeof(NSVGedge) * (size_t)n);
        if (tmp == NULL) {
            r->failed = 1;
            return 0;
        }
        r->sortTmp = tmp;
        r->csortTmp = n;
    }
    b = r->sortTmp;
    for (width = runLength; width < n; width *= 2) {
        for (i = 0; i < n; i += 2 * width) {
            const int mid = i + width < n ? i + width : n;
            const int end = i + 2 * width < n ? i + 2 * width : n;
            int x = i, y = mid, o = i;
            while (x < mid && y < end)
                b[o++] = a[y].y0 < a[x].y0 ? a[y++] : a[x++];
            while (x < mid)
                b[o++] = a[x++];
            while (y < end)
                b[o++] = a[y++];
        }
        {
            NSVGedge *t = a;
            a = b;
            b = t;
        }
    }
    if (a != base)
        memcpy(base, a, sizeof(NSVGedge) * (size_t)n);
    return 1;
}

static float nsvg__clampUnit(float v)
{
    return nsvg__clampf(v, 0.0f, 1.0f);
}

static unsigned int nsvg__roundByte(float v)
{
    return (unsigned int)nsvg__clampToInt(v + 0.5f, 0, 255);
}

static unsigned int nsvg__lerpRGBA(unsigned int c0, unsigned int c1, float u)
{
    int k;
    unsigned int out = 0;
    u = nsvg__clampUnit(u);
    for (k = 0; k < 32; k += 8) {
        float a = (float)((c0 >> k) & 0xff), b = (float)((c1 >> k) & 0xff);
        out |= nsvg__roundByte(a + (b - a) * u) << k;
    }
    return out;
}

/* Alpha times opacity, rounded to the nearest level. */
static unsigned int nsvg__applyOpacity(unsigned int c, float u)
{
    unsigned int a = (c >> 24) & 0xff;
    return (c & 0x00ffffffu) | (nsvg__roundByte((float)a * nsvg__clampUnit(u)) << 24);
}

static int nsvg__div255(int x)
{
    return ((x + 1) * 257) >> 16;
}

/* Source-over of one colour (straight RGB) at alpha a (coverage times the colour's alpha, 0..255). */
static void nsvg__blendPixel(unsigned char *dst, int a, int cr, int cg, int cb)
{
    const int ia = 255 - a;
    dst[0] = (unsigned char)(nsvg__div255(cr * a) + nsvg__div255(ia * (int)dst[0]));
    dst[1] = (unsigned char)(nsvg__div255(cg * a) + nsvg__div255(ia * (int)dst[1]));
    dst[2] = (unsigned char)(nsvg__div255(cb * a) + nsvg__div255(ia * (int)dst[2]));
    dst[3] = (unsigned char)(a + nsvg__div255(ia * (int)dst[3]));
}

/* Sets bits x0 .. x1 (x0 <= x1) of a row's bit set. */
static void nsvg__setBits(uint64_t *bits, int x0, int x1)
{
    const int w0 = x0 >> 6, w1 = x1 >> 6;
    int k;
    if (w0 == w1) {
        bits[w0] |= (~(uint64_t)0 >> (63 - (x1 - x0))) << (x0 & 63);
        return;
    }
    bits[w0] |= ~(uint64_t)0 << (x0 & 63);
    for (k = w0 + 1; k < w1; k++)
        bits[k] = ~(uint64_t)0;
    bits[w1] |= ~(uint64_t)0 >> (63 - (x1 & 63));
}

static void nsvg__setBit(uint64_t *bits, int x)
{
    bits[x >> 6] |= (uint64_t)1 << (x & 63);
}

/* The paint of one shape on one row: its colour when that is the same along the whole row (a
 * colour, or a linear gradient that changes only downwards), otherwise sampled per pixel. */
typedef struct NSVGrowPaint {
    const NSVGcachedPaint *cache;
    int uniform;
    unsigned int color;
    float fx0, fy, dx; /* gradient space of the row's first pixel centre, and the step per pixel */
    uint64_t *covered, *partial; /* the row's pixel masks */
    long count;                  /* pixels painted */
} NSVGrowPaint;

/* Index into the colour table of a gradient position (pad spreading; NaN gives the first). */
static int nsvg__rampIndex(float gt)
{
    float v = gt * 255.0f + 0.5f;
    v = v > 0.0f ? v : 0.0f;
    v = v < 255.0f ? v : 255.0f;
    return (int)v;
}

/* The gradient's colours of pixels x0 .. x0 + n - 1 of the row, sampled at pixel centres. */
static void nsvg__rampColors(const NSVGrowPaint *p, int x0, int n, unsigned int *out)
{
    const float *t = p->cache->xform;
    const unsigned int *colors = p->cache->colors;
    const float fx = p->fx0 + (float)x0 * p->dx;
    int i;
    if (p->cache->type == NSVG_PAINT_RADIAL_GRADIENT) {
        const float gx0 = fx * t[0] + p->fy * t[2] + t[4], gy0 = fx * t[1] + p->fy * t[3] + t[5];
        const float sx = p->dx * t[0], sy = p->dx * t[1];
        for (i = 0; i < n; i++) {
            const float gx = gx0 + (float)i * sx, gy = gy0 + (float)i * sy;
            out[i] = colors[nsvg__rampIndex(sqrtf(gx * gx + gy * gy))];
        }
    } else {
        const float g0 = fx * t[1] + p->fy * t[3] + t[5], step = p->dx * t[1];
        for (i = 0; i < n; i++)
            out[i] = colors[nsvg__rampIndex(g0 + (float)i * step)];
    }
}

/* Paints the n (<= 64) pixels from x0 on, pixel i at coverage covers[i * coverStep] (0 .. 255). */
static void nsvg__paintPixels(NSVGrowPaint *p, unsigned char *row, int x0, int n, const unsigned char *covers,
                              int coverStep)
{
    unsigned int colors[64];
    const unsigned int *c = colors;
    int i, step = 1, stored = 0;
    if (p->uniform) {
        c = &p->color;
        step = 0;
    } else {
        nsvg__rampColors(p, x0, n, colors);
    }
    for (i = 0; i < n; i++, c += step) {
        const int a = nsvg__div255((int)covers[i * coverStep] * (int)(*c >> 24));
        unsigned char *d = row + (x0 + i) * 4;
        if (a == 255) {
            memcpy(d, c, 4);
            stored++;
        } else if (a > 0) {
            nsvg__blendPixel(d, a, (int)(*c & 0xff), (int)((*c >> 8) & 0xff), (int)((*c >> 16) & 0xff));
            nsvg__setBit(p->covered, x0 + i);
            if (d[3] != 255)
                nsvg__setBit(p->partial, x0 + i);
        }
    }
    /* The opaque stores are marked afterwards, all at once when every pixel was one. */
    if (stored == n) {
        nsvg__setBits(p->covered, x0, x0 + n - 1);
    } else if (stored > 0) {
        for (i = 0; i < n; i++)
            if (row[(x0 + i) * 4 + 3] == 255)
                nsvg__setBit(p->covered, x0 + i);
    }
}

/* Paints pixels x0 .. x1 of row at coverage cover (1 .. 255); opaque paint at full coverage is
 * stored as it is. */
static void nsvg__paintSpan(NSVGrowPaint *p, unsigned char *row, int x0, int x1, int cover)
{
    int x;
    p->count += x1 - x0 + 1;
    if (p->uniform) {
        const unsigned int c = p->color;
        const int ca = (int)(c >> 24), a = nsvg__div255(cover * ca);
        if (a == 255) {
            for (x = x0; x <= x1; x++)
                memcpy(row + x * 4, &c, 4);
            nsvg__setBits(p->covered, x0, x1);
        } else if (a > 0) {
            const int cr = (int)(c & 0xff), cg = (int)((c >> 8) & 0xff), cb = (int)((c >> 16) & 0xff);
            const int sr = nsvg__div255(cr * a), sg = nsvg__div255(cg * a), sb = nsvg__div255(cb * a);
            const int ia = 255 - a;
            unsigned char *d = row + x0 * 4;
            unsigned opaque = 255; /* stays 255 when blended only over opaque pixels */
            for (x = x0; x <= x1; x++, d += 4) {
                d[0] = (unsigned char)(sr + nsvg__div255(ia * (int)d[0]));
                d[1] = (unsigned char)(sg + nsvg__div255(ia * (int)d[1]));
                d[2] = (unsigned char)(sb + nsvg__div255(ia * (int)d[2]));
                d[3] = (unsigned char)(a + nsvg__div255(ia * (int)d[3]));
                opaque &= d[3];
            }
            nsvg__setBits(p->covered, x0, x1);
            if (opaque != 255)
                nsvg__setBits(p->partial, x0, x1);
        }
        return;
    }
    for (x = x0; x <= x1; x += 64) {
        const unsigned char c = (unsigned char)cover;
        nsvg__paintPixels(p, row, x, x1 - x + 1 < 64 ? x1 - x + 1 : 64, &c, 0);
    }
}


static int nsvg__growActive(NSVGrasterizer *r, int n)
{
    if (n <= r->cactive)
        return 1;
    {
        int cactive = r->cactive > 0 ? r->cactive : 64;
        NSVGactiveEdge *active;
        while (cactive < n)
            cactive *= 2;
        active = (NSVGactiveEdge *)realloc(r->active, sizeof(NSVGactiveEdge) * (size_t)cactive);
        if (active == NULL) {
            r->failed = 1;
            return 0;
        }
        r->active = active;
        r->cactive = cactive;
    }
    return 1;
}

/* Widens the valid part of row y to cover [x0, x1], clearing the pixels it gains. */
static void nsvg__widenRow(NSVGrasterizer *r, int y, int x0, int x1)
{
    unsigned char *row = &r->bitmap[y * r->stride];
    int first = r->rowFirst[y], last = r->rowLast[y];
    if (first > last) {
        memset(row + x0 * 4, 0, (size_t)(x1 - x0 + 1) * 4);
        r->rowFirst[y] = x0;
        r->rowLast[y] = x1;
        return;
    }
    if (x0 < first) {
        memset(row + x0 * 4, 0, (size_t)(first - x0) * 4);
        r->rowFirst[y] = x0;
    }
    if (x1 > last) {
        memset(row + (last + 1) * 4, 0, (size_t)(x1 - last) * 4);
        r->rowLast[y] = x1;
    }
}

/* Coverage as 0..255 from the winding summed over a pixel (the signed area of the shape in it). */
static int nsvg__coverByte(float winding, char fillRule)
{
    float c = winding < 0.0f ? -winding : winding;
    if (fillRule == NSVG_FILLRULE_EVENODD && c > 1.0f) {
        c -= 2.0f * floorf(c * 0.5f);
        if (c > 1.0f)
            c = 2.0f - c;
    }
    if (c >= 1.0f)
        return 255;
    return (int)(c * 255.0f + 0.5f);
}

/* Marks cells x0 .. x1 of the row as touched. */
static void nsvg__touch(NSVGrasterizer *r, int x0, int x1)
{
    if (x0 >> 6 < r->touchedMin)
        r->touchedMin = x0 >> 6;
    if (x1 >> 6 > r->touchedMax)
        r->touchedMax = x1 >> 6;
    nsvg__setBits(r->touched, x0, x1);
}

/* Adds a straight piece of an edge within one pixel row to the row's cells: it spans x0 .. x1
 * (0 <= x0 <= x1 <= width) and height d, signed by its direction. Each cell takes the change of
 * coverage from the pixel before it, so that the running sum along the row is the exact area of
 * every pixel right of the piece. */
static void nsvg__addCells(NSVGrasterizer *r, float x0, float x1, float d)
{
    float *cell = r->cells;
    const int i0 = (int)x0;
    const int i1 = (int)x1 + ((float)(int)x1 < x1); /* x0, x1 >= 0: truncation is floor */
    if (i1 <= i0 + 1) {
        const float xm = 0.5f * (x0 + x1) - (float)i0;
        cell[i0] += d - d * xm;
        cell[i0 + 1] += d * xm;
        nsvg__touch(r, i0, i0 + 1);
    } else {
        const float s = 1.0f / (x1 - x0);
        const float x0f = x0 - (float)i0;
        const float a0 = 0.5f * s * (1.0f - x0f) * (1.0f - x0f);
        const float x1f = x1 - (float)i1 + 1.0f;
        const float am = 0.5f * s * x1f * x1f;
        cell[i0] += d * a0;
        if (i1 == i0 + 2) {
            cell[i0 + 1] += d * (1.0f - a0 - am);
        } else {
            const float a1 = s * (1.5f - x0f);
            const float a2 = a1 + (float)(i1 - i0 - 3) * s;
            int x;
            cell[i0 + 1] += d * (a1 - a0);
            for (x = i0 + 2; x < i1 - 1; x++)
                cell[x] += d * s;
            cell[i1 - 1] += d * (1.0f - a2 - am);
        }
        cell[i1] += d * am;
        nsvg__touch(r, i0, i1);
    }
}

/* A piece of an edge in one row from x = xa to x = xb, of height d: the part left of the image
 * covers every pixel of the row (it goes into the first cell), the part right of it covers none. */
static long nsvg__addPiece(NSVGrasterizer *r, double xa, double xb, float d)
{
    const double w = (double)r->width;
    double lo = xa < xb ? xa : xb, hi = xa < xb ? xb : xa;
    if (hi <= 0.0) {
        r->cells[0] += d;
        nsvg__touch(r, 0, 0);
        return 1;
    }
    if (lo >= w)
        return 1;
    if (lo < 0.0 || hi > w) {
        const double span = hi - lo;
        const double left = lo < 0.0 ? -lo / span : 0.0, right = hi > w ? (hi - w) / span : 0.0;
        if (left > 0.0) {
            r->cells[0] += (float)(d * left);
            nsvg__touch(r, 0, 0);
        }
        d = (float)(d * (1.0 - left - right));
        if (lo < 0.0)
            lo = 0.0;
        if (hi > w)
            hi = w;
    }
    nsvg__addCells(r, (float)lo, (float)hi, d);
    return (long)hi - (long)lo + 2;
}

/* Paints row y from the cells: between touched cells the coverage does not change, so each such
 * stretch is painted as one span; touched cells are read, emptied and painted one by one. */
static long nsvg__paintCells(NSVGrasterizer *r, int y, const NSVGcachedPaint *cache, char fillRule)
{
    unsigned char *row = &r->bitmap[y * r->stride];
    const int width = r->width;
    float *cell = r->cells;
    NSVGrowPaint p;
    float winding = 0.0f;
    int next = 0, k, cover;

    p.cache = cache;
    p.fy = ((float)y + 0.5f - r->ty) / r->scale;
    p.dx = 1.0f / r->scale;
    p.fx0 = (0.5f - r->tx) / r->scale;
    p.uniform = cache->type == NSVG_PAINT_COLOR ||
                (cache->type == NSVG_PAINT_LINEAR_GRADIENT && cache->xform[1] == 0.0f);
    p.color = cache->type == NSVG_PAINT_COLOR ? cache->colors[0]
                                              : cache->colors[nsvg__rampIndex(p.fy * cache->xform[3] + cache->xform[5])];
    p.covered = r->covered + (size_t)y * (size_t)r->words;
    p.partial = r->partial + (size_t)y * (size_t)r->words;
    p.count = 0;

    /* Everything up to the last touched cell becomes valid at once; what lies beyond it is
     * painted only when the shape reaches past the image's right side. */
    {
        const int lo = (r->touchedMin << 6) + __builtin_ctzll(r->touched[r->touchedMin]);
        int hi = (r->touchedMax << 6) + 63 - __builtin_clzll(r->touched[r->touchedMax]);
        if (hi > width - 1)
            hi = width - 1;
        if (lo <= hi)
            nsvg__widenRow(r, y, lo, hi);
    }

    for (k = r->touchedMin; k <= r->touchedMax; k++) {
        uint64_t bits = r->touched[k];
        r->touched[k] = 0;
        while (bits != 0) {
            const int lo = (k << 6) + __builtin_ctzll(bits);
            const uint64_t shifted = bits >> (lo & 63);
            const int n = ~shifted == 0 ? 64 - (lo & 63) : __builtin_ctzll(~shifted);
            const int hi = lo + n - 1;
            int x;
            bits = n + (lo & 63) >= 64 ? 0 : bits & (~(uint64_t)0 << ((lo & 63) + n));
            if (next < lo && next < width) {
                const int end = lo - 1 < width - 1 ? lo - 1 : width - 1;
                cover = nsvg__coverByte(winding, fillRule);
                if (cover > 0)
                    nsvg__paintSpan(&p, row, next, end, cover);
            }
            {
                unsigned char covers[64];
                int from = -1, to = -1;
                for (x = lo; x <= hi; x++) {
                    winding += cell[x];
                    cell[x] = 0.0f;
                    if (x < width) {
                        covers[x - lo] = (unsigned char)nsvg__coverByte(winding, fillRule);
                        if (covers[x - lo] != 0) {
                            if (from < 0)
                                from = x;
                            to = x;
                        }
                    }
                }
                if (from >= 0) {
                    nsvg__paintPixels(&p, row, from, to - from + 1, covers + (from - lo), 1);
                    p.count += to - from + 1;
                }
            }
            next = hi + 1;
        }
    }
    if (next < width) {
        cover = nsvg__coverByte(winding, fillRule);
        if (cover > 0) {
            nsvg__widenRow(r, y, next, width - 1);
            nsvg__paintSpan(&p, row, next, width - 1, cover);
        }
    }
    r->touchedMin = INT32_MAX;
    r->touchedMax = -1;
    return p.count;
}

/* Scans rows y0 .. y1 - 1 of one layer, going on from where its last band left it. */
static void nsvg__rasterizeRows(NSVGrasterizer *r, NSVGlayer *layer, const NSVGcachedPaint *cache, int y0, int y1)
{
    NSVGactiveEdge *active = r->active + layer->e0;
    int nactive = layer->nactive, e = layer->next, y, k;

    if (y0 < layer->rowStart)
        y0 = layer->rowStart;
    if (y1 > layer->rowEnd)
        y1 = layer->rowEnd;
    for (y = y0; y < y1 && !r->failed; y++) {
        const float top = (float)y, bottom = (float)(y + 1);
        long cells = 0;
        int kept = 0;

        /* Drop the edges that end above this row; add those that start above its bottom. */
        for (k = 0; k < nactive; k++)
            if (active[k].y1 > top)
                active[kept++] = active[k];
        nactive = kept;
        while (e < layer->e1 && r->edges[e].y0 < bottom) {
            const NSVGedge *edge = &r->edges[e++];
            NSVGactiveEdge *z;
            if (!(edge->y1 > top))
                continue;
            z = &active[nactive++];
            z->x0 = edge->x0;
            z->y0 = edge->y0;
            z->y1 = edge->y1;
            z->dxdy = ((double)edge->x1 - (double)edge->x0) / ((double)edge->y1 - (double)edge->y0);
            z->dir = edge->dir;
        }

        for (k = 0; k < nactive; k++) {
            const NSVGactiveEdge *z = &active[k];
            const float ya = z->y0 > top ? z->y0 : top, yb = z->y1 < bottom ? z->y1 : bottom;
            const double xa = z->x0 + ((double)ya - z->y0) * z->dxdy;
            const double xb = z->x0 + ((double)yb - z->y0) * z->dxdy;
            cells += nsvg__addPiece(r, xa, xb, (yb - ya) * (float)z->dir);
        }
        if (!nsvg__spend(r, NSVG__EDGE_ROW_WORK * (long)nactive + cells + 1))
            break;
        if (r->touchedMax >= 0 && !nsvg__spend(r, nsvg__paintCells(r, y, cache, layer->fillRule)))
            break;
    }
    layer->nactive = nactive;
    layer->next = e;
}

static void nsvg__unionRange(int *lo, int *hi, int first, int last)
{
    if (first > last)
        return;
    if (first < *lo)
        *lo = first;
    if (last > *hi)
        *hi = last;
}

/* floor(2^32 / a) + 1: (v * m) >> 32 is v / a for every v below 2^16. */
static const uint64_t nsvg__reciprocals[256] = {
    0, 4294967296, 2147483648, 1431655766, 1073741824, 858993460, 715827883, 613566757, 536870912,
    477218589, 429496730, 390451573, 357913942, 330382100, 306783379, 286331154, 268435456, 252645136,
    238609295, 226050911, 214748365, 204522253, 195225787, 186737709, 178956971, 171798692, 165191050,
    159072863, 153391690, 148102321, 143165577, 138547333, 134217728, 130150525, 126322568, 122713352,
    119304648, 116080198, 113025456, 110127367, 107374183, 104755300, 102261127, 99882961, 97612894,
    95443718, 93368855, 91382283, 89478486, 87652394, 85899346, 84215046, 82595525, 81037119, 79536432,
    78090315, 76695845, 75350304, 74051161, 72796056, 71582789, 70409300, 69273667, 68174085, 67108864,
    66076420, 65075263, 64103990, 63161284, 62245903, 61356676, 60492498, 59652324, 58835169, 58040099,
    57266231, 56512728, 55778797, 55063684, 54366675, 53687092, 53024288, 52377650, 51746594, 51130564,
    50529028, 49941481, 49367441, 48806447, 48258060, 47721859, 47197443, 46684428, 46182445, 45691142,
    45210183, 44739243, 44278014, 43826197, 43383509, 42949673, 42524429, 42107523, 41698712, 41297763,
    40904451, 40518560, 40139882, 39768216, 39403370, 39045158, 38693400, 38347923, 38008561, 37675152,
    37347542, 37025581, 36709123, 36398028, 36092163, 35791395, 35495598, 35204650, 34918434, 34636834,
    34359739, 34087043, 33818641, 33554432, 33294321, 33038210, 32786010, 32537632, 32292988, 32051995,
    31814573, 31580642, 31350127, 31122952, 30899046, 30678338, 30460761, 30246249, 30034737, 29826162,
    29620465, 29417585, 29217465, 29020050, 28825284, 28633116, 28443493, 28256364, 28071682, 27889399,
    27709467, 27531842, 27356480, 27183338, 27012373, 26843546, 26676816, 26512144, 26349493, 26188825,
    26030105, 25873297, 25718368, 25565282, 25414008, 25264514, 25116768, 24970741, 24826401, 24683721,
    24542671, 24403224, 24265352, 24129030, 23994231, 23860930, 23729102, 23598722, 23469767, 23342214,
    23216040, 23091223, 22967740, 22845571, 22724695, 22605092, 22486740, 22369622, 22253717, 22139007,
    22025474, 21913099, 21801865, 21691755, 21582751, 21474837, 21367997, 21262215, 21157475, 21053762,
    20951060, 20849356, 20748635, 20648882, 20550083, 20452226, 20355296, 20259280, 20164166, 20069941,
    19976593, 19884108, 19792477, 19701685, 19611723, 19522579, 19434242, 19346700, 19259944, 19173962,
    19088744, 19004281, 18920561, 18837576, 18755316, 18673771, 18592933, 18512791, 18433337, 18354562,
    18276457, 18199014, 18122225, 18046082, 17970575, 17895698, 17821442, 17747799, 17674763, 17602325,
    17530479, 17459217, 17388532, 17318417, 17248865, 17179870, 17111424, 17043522, 16976156, 16909321,
    16843010};

/* c / n for the 1 .. 4 neighbours of a pixel (c <= 4 * 255). */
static int nsvg__divSmall(int c, int n)
{
    return n == 3 ? (c * 21846) >> 16 : c >> (n >> 1);
}

/* Straight alpha for the pixels of row y that blending may have left partly transparent. */
static void nsvg__straightenRow(NSVGrasterizer *r, int y)
{
    unsigned char *row = &r->bitmap[y * r->stride];
    uint64_t *partial = r->partial + (size_t)y * (size_t)r->words;
    int k;
    for (k = 0; k < r->words; k++) {
        uint64_t bits = partial[k];
        for (; bits != 0; bits &= bits - 1) {
            unsigned char *p = row + ((k << 6) + __builtin_ctzll(bits)) * 4;
            const int a = p[3];
            if ((unsigned)(a - 1) < 254u) {
                const uint64_t m = nsvg__reciprocals[a];
                int c;
                for (c = 0; c < 3; c++) {
                    const int v = (int)(((uint64_t)(p[c] * 255 + a / 2) * m) >> 32);
                    p[c] = (unsigned char)(v > 255 ? 255 : v);
                }
            }
        }
    }
}

/* Every fully transparent pixel of row y next to a covered one takes the mean colour of its
 * covered 4-neighbours (alpha stays 0). Rows y - 1 .. y + 1 are straight and widened; a pixel
 * outside a row's valid part counts as uncovered, and none has a bit in the masks. */
static void nsvg__defringeRow(NSVGrasterizer *r, int y)
{
    unsigned char *row = &r->bitmap[y * r->stride];
    const int h = r->height, stride = r->stride, words = r->words;
    const int lo = r->rowFirst[y], hi = r->rowLast[y];
    const uint64_t *here = r->covered + (size_t)y * (size_t)words;
    const uint64_t *up = y > 0 ? here - words : NULL, *down = y + 1 < h ? here + words : NULL;
    int k;
    if (lo > hi)
        return;
    for (k = lo >> 6; k <= hi >> 6; k++) {
        const uint64_t c = here[k];
        uint64_t near = (c << 1) | (c >> 1);
        if (k > 0)
            near |= here[k - 1] >> 63;
        if (k + 1 < words)
            near |= here[k + 1] << 63;
        if (up != NULL)
            near |= up[k];
        if (down != NULL)
            near |= down[k];
        near &= ~c;
        /* Within the valid part lo .. hi. */
        if (k == lo >> 6)
            near &= ~(uint64_t)0 << (lo & 63);
        if (k == hi >> 6)
            near &= ~(uint64_t)0 >> (63 - (hi & 63));
        for (; near != 0; near &= near - 1) {
            const int x = (k << 6) + __builtin_ctzll(near);
            unsigned char *p = row + x * 4;
            int cr = 0, cg = 0, cb = 0, n = 0;
            if (x > lo && p[-1] != 0) {
                cr += p[-4];
                cg += p[-3];
                cb += p[-2];
                n++;
            }
            if (x < hi && p[7] != 0) {
                cr += p[4];
                cg += p[5];
                cb += p[6];
                n++;
            }
            if (up != NULL && ((up[x >> 6] >> (x & 63)) & 1)) {
                cr += p[-stride];
                cg += p[-stride + 1];
                cb += p[-stride + 2];
                n++;
            }
            if (down != NULL && ((down[x >> 6] >> (x & 63)) & 1)) {
                cr += p[stride];
                cg += p[stride + 1];
                cb += p[stride + 2];
                n++;
            }
            p[0] = (unsigned char)nsvg__divSmall(cr, n);
            p[1] = (unsigned char)nsvg__divSmall(cg, n);
            p[2] = (unsigned char)nsvg__divSmall(cb, n);
        }
    }
}

/* Row y into out: its valid part, and transparent black outside it. */
static void nsvg__emitRow(const NSVGrasterizer *r, int y, unsigned char *out)
{
    unsigned char *row = &out[y * r->stride];
    const int w = r->width, first = r->rowFirst[y], last = r->rowLast[y];
    if (first > last) {
        memset(row, 0, (size_t)w * 4);
        return;
    }
    memset(row, 0, (size_t)first * 4);
    if (out != r->bitmap)
        memcpy(row + first * 4, &r->bitmap[y * r->stride] + first * 4, (size_t)(last - first + 1) * 4);
    memset(row + (last + 1) * 4, 0, (size_t)(w - 1 - last) * 4);
}

/* Straight alpha for the drawn area, then the colouring of the transparent pixels next to it. A
 * transparent pixel with a covered neighbour lies within one pixel of a drawn row's valid part,
 * so the valid part of each row is first widened by one pixel and by its neighbour rows' parts;
 * outside it every pixel stays transparent black and counts as uncovered.
 *
 * Rows are finished as soon as they and the rows next to them are fully painted (rows < painted),
 * a row behind for the colouring: the finishing of a band then finds its rows still in the cache. */
static void nsvg__finishRows(NSVGrasterizer *r, NSVGfinish *f, unsigned char *out, int painted)
{
    const int w = r->width, h = r->height;
    int *first = r->rowFirst, *last = r->rowLast;
    /* Widening row y needs row y + 1 painted; colouring row y needs row y + 1 widened. */
    const int widenTo = painted >= h ? h : painted - 1;

    for (; f->widened < widenTo; f->widened++) {
        const int y = f->widened;
        int lo = w, hi = -1;
        nsvg__straightenRow(r, y);
        nsvg__unionRange(&lo, &hi, f->prevFirst, f->prevLast);
        nsvg__unionRange(&lo, &hi, first[y], last[y]);
        if (y + 1 < h)
            nsvg__unionRange(&lo, &hi, first[y + 1], last[y + 1]);
        f->prevFirst = first[y];
        f->prevLast = last[y];
        if (lo <= hi)
            nsvg__widenRow(r, y, lo > 0 ? lo - 1 : 0, hi < w - 1 ? hi + 1 : w - 1);
    }
    for (; f->emitted < (f->widened >= h ? h : f->widened - 1); f->emitted++) {
        nsvg__defringeRow(r, f->emitted);
        nsvg__emitRow(r, f->emitted, out);
    }
}

static void nsvg__initPaint(NSVGcachedPaint *cache, const NSVGpaint *paint, float opacity)
{
    int i, j;
    NSVGgradient *grad;

    cache->type = paint->type;

    if (paint->type == NSVG_PAINT_COLOR) {
        cache->colors[0] = nsvg__applyOpacity(paint->color, opacity);
        return;
    }

    grad = paint->gradient;

    cache->spread = grad->spread;
    memcpy(cache->xform, grad->xform, sizeof(float) * 6);

    if (grad->nstops == 0) {
        for (i = 0; i < 256; i++)
            cache->colors[i] = 0;
    } else if (grad->nstops == 1) {
        unsigned int c = nsvg__applyOpacity(grad->stops[0].color, opacity);
        for (i = 0; i < 256; i++)
            cache->colors[i] = c;
    } else {
        unsigned int ca, cb = 0;
        float ua, ub, du, u;
        int ia, ib, count;

        ca = nsvg__applyOpacity(grad->stops[0].color, opacity);
        ua = nsvg__clampUnit(grad->stops[0].offset);
        ub = nsvg__clampf(grad->stops[grad->nstops - 1].offset, ua, 1.0f);
        ia = nsvg__clampToInt(ua * 255.0f + 0.5f, 0, 255);
        ib = nsvg__clampToInt(ub * 255.0f + 0.5f, 0, 255);
        for (i = 0; i < ia; i++)
            cache->colors[i] = ca;

        for (i = 0; i < grad->nstops - 1; i++) {
            ca = nsvg__applyOpacity(grad->stops[i].color, opacity);
            cb = nsvg__applyOpacity(grad->stops[i + 1].color, opacity);
            ua = nsvg__clampUnit(grad->stops[i].offset);
            ub = nsvg__clampUnit(grad->stops[i + 1].offset);
            ia = nsvg__clampToInt(ua * 255.0f + 0.5f, 0, 255);
            ib = nsvg__clampToInt(ub * 255.0f + 0.5f, 0, 255);
            count = ib - ia;
            if (count <= 0)
                continue;
            u = 0;
            du = 1.0f / (float)count;
            for (j = 0; j < count; j++) {
                cache->colors[ia + j] = nsvg__lerpRGBA(ca, cb, u);
                u += du;
            }
        }

        for (i = ib; i < 256; i++)
            cache->colors[i] = cb;
    }
}

/* Flattens one fill or stroke into edges of its own, after those of the layers before it, and
 * records it as a layer when it has any. */
static void nsvg__addLayer(NSVGrasterizer *r, const NSVGshape *shape, int stroke, float scale)
{
    const int e0 = r->nedges;
    NSVGlayer *layer;
    float maxY;
    int k;

    r->npoints = 0;
    if (stroke) {
        const float width = shape->strokeWidth * scale;
        if (!(width > 0.01f) || !isfinite(width))
            return;
        nsvg__flattenShapeStroke(r, shape, scale);
    } else {
        nsvg__setClip(r, 1.0f);
        nsvg__flattenShape(r, shape, scale);
    }
    if (r->failed || r->nedges == e0)
        return;
    if (!nsvg__sortEdges(r, e0, r->nedges - e0))
        return;
    if (r->nlayers == r->clayers) {
        const int clayers = r->clayers > 0 ? r->clayers * 2 : 16;
        NSVGlayer *layers = (NSVGlayer *)realloc(r->layers, sizeof(NSVGlayer) * (size_t)clayers);
        if (layers == NULL) {
            r->failed = 1;
            return;
        }
        r->layers = layers;
        r->clayers = clayers;
    }
    layer = &r->layers[r->nlayers++];
    layer->paint = stroke ? &shape->stroke : &shape->fill;
    layer->opacity = shape->opacity;
    /* The outline of a stroke overlaps itself: always non-zero. */
    layer->fillRule = stroke ? NSVG_FILLRULE_NONZERO : shape->fillRule;
    layer->e0 = e0;
    layer->e1 = r->nedges;
    layer->next = e0;
    layer->nactive = 0;
    maxY = r->edges[e0].y1;
    for (k = e0 + 1; k < r->nedges; k++)
        if (r->edges[k].y1 > maxY)
            maxY = r->edges[k].y1;
    layer->rowStart = nsvg__clampToInt(floorf(r->edges[e0].y0), 0, r->height);
    layer->rowEnd = nsvg__clampToInt(ceilf(maxY), 0, r->height);
}

/* Whether scanning and painting every layer surely stays within the work limit: an upper bound of
 * what the scan charges (each row of a layer painting the whole width, each edge touching every
 * cell it crosses and three more per row, besides its own charge per row). */
static int nsvg__surelyWithinLimit(const NSVGrasterizer *r)
{
    const double w = (double)r->width, h = (double)r->height;
    double bound = (double)r->work;
    int k;
    for (k = 0; k < r->nlayers; k++)
        bound += (double)(r->layers[k].rowEnd - r->layers[k].rowStart) * (w + 2.0);
    for (k = 0; k < r->nedges; k++) {
        const NSVGedge *e = &r->edges[k];
        const double y0 = e->y0 > 0.0f ? floor((double)e->y0) : 0.0;
        const double y1 = e->y1 < (float)r->height ? ceil((double)e->y1) : h;
        const double rows = y1 > y0 ? y1 - y0 : 0.0;
        const double dx = fabs((double)e->x1 - (double)e->x0);
        bound += (NSVG__EDGE_ROW_WORK + 3.0) * rows + (dx < w * rows ? dx : w * rows) + 1.0; /* + 1: rounding */
    }
    return bound <= (double)r->workLimit;
}

int nsvgRasterize(NSVGrasterizer *r, const NSVGimage *image, float tx, float ty, float scale,
                  unsigned char *dst, int w, int h, int stride)
{
    return nsvgRasterizeTo(r, image, tx, ty, scale, dst, dst, w, h, stride);
}

int nsvgRasterizeTo(NSVGrasterizer *r, const NSVGimage *image, float tx, float ty, float scale,
                    unsigned char *work, unsigned char *out, int w, int h, int stride)
{
    unsigned char *dst = work;
    const NSVGshape *shape;
    NSVGfinish finish = {0, 0, 0, -1};

    int i, y, direct;

    if (r == NULL || image == NULL || dst == NULL || out == NULL || w < 1 || h < 1 || stride < w * 4)
        return 0;

    r->width = w;
    r->height = h;
    r->stride = stride;
    r->tx = tx;
    r->ty = ty;
    r->scale = scale;
    r->totalPoints = 0;
    r->totalEdges = 0;
    r->work = 0;
    r->workLimit = NSVG__WORK_BASE + NSVG__WORK_PER_PIXEL * (long)w * (long)h;
    r->failed = 0;

    if (w > r->ccells) {
        float *cells = (float *)realloc(r->cells, sizeof(float) * ((size_t)w + 2));
        uint64_t *touched;
        if (cells == NULL)
            return 0;
        r->cells = cells;
        touched = (uint64_t *)realloc(r->touched, sizeof(uint64_t) * (((size_t)w + 2 + 63) / 64));
        if (touched == NULL)
            return 0;
        r->touched = touched;
        r->ccells = w;
    }
    memset(r->cells, 0, sizeof(float) * ((size_t)w + 2));
    memset(r->touched, 0, sizeof(uint64_t) * (((size_t)w + 2 + 63) / 64));
    r->touchedMin = INT32_MAX;
    r->touchedMax = -1;

    if (h > r->crows) {
        int *rowFirst = (int *)realloc(r->rowFirst, sizeof(int) * (size_t)h);
        int *rowLast;
        if (rowFirst == NULL)
            return 0;
        r->rowFirst = rowFirst;
        rowLast = (int *)realloc(r->rowLast, sizeof(int) * (size_t)h);
        if (rowLast == NULL)
            return 0;
        r->rowLast = rowLast;
        r->crows = h;
    }
    for (i = 0; i < h; i++) {
        r->rowFirst[i] = w;
        r->rowLast[i] = -1;
    }
    r->words = (w + 63) / 64;
    {
        const size_t masks = (size_t)r->words * (size_t)h;
        if (masks > r->cmasks) {
            uint64_t *covered = (uint64_t *)realloc(r->covered, sizeof(uint64_t) * masks);
            uint64_t *partial;
            if (covered == NULL)
                return 0;
            r->covered = covered;
            partial = (uint64_t *)realloc(r->partial, sizeof(uint64_t) * masks);
            if (partial == NULL)
                return 0;
            r->partial = partial;
            r->cmasks = masks;
        }
        memset(r->covered, 0, sizeof(uint64_t) * masks);
        memset(r->partial, 0, sizeof(uint64_t) * masks);
    }

    r->nedges = 0;
    r->nlayers = 0;
    for (shape = image->shapes; shape != NULL && !r->failed; shape = shape->next) {
        if (!(shape->flags & NSVG_FLAGS_VISIBLE))
            continue;
        for (i = 0; i < 3 && !r->failed; i++) {
            int layer = (shape->paintOrder >> (2 * i)) & 0x03;
            if (layer == NSVG_PAINT_FILL && shape->fill.type != NSVG_PAINT_NONE)
                nsvg__addLayer(r, shape, 0, scale);
            else if (layer == NSVG_PAINT_STROKE && shape->stroke.type != NSVG_PAINT_NONE)
                nsvg__addLayer(r, shape, 1, scale);
        }
    }
    if (!r->failed && r->nedges > 0)
        nsvg__growActive(r, r->nedges);
    if (r->failed)
        return 0;

    /* A drawing that surely succeeds is painted straight into out, in bands of rows that are
     * finished while they are in the cache; any other is painted whole in work first, so that a
     * failure leaves out untouched. */
    direct = r->nlayers <= NSVG__MAX_BANDED_LAYERS && nsvg__surelyWithinLimit(r);
    if (direct && r->nlayers > r->ccaches) {
        NSVGcachedPaint *caches = (NSVGcachedPaint *)realloc(r->caches, sizeof(NSVGcachedPaint) * (size_t)r->nlayers);
        if (caches == NULL) {
            direct = 0;
        } else {
            r->caches = caches;
            r->ccaches = r->nlayers;
        }
    }
    r->bitmap = direct ? out : work;
    if (direct) {
        for (i = 0; i < r->nlayers; i++)
            nsvg__initPaint(&r->caches[i], r->layers[i].paint, r->layers[i].opacity);
        for (y = 0; y < h; y += NSVG__BAND_ROWS) {
            const int end = y + NSVG__BAND_ROWS < h ? y + NSVG__BAND_ROWS : h;
            for (i = 0; i < r->nlayers; i++)
                nsvg__rasterizeRows(r, &r->layers[i], &r->caches[i], y, end);
            nsvg__finishRows(r, &finish, out, end);
        }
    } else {
        for (i = 0; i < r->nlayers && !r->failed; i++) {
            NSVGcachedPaint cache;
            nsvg__initPaint(&cache, r->layers[i].paint, r->layers[i].opacity);
            nsvg__rasterizeRows(r, &r->layers[i], &cache, 0, h);
        }
        if (!r->failed)
            nsvg__finishRows(r, &finish, out, h);
    }

    r->bitmap = NULL;
    return !r->failed;
}
