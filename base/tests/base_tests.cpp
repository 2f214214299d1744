#include "uAtomicFile.h"
#include "uFileSizeLimit.h"
#include "uGuid.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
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

// A disk that fills up during the write (a file-size limit, which holds for root too): the old
// file stays whole and no temporary file is left, so writing in place would fail here.
TEST_F(AtomicFile, FailureLeavesTheOldFile)
{
    const auto file = (dir / "a.ini").string();
    const std::string kept = "[services]\ncount=2\nid0=a\nid1=b\n";
    WriteFileAtomically(file, kept);
    {
        TFileSizeLimit limit(kept.size());
        EXPECT_THROW(WriteFileAtomically(file, kept + "id2=c\n"), EFileWrite);
    }
    EXPECT_EQ(Read(file), kept);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// Temporary files a crashed write left behind go at start-up; a newer one may be another running
// program's write in progress and stays, and so do files of other names.
TEST_F(AtomicFile, StaleTemporaryFilesAreRemoved)
{
    const auto file = (dir / "preferences.ini").string();
    WriteFileAtomically(file, "[s]\nk=v\n");
    const std::time_t start = ProcessStartTime();
    EXPECT_LE(start, std::time(nullptr));
    EXPECT_GT(start, std::time(nullptr) - 24 * 3600);
    const auto make = [&](const std::string &name, std::time_t modified) {
        std::ofstream((dir / name).string()) << "partial";
        const timespec times[2] = {{modified, 0}, {modified, 0}};
        ::utimensat(AT_FDCWD, (dir / name).c_str(), times, 0);
    };
    const std::time_t old = start - 3600;
    make("preferences.ini.a1B2c3", old);                  // a crash of an earlier run
    make("preferences.ini.ZZZZZZ", old);                  // another one
    make("preferences.ini.newer1", start + 5);            // a write of a program running now
    make("preferences.ini.bak", old);                     // not a temporary name
    make("preferences.ini.a1B2c3d", old);                 // seven characters
    make("preferences.ini.a-b_c.", old);                  // not letters and digits
    make("other.ini.a1B2c3", old);                        // another file's
    fs::create_directory(dir / "preferences.ini.Folder"); // not a regular file
    RemoveStaleTemporaryFiles(file, start);
    std::set<std::string> left;
    for (const auto &e : fs::directory_iterator(dir))
        left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"preferences.ini", "preferences.ini.newer1", "preferences.ini.bak",
                                           "preferences.ini.a1B2c3d", "preferences.ini.a-b_c.",
                                           "other.ini.a1B2c3", "preferences.ini.Folder"}));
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
