// Our icons in design-tool export styles, drawn by the library and by librsvg, compared pixel by
// pixel (premultiplied): total alpha within 1 %, and away from edges every channel within 2
// levels, so that differences are confined to anti-aliased edge pixels.
//
// The icons stay within what both renderers should draw alike. Rules of this library that
// deliberately differ from librsvg are left out of them and tested with probes instead: group
// opacity applied to each shape rather than to the group, only ten colour keywords, spread
// methods and focal points ignored, CSS understood only as class rules, and no caps on
// zero-length dashes.
#include "uSvgParser.h"
#include "uSvgTestSupport.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Premultiplied RGBA, one int per channel.
struct TPremultiplied {
    int Size = 0;
    std::vector<int> P;
    const int *At(int X, int Y) const { return &P[(static_cast<size_t>(Y) * Size + X) * 4]; }
};

TPremultiplied Premultiply(const TRgbaImage &Image)
{
    TPremultiplied out{Image.Size, std::vector<int>(Image.Pixels.size())};
    for (size_t i = 0; i < Image.Pixels.size(); i += 4) {
        const int a = Image.Pixels[i + 3];
        for (int k = 0; k < 3; k++)
            out.P[i + k] = (Image.Pixels[i + k] * a + 127) / 255;
        out.P[i + 3] = a;
    }
    return out;
}

// librsvg's drawing with the library's placement: the document's size as our parser reads it,
// scaled to fit and centred.
TPremultiplied RenderWithRsvg(const std::string &Svg, int Size)
{
    std::string copy = Svg;
    NSVGimage *image = nsvgParse(copy.data(), "px", 96.0f);
    const float w = image->width, h = image->height;
    nsvgDelete(image);
    const float s = std::min(Size / w, Size / h);
    const RsvgRectangle viewport = {(Size - w * s) * 0.5f, (Size - h * s) * 0.5f, w * s, h * s};

    GError *error = nullptr;
    RsvgHandle *handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8 *>(Svg.data()), Svg.size(), &error);
    EXPECT_NE(handle, nullptr);
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Size, Size);
    cairo_t *cr = cairo_create(surface);
    EXPECT_TRUE(rsvg_handle_render_document(handle, cr, &viewport, &error));
    cairo_surface_flush(surface);

    TPremultiplied out{Size, std::vector<int>(static_cast<size_t>(Size) * Size * 4)};
    const unsigned char *data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < Size; y++) {
        for (int x = 0; x < Size; x++) {
            uint32_t px;
            std::memcpy(&px, data + static_cast<size_t>(y) * stride + x * 4, 4);
            int *o = &out.P[(static_cast<size_t>(y) * Size + x) * 4];
            o[0] = (px >> 16) & 255;
            o[1] = (px >> 8) & 255;
            o[2] = px & 255;
            o[3] = px >> 24;
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return out;
}

// Within one pixel of a boundary in librsvg's drawing: a partly covered pixel, or a step of more
// than 8 levels between neighbours (gradients change less than that per pixel here).
bool IsEdge(const TPremultiplied &Ref, int X, int Y)
{
    const int *c = Ref.At(X, Y);
    for (int dy = -1; dy <= 1; dy++) {
        for (int dx = -1; dx <= 1; dx++) {
            const int x = X + dx, y = Y + dy;
            if (x < 0 || y < 0 || x >= Ref.Size || y >= Ref.Size)
                continue;
            const int *n = Ref.At(x, y);
            if (n[3] != 0 && n[3] != 255)
                return true;
            for (int k = 0; k < 4; k++)
                if (std::abs(n[k] - c[k]) > 8)
                    return true;
        }
    }
    return false;
}

class SvgReference : public ::testing::TestWithParam<const char *>
{
};

TEST_P(SvgReference, MatchesLibrsvgAwayFromEdges)
{
    const std::string svg = ReadFileBytes(SvgIconDir() + GetParam());
    for (int size : {16, 64, 256, 1024}) {
        const auto image = RenderSvg(svg, size);
        ASSERT_TRUE(image) << size;
        const TPremultiplied ours = Premultiply(*image);
        const TPremultiplied ref = RenderWithRsvg(svg, size);

        double ourAlpha = 0, refAlpha = 0;
        int interiorOff = 0, edges = 0, worst = 0;
        for (int y = 0; y < size; y++) {
            for (int x = 0; x < size; x++) {
                const int *o = ours.At(x, y), *r = ref.At(x, y);
                ourAlpha += o[3];
                refAlpha += r[3];
                int d = 0;
                for (int k = 0; k < 4; k++)
                    d = std::max(d, std::abs(o[k] - r[k]));
                if (IsEdge(ref, x, y)) {
                    edges++;
                } else if (d > 2) {
                    if (interiorOff++ < 5)
                        ADD_FAILURE() << GetParam() << " at size " << size << ": pixel " << x << "," << y
                                      << " off by " << d << " away from any edge";
                }
                worst = std::max(worst, d);
            }
        }
        ASSERT_GT(refAlpha, 0.0);
        EXPECT_NEAR(ourAlpha / refAlpha, 1.0, 0.01) << GetParam() << " total alpha at size " << size;
        EXPECT_EQ(interiorOff, 0) << GetParam() << " at size " << size;
        // Not vacuous: most of each icon is interior at the larger sizes.
        if (size >= 256) {
            EXPECT_LT(edges, size * size / 3) << GetParam();
        }
        RecordProperty(std::string(GetParam()) + "-" + std::to_string(size) + "-max-diff", worst);
    }
}

INSTANTIATE_TEST_SUITE_P(Icons, SvgReference,
                         ::testing::Values("illustrator-mail.svg", "figma-calendar.svg", "inkscape-chat.svg",
                                           "sketch-tasks.svg", "stroke-dashes.svg", "radial-badge.svg"),
                         [](const auto &Info) {
                             std::string name = Info.param;
                             name = name.substr(0, name.find('.'));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
