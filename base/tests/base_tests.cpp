#include "uAtomicFile.h"
#include "uGuid.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

TEST(Guid, FormsAndUniqueness)
{
    const std::regex braced("^\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}$");
    const std::regex plain("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const auto b = NewBracedGuid();
        const auto p = NewPlainGuid();
        ASSERT_TRUE(b && p);
        EXPECT_TRUE(std::regex_match(*b, braced)) << *b;
        EXPECT_TRUE(std::regex_match(*p, plain)) << *p;
        EXPECT_TRUE(seen.insert(*b).second);
    }
    // The seeded generator gives the same form; two generators are seeded apart.
    TGuidGenerator first, second;
    for (int i = 0; i < 5000; ++i) {
        for (TGuidGenerator *g : {&first, &second}) {
            char text[TGuidGenerator::BracedLength];
            ASSERT_TRUE(g->NextBraced(text));
            const std::string id(text, sizeof text);
            EXPECT_TRUE(std::regex_match(id, braced)) << id;
            EXPECT_TRUE(seen.insert(id).second) << id;
        }
    }
}

class AtomicFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/quillora-base-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        ::chmod(dir.c_str(), 0700);
        fs::remove_all(dir);
    }
    static std::string Read(const fs::path &p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir;
};

TEST_F(AtomicFile, ReplacesContentsAndKeepsMode)
{
    const auto file = (dir / "a.ini").string();
    WriteFileAtomically(file, "one");
    ::chmod(file.c_str(), 0640);
    WriteFileAtomically(file, std::string("two\0three", 9));
    EXPECT_EQ(Read(file), std::string("two\0three", 9));
    struct stat st {
    };
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(AtomicFile, FailureLeavesTheOldFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    const auto file = (dir / "a.ini").string();
    WriteFileAtomically(file, "kept");
    ::chmod(dir.c_str(), 0500);
    EXPECT_THROW(WriteFileAtomically(file, "lost"), EFileWrite);
    ::chmod(dir.c_str(), 0700);
    EXPECT_EQ(Read(file), "kept");
}

TEST_F(AtomicFile, MissingFolderIsAnError)
{
    try {
        WriteFileAtomically((dir / "no" / "such.ini").string(), "x");
        FAIL() << "no exception";
    } catch (const EFileWrite &e) {
        EXPECT_NE(std::string(e.what()).find("such.ini"), std::string::npos);
    }
}

#include "uPaths.h"

TEST(Paths, ConfigFolderFollowsXdgThenHome)
{
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char *oldXdgC = std::getenv("XDG_CONFIG_HOME");
    const std::string oldXdg = oldXdgC ? oldXdgC : "";

    ::setenv("HOME", "/home/ann", 1);
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(QuilloraConfigDir(), "/home/ann/.config/quillora/");
    ::setenv("XDG_CONFIG_HOME", "/x/cfg/", 1);
    EXPECT_EQ(QuilloraConfigDir(), "/x/cfg/quillora/");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_EQ(QuilloraConfigDir(), "/home/ann/.config/quillora/");

    ::setenv("HOME", oldHome.c_str(), 1);
    if (oldXdgC)
        ::setenv("XDG_CONFIG_HOME", oldXdg.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

TEST(Paths, AssetFolderIsBesideTheExecutable)
{
    const auto assets = QuilloraAssetDir();
    EXPECT_EQ(assets.back(), '/');
    EXPECT_TRUE(assets.ends_with("/assets/")) << assets;
    EXPECT_EQ(QuilloraNativeLibDir(), assets + "native/linux-x86_64/lib/");
}

#include "uFileRead.h"

#include <cerrno>

TEST_F(AtomicFile, ReadWholeFileReadsEveryByteOrGivesTheError)
{
    // Larger than one read and with a NUL inside, so that no chunk or terminator is lost.
    std::string big(200000, 'x');
    big[70000] = '\0';
    const auto file = (dir / "big.txt").string();
    WriteFileAtomically(file, big);
    std::string contents = "stale";
    EXPECT_EQ(ReadWholeFile(file, contents), 0);
    EXPECT_EQ(contents, big);

    EXPECT_EQ(ReadWholeFile((dir / "missing.txt").string(), contents), ENOENT);
    EXPECT_EQ(ReadWholeFile((dir / "big.txt" / "below").string(), contents), ENOTDIR);
    EXPECT_EQ(ReadWholeFile(dir.string(), contents), EISDIR);
}

#include "uText.h"

TEST(Text, CaseAndTrimRules)
{
    // Only the ASCII letters change case; UTF-8 bytes and punctuation stay.
    EXPECT_EQ(LowerAscii("AbZ@[`{\xC3\x84"), "abz@[`{\xC3\x84");
    EXPECT_EQ(UpperAscii("aBz@[`{\xC3\xA4"), "ABZ@[`{\xC3\xA4");
    EXPECT_TRUE(SameTextAscii("HTTPS", "https"));
    EXPECT_FALSE(SameTextAscii("https", "http"));
    EXPECT_FALSE(SameTextAscii("\xC3\x84", "\xC3\xA4"));
    EXPECT_FALSE(SameTextAscii("@", "`"));

    // Every byte up to the blank goes at both ends; inner ones and DEL stay.
    EXPECT_EQ(TrimText(std::string("\t\r\n \x01 a \x1f b\x7f \x00", 14)), "a \x1f b\x7f");
    EXPECT_EQ(TrimmedView(" \t "), "");
    EXPECT_TRUE(StartsWith("BEGIN:X", "BEGIN"));
    EXPECT_FALSE(StartsWith("BEG", "BEGIN"));
    EXPECT_TRUE(EndsWith("a.ics", ".ics"));
    EXPECT_FALSE(EndsWith("ics", ".ics"));
}

TEST(Text, DigitsAndHex)
{
    const struct {
        char C;
        int Value;
    } hex[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'F', 15}, {'g', -1},
               {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}};
    for (const auto &h : hex)
        EXPECT_EQ(HexDigitValue(h.C), h.Value) << h.C;

    std::int32_t value = -1;
    EXPECT_TRUE(ReadFixedDigits("x2026-07", 1, 4, value));
    EXPECT_EQ(value, 2026);
    EXPECT_TRUE(ReadFixedDigits("x2026-07", 6, 2, value));
    EXPECT_EQ(value, 7);
    EXPECT_FALSE(ReadFixedDigits("x2026-07", 3, 3, value));
    EXPECT_FALSE(ReadFixedDigits("12 4", 0, 4, value));
    EXPECT_FALSE(ReadFixedDigits("2026", 2, 3, value));
    EXPECT_FALSE(ReadFixedDigits("2026", 5, 0, value));
}
