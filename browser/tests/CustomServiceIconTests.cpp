/*
 * Checks how a custom service's icon is named, placed, drawn onto a background and saved, and how
 * favicon bytes become a PNG of limited size. The inputs are images encoded in memory by small
 * helpers, one of which forges a header so that huge sizes cost no memory. Cases that touch the
 * disk share a fixture that gives each test its own temporary folder and background. Refusals
 * matter as much as results: a refused icon must leave the earlier file untouched.
 */
#include "uCustomServiceIcon.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <zlib.h>

namespace fs = std::filesystem;

namespace
{
// Format lets one helper make the JPEG, ICO and BMP inputs too. Qt must have a writer for the
// format at run time, or Data stays empty.
QByteArray Png(const QImage &Image, const char *Format = "PNG")
{
    QByteArray Data;
    QBuffer Out(&Data);
    Out.open(QIODevice::WriteOnly);
    Image.save(&Out, Format);
    return Data;
}

QImage Filled(int W, int H, QColor Color)
{
    // This format has an alpha channel and does not premultiply, so a half-transparent pixel set
    // later keeps its exact colour.
    QImage Image(W, H, QImage::Format_RGBA8888);
    Image.fill(Color);
    return Image;
}

// A PNG whose header announces Width x Height (the pixel data is that of a 1 x 1 image).
QByteArray PngClaiming(quint32 Width, quint32 Height)
{
    QByteArray Data = Png(Filled(1, 1, Qt::red));
    // Signature (8), chunk length (4), "IHDR" (4), then width and height; the CRC covers the
    // chunk type and its 13 data bytes.
    qToBigEndian(Width, Data.data() + 16);
    qToBigEndian(Height, Data.data() + 20);
    // The CRC is stored right behind the bytes it covers: 12 + 17 = 29. With a stale CRC the
    // header would count as damaged, and the announced size would no longer be what the test
    // exercises.
    const quint32 Crc = crc32(0, reinterpret_cast<const Bytef *>(Data.constData() + 12), 17);
    qToBigEndian(Crc, Data.data() + 29);
    return Data;
}

// A file that cannot be opened reads as an empty string, so a deleted icon differs from its
// earlier content just as a changed one does.
std::string ReadAll(const std::string &Path)
{
    std::ifstream In(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
}

class CustomServiceIconFiles : public ::testing::Test
{
protected:
    fs::path Folder;
    std::string Background;
    // Lies two folders below Folder, neither of which SetUp makes, so a successful write also
    // shows that missing folders are created.
    std::string Target;
    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char Template[] = "/tmp/quillora-icons-XXXXXX";
        Folder = ::mkdtemp(Template);
        Background = (Folder / "custom-background.png").string();
        Target = (Folder / "config" / "custom-icons" / "custom-1.png").string();
        // Three different channel values, so swapped colour channels would show up in the pixel
        // checks.
        ASSERT_TRUE(Filled(128, 128, QColor(10, 20, 30)).save(QString::fromStdString(Background)));
    }
    void TearDown() override { fs::remove_all(Folder); }
    QImage Written() const { return QImage(QString::fromStdString(Target)).convertToFormat(QImage::Format_RGBA8888); }
};

TEST(CustomServiceIcon, IconPathNeedsAPlainServiceId)
{
    // The id becomes a file name: the accepted ones have 1 to 100 characters and use lower-case
    // letters, digits and hyphens. An empty Path means the id is refused. The folder may end in a
    // slash or not, with the same result.
    const struct {
        std::string Folder, Id, Path;
    } Cases[] = {
        {"/home/u/.config/quillora/", "custom-0a1b", "/home/u/.config/quillora/custom-icons/custom-0a1b.png"},
        {"/home/u/.config/quillora", "custom-0a1b", "/home/u/.config/quillora/custom-icons/custom-0a1b.png"},
        {"/c/", std::string(100, 'a'), "/c/custom-icons/" + std::string(100, 'a') + ".png"},
        {"/c/", std::string(101, 'a'), ""},
        {"/c/", "", ""},
        {"/c/", "Custom-1", ""},
        {"/c/", "../secret", ""},
        {"/c/", "custom/1", ""},
        {"/c/", "custom_1", ""},
        {"/c/", "custom 1", ""},
    };
    for (const auto &Case : Cases)
        EXPECT_EQ(CustomServiceIconPath(Case.Folder, Case.Id), Case.Path) << Case.Id;
}

TEST(CustomServiceIcon, IconsAreFittedIntoTheMiddle76Pixels)
{
    // The longer side becomes 76 and the shorter one is scaled alike, then centred in a square
    // that starts at (128 - 76) / 2 = 26. For 16 x 32 the factor is 76 / 32 = 2.375, so the width
    // is 38 and Left is 26 + (76 - 38) / 2 = 45. An odd remainder is halved downwards: 20 x 6
    // gives height 23 and Top 26 + 53 / 2 = 52.
    const struct {
        int W, H;
        TCustomIconPlace Place;
    } Cases[] = {
        {16, 32, {45, 26, 38, 76}}, // "A 16 x 32 icon is drawn 38 x 76 at left 45, top 26"
        {32, 16, {26, 45, 76, 38}},
        {16, 16, {26, 26, 76, 76}},
        {512, 512, {26, 26, 76, 76}},
        {1, 1000, {63, 26, 1, 76}}, // never narrower than one pixel
        {1000, 1, {26, 63, 76, 1}},
        {40, 16, {26, 49, 76, 30}}, // 30.4 rounds down
        {20, 6, {26, 52, 76, 23}},  // 22.8 rounds up
        {76, 2, {26, 63, 76, 2}},
        {152, 5, {26, 63, 76, 2}},  // 2.5: halves go to the even neighbour
        {152, 7, {26, 62, 76, 4}},  // 3.5 as well
    };
    for (const auto &Case : Cases) {
        const TCustomIconPlace Place = CustomIconFit(Case.W, Case.H);
        EXPECT_EQ(Place.Left, Case.Place.Left) << Case.W << "x" << Case.H;
        EXPECT_EQ(Place.Top, Case.Place.Top) << Case.W << "x" << Case.H;
        EXPECT_EQ(Place.Width, Case.Place.Width) << Case.W << "x" << Case.H;
        EXPECT_EQ(Place.Height, Case.Place.Height) << Case.W << "x" << Case.H;
    }
}

TEST_F(CustomServiceIconFiles, TheIconIsDrawnOnTheBackgroundAndBlendedByItsAlpha)
{
    // Left half opaque red, right half half-transparent white.
    QImage Icon = Filled(16, 32, QColor(255, 0, 0));
    // Column 8 lands at 45 + 8 * 2.375 = 64, which is where the blended edge is sampled below.
    for (int y = 0; y < 32; ++y)
        for (int x = 8; x < 16; ++x)
            Icon.setPixelColor(x, y, QColor(255, 255, 255, 128));
    ASSERT_TRUE(CreateCustomServiceIcon(Background, Png(Icon), Target));
    const QImage Result = Written();
    ASSERT_EQ(Result.size(), QSize(128, 128));
    EXPECT_EQ(Result.pixelColor(0, 0), QColor(10, 20, 30));
    EXPECT_EQ(Result.pixelColor(44, 60), QColor(10, 20, 30)); // just left of the icon
    EXPECT_EQ(Result.pixelColor(83, 60), QColor(10, 20, 30)); // just right of it (45 + 38)
    EXPECT_EQ(Result.pixelColor(60, 25), QColor(10, 20, 30)); // above
    EXPECT_EQ(Result.pixelColor(60, 102), QColor(10, 20, 30)); // below (26 + 76)
    EXPECT_EQ(Result.pixelColor(45, 26), QColor(255, 0, 0));
    EXPECT_EQ(Result.pixelColor(50, 101), QColor(255, 0, 0));
    // White at alpha 128/255 over the background: 10 + (255 - 10) * 128 / 255 = 133.
    const QColor Blend = Result.pixelColor(80, 60);
    EXPECT_NEAR(Blend.red(), 133, 1);
    // Integer division cuts 117.96 to 117 and expects 137; the tolerance of 1 covers this and the
    // rounding of the blend.
    EXPECT_NEAR(Blend.green(), 20 + (255 - 20) * 128 / 255, 1);
    EXPECT_NEAR(Blend.blue(), 30 + (255 - 30) * 128 / 255, 1);
    EXPECT_EQ(Blend.alpha(), 255);
    // Between the halves the samples are mixed: neither pure colour.
    const QColor Edge = Result.pixelColor(64, 60);
    // Green is 0 in the red half and about 137 in the blended white half, so a value strictly
    // between shows smooth scaling and not a hard edge.
    EXPECT_GT(Edge.green(), 0);
    EXPECT_LT(Edge.green(), 133);
    // Nothing but the icon is left in the folder.
    int Files = 0;
    // A temporary file left behind by the write would be counted here.
    for (const auto &Entry : fs::directory_iterator(fs::path(Target).parent_path()))
        Files += Entry.is_regular_file();
    EXPECT_EQ(Files, 1);
}

TEST_F(CustomServiceIconFiles, BadIconsAndBackgroundsLeaveTheIconFileAsItWas)
{
    ASSERT_TRUE(CreateCustomServiceIcon(Background, Png(Filled(4, 4, Qt::blue)), Target));
    // The first icon is blue and the valid images offered below are green, so writing one of them
    // would change these bytes.
    const std::string Before = ReadAll(Target);
    const std::string Small = (Folder / "small.png").string();
    ASSERT_TRUE(Filled(64, 64, Qt::white).save(QString::fromStdString(Small)));
    const struct {
        const char *What;
        std::string Background;
        QByteArray Data;
    } Cases[] = {
        {"no data", Background, QByteArray()},
        {"an HTML page", Background, QByteArray("<!doctype html><title>Not found</title>")},
        {"a JPEG, not PNG", Background, Png(Filled(4, 4, Qt::green), "JPEG")},
        {"513 pixels wide", Background, Png(Filled(513, 1, Qt::green))},
        {"over 2 MiB", Background, QByteArray(2 * 1024 * 1024 + 1, 'x')},
        {"a 64 x 64 background", Small, Png(Filled(4, 4, Qt::green))},
        {"no background file", (Folder / "missing.png").string(), Png(Filled(4, 4, Qt::green))},
        {"no background path", "", Png(Filled(4, 4, Qt::green))},
    };
    for (const auto &Case : Cases) {
        EXPECT_FALSE(CreateCustomServiceIcon(Case.Background, Case.Data, Target)) << Case.What;
        EXPECT_EQ(ReadAll(Target), Before) << Case.What;
    }
    EXPECT_FALSE(CreateCustomServiceIcon(Background, Png(Filled(4, 4, Qt::green)), ""));
    // A target whose folder cannot be made (a file stands in its place).
    std::ofstream((Folder / "blocked").string()) << "x";
    // The failure has to come back as false; an exception would fail the test as well.
    EXPECT_FALSE(
        CreateCustomServiceIcon(Background, Png(Filled(4, 4, Qt::green)), (Folder / "blocked" / "i.png").string()));
}

TEST(CustomServiceIcon, FaviconsAreTakenAtMost128PixelsAndAbsurdOnesNotAtAll)
{
    // Small images keep their size and larger ones shrink in proportion: 300 x 150 becomes 128 x
    // 64. The case over 1 MiB is a valid PNG with zeros appended, so its length is what sets it
    // apart from the first case. QSize() is -1 x -1 and therefore invalid, which marks a refusal.
    const struct {
        const char *What;
        QByteArray Data;
        QSize Size; // invalid: refused
    } Cases[] = {
        {"a 16 x 16 PNG", Png(Filled(16, 16, Qt::red)), QSize(16, 16)},
        {"a 300 x 150 PNG", Png(Filled(300, 150, Qt::red)), QSize(128, 64)},
        {"a 32 x 32 ICO", Png(Filled(32, 32, Qt::red), "ICO"), QSize(32, 32)},
        {"a BMP", Png(Filled(20, 10, Qt::red), "BMP"), QSize(20, 10)},
        {"an HTML page", QByteArray("<!doctype html><html><body>404</body></html>"), QSize()},
        {"a 20,000 x 20,000 PNG header", PngClaiming(20000, 20000), QSize()},
        {"a 4,097 x 1 PNG header", PngClaiming(4097, 1), QSize()},
        {"over 1 MiB", Png(Filled(16, 16, Qt::red)) + QByteArray(1024 * 1024, '\0'), QSize()},
        {"nothing", QByteArray(), QSize()},
        {"a cut PNG", Png(Filled(64, 64, Qt::red)).left(60), QSize()},
    };
    for (const auto &Case : Cases) {
        const auto Result = FaviconPngData(Case.Data);
        if (!Case.Size.isValid()) {
            EXPECT_FALSE(Result) << Case.What;
            continue;
        }
        ASSERT_TRUE(Result) << Case.What;
        QImage Image;
        ASSERT_TRUE(Image.loadFromData(*Result, "PNG")) << Case.What;
        EXPECT_EQ(Image.size(), Case.Size) << Case.What;
        // The inputs are a single colour, so scaling must not alter the centre; a blank image of
        // the right size would fail here.
        EXPECT_EQ(Image.pixelColor(Image.width() / 2, Image.height() / 2), QColor(Qt::red)) << Case.What;
    }
}
} // namespace
