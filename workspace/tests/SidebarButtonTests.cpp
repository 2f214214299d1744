// The sidebar buttons and service cards, painted offscreen: badge layout for counts of every
// length, the supersampled capsule and its cache, the unread indicator rules, the media dot, the
// pressed accent, icons and their fallbacks, and both palettes.

#include "uAppTheme.h"
#include "uPaths.h"
#include "uSidebarButton.h"

#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace
{
const QColor Dark(8, 19, 34);
const QColor Light(242, 239, 231);
const QColor Red(224, 52, 52);

// Renders a button (or card) of the given size in a palette.
template <typename TButton> QImage Render(TButton &Button, bool DarkPalette)
{
    AppDarkMode = DarkPalette;
    return Button.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

std::string Describe(const QColor &Color)
{
    return std::to_string(Color.red()) + "," + std::to_string(Color.green()) + "," +
           std::to_string(Color.blue());
}

::testing::AssertionResult Near(const QImage &Image, int X, int Y, const QColor &Expected, int Tolerance = 0)
{
    const QColor Got = Image.pixelColor(X, Y);
    if (std::abs(Got.red() - Expected.red()) <= Tolerance &&
        std::abs(Got.green() - Expected.green()) <= Tolerance &&
        std::abs(Got.blue() - Expected.blue()) <= Tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << X << ", " << Y << ") is " << Describe(Got) << ", expected " << Describe(Expected);
}

class SidebarButtonTest : public ::testing::Test
{
protected:
    void TearDown() override { AppDarkMode = false; }
};

TEST_F(SidebarButtonTest, TheBadgeFontIsLato)
{
    EXPECT_EQ(QFontInfo(SidebarBadgeFont()).family(), QStringLiteral("Lato"));
    EXPECT_TRUE(QFontInfo(SidebarBadgeFont()).bold());
}

TEST_F(SidebarButtonTest, BadgeLayoutForCountsOfEveryLength)
{
    const QFontMetrics Metrics(SidebarBadgeFont());
    struct TCase {
        std::int32_t Count;
        const char *Text;
    };
    // No cap: the largest count the views report is drawn in full.
    const TCase Cases[] = {{7, "7"}, {42, "42"}, {512, "512"}, {1234, "1234"}, {2147483647, "2147483647"}};
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Text);
        const int TextWidth = Metrics.horizontalAdvance(QString::fromLatin1(Case.Text));
        const TSidebarBadgeLayout Layout = SidebarBadgeLayout(60, TextWidth, Metrics.height());
        // Four pixels of red each side of the text, never narrower than high.
        EXPECT_EQ(Layout.Width, std::max(TextWidth + 8, 18));
        // Anchored one pixel in from the top right corner.
        EXPECT_EQ(Layout.ImageLeft + Layout.Width, 59);
        EXPECT_EQ(Layout.ImageTop, 1);
        EXPECT_EQ(Layout.TextTop, (18 - Metrics.height()) / 2 + 1);
        // The text is centred in the capsule (for wide badges: 4 pixels in from its left).
        EXPECT_EQ(Layout.TextLeft, Layout.ImageLeft + (Layout.Width - TextWidth) / 2);
        if (TextWidth + 8 >= 18) {
            EXPECT_EQ(Layout.TextLeft, 60 - Layout.Width + 3);
        }

        TSidebarButton Button(nullptr);
        Button.resize(60, 60);
        Button.setText(QStringLiteral("Gm"));
        Button.BadgeCount = Case.Count;
        const QImage Image = Render(Button, true);
        EXPECT_EQ(Button.BadgeImage.width(), Layout.Width);
        EXPECT_EQ(Button.BadgeImage.height(), 18);
        // Solid red inside both ends, the sidebar colour just outside.
        EXPECT_TRUE(Near(Image, Layout.ImageLeft + 2, 10, Red));
        EXPECT_TRUE(Near(Image, Layout.ImageLeft + Layout.Width - 3, 10, Red));
        EXPECT_TRUE(Near(Image, 59, 10, Dark));
        if (Layout.ImageLeft - 1 >= 6) {
            EXPECT_TRUE(Near(Image, Layout.ImageLeft - 1, 10, QColor(45, 103, 169))); // the caption tile
        }
        // The number is white on the badge.
        int White = 0;
        for (int y = 1; y < 19; ++y)
            for (int x = std::max(Layout.ImageLeft, 0); x < 59; ++x)
                if (Image.pixelColor(x, y).lightness() > 200)
                    ++White;
        EXPECT_GT(White, 3 * static_cast<int>(std::strlen(Case.Text)));
    }
}

TEST_F(SidebarButtonTest, CapsuleIsSymmetricSolidInsideAndCoversItsArea)
{
    for (const int Width : {18, 23, 40}) {
        SCOPED_TRACE(Width);
        const QImage Capsule = SidebarBadgeCapsule(Width);
        ASSERT_EQ(Capsule.size(), QSize(Width, 18));
        ASSERT_EQ(Capsule.format(), QImage::Format_RGBA64);
        double Covered = 0;
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < Width; ++x) {
                const QRgba64 Pixel = Capsule.pixelColor(x, y).rgba64();
                EXPECT_EQ(Pixel.red(), 224 * 257);
                EXPECT_EQ(Pixel.green(), 52 * 257);
                EXPECT_EQ(Pixel.blue(), 52 * 257);
                EXPECT_EQ(Pixel.alpha(), Capsule.pixelColor(Width - 1 - x, y).rgba64().alpha())
                    << x << "," << y;
                EXPECT_EQ(Pixel.alpha(), Capsule.pixelColor(x, 17 - y).rgba64().alpha()) << x << "," << y;
                Covered += Pixel.alpha() / 65535.0;
            }
        EXPECT_EQ(Capsule.pixelColor(0, 0).rgba64().alpha(), 0);
        EXPECT_EQ(Capsule.pixelColor(Width / 2, 9).rgba64().alpha(), 65535);
        EXPECT_EQ(Capsule.pixelColor(1, 9).rgba64().alpha(), 65535);
        // A disc of radius 9 plus the straight middle, within the sampling error.
        EXPECT_NEAR(Covered, M_PI * 81 + (Width - 18) * 18, 2.0);
    }
    EXPECT_TRUE(SidebarBadgeCapsule(0).isNull());
}

TEST_F(SidebarButtonTest, PrepareBadgeReusesTheImageOfTheSameWidth)
{
    TSidebarButton Button(nullptr);
    Button.PrepareBadge(24);
    const qint64 First = Button.BadgeImage.cacheKey();
    Button.PrepareBadge(24);
    EXPECT_EQ(Button.BadgeImage.cacheKey(), First);
    Button.PrepareBadge(31);
    EXPECT_EQ(Button.BadgeImage.width(), 31);
    EXPECT_NE(Button.BadgeImage.cacheKey(), First);
}

TEST_F(SidebarButtonTest, UnreadIndicatorRules)
{
    // The unread dot asset of the built asset folder.
    QImage Dot(QString::fromStdString(QuilloraAssetDir() + "services/unread-dot.png"));
    ASSERT_FALSE(Dot.isNull());
    struct TCase {
        const char *Name;
        bool ShowUnread;
        bool DotStyle;
        std::int32_t Count;
        bool Number;
        bool DotShown;
    };
    const TCase Cases[] = {
        {"badge 7", true, false, 7, true, false},        {"badge 120", true, false, 120, true, false},
        {"zero", true, false, 0, false, false},          {"unknown", true, false, -1, false, false},
        {"switched off", false, false, 5, false, false}, {"dot with 120", true, true, 120, false, true},
        {"dot with 0", true, true, 0, false, false},     {"dot switched off", false, true, 3, false, false},
    };
    const QFontMetrics Metrics(SidebarBadgeFont());
    const int Left120 = SidebarBadgeLayout(60, Metrics.horizontalAdvance(QStringLiteral("120")), 0).ImageLeft;
    ASSERT_LT(Left120 + 2, 60 - 18 - 1); // left of any one-digit badge and of the dot
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TSidebarButton Button(nullptr);
        Button.resize(60, 60);
        Button.setText(QStringLiteral("Gm"));
        Button.ShowUnread = Case.ShowUnread;
        Button.DotStyle = Case.DotStyle;
        Button.BadgeCount = Case.Count;
        const QImage Image = Render(Button, false);
        // The left end of a "120" badge.
        const bool LeftRed = Near(Image, Left120 + 2, 10, Red, 8);
        // The dot's centre and the badge's right end share the top right corner.
        const bool CornerRed =
            Near(Image, 60 - Dot.width() / 2, Dot.height() / 2, Red, 8) || Near(Image, 56, 10, Red, 8);
        if (Case.Number && Case.Count >= 100)
            EXPECT_TRUE(LeftRed);
        else
            EXPECT_FALSE(LeftRed);
        EXPECT_EQ(CornerRed, Case.Number || Case.DotShown);
        EXPECT_EQ(!Button.DotImage.isNull(), Case.DotShown);
        EXPECT_EQ(!Button.BadgeImage.isNull(), Case.Number);
    }
}

TEST_F(SidebarButtonTest, CaptionTileAccentAndMediaDotInBothPalettes)
{
    for (const bool DarkPalette : {true, false}) {
        SCOPED_TRACE(DarkPalette ? "dark" : "light");
        const QColor Back = DarkPalette ? Dark : Light;
        TSidebarButton Button(nullptr);
        Button.resize(60, 60);
        Button.setText(QStringLiteral("Sl"));
        QImage Image = Render(Button, DarkPalette);
        EXPECT_TRUE(Near(Image, 58, 58, Back));
        EXPECT_TRUE(Near(Image, 1, 30, Back));
        // The 48 x 48 tile from (6, 5) to (54, 53), corners rounded.
        EXPECT_TRUE(Near(Image, 12, 47, QColor(45, 103, 169)));
        EXPECT_TRUE(Near(Image, 6, 5, Back, 40));
        EXPECT_TRUE(Near(Image, 53, 20, QColor(45, 103, 169)));
        EXPECT_TRUE(Near(Image, 54, 20, Back));
        EXPECT_TRUE(Near(Image, 30, 53, Back));
        // Pressed: the 3-pixel accent bar from y 13 to height - 13.
        Button.SetDown(true);
        Button.MediaState = 2;
        Image = Render(Button, DarkPalette);
        for (const int y : {13, 30, 46})
            EXPECT_TRUE(Near(Image, 1, y, QColor(112, 175, 255))) << y;
        EXPECT_TRUE(Near(Image, 1, 12, Back));
        EXPECT_TRUE(Near(Image, 1, 47, Back));
        EXPECT_TRUE(Near(Image, 3, 30, Back));
        // The camera/microphone dot: red inside a white ring, from (2, 2) to (15, 15).
        EXPECT_TRUE(Near(Image, 8, 8, QColor(218, 51, 47)));
        EXPECT_TRUE(Near(Image, 10, 6, QColor(218, 51, 47)));
        for (const QPoint Ring : {QPoint(8, 2), QPoint(2, 8), QPoint(8, 14), QPoint(14, 8)})
            EXPECT_GT(Image.pixelColor(Ring).green(), 150) << Ring.x() << "," << Ring.y();
        EXPECT_TRUE(Near(Image, 1, 8, Back));
        EXPECT_TRUE(Near(Image, 16, 4, Back));
    }
}

TEST_F(SidebarButtonTest, IconsAreLoadedAtTheShownSizeAndCentred)
{
    QTemporaryDir Folder;
    ASSERT_TRUE(Folder.isValid());
    const QString IconPath = Folder.filePath(QStringLiteral("slack.png"));
    QImage Green(8, 8, QImage::Format_ARGB32);
    Green.fill(QColor(20, 200, 40));
    ASSERT_TRUE(Green.save(IconPath));

    TSidebarButton Button(nullptr);
    Button.resize(60, 60);
    Button.IconFile = IconPath.toStdString();
    Button.Glyph = QPixmap::fromImage(Green.scaled(50, 50));
    QImage Image = Render(Button, true);
    // 60 wide: a 50-pixel icon at (5, 5).
    EXPECT_EQ(Button.IconSize, 50);
    EXPECT_EQ(Button.IconImage.size(), QSize(50, 50));
    EXPECT_TRUE(Near(Image, 5, 5, QColor(20, 200, 40)));
    EXPECT_TRUE(Near(Image, 54, 54, QColor(20, 200, 40)));
    EXPECT_TRUE(Near(Image, 4, 30, Dark));
    EXPECT_TRUE(Near(Image, 55, 30, Dark));

    // 40 wide (the thinnest bar): reloaded at 32, at (4, 4).
    Button.resize(40, 40);
    Image = Render(Button, true);
    EXPECT_EQ(Button.IconSize, 32);
    EXPECT_EQ(Button.IconImage.size(), QSize(32, 32));
    EXPECT_TRUE(Near(Image, 4, 4, QColor(20, 200, 40)));
    EXPECT_TRUE(Near(Image, 35, 35, QColor(20, 200, 40)));
    EXPECT_TRUE(Near(Image, 36, 20, Dark));

    // Icon sizes: width - 8 within 32..50; SVG icons at the screen's scale, at most 1024.
    EXPECT_EQ(SidebarIconSize(60), 50);
    EXPECT_EQ(SidebarIconSize(45), 37);
    EXPECT_EQ(SidebarIconSize(30), 32);
    EXPECT_EQ(SidebarIconDrawingSize(60, false, 2.0), 50);
    EXPECT_EQ(SidebarIconDrawingSize(60, true, 2.0), 100);
    EXPECT_EQ(SidebarIconDrawingSize(45, true, 1.5), 56);
    EXPECT_EQ(SidebarIconDrawingSize(60, true, 0.5), 50);
    EXPECT_EQ(SidebarIconDrawingSize(60, true, 40.0), 1024);
}

TEST_F(SidebarButtonTest, AnUnreadableIconFallsBackToTheGlyphWithoutFailingThePaint)
{
    QTemporaryDir Folder;
    const std::string Broken = Folder.filePath(QStringLiteral("broken.png")).toStdString();
    std::ofstream(Broken) << "not a picture";
    TSidebarButton Button(nullptr);
    Button.resize(60, 60);
    Button.IconFile = Broken;
    QImage Blue(50, 50, QImage::Format_ARGB32);
    Blue.fill(QColor(10, 30, 220));
    Button.Glyph = QPixmap::fromImage(Blue);
    QImage Image = Render(Button, false);
    EXPECT_TRUE(Button.IconImage.isNull());
    EXPECT_EQ(Button.IconSize, 50);
    EXPECT_TRUE(Near(Image, 30, 30, QColor(10, 30, 220)));
    // Not read again on the next paint.
    Image = Render(Button, false);
    EXPECT_TRUE(Near(Image, 5, 5, QColor(10, 30, 220)));
}

TEST_F(SidebarButtonTest, GroupedButtonsReleaseEachOther)
{
    QWidget Parent;
    TSidebarButton A(&Parent), B(&Parent), Other(&Parent);
    A.GroupIndex = B.GroupIndex = 1;
    A.AllowAllUp = B.AllowAllUp = true;
    A.SetDown(true);
    B.SetDown(true);
    EXPECT_FALSE(A.Down());
    EXPECT_TRUE(B.Down());
    int Clicks = 0;
    B.OnClick = [&] { ++Clicks; };
    B.click(); // all-up allowed: a click on the pressed button releases it
    EXPECT_FALSE(B.Down());
    EXPECT_EQ(Clicks, 1);
    Other.click(); // outside a group a button never stays down
    EXPECT_FALSE(Other.Down());
    A.SetHint("<b>Mail</b> & more");
    EXPECT_EQ(A.Hint(), "<b>Mail</b> & more");
    EXPECT_EQ(A.accessibleName(), QStringLiteral("<b>Mail</b> & more"));
    EXPECT_TRUE(A.toolTip().contains(QStringLiteral("&lt;b&gt;")));
}

TEST_F(SidebarButtonTest, ServiceCardsInBothPalettes)
{
    TServiceCard Card(nullptr);
    Card.resize(174, 94);
    Card.setText(QStringLiteral("Slack"));
    const QFontMetrics Caption([] {
        QFont Font(QStringLiteral("Lato"));
        Font.setPixelSize(10);
        return Font;
    }());
    const int CaptionLeft = (174 - Caption.horizontalAdvance(QStringLiteral("Slack"))) / 2;

    QImage Image = Render(Card, true);
    EXPECT_TRUE(Near(Image, 2, 90, QColor(12, 25, 42)));
    // The first letter's tile from (63, 8) to (111, 56).
    EXPECT_TRUE(Near(Image, 66, 52, QColor(46, 100, 166)));
    EXPECT_TRUE(Near(Image, 62, 30, QColor(12, 25, 42)));
    // The caption on its own background.
    EXPECT_TRUE(Near(Image, CaptionLeft, 67, QColor(25, 39, 58)));
    EXPECT_TRUE(Near(Image, CaptionLeft - 1, 67, QColor(12, 25, 42)));

    Image = Render(Card, false);
    EXPECT_TRUE(Near(Image, 0, 0, Light, 30));
    EXPECT_TRUE(Near(Image, 20, 80, QColor(255, 254, 251)));
    EXPECT_TRUE(Near(Image, 172, 47, QColor(205, 202, 194)));
    EXPECT_TRUE(Near(Image, 0, 47, QColor(205, 202, 194)));
    EXPECT_TRUE(Near(Image, 173, 47, Light)); // right and bottom edges are exclusive
    EXPECT_TRUE(Near(Image, 87, 93, Light));
    EXPECT_TRUE(Near(Image, 66, 52, QColor(46, 100, 166)));
    EXPECT_TRUE(Near(Image, CaptionLeft, 67, QColor(255, 254, 251))); // clear text background

    // Disabled cards dim their caption.
    auto Darkest = [&](const QImage &Picture) {
        int Least = 255;
        for (int y = 67; y < 67 + Caption.height(); ++y)
            for (int x = CaptionLeft; x < 174 - CaptionLeft; ++x)
                Least = std::min(Least, qGray(Picture.pixel(x, y)));
        return Least;
    };
    const int Enabled = Darkest(Image);
    Card.setEnabled(false);
    const int Disabled = Darkest(Render(Card, false));
    EXPECT_LT(Enabled, 110);
    EXPECT_GE(Disabled, qGray(QColor(140, 140, 140).rgb()));
}
} // namespace
