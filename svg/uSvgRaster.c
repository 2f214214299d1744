/* Scanline rasterizer.
 *
 * Each shape is flattened into line edges (curves subdivided until flat within the tessellation
 * tolerance, points closer than the distance tolerance merged), strokes are first expanded into
 * an outline polygon, and the edges are scanned with five sample rows per pixel and exact
 * horizontal coverage in 10-bit fixed point, summed without rounding per row. Coverage is composited
 * premultiplied, source over; the finished buffer is converted to straight alpha and fully transparent pixels
 * take the colour of their covered neighbours, so that scaling the image later shows no dark fringes.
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

#define NSVG__SUBSAMPLES 5
#define NSVG__FIXSHIFT 10
#define NSVG__FIX (1 << NSVG__FIXSHIFT)
#define NSVG__FIXMASK (NSVG__FIX - 1)
#define NSVG__FULL_COVER (NSVG__SUBSAMPLES * NSVG__FIX)

#define NSVG__MAX_POINTS 1000000L
#define NSVG__MAX_EDGES 1000000L
/* Scanning and compositing steps: as much as 128 layers covering the whole image, plus a fixed
 * allowance for edge-heavy drawings at small sizes. */
#define NSVG__WORK_BASE (16L * 1024 * 1024)
#define NSVG__WORK_PER_PIXEL 128L
#define NSVG__MAX_CAP_DIVS 256
#define NSVG__DASH_WORK 16 /* work charged per dash, so that patterns of empty dashes end too */

#define NSVG_PI 3.14159265358979323846264338327f

enum { NSVG_PT_CORNER = 0x01, NSVG_PT_BEVEL = 0x02, NSVG_PT_LEFT = 0x04 };

typedef struct NSVGedge {
    float x0, y0, x1, y1; /* pixels in x, sample rows in y, y0 < y1 */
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
    float x0, y0, dxdy, ey;
    int x; /* fixed point, on the current sample row */
    int dir;
} NSVGactiveEdge;

typedef struct NSVGcachedPaint {
    signed char type;
    char spread;
    float xform[6];
    unsigned int colors[256];
} NSVGcachedPaint;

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

    NSVGedge *sortTmp; /* scratch space of the edge sort */
    int csortTmp;

    /* Coverage of the current pixel row: partly covered pixels directly, runs of fully covered
     * ones as steps in a difference array (width + 1 entries each). */
    int *scanline;
    int *scanlineRuns;
    int cscanline;

    unsigned char *bitmap;
    int width, height, stride;

    /* The drawn area: per row the first and last pixel of the bitmap that hold valid data
     * (first > last for a row not reached yet). Only these are cleared, drawn and converted;
     * the rest of the bitmap is written once, as transparent black, when the drawing is done. */
    int *rowFirst;
    int *rowLast;
    /* Per row, one bit for each block of 1 << blockShift pixels in which paint landed: the
     * conversion to straight alpha and the colouring of the pixels next to the drawing visit
     * only these blocks and their neighbours. */
    uint64_t *rowBlocks;
    int blockShift;
    int crows;

    /* This call's placement, limits and outcome. */
    float tx, ty;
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
    free(r->sortTmp);
    free(r->scanline);
    free(r->scanlineRuns);
    free(r->rowFirst);
    free(r->rowLast);
    free(r->rowBlocks);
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

/* An edge in shape space; stored moved into place, with y in sample rows. */
static void nsvg__addEdge(NSVGrasterizer *r, float x0, float y0, float x1, float y1)
{
    NSVGedge *e;
    float ex0 = r->tx + x0, ey0 = (r->ty + y0) * NSVG__SUBSAMPLES;
    float ex1 = r->tx + x1, ey1 = (r->ty + y1) * NSVG__SUBSAMPLES;

    if (ey0 == ey1) /* horizontal edges cross no sample row */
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
    float minx = fminf(fminf(x1, x2), fminf(x3, x4)), maxx = fmaxf(fmaxf(x1, x2), fmaxf(x3, x4));
    float miny = fminf(fminf(y1, y2), fminf(y3, y4)), maxy = fmaxf(fmaxf(y1, y2), fmaxf(y3, y4));
    return maxx < r->clipX0 || minx > r->clipX1 || maxy < r->clipY0 || miny > r->clipY1;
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

/* Sorts the edges by their top (y0), keeping the order of edges with the same top: insertion
 * sort of short runs, then merges through a scratch buffer kept in the rasterizer. Returns 0
 * (and marks the rasterizer failed) when the scratch buffer cannot be had. */
static int nsvg__sortEdges(NSVGrasterizer *r)
{
    const int n = r->nedges, runLength = 16;
    NSVGedge *a = r->edges, *b;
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
    if (a != r->edges)
        memcpy(r->edges, a, sizeof(NSVGedge) * (size_t)n);
    return 1;
}

/* Adds one sample row's coverage of [x0, x1) (fixed point, 0 <= x0 <= x1 <= len) in units of
 * 1/NSVG__FIX pixel; spans of one row never overlap, so a pixel gathers at most
 * NSVG__SUBSAMPLES * NSVG__FIX. The pixels strictly inside the span go in as one run. */
static void nsvg__fillScanline(int *scanline, int *runs, int len, int x0, int x1, int *xmin, int *xmax)
{
    int i = x0 >> NSVG__FIXSHIFT;
    int j = x1 >> NSVG__FIXSHIFT;
    if (i < *xmin)
        *xmin = i;
    if (j > *xmax)
        *xmax = j;
    if (i < len) {
        if (i == j) {
            scanline[i] += x1 - x0;
        } else {
            scanline[i] += NSVG__FIX - (x0 & NSVG__FIXMASK);
            if (j < len)
                scanline[j] += x1 & NSVG__FIXMASK;
            else
                j = len;
            if (i + 1 < j) {
                runs[i + 1] += NSVG__FIX;
                runs[j] -= NSVG__FIX;
            }
        }
    }
}

static void nsvg__fillActiveEdges(int *scanline, int *runs, int len, const NSVGactiveEdge *e, int n,
                                  int *xmin, int *xmax, char fillRule)
{
    int x0 = 0, w = 0, k;

    if (fillRule == NSVG_FILLRULE_NONZERO) {
        for (k = 0; k < n; k++) {
            if (w == 0) {
                x0 = e[k].x;
                w += e[k].dir;
            } else {
                int x1 = e[k].x;
                w += e[k].dir;
                if (w == 0)
                    nsvg__fillScanline(scanline, runs, len, x0, x1, xmin, xmax);
            }
        }
    } else {
        for (k = 0; k < n; k++) {
            if (w == 0) {
                x0 = e[k].x;
                w = 1;
            } else {
                int x1 = e[k].x;
                w = 0;
                nsvg__fillScanline(scanline, runs, len, x0, x1, xmin, xmax);
            }
        }
    }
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

/* Coverage gathered over the sample rows, as 0..255. */
static int nsvg__coverByte(int c)
{
    return ((int)c * 255 + NSVG__FULL_COVER / 2) / NSVG__FULL_COVER;
}

/* Source-over of one premultiplied colour at a pixel's coverage; opaque paint on a fully covered
 * pixel replaces it. */
static void nsvg__blendPixel(unsigned char *dst, int cover, int cr, int cg, int cb, int ca)
{
    int r, g, b, a, ia;
    if (cover == NSVG__FULL_COVER && ca == 255) {
        dst[0] = (unsigned char)cr;
        dst[1] = (unsigned char)cg;
        dst[2] = (unsigned char)cb;
        dst[3] = 255;
        return;
    }
    a = nsvg__div255(nsvg__coverByte(cover) * ca);
    ia = 255 - a;
    r = nsvg__div255(cr * a) + nsvg__div255(ia * (int)dst[0]);
    g = nsvg__div255(cg * a) + nsvg__div255(ia * (int)dst[1]);
    b = nsvg__div255(cb * a) + nsvg__div255(ia * (int)dst[2]);
    a += nsvg__div255(ia * (int)dst[3]);
    dst[0] = (unsigned char)r;
    dst[1] = (unsigned char)g;
    dst[2] = (unsigned char)b;
    dst[3] = (unsigned char)a;
}

/* The coverage of pixel k: the partly covered part directly, plus the run of fully covered
 * sample rows that steps in and out along the row; both are emptied for the next row. */
static int nsvg__takeCover(int *cover, int *runs, int k, int *run)
{
    int v;
    *run += runs[k];
    runs[k] = 0;
    v = cover[k] + *run;
    cover[k] = 0;
    return v;
}

/* The last pixel from k on (at most xmax) up to which nothing changes the coverage: the steps and
 * the partly covered pixels after k are all zero. Looks at four pixels at a time. */
static int nsvg__runEnd(const int *cover, const int *runs, int k, int xmax)
{
    while (k + 4 <= xmax) {
        uint64_t c0, c1, r0, r1;
        memcpy(&c0, cover + k + 1, 8);
        memcpy(&c1, cover + k + 3, 8);
        memcpy(&r0, runs + k + 1, 8);
        memcpy(&r1, runs + k + 3, 8);
        if ((c0 | c1 | r0 | r1) != 0)
            break;
        k += 4;
    }
    while (k < xmax && runs[k + 1] == 0 && cover[k + 1] == 0)
        k++;
    return k;
}

/* The blocks of pixels x0 .. x1 as bits of a row's block mask. */
static uint64_t nsvg__blockBits(int x0, int x1, int shift)
{
    const int b0 = x0 >> shift, b1 = x1 >> shift;
    const uint64_t upTo = b1 >= 63 ? ~(uint64_t)0 : (((uint64_t)1 << (b1 + 1)) - 1);
    return upTo & ~((((uint64_t)1) << b0) - 1);
}

/* Paints pixels xmin .. xmax of row y with the coverage gathered in the scanline, emptying it as
 * it goes. A colour, or a linear gradient that does not change along the row, is one colour for
 * the whole row; opaque paint on a fully covered pixel is stored as it is, and so is the rest of
 * its run up to where the coverage changes. */
static void nsvg__paintRow(NSVGrasterizer *r, int xmin, int xmax, int y, float tx, float ty, float scale,
                           const NSVGcachedPaint *cache)
{
    int *cover = r->scanline, *runs = r->scanlineRuns;
    unsigned char *row = &r->bitmap[y * r->stride];
    const float *t = cache->xform;
    const float fy = ((float)y + 0.5f - ty) / scale;
    const int shift = r->blockShift;
    uint64_t blocks = 0;
    int run = 0, k;

    if (cache->type == NSVG_PAINT_COLOR || (cache->type == NSVG_PAINT_LINEAR_GRADIENT && t[1] == 0.0f)) {
        const unsigned int c = cache->type == NSVG_PAINT_COLOR
                                   ? cache->colors[0]
                                   : cache->colors[nsvg__clampToInt((fy * t[3] + t[5]) * 255.0f + 0.5f, 0, 255)];
        const int cr = (int)(c & 0xff), cg = (int)((c >> 8) & 0xff), cb = (int)((c >> 16) & 0xff),
                  ca = (int)((c >> 24) & 0xff);
        for (k = xmin; k <= xmax; k++) {
            const int v = nsvg__takeCover(cover, runs, k, &run);
            const int start = k;
            if (v == 0)
                continue;
            if (v == NSVG__FULL_COVER && ca == 255) {
                int end = k, x;
                if (run == NSVG__FULL_COVER)
                    end = nsvg__runEnd(cover, runs, k, xmax);
                for (x = k; x <= end; x++)
                    memcpy(row + x * 4, &c, 4);
                k = end;
            } else {
                nsvg__blendPixel(row + k * 4, v, cr, cg, cb, ca);
            }
            blocks |= nsvg__blockBits(start, k, shift);
        }
    } else {
        /* Gradients are sampled at pixel centres; t is clamped (pad spreading). */
        float fx = ((float)xmin + 0.5f - tx) / scale;
        const float dx = 1.0f / scale;
        const int radial = cache->type == NSVG_PAINT_RADIAL_GRADIENT;
        for (k = xmin; k <= xmax; k++, fx += dx) {
            const int v = nsvg__takeCover(cover, runs, k, &run);
            unsigned int c;
            float gt;
            if (v == 0)
                continue;
            blocks |= (uint64_t)1 << (k >> shift);
            if (radial) {
                float gx = fx * t[0] + fy * t[2] + t[4];
                float gy = fx * t[1] + fy * t[3] + t[5];
                gt = sqrtf(gx * gx + gy * gy);
            } else {
                gt = fx * t[1] + fy * t[3] + t[5];
            }
            c = cache->colors[nsvg__clampToInt(gt * 255.0f + 0.5f, 0, 255)];
            nsvg__blendPixel(row + k * 4, v, (int)(c & 0xff), (int)((c >> 8) & 0xff), (int)((c >> 16) & 0xff),
                             (int)((c >> 24) & 0xff));
        }
    }
    runs[xmax + 1] = 0;
    r->rowBlocks[y] |= blocks;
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

static void nsvg__rasterizeSortedEdges(NSVGrasterizer *r, float tx, float ty, float scale,
                                       const NSVGcachedPaint *cache, char fillRule)
{
    const float xLimit = (float)r->width;
    int nactive = 0, e = 0, y, s, k, rowStart, rowEnd;
    float minY, maxY;

    if (r->nedges == 0)
        return;
    minY = r->edges[0].y0;
    maxY = r->edges[0].y1;
    for (k = 1; k < r->nedges; k++)
        if (r->edges[k].y1 > maxY)
            maxY = r->edges[k].y1;
    rowStart = nsvg__clampToInt(floorf(minY / NSVG__SUBSAMPLES), 0, r->height);
    rowEnd = nsvg__clampToInt(ceilf(maxY / NSVG__SUBSAMPLES), 0, r->height);

    for (y = rowStart; y < rowEnd && !r->failed; y++) {
        int xmin = r->width, xmax = -1;
        for (s = 0; s < NSVG__SUBSAMPLES; ++s) {
            float scany = (float)(y * NSVG__SUBSAMPLES + s) + 0.5f;
            int kept = 0;

            /* Drop the edges that end above this sample row. */
            for (k = 0; k < nactive; k++)
                if (r->active[k].ey > scany)
                    r->active[kept++] = r->active[k];
            nactive = kept;

            /* Add the edges that start above it (and end below it). */
            while (e < r->nedges && r->edges[e].y0 <= scany) {
                const NSVGedge *edge = &r->edges[e];
                if (edge->y1 > scany) {
                    NSVGactiveEdge *z;
                    if (!nsvg__growActive(r, nactive + 1))
                        return;
                    z = &r->active[nactive++];
                    z->x0 = edge->x0;
                    z->y0 = edge->y0;
                    z->dxdy = (edge->x1 - edge->x0) / (edge->y1 - edge->y0);
                    z->ey = edge->y1;
                    z->dir = edge->dir;
                }
                e++;
            }

            /* Crossings on this row, clamped to the image (exact for every visible pixel), kept in
             * order by insertion: the order changes little from one row to the next. */
            for (k = 0; k < nactive; k++) {
                NSVGactiveEdge *z = &r->active[k];
                float xf = nsvg__clampf(z->x0 + z->dxdy * (scany - z->y0), 0.0f, xLimit);
                z->x = (int)(xf * (float)NSVG__FIX + 0.5f);
            }
            {
                long moves = 0;
                for (k = 1; k < nactive; k++) {
                    NSVGactiveEdge z = r->active[k];
                    int m = k - 1;
                    while (m >= 0 && r->active[m].x > z.x) {
                        r->active[m + 1] = r->active[m];
                        m--;
                        moves++;
                    }
                    r->active[m + 1] = z;
                }
                if (!nsvg__spend(r, nactive + moves + 1))
                    return;
            }

            if (nactive > 0)
                nsvg__fillActiveEdges(r->scanline, r->scanlineRuns, r->width, r->active, nactive, &xmin,
                                      &xmax, fillRule);
        }
        if (xmin < 0)
            xmin = 0;
        if (xmax > r->width - 1)
            xmax = r->width - 1;
        if (xmin <= xmax) {
            nsvg__widenRow(r, y, xmin, xmax);
            nsvg__paintRow(r, xmin, xmax, y, tx, ty, scale, cache);
            if (!nsvg__spend(r, xmax - xmin + 1))
                return;
        }
    }
}

/* Takes the lowest run of consecutive set bits out of *Blocks and gives the pixels of those
 * blocks within the valid part of row y (possibly none: Lo > Hi). */
static void nsvg__blockSpan(const NSVGrasterizer *r, int y, uint64_t *blocks, int *lo, int *hi)
{
    int b0 = 0, b1;
    while (!((*blocks >> b0) & 1))
        b0++;
    b1 = b0;
    while (b1 + 1 < 64 && ((*blocks >> (b1 + 1)) & 1))
        b1++;
    *blocks &= b1 + 1 < 64 ? ~((((uint64_t)1 << (b1 + 1)) - 1)) : 0;
    *lo = b0 << r->blockShift;
    *hi = ((b1 + 1) << r->blockShift) - 1;
    if (*lo < r->rowFirst[y])
        *lo = r->rowFirst[y];
    if (*hi > r->rowLast[y])
        *hi = r->rowLast[y];
}

#define NSVG__ALPHAS 0xFF000000FF000000ull

/* Four pixels that are all opaque or all transparent: straight alpha changes none of them. */
static int nsvg__fourUnchanged(const unsigned char *p)
{
    uint64_t w0, w1;
    memcpy(&w0, p, 8);
    memcpy(&w1, p + 8, 8);
    return ((w0 & w1) & NSVG__ALPHAS) == NSVG__ALPHAS || ((w0 | w1) & NSVG__ALPHAS) == 0;
}

/* Four pixels that all have some alpha: none of them takes its neighbours' colour. */
static int nsvg__fourCovered(const unsigned char *p)
{
    uint64_t w0, w1;
    memcpy(&w0, p, 8);
    memcpy(&w1, p + 8, 8);
    return (w0 & 0xFF000000u) && (w0 >> 56) && (w1 & 0xFF000000u) && (w1 >> 56);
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

/* Straight alpha for the drawn area; then every fully transparent pixel next to it takes the mean
 * colour of its covered 4-neighbours (alpha stays 0). A transparent pixel with a covered
 * neighbour lies within one pixel of a drawn row's valid part, so the valid part of each row is
 * first widened by one pixel and by its neighbour rows' parts; outside it every pixel stays
 * transparent black and counts as uncovered. */
static void nsvg__finishPixels(NSVGrasterizer *r, unsigned char *out)
{
    unsigned char *image = r->bitmap;
    const int w = r->width, h = r->height, stride = r->stride;
    int *first = r->rowFirst, *last = r->rowLast;
    int x, y;

    for (y = 0; y < h; y++) {
        unsigned char *row = &image[y * stride];
        uint64_t blocks = r->rowBlocks[y];
        while (blocks != 0) {
            int lo, hi;
            nsvg__blockSpan(r, y, &blocks, &lo, &hi);
            for (x = lo; x <= hi; x++) {
                unsigned char *p = row + x * 4;
                int a;
                if (x + 3 <= hi && nsvg__fourUnchanged(p)) {
                    x += 3;
                    continue;
                }
                a = p[3];
                if ((unsigned)(a - 1) < 254u) {
                    int k;
                    for (k = 0; k < 3; k++) {
                        int v = (p[k] * 255 + a / 2) / a;
                        p[k] = (unsigned char)(v > 255 ? 255 : v);
                    }
                }
            }
        }
    }

    /* Widen top-down; the drawn part of row y - 1 is kept from before it was widened. */
    {
        int prevFirst = w, prevLast = -1;
        for (y = 0; y < h; y++) {
            int lo = w, hi = -1;
            nsvg__unionRange(&lo, &hi, prevFirst, prevLast);
            nsvg__unionRange(&lo, &hi, first[y], last[y]);
            if (y + 1 < h)
                nsvg__unionRange(&lo, &hi, first[y + 1], last[y + 1]);
            prevFirst = first[y];
            prevLast = last[y];
            if (lo > hi)
                continue;
            nsvg__widenRow(r, y, lo > 0 ? lo - 1 : 0, hi < w - 1 ? hi + 1 : w - 1);
        }
    }

    for (y = 0; y < h; y++) {
        unsigned char *row = &image[y * stride];
        const int lo = first[y], hi = last[y];
        const int upLo = y > 0 ? first[y - 1] : 1, upHi = y > 0 ? last[y - 1] : 0;
        const int downLo = y + 1 < h ? first[y + 1] : 1, downHi = y + 1 < h ? last[y + 1] : 0;
        /* A pixel next to a painted one lies in a painted block of its own row or of the rows
         * beside it, or in the block next to one of its row. */
        uint64_t near = r->rowBlocks[y] | (y > 0 ? r->rowBlocks[y - 1] : 0) | (y + 1 < h ? r->rowBlocks[y + 1] : 0);
        near |= (near << 1) | (near >> 1);
        while (near != 0) {
        int spanLo, spanHi;
        nsvg__blockSpan(r, y, &near, &spanLo, &spanHi);
        for (x = spanLo; x <= spanHi; x++) {
            unsigned char *p = row + x * 4;
            int cr = 0, cg = 0, cb = 0, n = 0;
            if (x + 3 <= spanHi && nsvg__fourCovered(p)) {
                x += 3;
                continue;
            }
            if (p[3] != 0)
                continue;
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
            if (x >= upLo && x <= upHi && p[-stride + 3] != 0) {
                cr += p[-stride];
                cg += p[-stride + 1];
                cb += p[-stride + 2];
                n++;
            }
            if (x >= downLo && x <= downHi && p[stride + 3] != 0) {
                cr += p[stride];
                cg += p[stride + 1];
                cb += p[stride + 2];
                n++;
            }
            if (n > 0) {
                p[0] = (unsigned char)(cr / n);
                p[1] = (unsigned char)(cg / n);
                p[2] = (unsigned char)(cb / n);
            }
        }
        }
    }

    /* Into out: the valid parts, and transparent black for everything outside them. */
    for (y = 0; y < h; y++) {
        unsigned char *row = &out[y * stride];
        if (first[y] > last[y]) {
            memset(row, 0, (size_t)w * 4);
            continue;
        }
        memset(row, 0, (size_t)first[y] * 4);
        if (out != image)
            memcpy(row + first[y] * 4, &image[y * stride] + first[y] * 4, (size_t)(last[y] - first[y] + 1) * 4);
        memset(row + (last[y] + 1) * 4, 0, (size_t)(w - 1 - last[y]) * 4);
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

static void nsvg__resetShape(NSVGrasterizer *r)
{
    r->nedges = 0;
    r->npoints = 0;
}

static void nsvg__rasterizeFill(NSVGrasterizer *r, const NSVGshape *shape, float tx, float ty, float scale)
{
    NSVGcachedPaint cache;
    nsvg__resetShape(r);
    nsvg__setClip(r, 1.0f);
    nsvg__flattenShape(r, shape, scale);
    if (r->failed || r->nedges == 0)
        return;
    if (!nsvg__sortEdges(r))
        return;
    nsvg__initPaint(&cache, &shape->fill, shape->opacity);
    nsvg__rasterizeSortedEdges(r, tx, ty, scale, &cache, shape->fillRule);
}

static void nsvg__rasterizeStroke(NSVGrasterizer *r, const NSVGshape *shape, float tx, float ty, float scale)
{
    NSVGcachedPaint cache;
    float width = shape->strokeWidth * scale;
    if (!(width > 0.01f) || !isfinite(width))
        return;
    nsvg__resetShape(r);
    nsvg__flattenShapeStroke(r, shape, scale);
    if (r->failed || r->nedges == 0)
        return;
    if (!nsvg__sortEdges(r))
        return;
    nsvg__initPaint(&cache, &shape->stroke, shape->opacity);
    /* The outline of a stroke overlaps itself: always non-zero. */
    nsvg__rasterizeSortedEdges(r, tx, ty, scale, &cache, NSVG_FILLRULE_NONZERO);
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
    int i;

    if (r == NULL || image == NULL || dst == NULL || out == NULL || w < 1 || h < 1 || stride < w * 4)
        return 0;

    r->bitmap = dst;
    r->width = w;
    r->height = h;
    r->stride = stride;
    r->tx = tx;
    r->ty = ty;
    r->totalPoints = 0;
    r->totalEdges = 0;
    r->work = 0;
    r->workLimit = NSVG__WORK_BASE + NSVG__WORK_PER_PIXEL * (long)w * (long)h;
    r->failed = 0;

    if (w > r->cscanline) {
        int *scanline = (int *)realloc(r->scanline, sizeof(int) * ((size_t)w + 1));
        int *runs;
        if (scanline == NULL)
            return 0;
        r->scanline = scanline;
        runs = (int *)realloc(r->scanlineRuns, sizeof(int) * ((size_t)w + 1));
        if (runs == NULL)
            return 0;
        r->scanlineRuns = runs;
        r->cscanline = w;
    }
    memset(r->scanline, 0, sizeof(int) * ((size_t)w + 1));
    memset(r->scanlineRuns, 0, sizeof(int) * ((size_t)w + 1));

    if (h > r->crows) {
        int *rowFirst = (int *)realloc(r->rowFirst, sizeof(int) * (size_t)h);
        int *rowLast;
        uint64_t *rowBlocks;
        if (rowFirst == NULL)
            return 0;
        r->rowFirst = rowFirst;
        rowLast = (int *)realloc(r->rowLast, sizeof(int) * (size_t)h);
        if (rowLast == NULL)
            return 0;
        r->rowLast = rowLast;
        rowBlocks = (uint64_t *)realloc(r->rowBlocks, sizeof(uint64_t) * (size_t)h);
        if (rowBlocks == NULL)
            return 0;
        r->rowBlocks = rowBlocks;
        r->crows = h;
    }
    for (i = 0; i < h; i++) {
        r->rowFirst[i] = w;
        r->rowLast[i] = -1;
        r->rowBlocks[i] = 0;
    }
    r->blockShift = 4;
    while (((w - 1) >> r->blockShift) >= 64)
        r->blockShift++;

    for (shape = image->shapes; shape != NULL && !r->failed; shape = shape->next) {
        if (!(shape->flags & NSVG_FLAGS_VISIBLE))
            continue;
        for (i = 0; i < 3 && !r->failed; i++) {
            int layer = (shape->paintOrder >> (2 * i)) & 0x03;
            if (layer == NSVG_PAINT_FILL && shape->fill.type != NSVG_PAINT_NONE)
                nsvg__rasterizeFill(r, shape, tx, ty, scale);
            else if (layer == NSVG_PAINT_STROKE && shape->stroke.type != NSVG_PAINT_NONE)
                nsvg__rasterizeStroke(r, shape, tx, ty, scale);
        }
    }

    if (!r->failed)
        nsvg__finishPixels(r, out);

    r->bitmap = NULL;
    return !r->failed;
}
