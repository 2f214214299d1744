// Behaviour of quillora_svg_render, checked with pixel probes: argument limits, placement and
// size fallbacks, colours and opacity, CSS class rules, shapes, paths, strokes, gradients and
// hostile documents.
#include "uSvgParser.h"
#include "uSvgRaster.h"
#include "uSvgRender.h"
#include "uSvgTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// The fill a shape has when no attribute or rule sets one, so the class tests expect it wherever a
// rule must not match.
constexpr int kBlack = 0x000000;

// X and Y are pixels of the finished image, not document units. Rgb is packed as 0xRRGGBB and
// holds the straight colour, not multiplied by the alpha.
struct TProbe {
    int X, Y;
    int Rgb;   // expected colour, or -1 to check only the alpha
    int Alpha; // expected alpha
};

// Every probe within Tolerance levels per channel; colour is checked only on covered pixels.
void ExpectProbes(const TRgbaImage &Image, const std::vector<TProbe> &Probes, int Tolerance,
                  const std::string &What)
{
    for (const auto &p : Probes) {
        const auto px = Image.Pixel(p.X, p.Y);
        EXPECT_NEAR(px[3], p.Alpha, Tolerance) << What << " alpha at " << p.X << "," << p.Y;
        // A pixel with alpha 0 is not compared by colour, so a probe such as {0, 0, 0x000000, 0}
        // proves only that it is transparent. Tests that care about the colour stored under a
        // transparent pixel compare Pixel() directly.
        if (p.Rgb >= 0 && px[3] > 0) {
            EXPECT_NEAR(px[0], (p.Rgb >> 16) & 255, Tolerance) << What << " red at " << p.X << "," << p.Y;
            EXPECT_NEAR(px[1], (p.Rgb >> 8) & 255, Tolerance) << What << " green at " << p.X << "," << p.Y;
            EXPECT_NEAR(px[2], p.Rgb & 255, Tolerance) << What << " blue at " << p.X << "," << p.Y;
        }
    }
}

// It has no position and no fill, so it starts at 0,0 and is painted black. In a 10 x 10 view box
// it covers the whole image.
const std::string kSquare = "<rect width=\"10\" height=\"10\"/>";

// ------------------------------------------------------------------------------------------------
// Arguments

TEST(SvgRenderArguments, RejectedCallsReturnZeroAndLeaveTheBufferUntouched)
{
    const std::string doc = SvgDocument(kSquare);
    // One byte over the largest accepted length of 1,048,576. The padding is only spaces after a
    // document that would otherwise draw, so the length alone is the reason for the rejection.
    std::string tooLong = doc;
    tooLong.resize(1048577, ' ');

    // Each case breaks one argument and keeps the others valid. The Svg pointers refer to doc and
    // tooLong, which must not be changed or destroyed while the table is in use.
    struct TCase {
        const char *Name;
        const char *Svg;
        size_t Length;
        bool NullRgba;
        int Size;
    } cases[] = {
        {"length 0", doc.data(), 0, false, 16},
        {"length 1,048,577", tooLong.data(), tooLong.size(), false, 16},
        {"size 0", doc.data(), doc.size(), false, 0},
        {"size 1025", doc.data(), doc.size(), false, 1025},
        {"negative size", doc.data(), doc.size(), false, -3},
        {"null svg", nullptr, doc.size(), false, 16},
        {"null rgba", doc.data(), doc.size(), true, 16},
    };
    // Large enough for the case of size 1025 as well: 1025 * 1025 * 4 = 4,202,500 bytes. If that
    // call did draw, the comparison below would report it instead of the call writing past the
    // end.
    std::vector<uint8_t> rgba(1025u * 1025u * 4u);
    for (const auto &c : cases) {
        // The buffer is filled again for each case, so that one case that writes does not make the
        // following ones fail too. For the null rgba case the buffer is not passed at all and only
        // the return value tells anything.
        std::fill(rgba.begin(), rgba.end(), 0xA5);
        EXPECT_EQ(quillora_svg_render(c.Svg, c.Length, c.NullRgba ? nullptr : rgba.data(), c.Size), 0)
            << c.Name;
        EXPECT_TRUE(std::all_of(rgba.begin(), rgba.end(), [](uint8_t b) { return b == 0xA5; })) << c.Name;
    }
}

TEST(SvgRenderArguments, LargestSizeAndLengthAreAcceptedAndEveryPixelIsWritten)
{
    // A 1,048,576-byte document: the drawing, then padding text the parser ignores.
    std::string doc = SvgDocument("<rect x=\"2\" y=\"2\" width=\"6\" height=\"6\" fill=\"#0000ff\"/>");
    doc.resize(1048576, ' ');
    // The fill value shows up wherever a pixel is not written. The rectangle from 2 to 8 of 10
    // units covers about pixels 205 to 819, so both corners lie outside it and must have been set
    // to alpha 0, while 512,512 lies inside.
    std::vector<uint8_t> rgba(1024u * 1024u * 4u, 0xA5);
    ASSERT_EQ(quillora_svg_render(doc.data(), doc.size(), rgba.data(), 1024), 1);

    TRgbaImage image{1024, rgba};
    ExpectProbes(image, {{0, 0, 0x000000, 0}, {1023, 1023, 0x000000, 0}, {512, 512, 0x0000ff, 255}}, 0,
                 "1 MiB");
    // Uncovered pixels are transparent black (colour only next to the drawing).
    EXPECT_EQ(image.Pixel(10, 900), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST(SvgRenderArguments, CallerBytesAreNotModifiedAndTextAfterAZeroByteIsIgnored)
{
    std::string doc = SvgDocument("<rect width=\"5\" height=\"10\" fill=\"#00ff00\"/>");
    const char hidden[] = "\0<rect x=\"5\" width=\"5\" height=\"10\"/>";
    // The position 6 bytes before the end is just in front of the closing svg tag. The length is
    // given to the string constructor because the text starts with a zero byte and would otherwise
    // be taken as empty; the minus 1 drops the terminator of the literal.
    doc.insert(doc.size() - 6, std::string(hidden, sizeof hidden - 1));
    const std::string before = doc;
    const auto image = RenderSvg(doc, 10);
    ASSERT_TRUE(image);
    // The parser works in the text it is given, so the renderer has to parse a copy. Comparing the
    // whole string, with the part after the zero byte, shows that the caller's bytes stay as they
    // were.
    EXPECT_EQ(doc, before);
    // The green half before the zero byte is drawn although the closing tag comes after it. The
    // black half behind the zero byte must leave pixel 7,5 empty.
    ExpectProbes(*image, {{2, 5, 0x00ff00, 255}, {7, 5, -1, 0}}, 0, "zero byte");
}

// ------------------------------------------------------------------------------------------------
// Size, view box and placement

TEST(SvgRenderPlacement, WideDocumentIsScaledToTheWidthAndCentredVertically)
{
    const std::string doc =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"24\" viewBox=\"0 0 48 24\">"
        "<rect width=\"48\" height=\"24\" fill=\"#2040ff\"/></svg>";
    const auto image = RenderSvg(doc, 64);
    ASSERT_TRUE(image);
    for (int y = 0; y < 64; y++) {
        // The scale is the smaller of 64/48 and 64/24, which is 4/3. The drawing becomes 64 x 32
        // pixels, and (64 - 32) / 2 = 16 empty rows remain above and below, so rows 16 to 47 are
        // covered. All edges fall on pixel boundaries, which allows exact values.
        const int expected = (y >= 16 && y < 48) ? 255 : 0;
        for (int x = 0; x < 64; x++)
            ASSERT_EQ(image->Alpha(x, y), expected) << x << "," << y;
    }
    EXPECT_EQ(image->Pixel(30, 30), (std::array<int, 4>{0x20, 0x40, 0xff, 255}));
}

TEST(SvgRenderPlacement, SizeComesFromAttributesViewBoxOrShapeBounds)
{
    const std::string ns = "xmlns=\"http://www.w3.org/2000/svg\"";
    const std::string half = "<rect width=\"10\" height=\"10\"/>"; // the left half of a 20 x 10 view box
    // The probes follow from scale and margin. A 20 x 10 view box at size 40 is scaled by 2 to 40
    // x 20 pixels with 10 empty rows above and below, so half covers columns 0 to 19 of rows 10 to
    // 29. The 96 x 36 px document becomes 40 x 15 with a margin of 12.5 rows: row 11 is empty, 13
    // and 26 are full, 28 is empty.
    struct TCase {
        const char *Name;
        std::string Svg;
        std::vector<TProbe> Probes; // at size 40
    } cases[] = {
        {"view box only",
         "<svg " + ns + " viewBox=\"0 0 20 10\">" + half + "</svg>",
         {{5, 20, -1, 255}, {30, 20, -1, 0}, {5, 5, -1, 0}, {5, 34, -1, 0}}},
        {"zero width and height count as missing",
         "<svg " + ns + " width=\"0\" height=\"0\" viewBox=\"0 0 20 10\">" + half + "</svg>",
         {{5, 20, -1, 255}, {30, 20, -1, 0}, {5, 5, -1, 0}}},
        {"neither: bounds of the shapes",
         "<svg " + ns + "><rect x=\"10\" y=\"10\" width=\"10\" height=\"20\"/></svg>",
         {{20, 1, -1, 255}, {20, 38, -1, 255}, {5, 20, -1, 0}, {35, 20, -1, 0}}},
        {"zero width, no view box: bounds",
         "<svg " + ns + " width=\"0\"><rect x=\"10\" y=\"10\" width=\"10\" height=\"20\"/></svg>",
         {{20, 1, -1, 255}, {5, 20, -1, 0}}},
        {"physical units: 72pt x 0.375in is 96 x 36 px",
         "<svg " + ns +
             " width=\"72pt\" height=\"0.375in\" viewBox=\"0 0 8 3\"><rect width=\"8\" height=\"3\"/></svg>",
         {{20, 11, -1, 0}, {20, 13, -1, 255}, {20, 26, -1, 255}, {20, 28, -1, 0}}},
        {"preserveAspectRatio xMinYMin",
         "<svg " + ns +
             " width=\"20\" height=\"10\" viewBox=\"0 0 10 10\" preserveAspectRatio=\"xMinYMin meet\">" +
             half + "</svg>",
         {{5, 20, -1, 255}, {25, 20, -1, 0}}},
        {"preserveAspectRatio none stretches",
         "<svg " + ns + " width=\"20\" height=\"10\" viewBox=\"0 0 10 10\" preserveAspectRatio=\"none\">" +
             half + "</svg>",
         {{5, 20, -1, 255}, {35, 20, -1, 255}}},
        {"view box origin",
         "<svg " + ns + " viewBox=\"10 10 10 10\"><rect x=\"10\" y=\"10\" width=\"5\" height=\"10\"/></svg>",
         {{5, 20, -1, 255}, {30, 20, -1, 0}}},
    };
    for (const auto &c : cases) {
        const auto image = RenderSvg(c.Svg, 40);
        ASSERT_TRUE(image) << c.Name;
        // The default alignment would centre the drawing of the xMinYMin case on columns 10 to 29,
        // so pixel 5,20 separates the two. For the case named none, the view box is stretched from
        // 10 to 20 units in width only, which brings half to column 35.
        ExpectProbes(*image, c.Probes, 0, c.Name);
    }
}

TEST(SvgRenderPlacement, DocumentsWithoutSizeOrShapesAreRejected)
{
    const std::string ns = "xmlns=\"http://www.w3.org/2000/svg\"";
    const char pngHead[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0";
    // The bytes contain zeros, so the length has to be given; building the string from the pointer
    // alone would cut it at the first of them.
    const std::string png(pngHead, sizeof pngHead - 1);
    // There are three grounds for rejection here: a negative or infinite size, no shape that could
    // be drawn, and a missing size where the bounds of the shapes have no width or no height. The
    // horizontal line belongs to the last group: it is 8 units wide but 0 high, so no scale can be
    // derived from it.
    struct TCase {
        const char *Name;
        std::string Svg;
    } cases[] = {
        {"negative width", "<svg " + ns + " width=\"-5\" height=\"10\">" + kSquare + "</svg>"},
        {"negative height", "<svg " + ns + " width=\"10\" height=\"-5\">" + kSquare + "</svg>"},
        {"only groups", "<svg " + ns + " viewBox=\"0 0 10 10\"><g><g></g></g></svg>"},
        {"only gradients",
         "<svg " + ns +
             " viewBox=\"0 0 10 10\"><linearGradient id=\"g\"><stop offset=\"0\"/></linearGradient></svg>"},
        {"unknown elements",
         "<svg " + ns + " viewBox=\"0 0 10 10\"><text x=\"1\" y=\"5\">Hi</text><use href=\"#a\"/></svg>"},
        {"shapes only inside defs",
         "<svg " + ns + " viewBox=\"0 0 10 10\"><defs>" + kSquare + "</defs></svg>"},
        {"empty rectangle", "<svg " + ns + " viewBox=\"0 0 10 10\"><rect width=\"0\" height=\"5\"/></svg>"},
        {"no size: a single point", "<svg " + ns + "><path d=\"M5 5\"/></svg>"},
        {"no size: a horizontal line",
         "<svg " + ns + "><line x1=\"1\" y1=\"5\" x2=\"9\" y2=\"5\" stroke=\"#000\"/></svg>"},
        {"PNG bytes", png},
        {"plain text", "hello, world"},
        {"infinite width", "<svg " + ns + " width=\"1e999\" height=\"10\">" + kSquare + "</svg>"},
    };
    // Filled once before the loop, as none of the calls may write to it. A case that does write
    // therefore also makes the cases after it fail, and the first name reported is the one to look
    // at.
    std::vector<uint8_t> rgba(32 * 32 * 4, 0x5A);
    for (const auto &c : cases) {
        EXPECT_EQ(quillora_svg_render(c.Svg.data(), c.Svg.size(), rgba.data(), 32), 0) << c.Name;
        EXPECT_TRUE(std::all_of(rgba.begin(), rgba.end(), [](uint8_t b) { return b == 0x5A; })) << c.Name;
    }
}

// ------------------------------------------------------------------------------------------------
// Colours, opacity and the finished pixels

TEST(SvgRenderColour, PaintValuesGiveTheirColours)
{
    // Keywords are matched exactly and in lower case; other names, such as orange or Red, give the
    // gray 0x808080, as do values that cannot be read. A three-digit colour doubles each digit, so
    // #f80 is #ff8800. Percentages round to nearest: 50% of 255 is 127.5 and becomes 128, or 0x80.
    // Numbers outside 0 to 255 are clamped, so rgb(300, -5, 0) is pure red.
    struct TCase {
        const char *Fill;
        int Rgb;
    } cases[] = {
        {"red", 0xff0000},
        {"green", 0x008000},
        {"blue", 0x0000ff},
        {"yellow", 0xffff00},
        {"cyan", 0x00ffff},
        {"magenta", 0xff00ff},
        {"black", 0x000000},
        {"grey", 0x808080},
        {"gray", 0x808080},
        {"white", 0xffffff},
        {"orange", 0x808080},
        {"Red", 0x808080},
        {"transparent", 0x808080},
        {"#f80", 0xff8800},
        {"#FF8800", 0xff8800},
        {"#12ab3C", 0x12ab3c},
        {"rgb(255, 136, 0)", 0xff8800},
        {"rgb(18,171,60)", 0x12ab3c},
        {"rgb(100%, 50%, 0%)", 0xff8000},
        {"rgb(300, -5, 0)", 0xff0000},
        {"rgb(x)", 0x808080},
        {"#zz", 0x808080},
    };
    for (const auto &c : cases) {
        const auto image = RenderSvg(
            SvgDocument(std::string("<rect width=\"10\" height=\"10\" fill=\"") + c.Fill + "\"/>"), 10);
        ASSERT_TRUE(image) << c.Fill;
        ExpectProbes(*image, {{5, 5, c.Rgb, 255}}, 0, c.Fill);
    }
}

TEST(SvgRenderColour, PartialOpacityRoundsToNearestInStraightAlpha)
{
    // The alpha is the product of the opacities times 255, rounded: 0.5 gives 127.5 and so 128,
    // 0.5 * 0.5 gives 63.75 and so 64, 0.2 gives 51. Values outside 0 to 1 are clamped before
    // that.
    struct TCase {
        const char *Attributes;
        int Alpha;
    } cases[] = {
        {"fill=\"#ff0000\" fill-opacity=\"0.5\"", 128},
        {"fill=\"red\" opacity=\"0.5\"", 128},
        {"style=\"fill:#ff0000;fill-opacity:.5\"", 128},
        {"fill=\"red\" fill-opacity=\"0.5\" opacity=\"0.5\"", 64},
        {"fill=\"red\" fill-opacity=\"0.2\"", 51},
        {"fill=\"red\" fill-opacity=\"1.7\"", 255},
        {"fill=\"red\" fill-opacity=\"-1\"", 0},
    };
    for (const auto &c : cases) {
        const auto image = RenderSvg(
            SvgDocument(std::string("<rect width=\"10\" height=\"10\" ") + c.Attributes + "/>"), 10);
        ASSERT_TRUE(image) << c.Attributes;
        // The red channel must stay 255 at any alpha above 0. In premultiplied form it would be
        // 128 for half opacity. With alpha 0 there is no colour to expect, hence the -1.
        ExpectProbes(*image, {{5, 5, c.Alpha ? 0xff0000 : -1, c.Alpha}}, 0, c.Attributes);
    }
    // The stroke's own opacity, on a stroke so wide that it covers the probe.
    const auto stroke = RenderSvg(SvgDocument("<path d=\"M0 5H10\" stroke=\"#ff0000\" stroke-width=\"10\" "
                                              "stroke-opacity=\"0.5\" fill=\"none\"/>"),
                                  10);
    ASSERT_TRUE(stroke);
    ExpectProbes(*stroke, {{5, 5, 0xff0000, 128}}, 0, "stroke-opacity");
}

TEST(SvgRenderColour, TransparentPixelsNextToTheDrawingTakeItsColour)
{
    // The square covers pixels 4 and 5 in both directions. Its direct neighbours keep alpha 0 but
    // carry its colour, because scaling an image with straight alpha mixes in the colour of
    // transparent pixels, and black there would give dark fringes.
    const auto image =
        RenderSvg(SvgDocument("<rect x=\"4\" y=\"4\" width=\"2\" height=\"2\" fill=\"#00c000\"/>"), 10);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Pixel(5, 5), (std::array<int, 4>{0, 0xc0, 0, 255}));
    EXPECT_EQ(image->Pixel(3, 4), (std::array<int, 4>{0, 0xc0, 0, 0})); // left neighbour
    EXPECT_EQ(image->Pixel(5, 6), (std::array<int, 4>{0, 0xc0, 0, 0})); // neighbour below
    // Only the four direct neighbours lend their colour. This pixel touches the square at a corner
    // alone and stays black.
    EXPECT_EQ(image->Pixel(3, 3), (std::array<int, 4>{0, 0, 0, 0}));    // diagonal only
    EXPECT_EQ(image->Pixel(0, 0), (std::array<int, 4>{0, 0, 0, 0}));
    // Column 0 and row 0 count as neighbours too.
    const auto corner = RenderSvg(SvgDocument("<rect width=\"1\" height=\"1\" fill=\"#ffffff\"/>"), 10);
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->Pixel(1, 0), (std::array<int, 4>{255, 255, 255, 0}));
    EXPECT_EQ(corner->Pixel(0, 1), (std::array<int, 4>{255, 255, 255, 0}));
    // At a large size, where rows are tracked in blocks of several pixels: the pixel left of an
    // edge on a pixel boundary, and a half-covered one, each beside opaque pixels of its block.
    const auto large = RenderSvg(SvgDocument("<rect x=\"35\" width=\"10\" height=\"1024\" fill=\"#fff\"/>"
                                             "<rect x=\"100.5\" width=\"10\" height=\"1024\" fill=\"#fff\"/>",
                                             "0 0 1024 1024"),
                                 1024);
    // One unit is one pixel here. The first rectangle starts exactly at column 35, so column 34 is
    // uncovered and only takes the colour. The second starts in the middle of column 100, which
    // gives 0.5 * 255, rounded to 128, with the colour still full white.
    ASSERT_TRUE(large);
    EXPECT_EQ(large->Pixel(34, 500), (std::array<int, 4>{255, 255, 255, 0}));
    EXPECT_EQ(large->Pixel(100, 500), (std::array<int, 4>{255, 255, 255, 128}));
    EXPECT_EQ(large->Pixel(101, 500), (std::array<int, 4>{255, 255, 255, 255}));
    // Edges where one 64-pixel stretch of a row ends and the next begins.
    const auto seams =
        RenderSvg(SvgDocument("<rect x=\"64\" width=\"64\" height=\"1024\" fill=\"#fff\"/>", "0 0 1024 1024"), 1024);
    // The rectangle fills columns 64 to 127, so its neighbours 63 and 128 lie in other stretches
    // than the pixels that lend them their colour. Column 62 is two pixels away and must stay
    // black.
    ASSERT_TRUE(seams);
    EXPECT_EQ(seams->Pixel(63, 500), (std::array<int, 4>{255, 255, 255, 0}));
    EXPECT_EQ(seams->Pixel(128, 500), (std::array<int, 4>{255, 255, 255, 0}));
    EXPECT_EQ(seams->Pixel(62, 500), (std::array<int, 4>{0, 0, 0, 0}));
}

// Only the drawn area is cleared and converted while drawing; whatever the buffer held before,
// every other pixel comes out transparent black, and the pixels next to the drawing take its
// colour. The same drawing into a clean and into a dirty buffer must agree byte for byte.
TEST(SvgRenderColour, TheRasterizerWritesEveryPixelWhateverTheBufferHeld)
{
    for (const char *body : {"<rect x=\"3\" y=\"2\" width=\"2\" height=\"5\" fill=\"#00c000\" fill-opacity=\"0.6\"/>"
                             "<circle cx=\"7\" cy=\"7\" r=\"1.3\" fill=\"#2040ff\"/>",
                             "<path d=\"M1 9L9 1\" stroke=\"#ff0000\" stroke-width=\"0.7\"/>",
                             "<rect width=\"10\" height=\"10\" fill=\"#101010\"/>"}) {
        SCOPED_TRACE(body);
        // nsvgParse writes into the text while reading it, so it needs a string of its own for
        // each body.
        std::string text = SvgDocument(body);
        NSVGimage *image = nsvgParse(text.data(), "px", 96.0f);
        ASSERT_NE(image, nullptr);
        NSVGrasterizer *raster = nsvgCreateRasterizer();
        constexpr int size = 40;
        // The two buffers differ in each byte before drawing. Any byte the rasterizer forgets
        // keeps its 0 or 0xab and makes the comparison fail.
        std::vector<unsigned char> clean(size * size * 4, 0), dirty(size * size * 4, 0xab);
        // Scale 4 maps the 10 units to the 40 pixels, and the last argument is the length of a row
        // in bytes, 40 * 4 = 160. Both calls use the same rasterizer, so anything it keeps from
        // the first drawing must not change the second.
        ASSERT_TRUE(nsvgRasterize(raster, image, 0, 0, 4.0f, clean.data(), size, size, size * 4));
        ASSERT_TRUE(nsvgRasterize(raster, image, 0, 0, 4.0f, dirty.data(), size, size, size * 4));
        EXPECT_EQ(clean, dirty);
        nsvgDeleteRasterizer(raster);
        nsvgDelete(image);
    }
}

TEST(SvgRenderColour, LaterShapesAreCompositedOverEarlierOnes)
{
    const auto image = RenderSvg(
        SvgDocument(
            "<rect width=\"10\" height=\"10\" fill=\"#0000ff\"/>"
            "<rect width=\"10\" height=\"10\" fill=\"#ff0000\" fill-opacity=\"0.5\"/>"
            "<rect x=\"5\" width=\"5\" height=\"10\" fill=\"#00ff00\" fill-opacity=\"0.5\" opacity=\"0\"/>"),
        10);
    // The green rectangle on the right half has opacity 0. If it left any paint, pixel 7,5 would
    // differ from pixel 2,5, which lies outside it.
    ASSERT_TRUE(image);
    // Half red over blue: (128, 0, 127).
    ExpectProbes(*image, {{2, 5, 0x80007f, 255}, {7, 5, 0x80007f, 255}}, 1, "source over");
}

// ------------------------------------------------------------------------------------------------
// CSS class rules

TEST(SvgRenderClassRules, RulesApplyWithTheirPrecedence)
{
    struct TCase {
        const char *Name;
        std::string Body;
        int FillRgb;   // at the centre; -1: nothing drawn there
        int StrokeRgb; // on the stroke's outer half; -1: not checked
    };
    // At size 20 a unit is 2 pixels. The rectangle covers pixels 4 to 15, so 10,10 is its fill. A
    // stroke 2 units wide on its left edge covers pixels 2 to 5, of which 2 and 3 lie outside the
    // fill, so pixel 2,10 shows the stroke alone.
    const std::string rect = "<rect x=\"2\" y=\"2\" width=\"6\" height=\"6\" ";
    // Builds one block with the selector list .c1,.c2 and so on up to .c33, one more than a block
    // can hold.
    std::string manyClasses = "<style>";
    for (int i = 1; i <= 33; i++)
        manyClasses += std::string(i > 1 ? "," : "") + ".c" + std::to_string(i);
    manyClasses += "{fill:#ff0000}</style>";

    // The rules do not follow the CSS cascade. The declarations of a class take effect at the
    // place of the class attribute, and what comes later in the tag wins, be it an attribute, a
    // style or another class. Among the tokens of one class attribute the later one wins; among
    // several rules for the same class the one defined first does. Rules must stand before the
    // element that uses them.
    const TCase cases[] = {
        {"rule before the element", "<style>.a{fill:#ff0000}</style>" + rect + "class=\"a\"/>", 0xff0000, -1},
        {"rule after the element", rect + "class=\"a\"/><style>.a{fill:#ff0000}</style>", kBlack, -1},
        {"attribute after class wins", "<style>.a{fill:red}</style>" + rect + "class=\"a\" fill=\"blue\"/>",
         0x0000ff, -1},
        {"class after attribute wins", "<style>.a{fill:red}</style>" + rect + "fill=\"blue\" class=\"a\"/>",
         0xff0000, -1},
        {"style attribute before class",
         "<style>.a{fill:red}</style>" + rect + "style=\"fill:blue\" class=\"a\"/>", 0xff0000, -1},
        {"style attribute after class",
         "<style>.a{fill:red}</style>" + rect + "class=\"a\" style=\"fill:blue\"/>", 0x0000ff, -1},
        {"later class of the attribute wins",
         "<style>.a{fill:red}.b{fill:green}</style>" + rect + "class=\"a b\"/>", 0x008000, -1},
        {"later class of the attribute wins, reversed",
         "<style>.a{fill:red}.b{fill:green}</style>" + rect + "class=\"b a\"/>", 0xff0000, -1},
        {"first-defined rule wins", "<style>.a{fill:red}.a{fill:green}</style>" + rect + "class=\"a\"/>",
         0xff0000, -1},
        {"rules of one class add up",
         "<style>.a{fill:red}.a{stroke:blue}</style>" + rect + "stroke-width=\"2\" class=\"a\"/>", 0xff0000,
         0x0000ff},
        {"rules from two style elements",
         "<style>.a{fill:red}</style><style>.b{stroke:blue}</style>" + rect +
             "stroke-width=\"2\" class=\"a b\"/>",
         0xff0000, 0x0000ff},
        {"selector list, first", "<style>.a, .b{fill:red}</style>" + rect + "class=\"a\"/>", 0xff0000, -1},
        {"selector list, second", "<style>.a, .b{fill:red}</style>" + rect + "class=\"b\"/>", 0xff0000, -1},
        {"descendant selector, outer", "<style>.a .b{fill:red}</style>" + rect + "class=\"a\"/>", 0xff0000,
         -1},
        {"descendant selector, inner", "<style>.a .b{fill:red}</style>" + rect + "class=\"b\"/>", 0xff0000,
         -1},
        {"compound selector matches neither token",
         "<style>.a.b{fill:red}</style>" + rect + "class=\"a b\"/>", kBlack, -1},
        {"compound selector does not match a", "<style>.a.b{fill:red}</style>" + rect + "class=\"a\"/>",
         kBlack, -1},
        {"compound selector is a class name", "<style>.a.b{fill:red}</style>" + rect + "class=\"a.b\"/>",
         0xff0000, -1},
        {"pseudo-class never matches", "<style>.icon:hover{fill:red}</style>" + rect + "class=\"icon\"/>",
         kBlack, -1},
        {"class names are case-sensitive", "<style>.a{fill:red}</style>" + rect + "class=\"A\"/>", kBlack,
         -1},
        {"tokens separated by any whitespace", "<style>.a{fill:red}</style>" + rect + "class=\" \tx\n a \"/>",
         0xff0000, -1},
        {"declarations are trimmed",
         "<style>\n  .a {\n    fill : red ;\n  }\n</style>" + rect + "class=\"a\"/>", 0xff0000, -1},
        {"CDATA is not read", "<style><![CDATA[.a{fill:red}]]></style>" + rect + "class=\"a\"/>", kBlack, -1},
        {"a class word in a comment joins the block",
         "<style>/* .x */ .a{fill:red}</style>" + rect + "class=\"x\"/>", 0xff0000, -1},
        {"at-rule block contributes nothing",
         "<style>@media screen{.a{fill:red}}</style>" + rect + "class=\"a\"/>", kBlack, -1},
        {"style element inside defs", "<defs><style>.a{fill:red}</style></defs>" + rect + "class=\"a\"/>",
         0xff0000, -1},
        {"unknown keyword is gray", "<style>.a{fill:orange}</style>" + rect + "class=\"a\"/>", 0x808080, -1},
        {"unknown declaration has no effect",
         "<style>.a{colour:red;;fill-colour:blue;fill}</style>" + rect + "class=\"a\"/>", kBlack, -1},
        {"display none hides", "<style>.a{display:none}</style>" + rect + "class=\"a\"/>", -1, -1},
        {"transform declaration", "<style>.a{transform:translate(20,0)}</style>" + rect + "class=\"a\"/>", -1,
         -1},
        {"group class is inherited", "<style>.a{fill:red}</style><g class=\"a\">" + rect + "/></g>", 0xff0000,
         -1},
        {"32 classes per block", manyClasses + rect + "class=\"c32\"/>", 0xff0000, -1},
        {"a 33rd class is ignored", manyClasses + rect + "class=\"c33\"/>", kBlack, -1},
        {"class declaration applies another class",
         "<style>.b{fill:red}.a{class:b}</style>" + rect + "class=\"a\"/>", 0xff0000, -1},
        {"class declaration in a style attribute",
         "<style>.b{fill:red}</style>" + rect + "style=\"class:b\"/>", 0xff0000, -1},
        {"a rule naming its own class ends", "<style>.a{class:a;fill:red}</style>" + rect + "class=\"a\"/>",
         0xff0000, -1},
        {"a cycle of rules ends",
         "<style>.a{class:b;fill:red}.b{class:a;stroke:blue}</style>" + rect +
             "stroke-width=\"2\" class=\"a\"/>",
         0xff0000, 0x0000ff},
    };
    for (const auto &c : cases) {
        // A document without shapes is rejected. The tiny unpainted rectangle keeps this one
        // renderable when the rule under test hides its only other shape, so that the test can
        // look at the empty pixel.
        const auto image =
            RenderSvg(SvgDocument("<rect width=\"0.01\" height=\"0.01\" fill=\"none\"/>" + c.Body), 20);
        ASSERT_TRUE(image) << c.Name;
        // A negative FillRgb demands alpha 0 at the centre. It is not merely an unchecked colour:
        // the shape has to be hidden or moved out of the picture.
        if (c.FillRgb < 0)
            ExpectProbes(*image, {{10, 10, -1, 0}}, 0, c.Name);
        else
            ExpectProbes(*image, {{10, 10, c.FillRgb, 255}}, 0, c.Name);
        if (c.StrokeRgb >= 0)
            ExpectProbes(*image, {{2, 10, c.StrokeRgb, 255}}, 0, c.Name);
    }
}

TEST(SvgRenderClassRules, DeclarationsActLikeTheirAttributes)
{
    // transform moves the square into the right half.
    auto image = RenderSvg(SvgDocument("<style>.m{transform:translate(5,0)}</style>"
                                       "<rect width=\"10\" height=\"10\" fill=\"none\"/>"
                                       "<rect width=\"5\" height=\"10\" class=\"m\" fill=\"#ff0000\"/>"),
                           20);
    ASSERT_TRUE(image);
    // At 2 pixels per unit the moved square covers columns 10 to 19. Without the transform it
    // would cover 0 to 9, and both probes would fail.
    ExpectProbes(*image, {{5, 10, -1, 0}, {15, 10, 0xff0000, 255}}, 0, "transform");

    // stroke-dasharray dashes the line: on 0..2, off 2..4, on 4..6.
    image = RenderSvg(
        SvgDocument("<style>.d{fill:none;stroke:#ff0000;stroke-width:2;stroke-dasharray:2 2}</style>"
                    "<rect width=\"10\" height=\"10\" fill=\"none\"/>"
                    "<path class=\"d\" d=\"M0 5H10\"/>"),
        20);
    ASSERT_TRUE(image);
    // The pixel centres 2, 6 and 10 lie at 1.25, 3.25 and 5.25 units, which is in the first dash,
    // the first gap and the second dash.
    ExpectProbes(*image, {{2, 10, 0xff0000, 255}, {6, 10, -1, 0}, {10, 10, 0xff0000, 255}}, 0, "dasharray");

    // On gradient stops the rules set colour, opacity and offset.
    image = RenderSvg(
        SvgDocument(
            "<style>.s0{stop-color:#00ff00}.s1{stop-color:#00ff00;stop-opacity:0.5;offset:0.5}</style>"
            "<linearGradient id=\"g\"><stop class=\"s0\" offset=\"0\"/><stop class=\"s1\" offset=\"1\"/>"
            "</linearGradient><rect width=\"10\" height=\"10\" fill=\"url(#g)\"/>"),
        20);
    ASSERT_TRUE(image);
    // The offset attribute of the second stop comes after its class, so 1 replaces the rule's 0.5
    // and the ramp spans the full width. The tolerance covers the distance of the pixel centres
    // from the ends: at pixel 0 the ramp has advanced by 0.025, which gives alpha 252 instead of
    // 255, and at pixel 19 it gives about 131 instead of 128.
    ExpectProbes(*image, {{0, 10, 0x00ff00, 255}, {19, 10, 0x00ff00, 128}}, 4, "stops");
}

// ------------------------------------------------------------------------------------------------
// Shapes, paths and transforms

TEST(SvgRenderShapes, ElementsAndPathCommandsDrawTheirGeometry)
{
    // A probe at pixel p looks at (p + 0.5) / 4 units. For the arc with sweep 1, from (1,5) to
    // (9,5) with radius 4, the curve runs over the top through (5,1); pixel 20,10 is the point
    // (5.1, 2.6) and lies inside, 20,30 lies below the chord. The arc with radius 1 cannot span
    // the distance of 8, so its radius grows to 4 and the same probes hold.
    struct TCase {
        const char *Name;
        const char *Body;
        std::vector<TProbe> Probes; // at size 40: 4 pixels per unit
    } cases[] = {
        {"rect",
         "<rect x=\"2\" y=\"3\" width=\"5\" height=\"4\"/>",
         {{10, 14, -1, 255}, {6, 14, -1, 0}, {30, 14, -1, 0}, {10, 10, -1, 0}, {10, 30, -1, 0}}},
        {"rect with percentages",
         "<rect width=\"50%\" height=\"100%\"/>",
         {{10, 20, -1, 255}, {30, 20, -1, 0}}},
        {"rounded rect corner",
         "<rect width=\"10\" height=\"10\" rx=\"4\"/>",
         {{0, 0, -1, 0}, {20, 0, -1, 255}, {0, 20, -1, 255}, {20, 20, -1, 255}}},
        {"circle",
         "<circle cx=\"5\" cy=\"5\" r=\"4\"/>",
         {{20, 20, -1, 255}, {20, 5, -1, 255}, {4, 4, -1, 0}, {38, 20, -1, 0}}},
        {"ellipse",
         "<ellipse cx=\"5\" cy=\"5\" rx=\"5\" ry=\"2\"/>",
         {{2, 20, -1, 255}, {20, 10, -1, 0}, {20, 26, -1, 255}}},
        {"polygon", "<polygon points=\"0,0 10,0 0,10\"/>", {{5, 5, -1, 255}, {34, 34, -1, 0}}},
        {"polyline fills closed", "<polyline points=\"0 0 10 0 0 10\"/>", {{5, 5, -1, 255}, {34, 34, -1, 0}}},
        {"line draws nothing without stroke",
         "<line x1=\"0\" y1=\"5\" x2=\"10\" y2=\"5\"/><rect width=\"0.1\" height=\"0.1\"/>",
         {{20, 20, -1, 0}}},
        {"absolute lines", "<path d=\"M1 1 L9 1 L9 9 L1 9 Z\"/>", {{20, 20, -1, 255}, {2, 20, -1, 0}}},
        {"relative lines and h v", "<path d=\"m1 1 h8 v8 h-8 z\"/>", {{20, 20, -1, 255}, {2, 20, -1, 0}}},
        {"implicit lineto after moveto",
         "<path d=\"M1 1 9 1 9 9 1 9z\"/>",
         {{20, 20, -1, 255}, {2, 20, -1, 0}}},
        {"compact numbers",
         "<path d=\"M1-0-.5.5L9.5.5 9.5 9.5.5 9.5Z\"/>",
         {{20, 20, -1, 255}, {38, 38, -1, 0}}},
        {"arc sweep 1: upper half",
         "<path d=\"M1 5 A4 4 0 0 1 9 5 Z\"/>",
         {{20, 10, -1, 255}, {20, 30, -1, 0}}},
        {"arc sweep 0: lower half",
         "<path d=\"M1 5 A4 4 0 0 0 9 5 Z\"/>",
         {{20, 10, -1, 0}, {20, 30, -1, 255}}},
        {"large arc with compact flags",
         "<path d=\"M5 1a4 4 0 1 0 4 4z\"/>",
         {{12, 28, -1, 255}, {30, 10, -1, 0}, {22, 10, -1, 255}}},
        {"arc radii scale up to reach",
         "<path d=\"M1 5 A1 1 0 0 1 9 5 Z\"/>",
         {{20, 10, -1, 255}, {20, 30, -1, 0}}},
        {"arc with zero radius is a line",
         "<path d=\"M1 1 A0 0 0 0 1 9 1 L9 9 Z\"/>",
         {{30, 20, -1, 255}, {10, 30, -1, 0}}},
        {"cubic",
         "<path d=\"M0 10 C0 0 10 0 10 10 Z\"/>",
         {{20, 20, -1, 255}, {2, 2, -1, 0}, {20, 4, -1, 0}}},
        {"smooth cubic mirrors",
         "<path d=\"M0 5 C0 0 5 0 5 5 S10 10 10 5 Z\"/>",
         {{10, 10, -1, 255}, {30, 30, -1, 255}, {30, 10, -1, 0}, {10, 30, -1, 0}}},
        {"quadratic", "<path d=\"M0 10 Q5 -10 10 10 Z\"/>", {{20, 20, -1, 255}, {2, 4, -1, 0}}},
        {"smooth quadratic mirrors",
         "<path d=\"M0 5 Q2.5 0 5 5 T10 5 Z\"/>",
         {{10, 14, -1, 255}, {30, 26, -1, 255}, {30, 14, -1, 0}}},
        {"nothing before the first moveto", "<path d=\"L9 9 M1 1 H9 V9 H1 Z\"/>", {{20, 20, -1, 255}}},
        {"translate",
         "<rect width=\"5\" height=\"5\" transform=\"translate(5 5)\"/>",
         {{30, 30, -1, 255}, {10, 10, -1, 0}}},
        {"scale", "<rect width=\"5\" height=\"5\" transform=\"scale(2)\"/>", {{30, 30, -1, 255}}},
        {"rotate about a point",
         "<rect width=\"5\" height=\"10\" transform=\"rotate(90 5 5)\"/>",
         {{20, 10, -1, 255}, {20, 30, -1, 0}}},
        {"transform list applies right to left",
         "<rect width=\"2\" height=\"2\" transform=\"translate(6 0) scale(2)\"/>",
         {{28, 4, -1, 255}, {4, 4, -1, 0}}},
        {"matrix",
         "<rect width=\"5\" height=\"5\" transform=\"matrix(1 0 0 1 5 0)\"/>",
         {{30, 10, -1, 255}, {10, 10, -1, 0}}},
        {"skewX",
         "<rect width=\"2\" height=\"10\" transform=\"skewX(45)\"/>",
         {{4, 2, -1, 255}, {4, 36, -1, 0}, {38, 36, -1, 255}}},
        {"nested group transforms",
         "<g transform=\"translate(5 0)\"><g transform=\"translate(0 5)\"><rect width=\"5\" "
         "height=\"5\"/></g></g>",
         {{30, 30, -1, 255}, {10, 30, -1, 0}}},
        {"display none hides a subtree",
         "<rect width=\"0.1\" height=\"0.1\"/><g display=\"none\"><rect width=\"10\" height=\"10\" "
         "display=\"inline\"/></g>",
         {{20, 20, -1, 0}}},
        {"130 nested groups", nullptr, {{20, 20, 0xff0000, 255}}},
    };
    // The smooth commands mirror the previous control point about the current point. In the cubic
    // case (5,0) mirrored at (5,5) is (5,10), so the second half bulges downwards; in the
    // quadratic case (2.5,0) becomes (7.5,10). In the transform list the scale acts first: the
    // square 0 to 2 grows to 0 to 4 and then moves to 6 to 10, where pixel 28, at 7.1 units, finds
    // it.
    for (const auto &c : cases) {
        std::string body;
        // A null Body marks the one case that is built here instead of written out. The colour is
        // set on the groups and not on the rectangle, so the red pixel shows that inheritance
        // still works through 130 levels.
        if (c.Body) {
            body = c.Body;
        } else {
            for (int i = 0; i < 130; i++)
                body += "<g fill=\"#ff0000\">";
            body += "<rect width=\"10\" height=\"10\"/>";
            for (int i = 0; i < 130; i++)
                body += "</g>";
        }
        const auto image = RenderSvg(SvgDocument(body), 40);
        ASSERT_TRUE(image) << c.Name;
        ExpectProbes(*image, c.Probes, 0, c.Name);
    }
}

TEST(SvgRenderShapes, FillRulesDecideHoles)
{
    // Two squares in the same direction: non-zero fills the inner one, even-odd leaves a hole.
    const std::string d = "M0 0H10V10H0Z M3 3H7V7H3Z";
    // Both squares run clockwise, so a point in the inner one is wound around twice. Two is not
    // zero, which fills it under nonzero; two is even, which leaves it empty under evenodd. Pixel
    // 10,10 is at 5.25 units, inside the inner square from 3 to 7, and pixel 2,2 is in the ring
    // around it.
    for (const auto &[rule, inner] :
         std::vector<std::pair<std::string, int>>{{"nonzero", 255}, {"evenodd", 0}}) {
        const auto image = RenderSvg(SvgDocument("<path fill-rule=\"" + rule + "\" d=\"" + d + "\"/>"), 20);
        ASSERT_TRUE(image);
        ExpectProbes(*image, {{10, 10, -1, inner}, {2, 2, -1, 255}}, 0, rule);
    }
    // A hole drawn in the opposite direction is a hole for either rule.
    const auto image = RenderSvg(SvgDocument("<path d=\"M0 0H10V10H0Z M3 3V7H7V3Z\"/>"), 20);
    // Here the inner square goes down first and runs against the outer one. The windings +1 and -1
    // cancel to 0, so even the default nonzero rule leaves it empty.
    ASSERT_TRUE(image);
    ExpectProbes(*image, {{10, 10, -1, 0}, {2, 2, -1, 255}}, 0, "reversed hole");
}

TEST(SvgRenderShapes, EdgePixelsTakeTheAreaTheyCover)
{
    // At size 10 a unit is a pixel, and the alpha is the covered area times 255: 0.25 gives 64,
    // 0.5 gives 128 and 0.75 gives 191. The rectangle from 2.75 to 7.5 thus covers a quarter of
    // column 2 and half of column 7. On the diagonal the half-covered pixels are those with x + y
    // = 9. In the even-odd case the squares overlap from 3.5 to 6, so half of column 3 remains and
    // columns 4 and 5 are empty.
    struct TCase {
        const char *What;
        std::string Body;
        std::vector<TProbe> Probes;
    } cases[] = {
        // A quarter, a half and three quarters of a pixel column.
        {"vertical edges",
         "<rect x=\"2.75\" y=\"0\" width=\"4.75\" height=\"10\"/>",
         {{2, 5, -1, 64}, {3, 5, -1, 255}, {7, 5, -1, 128}, {8, 5, -1, 0}}},
        {"horizontal edges",
         "<rect x=\"0\" y=\"1.25\" width=\"10\" height=\"2\"/>",
         {{5, 1, -1, 191}, {5, 2, -1, 255}, {5, 3, -1, 64}}},
        // The diagonal x + y = 10 through pixel corners halves the pixels it crosses; most of the
        // triangle lies left of and above the image.
        {"diagonal reaching past the left and top",
         "<path d=\"M-30 -30H40L-30 40Z\"/>",
         {{0, 9, -1, 128},
          {4, 5, -1, 128},
          {9, 0, -1, 128},
          {3, 5, -1, 255},
          {5, 5, -1, 0},
          {0, 0, -1, 255}}},
        // Past the right side: the part outside covers nothing, what is inside stays exact.
        {"diagonal reaching past the right",
         "<path d=\"M20 -10V20L0 10Z\"/>",
         {{9, 5, -1, 255}, {9, 9, -1, 255}, {2, 2, -1, 0}, {9, 0, -1, 128}, {0, 9, -1, 128}}},
        // Two overlapping squares with even-odd: their overlap is a hole with exact edges.
        {"even-odd overlap",
         "<path fill-rule=\"evenodd\" d=\"M0 0H6V10H0Z M3.5 0H10V10H3.5Z\"/>",
         {{1, 5, -1, 255}, {3, 5, -1, 128}, {4, 5, -1, 0}, {6, 5, -1, 255}}},
    };
    for (const auto &c : cases) {
        const auto image = RenderSvg(SvgDocument(c.Body), 10);
        ASSERT_TRUE(image) << c.What;
        // The tolerance of 1 leaves room for rounding of the computed area, while a misplaced edge
        // would shift the alpha by far more.
        ExpectProbes(*image, c.Probes, 1, c.What);
    }
}

// Drawings of many layers are painted in one piece rather than in bands of rows: both give the
// same pixels. Shapes far outside the view add layers without adding paint.
TEST(SvgRenderShapes, ManyLayersDrawTheSamePixelsAsFew)
{
    const std::string icon = ReadFileBytes(SvgIconDir() + "inkscape-chat.svg");
    std::string offView;
    for (int i = 0; i < 300; i++)
        offView += "<rect x=\"-5000\" y=\"" + std::to_string(i) + "\" width=\"1\" height=\"0.5\"/>";
    // Finds the position just behind the opening svg tag. The extra shapes go in there, below the
    // icon's own drawing. The icon has to state its own size or view box: if the size came from
    // the bounds of the shapes, rectangles at x -5000 would change its scale.
    const size_t body = icon.find('>', icon.find("<svg")) + 1;
    const std::string crowded = icon.substr(0, body) + offView + icon.substr(body);
    for (int size : {37, 64, 100, 1024}) {
        // Both calls get the same size, and the comparison is byte for byte, including the colour
        // stored in transparent pixels. The sizes include 37, which leaves an uneven scale and
        // many partly covered pixels.
        const auto few = RenderSvg(icon, size), many = RenderSvg(crowded, size);
        ASSERT_TRUE(few && many) << size;
        EXPECT_TRUE(few->Pixels == many->Pixels) << "size " << size;
    }
}

// ------------------------------------------------------------------------------------------------
// Strokes

TEST(SvgRenderStrokes, CapsJoinsAndMiterLimit)
{
    // Probe 34,20 is the point (8.63, 5.13) and 35,23 is (8.88, 5.88). The second is 1.24 units
    // from the line's end at (8,5), outside a round cap of radius 1 but inside a square one. At
    // the apex, probes 20,2 and 20,5 are at y 0.63 and 1.38: the miter covers both, the round join
    // only the second, the bevel neither. A miter limit of 2 is below the ratio 2.24 and so gives
    // the bevel.
    struct TCase {
        const char *Name;
        const char *Attributes;
        const char *D;
        std::vector<TProbe> Probes; // at size 40: 4 pixels per unit; alpha only
    } cases[] = {
        // A line from (2,5) to (8,5), 2 wide. (8.6, 5.1) lies beyond the end; (8.9, 5.9) in the
        // corner of a square cap, outside a round one.
        {"butt cap",
         "stroke-linecap=\"butt\"",
         "M2 5H8",
         {{34, 20, -1, 0}, {35, 23, -1, 0}, {30, 20, -1, 255}}},
        {"square cap", "stroke-linecap=\"square\"", "M2 5H8", {{34, 20, -1, 255}, {35, 23, -1, 255}}},
        {"round cap", "stroke-linecap=\"round\"", "M2 5H8", {{34, 20, -1, 255}, {35, 23, -1, 0}}},
        // An apex at (5,2), 2 wide (miter ratio 2.24): the miter reaches above y 0, a round join
        // y 1, a bevel y 1.55. (5.1, 3.1) lies inside the stroke below the apex.
        {"miter join",
         "stroke-linejoin=\"miter\"",
         "M2 8L5 2L8 8",
         {{20, 2, -1, 255}, {20, 5, -1, 255}, {20, 12, -1, 255}}},
        {"round join",
         "stroke-linejoin=\"round\"",
         "M2 8L5 2L8 8",
         {{20, 2, -1, 0}, {20, 5, -1, 255}, {20, 12, -1, 255}}},
        {"bevel join",
         "stroke-linejoin=\"bevel\"",
         "M2 8L5 2L8 8",
         {{20, 2, -1, 0}, {20, 5, -1, 0}, {20, 12, -1, 255}}},
        {"miter beyond the limit bevels",
         "stroke-miterlimit=\"2\"",
         "M2 8L5 2L8 8",
         {{20, 2, -1, 0}, {20, 5, -1, 0}, {20, 12, -1, 255}}},
        {"closed path joins its ends", "stroke-width=\"1\"", "M2 2H8V8H2Z", {{7, 7, -1, 255}, {5, 5, -1, 0}}},
        {"end on the start closes", "stroke-width=\"1\"", "M2 2H8V8H2V2", {{7, 7, -1, 255}, {5, 5, -1, 0}}},
        {"open path keeps butt ends", "stroke-width=\"1\"", "M2 2H8V8H2V3", {{7, 7, -1, 0}}},
        {"dashes",
         "stroke-dasharray=\"2 2\"",
         "M0 5H10",
         {{4, 20, -1, 255}, {12, 20, -1, 0}, {20, 20, -1, 255}}},
        {"dash offset",
         "stroke-dasharray=\"2 2\" stroke-dashoffset=\"2\"",
         "M0 5H10",
         {{4, 20, -1, 0}, {12, 20, -1, 255}}},
        {"odd dash list repeats twice",
         "stroke-dasharray=\"1,2,3\"",
         "M0 5H10",
         {{2, 20, -1, 255},
          {8, 20, -1, 0},
          {18, 20, -1, 255},
          {26, 20, -1, 0},
          {32, 20, -1, 255},
          {38, 20, -1, 0}}},
        {"zero dashes draw solid", "stroke-dasharray=\"0 0\"", "M0 5H10", {{12, 20, -1, 255}}},
        {"dash none", "stroke-dasharray=\"none\"", "M0 5H10", {{12, 20, -1, 255}}},
        {"percent width of the view box diagonal",
         "stroke-width=\"20%\"",
         "M0 5H10",
         {{20, 17, -1, 255}, {20, 24, -1, 0}}},
        {"zero width draws nothing", "stroke-width=\"0\"", "M0 5H10", {{20, 20, -1, 0}}},
        {"width scales with the transform",
         "stroke-width=\"1\" transform=\"scale(2)\"",
         "M0 2.5H5",
         {{20, 17, -1, 255}, {20, 24, -1, 0}}},
    };
    // Dash lists with an odd number of entries are doubled: 1,2,3 becomes 1,2,3,1,2,3, which is on
    // to 1, off to 3, on to 6, off to 7, on to 9 and off after that. The six probes hit these
    // stretches in turn. A stroke width in percent refers to the diagonal divided by the square
    // root of 2, which is 10 for this view box, so 20% is 2 units.
    for (const auto &c : cases) {
        // The attributes of the case follow the default stroke-width of 2, and the later attribute
        // wins, so a case can set a width of its own. The unpainted rectangle keeps the document
        // renderable when the path draws nothing, as with width 0.
        const std::string body =
            std::string("<rect width=\"10\" height=\"10\" fill=\"none\"/><path fill=\"none\" stroke=\"#000\" "
                        "stroke-width=\"2\" ") +
            c.Attributes + " d=\"" + c.D + "\"/>";
        const auto image = RenderSvg(SvgDocument(body), 40);
        ASSERT_TRUE(image) << c.Name;
        // The closing cases turn on the corner at (2,2). With width 1 a joined corner reaches out
        // to 1.5, so pixel 7,7 at 1.88 is painted; an open path ends flat at x 2 and leaves it
        // empty.
        ExpectProbes(*image, c.Probes, 0, c.Name);
    }
}

TEST(SvgRenderStrokes, PaintOrderPutsTheFillOverTheStroke)
{
    const std::string shape = "<rect x=\"2\" y=\"2\" width=\"6\" height=\"6\" fill=\"#ff0000\" "
                              "stroke=\"#0000ff\" stroke-width=\"2\" ";
    // (2.25, 5) lies on the stroke's inner half, inside the fill.
    for (const auto &[order, rgb] :
         std::vector<std::pair<std::string, int>>{{"normal", 0x0000ff},
                                                  {"fill stroke", 0x0000ff},
                                                  {"stroke", 0xff0000},
                                                  {"stroke fill markers", 0xff0000},
                                                  {"markers stroke", 0xff0000},
                                                  {"bogus", 0x0000ff}}) {
        // Parts that paint-order does not name are painted after the named ones in their normal
        // order. So stroke alone, or markers stroke, puts the fill on top, and an unknown word
        // leaves the normal order with the stroke on top.
        const auto image = RenderSvg(SvgDocument(shape + "paint-order=\"" + order + "\"/>"), 40);
        ASSERT_TRUE(image) << order;
        // The second probe, at 1.4 units, is on the outer half of the stroke. The fill does not
        // reach it, so it must be blue in either order.
        ExpectProbes(*image, {{9, 20, rgb, 255}, {5, 20, 0x0000ff, 255}}, 0, order);
    }
}

// ------------------------------------------------------------------------------------------------
// Gradients

TEST(SvgRenderGradients, LinearGradientsRampAndPad)
{
    // Defs holds only the opening tag of the gradient; the loop adds the stops and the closing
    // tag. Each case describes the same ramp from x 0 to 10 in another way, so one set of expected
    // values serves them. For example, x2 = 5 under a gradientTransform of scale(2) ends at 10,
    // and so does a shape 5 wide under scale(2 1).
    struct TCase {
        const char *Name;
        std::string Defs;
        std::string Shape; // fills (0,0)-(10,10) or part of it
    } cases[] = {
        {"bounding-box fractions", "<linearGradient id=\"g\" x1=\"0\" x2=\"1\">",
         "<rect width=\"10\" height=\"10\" fill=\"url(#g)\"/>"},
        {"bounding-box percentages", "<linearGradient id=\"g\" x1=\"0%\" x2=\"100%\">",
         "<rect width=\"10\" height=\"10\" fill=\"url(#g)\"/>"},
        {"bounding box of a translated shape", "<linearGradient id=\"g\">",
         "<rect width=\"5\" height=\"10\" transform=\"scale(2 1)\" fill=\"url(#g)\"/>"},
        {"user space", "<linearGradient id=\"g\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" x2=\"10\">",
         "<rect width=\"10\" height=\"10\" fill=\"url(#g)\"/>"},
        {"gradient transform",
         "<linearGradient id=\"g\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" x2=\"5\" "
         "gradientTransform=\"scale(2)\">",
         "<rect width=\"10\" height=\"10\" fill=\"url(#g)\"/>"},
    };
    for (const auto &c : cases) {
        const std::string doc =
            SvgDocument("<defs>" + c.Defs +
                        "<stop offset=\"0\" stop-color=\"#000000\"/>"
                        "<stop offset=\"1\" stop-color=\"#ffffff\"/></linearGradient></defs>" +
                        c.Shape);
        const auto image = RenderSvg(doc, 10);
        ASSERT_TRUE(image) << c.Name;
        for (int x = 0; x < 10; x++) {
            // The ramp is sampled at pixel centres: x 0 is at 0.05, which gives 12.75 and so 13,
            // and x 9 is at 0.95, which gives 242. Multiplying by 0x010101 copies the level into
            // the three channels, so 13 becomes 0x0d0d0d.
            const int expected = static_cast<int>((x + 0.5) / 10.0 * 255.0 + 0.5);
            ExpectProbes(*image, {{x, 5, expected * 0x010101, 255}}, 2,
                         std::string(c.Name) + " x " + std::to_string(x));
        }
    }

    // Padding outside the vector; stops in the middle; a stop without stops of its own uses the
    // referenced gradient's; the gradient may come after the shape.
    const auto image =
        RenderSvg(SvgDocument("<rect width=\"10\" height=\"10\" fill=\"url(#b)\"/>"
                              "<linearGradient id=\"a\"><stop offset=\"0.4\" stop-color=\"#ff0000\"/><stop "
                              "offset=\"0.6\" stop-color=\"#0000ff\"/></linearGradient>"
                              "<linearGradient id=\"b\" xlink:href=\"#a\" gradientUnits=\"userSpaceOnUse\" "
                              "x1=\"0\" x2=\"10\"/>"),
                  20);
    ASSERT_TRUE(image);
    // At size 20 pixel 7 is at 0.375, before the first stop, and pixel 12 at 0.625, after the
    // last, so both are padded. Pixel 10 is at 0.525, which is 0.625 of the way from 0.4 to 0.6:
    // red is 255 * 0.375, about 0x60, and blue is 255 * 0.625, about 0x9f.
    ExpectProbes(*image,
                 {{1, 10, 0xff0000, 255},
                  {7, 10, 0xff0000, 255},
                  {12, 10, 0x0000ff, 255},
                  {19, 10, 0x0000ff, 255},
                  {10, 10, 0x60009f, 255}},
                 3, "stops, reference, padding");
}

TEST(SvgRenderGradients, RadialGradientsAndOpacity)
{
    const std::string stops =
        "<stop offset=\"0\" stop-color=\"#ffffff\"/><stop offset=\"1\" stop-color=\"#000000\"/>";
    // The gradient states neither centre nor radius, so the defaults of 50% apply: centre (5,5)
    // and radius 5 on this square.
    auto image = RenderSvg(SvgDocument("<radialGradient id=\"r\">" + stops +
                                       "</radialGradient>"
                                       "<rect width=\"10\" height=\"10\" fill=\"url(#r)\"/>"),
                           40);
    ASSERT_TRUE(image);
    // Brightness falls with the distance from the centre; the corners are padded black.
    for (int x = 20; x < 40; x++) {
        // Row 20 has its centre at 5.125 units, slightly below the middle, so the distance needs
        // both coordinates. At x 20 it is 0.035 of the radius, which gives level 246. The minimum
        // with 1 is the padding beyond the radius.
        const double d = std::min(1.0, std::hypot((x + 0.5) / 4.0 - 5.0, 20.5 / 4.0 - 5.0) / 5.0);
        ExpectProbes(*image, {{x, 20, static_cast<int>(255 * (1 - d) + 0.5) * 0x010101, 255}}, 3, "radial");
    }
    // The corner pixel is about 6.9 units from the centre, beyond the radius of 5, so it takes the
    // last stop's colour.
    ExpectProbes(*image, {{0, 0, 0x000000, 255}}, 0, "radial corner");

    // Bounding-box units make an ellipse on a wide shape (radii 5 and 2.5; drawn from y 10 on).
    image = RenderSvg(SvgDocument("<radialGradient id=\"r\">" + stops +
                                      "</radialGradient>"
                                      "<rect width=\"10\" height=\"5\" fill=\"url(#r)\"/>",
                                  "0 0 10 5"),
                      40);
    ASSERT_TRUE(image);
    for (int i = 0; i < 20; i++) {
        for (const auto &[x, y] : {std::pair{20 + i, 19}, std::pair{19, 10 + i}}) {
            // The view box of 10 x 5 fills 40 x 20 pixels with a margin of 10 rows, which is taken
            // off y before converting to units. The probes run along row 19 to the right and down
            // column 19, so both radii of the ellipse are checked.
            const double u = (x + 0.5) / 4.0, v = (y + 0.5 - 10.0) / 4.0;
            const double d = std::min(1.0, std::hypot((u - 5.0) / 5.0, (v - 2.5) / 2.5));
            ExpectProbes(*image, {{x, y, static_cast<int>(255 * (1 - d) + 0.5) * 0x010101, 255}}, 3,
                         "elliptic");
        }
    }

    // fill-opacity, stop-opacity and opacity all apply to gradient paint.
    image = RenderSvg(
        SvgDocument("<linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#00ff00\"/>"
                    "<stop offset=\"1\" stop-color=\"#00ff00\" stop-opacity=\"0.5\"/></linearGradient>"
                    "<rect width=\"10\" height=\"5\" fill=\"url(#g)\" fill-opacity=\"0.5\"/>"
                    "<rect y=\"5\" width=\"10\" height=\"5\" fill=\"url(#g)\" opacity=\"0.5\"/>"),
        10);
    ASSERT_TRUE(image);
    // At the left end the factors are 1 * 0.5, giving 128, and at the right end 0.5 * 0.5, giving
    // 64. Pixel centres lie 0.05 inside the ends, so the exact values are about 124 and 67, which
    // the tolerance of 6 allows for.
    ExpectProbes(*image,
                 {{0, 2, 0x00ff00, 128}, {9, 2, 0x00ff00, 64}, {0, 7, 0x00ff00, 128}, {9, 7, 0x00ff00, 64}},
                 6, "opacity");

    // A missing gradient paints nothing; a gradient without stops neither.
    image = RenderSvg(SvgDocument("<linearGradient id=\"empty\"/><rect width=\"0.1\" height=\"0.1\"/>"
                                  "<rect width=\"10\" height=\"5\" fill=\"url(#missing)\"/>"
                                  "<rect y=\"5\" width=\"10\" height=\"5\" fill=\"url(#empty)\"/>"),
                      10);
    ASSERT_TRUE(image);
    // A fill that refers to no usable gradient must not turn into black or another default colour.
    // The tiny black rectangle in the corner keeps the document renderable and lies far from both
    // probes.
    ExpectProbes(*image, {{5, 2, -1, 0}, {5, 7, -1, 0}}, 0, "missing");
}

// ------------------------------------------------------------------------------------------------
// Hostile documents

std::string Repeat(const std::string &Piece, size_t TotalBytes)
{
    // Appends whole pieces only, so the result may be shorter than TotalBytes and is empty if one
    // piece is already longer. Repeat with a piece of 2 bytes and a total of 5 gives 4 bytes.
    // Piece must not be empty, or the loop would not end.
    std::string out;
    out.reserve(TotalBytes + Piece.size());
    while (out.size() + Piece.size() <= TotalBytes)
        out += Piece;
    return out;
}

TEST(SvgRenderHostile, AnyInputEndsWithZeroOrADrawing)
{
    const std::string head = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">";
    // Leaves 48,576 bytes below the accepted limit of 1,048,576 for the head, the closing tags and
    // the other text around the repeated part.
    const size_t budget = 1000000;
    std::string classFanOut = "<style>";
    // Each class applies the next one at least 100 times: Repeat fits 133 copies of the name k1
    // and its space into 400 bytes, and 100 copies once the number has two digits. Followed
    // literally, the work would grow a hundredfold with each of the 19 steps, so the call must
    // give up and return 0.
    for (int i = 0; i < 20; i++) {
        const std::string next = 'k' + std::to_string(i + 1) + ' ';
        classFanOut += ".k";
        classFanOut += std::to_string(i);
        classFanOut += "{class:";
        classFanOut += Repeat(next, 400);
        classFanOut += ";fill:red}";
    }
    classFanOut += "</style>";
    std::string distinctClasses = "<style>";
    // Fills half the budget with rules of different names. The rectangles that go with them use
    // classes x, y and z, which none of the rules define, so each lookup fails; the document must
    // still be drawn.
    for (int i = 0; distinctClasses.size() < budget / 2; i++)
        distinctClasses += ".n" + std::to_string(i) + "{fill:red}";
    distinctClasses += "</style>";

    // The text starts with a zero byte, and what follows a zero byte is ignored, so nothing
    // remains to draw and 0 is expected. The size is taken from the array because of that byte.
    const char noise[] = "\x00\xff<svg\x01<rect\x80";

    // Where kSquare follows an odd element, the expected 1 shows that the element was survived and
    // the rest still drawn. An expected 0 stands for a document without a drawing or one that asks
    // for too much work. The many full-size shapes, for instance, are 33,333 rectangles of 256 x
    // 256 pixels, about 2.2 thousand million pixels to paint.
    struct TCase {
        const char *Name;
        std::string Svg;
        int Size;
        int Expected; // 0, 1, or -1 for either
    } cases[] = {
        {"deep nesting", head + Repeat("<g transform=\"translate(0.001)\">", budget / 2) + kSquare, 64, 1},
        {"unclosed tags and quotes",
         head + "<rect width=\"10\" height=\"10\"/><g fill=\"#f00\"><rect width=\"5", 32, 1},
        {"binary noise", std::string(noise, sizeof noise - 1) + Repeat("\xfe<>\"'", 5000), 32, 0},
        {"huge numbers",
         head + "<rect width=\"1e38\" height=\"1e38\" x=\"-1e38\"/><path d=\"M1e30 1e30 C-1e30 0 1e30 9e37 "
                "-1e38 1e38Z\" "
                "stroke=\"#000\" stroke-width=\"1e30\"/></svg>",
         64, -1},
        {"infinite numbers",
         head +
             "<path d=\"M0 0 L1e999 5 L5 -1e999 Z\" transform=\"scale(1e999)\" stroke=\"#000\"/>"
             "<circle r=\"1e999\"/>" +
             kSquare + "</svg>",
         64, 1},
        {"huge transform",
         head + "<g transform=\"scale(1e20) rotate(33) skewX(89.9999)\">" + kSquare + "</g></svg>", 64, -1},
        {"degenerate transform",
         head + "<g transform=\"matrix(0 0 0 0 0 0)\">" + kSquare + "</g>" + kSquare + "</svg>", 64, 1},
        {"arcs with absurd arguments",
         head +
             "<path d=\"M5 5 A1e30 1e-30 1e9 1 1 6 6 a-0 0 0 0 0 1 1 A5 5 90 1 0 5 5.0000001 Z\" "
             "stroke=\"#000\"/>" +
             kSquare + "</svg>",
         64, 1},
        {"long path data",
         head + "<path stroke=\"#000\" stroke-width=\"0.3\" d=\"M0 0" +
             Repeat("c9 -9 -9 9 99 1", budget - 200) + "\"/></svg>",
         256, -1},
        {"curves far outside",
         head + "<path d=\"M0 0" + Repeat("C1e6 -1e6 -1e6 1e6 1e5 1e5", budget - 200) + "\"/>" + kSquare +
             "</svg>",
         256, -1},
        {"many full-size shapes", head + Repeat("<rect width=\"10\" height=\"10\"/>", budget), 256, 0},
        // One shape whose scanning alone runs out of work, found only while painting.
        {"one polygon of many tall edges",
         [&] {
             // The x values go from 0 to 9.99 in steps of 0.01 and start again, while y alternates
             // between 10 and 0. With 11 or 12 bytes a point this makes about 87,000 edges, each
             // running over the full height of the image.
             std::string pts;
             for (int i = 0; pts.size() < budget - 200; i++)
                 pts += std::to_string(i % 1000 / 100.0) + (i % 2 ? " 0 " : " 10 ");
             return head + "<polygon points=\"" + pts + "\"/></svg>";
         }(),
         512, 0},
        {"tiny dashes",
         head + "<path stroke=\"#000\" stroke-dasharray=\"0.00001 0.00001\" d=\"M0 0" +
             Repeat("L10 10L0 0", 2000) + "\"/></svg>",
         512, 0},
        {"empty dashes",
         head +
             "<path stroke=\"#000\" stroke-dasharray=\"0 0.00001\" stroke-linecap=\"round\" d=\"M0 0L1e6 "
             "1e6\"/>" +
             kSquare + "</svg>",
         64, 0},
        {"many class rules and tokens",
         head + "<style>" + Repeat(".a{fill:red}", budget / 2) + "</style><rect class=\"" +
             Repeat("a ", budget / 4) + "\" width=\"9\" height=\"9\"/></svg>",
         64, 0},
        {"class rules fanning out",
         head + classFanOut + "<rect class=\"k0\" width=\"9\" height=\"9\"/></svg>", 64, 0},
        {"many distinct classes",
         head + distinctClasses + Repeat("<rect class=\"x y z\" width=\"9\" height=\"9\"/>", budget / 3) +
             "</svg>",
         16, 1},
        {"gradient reference cycle",
         head +
             "<linearGradient id=\"a\" xlink:href=\"#b\"/><linearGradient id=\"b\" xlink:href=\"#a\"/><rect "
             "width=\"10\" height=\"10\" fill=\"url(#a)\"/>" +
             kSquare + "</svg>",
         64, 1},
        {"many gradient stops",
         head + "<linearGradient id=\"g\">" +
             Repeat("<stop offset=\"0.5\" stop-color=\"#123\"/><stop offset=\"0.1\"/>", budget / 2) +
             "</linearGradient><rect width=\"10\" height=\"10\" fill=\"url(#g)\"/></svg>",
         64, 1},
        {"many gradients and shapes",
         head + Repeat("<linearGradient id=\"g\"><stop/></linearGradient>", budget / 3) +
             Repeat("<rect width=\"1\" height=\"1\" fill=\"url(#g)\"/>", budget / 3) + "</svg>",
         64, 1},
        {"many attributes",
         head + "<rect " + Repeat("x=\"1\" ", 100000) + "width=\"10\" height=\"10\"/></svg>", 64, 0},
    };
    for (const auto &c : cases) {
        // Keeps each document within the accepted length. A longer one would be rejected at once,
        // and a case that expects 0 would pass without its content being read.
        ASSERT_LE(c.Svg.size(), 1048576u) << c.Name;
        std::vector<uint8_t> rgba(static_cast<size_t>(c.Size) * c.Size * 4, 0x77);
        const int result = quillora_svg_render(c.Svg.data(), c.Svg.size(), rgba.data(), c.Size);
        // Cases with -1 do not settle whether a drawing comes out. They require that the call
        // returns and gives one of its two values.
        if (c.Expected >= 0) {
            EXPECT_EQ(result, c.Expected) << c.Name;
        } else {
            EXPECT_TRUE(result == 0 || result == 1) << c.Name;
        }
        if (result == 0) {
            // This also holds when the work runs out in the middle of painting, as with the
            // polygon: what was drawn up to then must not reach the caller's buffer.
            EXPECT_TRUE(std::all_of(rgba.begin(), rgba.end(), [](uint8_t b) { return b == 0x77; })) << c.Name;
        }
    }
}

} // namespace
