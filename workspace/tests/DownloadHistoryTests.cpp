// The download history over real files in a private folder: what reading keeps of every kind of
// file, the update rules, the 200-entry limit and saves that fail.

#include "uDownloadHistory.h"

#include "uAtomicFile.h"
#include "uTestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
void WriteFile(const std::string &Path, const std::string &Text)
{
    std::ofstream(Path, std::ios::binary) << Text;
}

std::string ReadFile(const std::string &Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::stringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

std::string Entries(int Count)
{
    std::string Text = "[";
    for (int i = 0; i < Count; ++i)
        Text += (i ? "," : "") + std::string(R"({"path":"/d/f)") + std::to_string(i) +
                R"(","service":"Mail","state":"Complete","time":46000.5})";
    return Text + "]";
}

// A clock that counts up from 46000 one step per call.
std::function<double()> Counter()
{
    auto Now = std::make_shared<double>(46000);
    return [Now] { return *Now += 1; };
}

TEST(DownloadHistory, ReadingKeepsWhatItCanAndNeverRaises)
{
    struct TCase {
        const char *Name;
        std::string Text;
        std::size_t Count;
        std::string FirstPath, FirstService, FirstState;
        double FirstTime;
    };
    const std::string Valid = R"({"path":"/d/a.pdf","service":"Mail","state":"Complete","time":46010.25})";
    const TCase Cases[] = {
        {"empty file", "", 0},
        {"truncated", Valid.substr(0, 20), 0},
        {"not json", "hello", 0},
        {"an object", R"({"path":"/d/a.pdf"})", 0},
        {"empty object", "{}", 0},
        {"empty array", "[]", 0},
        {"one entry", "[" + Valid + "]", 1, "/d/a.pdf", "Mail", "Complete", 46010.25},
        {"defaults of missing members", R"([{"path":"/d/b"}])", 1, "/d/b", "", "Complete", 0},
        {"defaults of wrong-typed members", R"([{"path":"/d/b","service":7,"state":[],"time":"x"}])", 1,
         "/d/b", "", "Complete", 0},
        {"skipped elements", R"([1,"x",null,{"path":""},{"path":5},{"service":"S"},)" + Valid + "]", 1,
         "/d/a.pdf", "Mail", "Complete", 46010.25},
        {"a running download of an earlier run", R"([{"path":"/d/c","state":"Downloading"}])", 1, "/d/c", "",
         "Interrupted", 0},
        {"250 entries", Entries(250), 200, "/d/f0", "Mail", "Complete", 46000.5},
        {"10,000 entries", Entries(10000), 200, "/d/f0", "Mail", "Complete", 46000.5},
        {"invalid UTF-8 in a path", "[{\"path\":\"/d/\xff\xfe\"}," + Valid + "]", 0},
    };
    TTestFolder Folder;
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const std::string File = Folder.File("download-history.json");
        WriteFile(File, Case.Text);
        const TDownloadHistory History(File);
        const TDownloadEntries Items = History.Items();
        ASSERT_EQ(Items.size(), Case.Count);
        if (Case.Count) {
            EXPECT_EQ(Items[0].Path, Case.FirstPath);
            EXPECT_EQ(Items[0].Service, Case.FirstService);
            EXPECT_EQ(Items[0].State, Case.FirstState);
            EXPECT_DOUBLE_EQ(Items[0].Time, Case.FirstTime);
        }
        // Reading never writes: a damaged file stays as it was until the next save.
        EXPECT_EQ(ReadFile(File), Case.Text);
    }
    EXPECT_TRUE(TDownloadHistory(Folder.File("missing.json")).Items().empty());
}

TEST(DownloadHistory, TheNextSaveWritesACleanFile)
{
    TTestFolder Folder;
    const std::string File = Folder.File("download-history.json");
    WriteFile(File, R"({"damaged": tru)");
    TDownloadHistory History(File, [] { return 46001.5; });
    History.Update("/home/u/Downloads/r\xc3\xa9sum\xc3\xa9.pdf", "Gmail", "Downloading");
    EXPECT_EQ(ReadFile(File),
              "[{\"path\":\"/home/u/Downloads/r\xc3\xa9sum\xc3\xa9.pdf\",\"service\":\"Gmail\",\"state\":"
              "\"Downloading\",\"time\":46001.5}]\n");
    // A path that is not UTF-8 (Linux names may hold any bytes) is written as valid JSON.
    History.Update("/d/\xff.bin", "Mail", "Complete");
    const TDownloadHistory Reread(File);
    ASSERT_EQ(Reread.Items().size(), 2u);
    EXPECT_EQ(Reread.Items()[0].Path, "/d/\xef\xbf\xbd.bin");
    // Only the history file is left in the folder: the temporary file was renamed over it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder.Path()), {}), 1);
}

TEST(DownloadHistory, UpdatesFollowTheDownloadsNewestFirst)
{
    TTestFolder Folder;
    const std::string File = Folder.File("sub/folder/download-history.json");
    TDownloadHistory History(File, Counter());
    History.Update("", "Mail", "Downloading"); // nothing
    EXPECT_FALSE(std::filesystem::exists(File));

    // Two downloads of the same path: the final state goes to the newer running entry.
    History.Update("/d/a", "Mail", "Downloading");
    History.Update("/d/a", "Chat", "Downloading");
    History.Update("/d/a", "Other", "Complete");
    // A final state without a running entry of its path is a new entry.
    History.Update("/d/b", "Mail", "Interrupted");
    const TDownloadEntries Items = TDownloadHistory(File).Items();
    ASSERT_EQ(Items.size(), 3u);
    EXPECT_EQ(Items[0].Path, "/d/b");
    EXPECT_EQ(Items[0].State, "Interrupted");
    EXPECT_EQ(Items[1].Service, "Chat"); // the service stays that of the download
    EXPECT_EQ(Items[1].State, "Complete");
    EXPECT_DOUBLE_EQ(Items[1].Time, 46003);
    EXPECT_EQ(History.Items()[2].State, "Downloading");
    EXPECT_EQ(Items[2].State, "Interrupted"); // as the next run reads it
    EXPECT_DOUBLE_EQ(Items[2].Time, 46001);

    History.Clear();
    EXPECT_TRUE(TDownloadHistory(File).Items().empty());
    EXPECT_EQ(ReadFile(File), "[]\n");
}

TEST(DownloadHistory, TheOldestEntryFallsOffAt200)
{
    TTestFolder Folder;
    const std::string File = Folder.File("download-history.json");
    WriteFile(File, Entries(200));
    TDownloadHistory History(File);
    History.Update("/d/new", "Mail", "Downloading");
    const TDownloadEntries Items = TDownloadHistory(File).Items();
    ASSERT_EQ(Items.size(), 200u);
    EXPECT_EQ(Items.front().Path, "/d/new");
    EXPECT_EQ(Items.back().Path, "/d/f198");
}

TEST(DownloadHistory, AFailedSaveRaisesAndLeavesTheOldFile)
{
    TTestFolder Folder;
    // The folder cannot be made: a regular file stands where it should be.
    WriteFile(Folder.File("blocker"), "x");
    TDownloadHistory Blocked(Folder.File("blocker/download-history.json"));
    EXPECT_THROW(Blocked.Update("/d/a", "Mail", "Downloading"), EFileWrite);
    EXPECT_EQ(Blocked.Items().size(), 1u); // the list keeps the change
    try {
        Blocked.Clear();
        FAIL() << "Clear reported success";
    } catch (const EFileWrite &Error) {
        EXPECT_NE(std::string(Error.what()).find("blocker"), std::string::npos) << Error.what();
    }

    // The rename fails: a folder stands where the file should be; nothing else is touched.
    const std::string File = Folder.File("download-history.json");
    std::filesystem::create_directories(File + "/inside");
    TDownloadHistory History(File);
    EXPECT_THROW(History.Clear(), EFileWrite);
    EXPECT_TRUE(std::filesystem::is_directory(File + "/inside"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder.Path()), {}), 2);
}
} // namespace
