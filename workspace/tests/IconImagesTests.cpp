// Icon files and the SVG library binding on real files: the resolver, the PNG route with its
// damaged inputs, the built libquillora_svg loaded from the asset folder drawing the Gmail icon,
// the library checks, and an icon for every provider of the catalogue.

#include "uIconImages.h"
#include "uPaths.h"
#include "uServiceRegistry.h"
#include "uSvgIconRenderer.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "TestFolder.h"

namespace fs = std::filesystem;
using namespace SvgRendererDetail;

namespace
{
std::string Services() { return QuilloraAssetDir() + "services/"; }

// ASSERT_TRUE needs a void function and returns from this helper only. A failed save marks the
// test as failed, but the caller goes on without the file.
void WritePng(const std::string &Path, int W, int H, const QColor &Left, const QColor &Right)
{
    QImage Image(W, H, QImage::Format_RGBA8888);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            Image.setPixelColor(x, y, x < W / 2 ? Left : Right);
    ASSERT_TRUE(Image.save(QString::fromStdString(Path), "PNG"));
}

// Works bit by bit without a table. The register starts as all ones and is inverted at the end, as
// PNG requires; without either step the chunks built here would count as damaged for their
// checksum.
std::uint32_t Crc32(const std::string &Bytes)
{
    std::uint32_t Crc = 0xffffffffu;
    // Bytes are taken as unsigned char, because a signed char from 0x80 up would be sign-extended
    // and disturb the upper 24 bits of the register.
    for (unsigned char Byte : Bytes) {
        Crc ^= Byte;
        // The subtraction from zero turns the low bit into a mask: 1 gives all ones, so the
        // polynomial is applied, and 0 gives zero, so the step is a plain shift.
        for (int k = 0; k < 8; ++k)
            Crc = (Crc >> 1) ^ (0xedb88320u & (0u - (Crc & 1u)));
    }
    return ~Crc;
}

std::string Be32(std::uint32_t Value)
{
    // Highest byte first, the order PNG uses: 40000 is 0x9c40 and becomes 00 00 9c 40.
    return {static_cast<char>(Value >> 24), static_cast<char>(Value >> 16), static_cast<char>(Value >> 8),
            static_cast<char>(Value)};
}

std::string Chunk(const std::string &TypeAndData)
{
    // The length field counts the data without the four letters of the type, while the CRC covers
    // both. "IEND" alone therefore gets length 0. The argument must hold at least those four
    // letters, or the subtraction wraps round.
    return Be32(static_cast<std::uint32_t>(TypeAndData.size() - 4)) + TypeAndData + Be32(Crc32(TypeAndData));
}

// A well-formed PNG (valid CRCs) whose header declares Side x Side pixels, with a token of data.
std::string HugePngHeader(std::uint32_t Side)
{
    // The binary pieces are built with an explicit length, since a string made from a plain
    // literal ends at its first zero byte. Eight bytes for the two sides and five more make up the
    // 13 bytes of IHDR data.
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           Chunk("IHDR" + Be32(Side) + Be32(Side) + std::string("\x08\x06\x00\x00\x00", 5)) +
           Chunk("IDAT" + std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + Chunk("IEND");
}

::testing::AssertionResult Near(const QImage &Image, int X, int Y, const QColor &Expected, int Tolerance = 24)
{
    const QColor Got = Image.pixelColor(X, Y);
    // The tolerance is inclusive and applies to each channel separately. Alpha counts too, so a
    // transparent pixel does not pass for an opaque one of the same colour.
    if (std::abs(Got.red() - Expected.red()) <= Tolerance && std::abs(Got.green() - Expected.green()) <= Tolerance &&
        std::abs(Got.blue() - Expected.blue()) <= Tolerance && std::abs(Got.alpha() - Expected.alpha()) <= Tolerance)
        return ::testing::AssertionSuccess();
    // The message carries the position and both colours with their alpha, so a failed check can be
    // understood from the log alone.
    return ::testing::AssertionFailure() << "(" << X << ", " << Y << ") is " << Got.name(QColor::HexArgb).toStdString()
                                         << ", expected " << Expected.name(QColor::HexArgb).toStdString();
}
} // namespace

TEST(IconImages, ResolvesOverridesAndSvgNames)
{
    TTestFolder Folder;
    fs::create_directories(Folder.File("windows"));
    // One letter is enough as content: the resolver is expected to answer with this path although
    // the file is no picture.
    WriteText(Folder.File("windows/slack.png"), "x");
    // Only slack has a file under windows/, and it wins for both extensions. For the others
    // nothing exists on disk: an svg ending in any case turns into png, and other names come back
    // as given.
    const struct {
        std::string Given, Expected;
    } Cases[] = {
        {Folder.File("slack.png"), Folder.File("windows/slack.png")},
        {Folder.File("slack.svg"), Folder.File("windows/slack.png")},
        {Folder.File("aol.SVG"), Folder.File("aol.png")},
        {Folder.File("zoho.png"), Folder.File("zoho.png")},
        {Folder.File("notes"), Folder.File("notes")},
    };
    for (const auto &Case : Cases)
        EXPECT_EQ(ResolveIconFile(Case.Given), Case.Expected) << Case.Given;
    // The name counts without its folder, its extension and its case. The refused names below show
    // that the whole base name must match, that a folder called gmail does not count, and that a
    // second extension spoils the match.
    for (const char *Name : {"gmail.png", "/a/Outlook.svg", "GMAIL"})
        EXPECT_TRUE(IsPrototypeSvgIcon(Name)) << Name;
    for (const char *Name : {"gmail-x.png", "/gmail/zoho.png", "outlook.png.bak", ""})
        EXPECT_FALSE(IsPrototypeSvgIcon(Name)) << Name;
}

TEST(IconImages, ScalesPngByNearestNeighbourAndRefusesDamagedFiles)
{
    TTestFolder Folder;
    WritePng(Folder.File("half.png"), 4, 2, QColor(255, 0, 0), QColor(0, 0, 255, 128));
    // Four columns become eight and two rows become eight, so the colour edge falls between x = 3
    // and x = 4. Smoothing would mix the two colours there; exact equality on both sides proves
    // that none took place, and that alpha 128 survives.
    const QImage Scaled = LoadIconImage(Folder.File("half.png"), 8);
    ASSERT_EQ(Scaled.size(), QSize(8, 8));
    EXPECT_EQ(Scaled.pixelColor(3, 7), QColor(255, 0, 0));
    EXPECT_EQ(Scaled.pixelColor(4, 0), QColor(0, 0, 255, 128));
    // A size of zero and a missing file give a null image without an exception. Only a file that
    // is present but damaged throws, as the loop below checks.
    EXPECT_TRUE(LoadIconImage(Folder.File("half.png"), 0).isNull());
    EXPECT_TRUE(LoadIconImage(Folder.File("missing.png"), 32).isNull());

    WriteText(Folder.File("empty.png"), "");
    WriteText(Folder.File("text.png"), "this is not a picture");
    // About 65 bytes on disk that declare 1.6 billion pixels, which would take 6.4 GB at four
    // bytes each.
    WriteText(Folder.File("huge.png"), HugePngHeader(40000));
    for (const char *Name : {"empty.png", "text.png", "huge.png"}) {
        EXPECT_THROW(LoadIconImage(Folder.File(Name), 32), EIconImage) << Name;
        // The caption route: a null image and one line naming the file, not repeated.
        testing::internal::CaptureStderr();
        // Two different sizes are asked for, so the single line expected below shows that the
        // report is made once for a file and not once for each size.
        EXPECT_TRUE(LoadIconImageOrReport(Folder.File(Name), 32).isNull());
        EXPECT_TRUE(LoadIconImageOrReport(Folder.File(Name), 50).isNull());
        const std::string Err = testing::internal::GetCapturedStderr();
        EXPECT_NE(Err.find(Folder.File(Name)), std::string::npos) << Err;
        EXPECT_EQ(std::count(Err.begin(), Err.end(), '\n'), 1) << Err;
    }
}

TEST(SvgIconRenderer, DrawsTheGmailIconWithTheBuiltLibrary)
{
    ASSERT_TRUE(fs::is_regular_file(SvgRendererLibraryPath())) << SvgRendererLibraryPath();
    EXPECT_EQ(SvgRendererLibraryPath(), fs::path(QuilloraNativeLibDir() + "libquillora_svg.so").lexically_normal());
    // The colours of assets/services/gmail.svg: its tile and its white letter.
    const QColor Tile(0xea, 0x43, 0x35), Letter(255, 255, 255);
    // The sample points are percentages cut to whole pixels. At 16 the columns 12 % and 63 % are 1
    // and 10, at 64 they are 7 and 40.
    for (int Size : {16, 64}) {
        const QImage Icon = LoadPrototypeSvgIcon(Services() + "gmail.png", Size);
        ASSERT_EQ(Icon.size(), QSize(Size, Size)) << Size;
        EXPECT_EQ(Icon.pixelColor(0, 0).alpha(), 0) << "rounded corner at " << Size;
        EXPECT_TRUE(Near(Icon, Size * 12 / 100, Size / 2, Tile)) << Size;
        EXPECT_TRUE(Near(Icon, Size / 2, Size * 88 / 100, Tile)) << Size;
        // The letter's bar runs along the middle from 54 % to 72 %.
        EXPECT_TRUE(Near(Icon, Size * 63 / 100, Size / 2, Letter, Size < 32 ? 60 : 24)) << Size;
    }
    // Outside 1..1024 the library is not asked; the PNG route answers.
    EXPECT_TRUE(LoadPrototypeSvgIcon(Services() + "gmail.png", 0).isNull());
    EXPECT_TRUE(LoadPrototypeSvgIcon(Services() + "gmail.png", 2000).isNull());
    EXPECT_TRUE(LoadIconImage(Services() + "gmail.png", 0).isNull());
    EXPECT_EQ(LoadIconImage(Services() + "gmail.png", 2000).size(), QSize(2000, 2000));
    // Not a prototype icon: the SVG beside it is never drawn by the library.
    EXPECT_TRUE(LoadPrototypeSvgIcon(Services() + "zoho.png", 64).isNull());
}

TEST(SvgIconRenderer, DrawsOnlyTheAssetFoldersOwnSvgFiles)
{
    TTestFolder Folder;
    // An exact copy of the asset, so the folder is the only thing that can make the library route
    // refuse it.
    fs::copy_file(Services() + "outlook.svg", Folder.File("outlook.svg"));
    // A plain green that tells below which file was drawn: this PNG and not the SVG beside it.
    WritePng(Folder.File("outlook.png"), 2, 2, QColor(0, 200, 0), QColor(0, 200, 0));
    EXPECT_TRUE(LoadPrototypeSvgIcon(Folder.File("outlook.png"), 32).isNull());
    // The PNG route then takes that folder's own PNG file.
    const QImage Icon = LoadIconImage(Folder.File("outlook.svg"), 32);
    ASSERT_FALSE(Icon.isNull());
    EXPECT_EQ(Icon.pixelColor(16, 16), QColor(0, 200, 0));
    // A path that leads to the asset file by another spelling is the same file.
    EXPECT_FALSE(LoadPrototypeSvgIcon(Services() + "../services/outlook.png", 32).isNull());
}

TEST(SvgIconRenderer, RefusesLibrariesWithoutTheExportAndOversizedFiles)
{
    // Loads stands for both halves of the result: a refused library must leave neither a function
    // nor a handle behind, also when the file itself can be opened but lacks the export.
    const struct {
        std::string Path;
        bool Loads;
    } Libraries[] = {
        {SvgRendererLibraryPath(), true},
        {QUILLORA_NO_EXPORT_LIBRARY, false},
        {QuilloraNativeLibDir() + "libmissing.so", false},
        {"libquillora_svg.so", false}, // a bare name would go through the search path
        {"", false},
    };
    for (const auto &Library : Libraries) {
        const TLoadedRenderer Loaded = OpenSvgRenderer(Library.Path);
        EXPECT_EQ(Loaded.Render != nullptr, Library.Loads) << Library.Path;
        EXPECT_EQ(Loaded.Library != nullptr, Library.Loads) << Library.Path;
        // The handle belongs to the caller, who must close it after a successful load.
        if (Loaded.Library)
            dlclose(Loaded.Library);
    }

    // Render points into the loaded library, so the handle stays open until the last drawing call
    // of this test.
    const TLoadedRenderer Real = OpenSvgRenderer(SvgRendererLibraryPath());
    ASSERT_NE(Real.Render, nullptr);
    TTestFolder Folder;
    const std::string Square = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                               "<rect width='10' height='10' fill='#00ff00'/></svg>";
    // The limit is tested to the byte. The comment marks take 4 + 3 = 7 characters, so padding of
    // MiB - size - 7 gives exactly 1 MiB, which is still drawn, and one blank more gives MiB + 1,
    // which is refused.
    const std::size_t MiB = 1024 * 1024;
    const struct {
        std::string Name, Text;
        bool Drawn;
    } Files[] = {
        {"square.svg", Square, true},
        {"full.svg", Square + "<!--" + std::string(MiB - Square.size() - 7, ' ') + "-->", true},
        {"over.svg", Square + "<!--" + std::string(MiB - Square.size() - 6, ' ') + "-->", false},
        {"empty.svg", "", false},
        {"png.svg", HugePngHeader(16), false},
    };
    for (const auto &File : Files) {
        WriteText(Folder.File(File.Name), File.Text);
        const QImage Image = DrawSvgFile(Real.Render, Folder.File(File.Name), 8);
        EXPECT_EQ(!Image.isNull(), File.Drawn) << File.Name << " " << File.Text.size();
        if (!Image.isNull()) {
            EXPECT_EQ(Image.pixelColor(4, 4), QColor(0, 255, 0)) << File.Name;
        }
    }
    // Confirms the padding arithmetic, without which the two results at the limit would prove
    // nothing.
    EXPECT_EQ(fs::file_size(Folder.File("full.svg")), MiB);
    EXPECT_EQ(fs::file_size(Folder.File("over.svg")), MiB + 1);
    EXPECT_TRUE(DrawSvgFile(Real.Render, Folder.File("missing.svg"), 8).isNull());
    // One above the largest size allowed, with a file that was drawn at size 8 before.
    EXPECT_TRUE(DrawSvgFile(Real.Render, Folder.File("square.svg"), 1025).isNull());
    dlclose(Real.Library);
}

TEST(IconImages, EveryProviderOfTheCatalogueHasAnIconThatLoads)
{
    // Runs over the catalogue itself, so a provider added without a matching icon file fails here.
    for (int Provider = 0; Provider < ProviderCount; ++Provider) {
        const std::string File = Services() + ProviderIcons[Provider];
        EXPECT_TRUE(fs::is_regular_file(ResolveIconFile(File))) << File;
        QImage Icon;
        // If the load throws, Icon stays null and the size check below fails as well, while the
        // loop goes on to the next provider.
        EXPECT_NO_THROW(Icon = LoadIconImage(File, 50)) << File;
        EXPECT_EQ(Icon.size(), QSize(50, 50)) << File;
        // Drawn, not blank: the middle of the tile is opaque.
        EXPECT_EQ(Icon.pixelColor(8, 25).alpha(), 255) << File;
    }
    for (const char *Asset : {"quillora-glass.png", "quillora-glass.ico", "quillora-menubar.svg"})
        EXPECT_TRUE(fs::is_regular_file(QuilloraAssetDir() + Asset)) << Asset;
}
