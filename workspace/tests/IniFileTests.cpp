/*
 * Checks TIniFile and its write groups on small files in a temporary folder. Most tests put raw
 * bytes on disk with WriteText, act through one object and then look at both sides: what that
 * object answers, and what ReadText or a freshly opened TIniFile finds in the file. A single write
 * must be on disk when the call returns, while writes inside a TIniUpdate stay in the object until
 * the outermost group commits. A write that fails or is refused must leave the file and the object
 * as they were.
 */
#include "uIniFile.h"

#include "TestFolder.h"
#include "uFileSizeLimit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace
{

// One lookup in one file text. The default is a text that no row stores, so a missing key can be
// told from a key with an empty value, which reads as "".
struct TReadCase {
    const char *Name;
    const char *File;
    const char *Section;
    const char *Key;
    const char *Expected; // ReadString with default "<default>"
};

TEST(IniFile, ReadsNamesAndValuesAsWritten)
{
    // A line that opens a bracket without a usable name still ends the section above it, so the
    // keys that follow belong to no section instead of slipping into the wrong one. With repeated
    // sections the first one holding the key answers: k in a second [s] is found when the first
    // [s] has only a.
    const TReadCase cases[] = {
        {"names ignore case", "[Window]\nWidth=900\n", "window", "WIDTH", "900"},
        {"value kept exactly", "[s]\nk= a b \n", "s", "k", " a b "},
        {"blanks around key ignored", "[s]\n  k  =v\n", "s", "k", "v"},
        {"blanks inside brackets ignored", "  [ s ]  \nk=v\n", "s", "k", "v"},
        {"value with equals sign", "[s]\nk=a=b\n", "s", "k", "a=b"},
        {"empty value", "[s]\nk=\n", "s", "k", ""},
        {"crlf line ends", "[s]\r\nk=v\r\n", "s", "k", "v"},
        // Every carriage return before the line feed belongs to the line ending.
        {"value line with two", "[s]\r\nk=v\r\r\n", "s", "k", "v"},
        {"section line with two", "[s]\r\r\nk=v\n", "s", "k", "v"},
        {"last line without a line feed", "[s]\nk=v\r", "s", "k", "v"},
        {"one inside a value stays", "[s]\nk=a\rb\n", "s", "k", "a\rb"},
        {"no final line break", "[s]\nk=v", "s", "k", "v"},
        {"byte order mark", "\xEF\xBB\xBF[s]\nk=v\n", "s", "k", "v"},
        {"semicolon comment", "[s]\n;k=1\n", "s", "k", "<default>"},
        {"hash comment", "[s]\n#k=1\n", "s", "k", "<default>"},
        {"junk lines skipped", "garbage\n[s]\nnot a value\nk=v\n", "s", "k", "v"},
        {"keys before a section belong to none", "k=v\n[s]\n", "s", "k", "<default>"},
        {"first duplicate key wins", "[s]\nk=1\nk=2\n", "s", "k", "1"},
        {"first duplicate section wins", "[s]\nk=1\n[S]\nk=2\n", "s", "k", "1"},
        {"later duplicate section still read", "[s]\na=1\n[other]\n[s]\nk=2\n", "s", "k", "2"},
        {"damaged section line ends the section", "[a]\nx=1\n[broken\ny=2\n", "a", "y", "<default>"},
        {"missing section", "[s]\nk=v\n", "t", "k", "<default>"},
        {"empty section name is a damaged section line", "[s]\n[]\nk=v\n", "s", "k", "<default>"},
    };
    // Each reads the same again after an unrelated write has rewritten the file.
    TTestFolder folder;
    for (const auto &c : cases) {
        WriteText(folder.File("a.ini"), c.File);
        TIniFile ini(folder.File("a.ini"));
        EXPECT_EQ(ini.ReadString(c.Section, c.Key, "<default>"), c.Expected) << c.Name;
        // This write adds a section of its own and forces the whole file to be written again,
        // damaged lines and odd line ends included.
        ini.WriteString("unrelated", "x", "1");
        // A new object has to parse the rewritten file, so the answer cannot come from the memory
        // of the first one.
        EXPECT_EQ(TIniFile(folder.File("a.ini")).ReadString(c.Section, c.Key, "<default>"), c.Expected)
            << c.Name << " after a write";
    }
}

TEST(IniFile, ParsesIntegersAndBooleans)
{
    struct TCase {
        const char *Value; // nullptr: key missing
        // No row stores -77, so that result means the default was taken. The lowest int is written
        // below as -2147483647 - 1 because 2147483648 does not fit an int as a literal.
        int Integer;       // ReadInteger with default -77
        bool BoolDefaultTrue;
        bool BoolDefaultFalse;
    };
    // The two readers follow different rules. An integer may have blanks around it and one sign,
    // but the rest must be decimal digits within the range of int, or the default is returned. A
    // boolean takes the default only when the value is missing or empty; otherwise these rows are
    // true just where the very first character is 1. So "12abc" is no integer but true, and " 1"
    // is the integer 1 but false.
    const TCase cases[] = {
        {nullptr, -77, true, false},
        {"", -77, true, false},
        {"12", 12, true, true},
        {" 12 ", 12, false, false},
        {"+7", 7, false, false},
        {"-3", -3, false, false},
        {"007", 7, false, false},
        {"1", 1, true, true},
        {"0", 0, false, false},
        {"1e3", -77, true, true},
        {"0x10", -77, false, false},
        {"12abc", -77, true, true},
        {"abc", -77, false, false},
        {"+-1", -77, false, false},
        {"+", -77, false, false},
        {"- 1", -77, false, false},
        {"2147483647", 2147483647, false, false},
        {"2147483648", -77, false, false},
        {"-2147483648", -2147483647 - 1, false, false},
        {"true", -77, false, false},
        {"yes", -77, false, false},
        {" 1", 1, false, false},
    };
    TTestFolder folder;
    for (const auto &c : cases) {
        // The section is there even when the key is left out, so the null row tests a missing key
        // and not a missing section.
        std::string text = "[s]\n";
        if (c.Value)
            text.append("k=").append(c.Value).append("\n");
        WriteText(folder.File("a.ini"), text);
        const TIniFile ini(folder.File("a.ini"));
        const std::string label = c.Value ? std::string("value \"") + c.Value + "\"" : "missing";
        EXPECT_EQ(ini.ReadInteger("s", "k", -77), c.Integer) << label;
        // Both defaults are asked for: a value that is really read gives the same answer twice,
        // while a fallback gives two different ones.
        EXPECT_EQ(ini.ReadBool("s", "k", true), c.BoolDefaultTrue) << label;
        EXPECT_EQ(ini.ReadBool("s", "k", false), c.BoolDefaultFalse) << label;
    }
}

TEST(IniFile, WritesChangeOneLineAndKeepEverythingElse)
{
    TTestFolder folder;
    const std::string file = folder.File("a.ini");
    // The file mixes Windows line ends, stray lines, a repeated section and a damaged one. After
    // the writes the line ends are plain line feeds, and the lines not written to keep their text
    // and order.
    WriteText(file, "; made by hand\r\n"
                    "stray=1\r\n"
                    "[Window]\r\n"
                    "Width = 900\r\n"
                    "junk line\r\n"
                    "\r\n"
                    "[window]\r\n"
                    "height=700\r\n"
                    "[broken\r\n"
                    "[other]\r\n"
                    "x=1\r\n");
    TIniFile ini(file);
    // The text up to the equals sign stays, including its blank, so "Width = 900" becomes "Width
    // =1000".
    ini.WriteInteger("window", "width", 1000);   // replaces all after "=", keeps the key's spelling
    // The old height=700 sits in the second [window] and is left alone. The new line goes into the
    // first one, after its last key and before the junk line, and hides the old value from then
    // on.
    ini.WriteInteger("WINDOW", "height", 800);   // into the first occurrence, which reads now use
    ini.WriteBool("window", "maximized", true);  // appended to the first occurrence
    // A blank line is put before the new section. The test of a first write shows that an empty
    // file gets none.
    ini.WriteString("zoom", "client_id", "abc"); // a new section at the end
    ini.WriteString("other", "y", "");
    EXPECT_EQ(ReadText(file), "; made by hand\n"
                              "stray=1\n"
                              "[Window]\n"
                              "Width =1000\n"
                              "height=800\n"
                              "maximized=1\n"
                              "junk line\n"
                              "\n"
                              "[window]\n"
                              "height=700\n"
                              "[broken\n"
                              "[other]\n"
                              "x=1\n"
                              "y=\n"
                              "\n"
                              "[zoom]\n"
                              "client_id=abc\n");
    const TIniFile again(file);
    EXPECT_EQ(again.ReadInteger("window", "width", 0), 1000);
    EXPECT_EQ(again.ReadInteger("window", "height", 0), 800);
    EXPECT_TRUE(again.ReadBool("window", "maximized", false));
    EXPECT_EQ(again.ReadString("zoom", "client_id", ""), "abc");
    // ReadString could return "" for a missing key as well, so only ValueExists proves that the
    // empty value was stored.
    EXPECT_TRUE(again.ValueExists("other", "y"));
}

TEST(IniFile, KeepsByteOrderMarkAndValuesThroughRoundTrip)
{
    TTestFolder folder;
    const std::string file = folder.File("a.ini");
    WriteText(file, "\xEF\xBB\xBF[s]\nk= spaced value \n");
    TIniFile ini(file);
    ini.WriteString("s", "other", "  two  ");
    // The mark stays once at the very start, and the blanks on both sides of the values are
    // neither trimmed nor added to.
    EXPECT_EQ(ReadText(file), "\xEF\xBB\xBF[s]\nk= spaced value \nother=  two  \n");
    EXPECT_EQ(TIniFile(file).ReadString("s", "other", ""), "  two  ");
}

TEST(IniFile, MissingFileReadsEmptyAndFirstWriteCreatesIt)
{
    TTestFolder folder;
    const std::string file = folder.File("preferences.ini");
    // Opening a missing file is no error and creates nothing; the object just starts empty and
    // reads give their defaults.
    TIniFile ini(file);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(ini.ReadInteger("sidebar", "width", 75), 75);
    EXPECT_TRUE(ini.ReadSections().empty());
    ini.WriteInteger("sidebar", "width", 60);
    EXPECT_EQ(ReadText(file), "[sidebar]\nwidth=60\n");
}

TEST(IniFile, EveryWriteIsOnDiskAndNoTemporaryFileIsLeft)
{
    TTestFolder folder;
    const std::string file = folder.File("a.ini");
    TIniFile ini(file);
    for (const char *key : {"k0", "k1", "k2", "k3", "k4"}) {
        // The digit in the key is its value, so "k3" stores 3 and each step writes something
        // different.
        const int value = key[1] - '0';
        ini.WriteInteger("s", key, value);
        // Read by a new object after each write, so a write that was merely held in memory would
        // be noticed.
        EXPECT_EQ(TIniFile(file).ReadInteger("s", key, -1), value);
    }
    int entries = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(folder.Path()))
        ++entries;
    // Just a.ini itself may remain after five writes.
    EXPECT_EQ(entries, 1);
}

TEST(IniFile, WritesThroughTwoObjectsOnOneFileAreBothKept)
{
    TTestFolder folder;
    const std::string file = folder.File("a.ini");
    // Both objects are opened before the file exists, so neither knows what the other is about to
    // write.
    TIniFile first(file);
    TIniFile second(file);
    first.WriteString("a", "x", "1");
    // The second object must take in the current file before it writes; writing out its own empty
    // state would lose section a.
    second.WriteString("b", "y", "2");
    const TIniFile check(file);
    EXPECT_EQ(check.ReadString("a", "x", ""), "1");
    EXPECT_EQ(check.ReadString("b", "y", ""), "2");
    // The second object now also answers for the key it never wrote, so the state it read before
    // writing has become its own.
    EXPECT_EQ(second.ReadString("a", "x", ""), "1");
}

TEST(IniFile, RefusesNamesAndValuesThatCannotBeStored)
{
    struct TCase {
        const char *Name;
        std::string Section, Key, Value;
    };
    // Each of these would come back as something else if it were written. The key "a=b" with value
    // v would give the line a=b=v, which reads as key a with value "b=v"; "[k" would look like a
    // section line, ";k" like a comment, and a line break would start a new line of its own.
    const TCase cases[] = {
        {"line break in value", "s", "k", "a\nb"},
        {"carriage return in value", "s", "k", "a\rb"},
        {"line break in a value cannot add a section", "s", "k", "x\n[services]\ncount=0"},
        {"empty key", "s", "", "v"},
        {"equals sign in key", "s", "a=b", "v"},
        {"key starting with a bracket", "s", "[k", "v"},
        {"key starting with a comment sign", "s", ";k", "v"},
        {"blank at the end of a key", "s", "k ", "v"},
        {"empty section", "", "k", "v"},
        {"bracket in section", "a]b", "k", "v"},
        {"line break in section", "a\nb", "k", "v"},
    };
    TTestFolder folder;
    const std::string file = folder.File("a.ini");
    WriteText(file, "[s]\nk=old\n");
    TIniFile ini(file);
    for (const auto &c : cases) {
        EXPECT_THROW(ini.WriteString(c.Section, c.Key, c.Value), EIniFile) << c.Name;
        // Compared after every refusal, so a case that did damage the file is named and not hidden
        // by a later one.
        EXPECT_EQ(ReadText(file), "[s]\nk=old\n") << c.Name;
    }
    EXPECT_EQ(ini.ReadString("s", "k", ""), "old");
}

TEST(IniFile, FailuresRaiseAndLeaveFileAndObjectUnchanged)
{
    TTestFolder folder;
    // A file that is present but cannot be read raises rather than reading as empty.
    std::filesystem::create_directory(folder.File("folder.ini"));
    // A directory of that name exists but cannot be read as a file, which must not be confused
    // with a missing file.
    EXPECT_THROW(TIniFile(folder.File("folder.ini")), EIniFile);

    // A write into a folder that does not exist fails with a sentence naming the file.
    TIniFile orphan(folder.File("missing/a.ini"));
    try {
        orphan.WriteString("s", "k", "v");
        FAIL() << "no exception";
    } catch (const EIniFile &e) {
        EXPECT_NE(std::string(e.what()).find("missing/a.ini"), std::string::npos) << e.what();
    }
    // The value of the failed write must not linger in the object, or it would report something
    // that was never stored.
    EXPECT_FALSE(orphan.ValueExists("s", "k"));

    // A file that became unreadable after it was opened is not overwritten by a write.
    const std::string file = folder.File("a.ini");
    WriteText(file, "[s]\nk=old\n");
    TIniFile ini(file);
    // The file is swapped for a directory behind the object's back. The write has to notice this,
    // and the object keeps the value it read earlier.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_THROW(ini.WriteString("s", "k", "new"), EIniFile);
    EXPECT_EQ(ini.ReadString("s", "k", ""), "old");
    EXPECT_TRUE(std::filesystem::is_directory(file));

    // A disk that fills up half-way through the new file (a file-size limit holds for root too):
    // the old file stays whole, so a write that truncated the file in place would fail here.
    const std::string full = folder.File("full.ini");
    // This text is 220 bytes long, so the limit below is 228. Replacing "old" by 100 letters would
    // need 317 bytes and fails part of the way through.
    const std::string before = "[s]\nk=old\n[t]\nlong=" + std::string(200, 'x') + "\n";
    WriteText(full, before);
    TIniFile onFullDisk(full);
    {
        TFileSizeLimit limit(before.size() + 8);
        EXPECT_THROW(onFullDisk.WriteString("s", "k", std::string(100, 'n')), EIniFile);
        // Inside the group both writes are accepted, as nothing goes to disk yet. The error comes
        // from Commit, where the text would need 326 bytes.
        TIniUpdate update(onFullDisk);
        onFullDisk.WriteString("s", "k", "new");
        onFullDisk.WriteString("s", "more", std::string(100, 'm'));
        EXPECT_THROW(update.Commit(), EIniFile);
    }
    // Read after the block has closed, when the size limit is no longer in force.
    EXPECT_EQ(ReadText(full), before);
    EXPECT_EQ(onFullDisk.ReadString("s", "k", ""), "old");
    EXPECT_FALSE(onFullDisk.ValueExists("s", "more"));
    int entries = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(folder.Path()))
        ++entries;
    // The three are folder.ini, a.ini, which is a directory by now, and full.ini.
    EXPECT_EQ(entries, 3) << "a temporary file was left behind";
}

// A group of writes reaches the file in one replace, or not at all.
TEST(IniFile, AGroupOfWritesIsWrittenTogether)
{
    TTestFolder folder;
    const std::string file = folder.File("a.ini");
    WriteText(file, "[services]\ncount=1\nid0=a\n");
    TIniFile ini(file);
    // Opened before the groups below change the file, so its own copy is out of date when it
    // writes later on.
    TIniFile other(file);
    {
        TIniUpdate update(ini);
        ini.WriteInteger("services", "count", 2);
        {
            TIniUpdate inner(ini); // nested groups end with the outermost
            ini.WriteString("services", "id1", "b");
            inner.Commit();
        }
        EXPECT_EQ(ini.ReadString("services", "id1", ""), "b"); // the object sees its writes
        // The inner Commit has already run, yet the file is unchanged: only the outermost group
        // writes.
        EXPECT_EQ(ReadText(file), "[services]\ncount=1\nid0=a\n");
        update.Commit();
    }
    EXPECT_EQ(ReadText(file), "[services]\ncount=2\nid0=a\nid1=b\n");

    // An abandoned group (an exception on the way) writes nothing and forgets its writes.
    try {
        // The exception destroys the group before any Commit. That must also take the object's
        // count back from 3 to 2.
        TIniUpdate update(ini);
        ini.WriteInteger("services", "count", 3);
        throw std::runtime_error("stop");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(ini.ReadInteger("services", "count", 0), 2);
    EXPECT_EQ(ReadText(file), "[services]\ncount=2\nid0=a\nid1=b\n");
    // An inner group abandoned while the outer one goes on: the outer one refuses to write.
    {
        TIniUpdate update(ini);
        ini.WriteInteger("services", "count", 4);
        {
            TIniUpdate inner(ini);
        }
        // The inner group ended without Commit, so part of the work is missing. Writing the rest
        // would store half a change, so the outer Commit throws and count goes back to 2.
        EXPECT_THROW(update.Commit(), EIniFile);
    }
    EXPECT_EQ(ini.ReadInteger("services", "count", 0), 2);
    EXPECT_EQ(ReadText(file), "[services]\ncount=2\nid0=a\nid1=b\n");

    // A group starts from the file as it is now, so another object's write is kept.
    other.WriteString("sidebar", "order", "b,a");
    {
        // The object last read the file before the sidebar section was added. Without a fresh read
        // at the start of the group, its commit would wipe that section out.
        TIniUpdate update(ini);
        ini.WriteString("services", "id2", "c");
        update.Commit();
    }
    EXPECT_EQ(TIniFile(file).ReadString("sidebar", "order", ""), "b,a");
}

TEST(IniFile, ListsSectionsAndKeysOnceInFileOrder)
{
    TTestFolder folder;
    const std::string file = folder.File("a.ini");
    // Services and Count appear twice in different case. The lists name each once, in the spelling
    // that came first, and merge the keys of both sections, while the value of count comes from
    // the first one.
    WriteText(file, "[Services]\nCount=1\nid0=x\n[service-x]\nprovider=gmail\n[services]\ncount=2\nid1=y\n");
    const TIniFile ini(file);
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Services", "service-x"}));
    EXPECT_EQ(ini.ReadSectionKeys("services"), (std::vector<std::string>{"Count", "id0", "id1"}));
    EXPECT_TRUE(ini.SectionExists("SERVICES"));
    EXPECT_FALSE(ini.SectionExists("service-y"));
    EXPECT_TRUE(ini.ValueExists("services", "ID1"));
    EXPECT_EQ(ini.ReadInteger("services", "count", -1), 1);
    EXPECT_EQ(ini.FileName(), file);
}

} // namespace
