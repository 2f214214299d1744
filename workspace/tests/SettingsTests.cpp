/*
 * Checks the functions that read and write preferences.ini against real files: what a missing,
 * malformed or out-of-range value turns into, what is trimmed or refused, and where the file lies.
 * Each test works in a temporary folder of its own, and the tests share no more than the constant
 * service id. Reader tests write raw text and then open it, so they do not depend on the writers.
 * Writer tests read back through a second TIniFile on the same path, which proves that the values
 * reached the disk. The path test changes an environment variable of the whole process and puts it
 * back.
 */
#include "uSettings.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The full id is also the name of the section that holds the service's own keys.
const std::string Id = "slack-0d4f6a2e-8f7b-4a52-9c1e-3b2a1f0e9d8c";

// One row gives a file, a reader and the number it must return, so that all readers can run
// through the same loop.
struct TCase
{
    const char *Name;
    std::string File; // contents of preferences.ini; empty: no file
    // Readers that need more than the file, such as a service id or a fallback day, are wrapped in
    // a lambda to fit this signature.
    std::function<int(const TIniFile &)> Read;
    // Readers that return bool are compared as 0 or 1.
    int Expected;
};

TEST(Settings, ReadsEveryKeyWithItsDefaultAndRange)
{
    // The lambdas use this without capturing it, which works because it is a constant expression.
    // It is the fallback day for custom_start.
    constexpr int today = 46000;
    const std::string svc = "[" + Id + "]\n";
    // A bad value mostly reads as the default: theme allows 0 to 2, so 3, -1 and text give 0. A
    // sidebar width of 10 is raised to 55 instead, while 200 gives 75. Cache retention takes set
    // values and no range: 0 and 365 are kept, 45 becomes 30. Limits are inclusive: custom_days
    // keeps 366 and drops 367, and custom_start keeps -693593 and 2957736 but gives today one day
    // beyond either end.
    const TCase cases[] = {
        // [<service id>]
        {"active default", "", [](const TIniFile &i) { return ReadServiceActive(i, Id); }, 1},
        {"active 0", svc + "active=0\n", [](const TIniFile &i) { return ReadServiceActive(i, Id); }, 0},
        {"active empty is default", svc + "active=\n", [](const TIniFile &i) { return ReadServiceActive(i, Id); }, 1},
        {"hibernated default", "", [](const TIniFile &i) { return ReadServiceHibernated(i, Id); }, 0},
        {"hibernated true is false", svc + "hibernated=true\n",
         [](const TIniFile &i) { return ReadServiceHibernated(i, Id); }, 0},
        {"hibernated 1", svc + "hibernated=1\n", [](const TIniFile &i) { return ReadServiceHibernated(i, Id); }, 1},
        {"theme default", "", [](const TIniFile &i) { return ReadServiceTheme(i, Id); }, 0},
        {"theme 2", svc + "theme=2\n", [](const TIniFile &i) { return ReadServiceTheme(i, Id); }, 2},
        {"theme 3", svc + "theme=3\n", [](const TIniFile &i) { return ReadServiceTheme(i, Id); }, 0},
        {"theme -1", svc + "theme=-1\n", [](const TIniFile &i) { return ReadServiceTheme(i, Id); }, 0},
        {"theme text", svc + "theme=dark\n", [](const TIniFile &i) { return ReadServiceTheme(i, Id); }, 0},
        {"show_unread default", "", [](const TIniFile &i) { return ReadServiceShowUnread(i, Id); }, 1},
        {"mute default", "", [](const TIniFile &i) { return ReadServiceMuteNotifications(i, Id); }, 0},
        {"audio default", "", [](const TIniFile &i) { return ReadServiceAudio(i, Id); }, 1},
        {"adblock default", "", [](const TIniFile &i) { return ReadServiceAdblock(i, Id); }, 0},
        {"adblock 1", svc + "adblock=1\n", [](const TIniFile &i) { return ReadServiceAdblock(i, Id); }, 1},
        // [sidebar]
        {"width default", "", ReadSidebarWidth, 75},
        {"width 200", "[sidebar]\nwidth=200\n", ReadSidebarWidth, 75},
        {"width 10", "[sidebar]\nwidth=10\n", ReadSidebarWidth, 55},
        {"width 60", "[sidebar]\nwidth=60\n", ReadSidebarWidth, 60},
        {"width text", "[sidebar]\nwidth=wide\n", ReadSidebarWidth, 75},
        {"position default", "", ReadSidebarPosition, 0},
        {"position 3", "[sidebar]\nposition=3\n", ReadSidebarPosition, 3},
        {"position 4", "[sidebar]\nposition=4\n", ReadSidebarPosition, 0},
        // [zarvo-calendar]
        {"enabled default", "", ReadCalendarEnabled, 0},
        {"overlay default", "", ReadCalendarOverlay, 1},
        {"dark_mode default", "", ReadCalendarDarkMode, 0},
        {"retention default", "", ReadCacheRetentionDays, 30},
        {"retention 0", "[zarvo-calendar]\ncache_retention_days=0\n", ReadCacheRetentionDays, 0},
        {"retention 365", "[zarvo-calendar]\ncache_retention_days=365\n", ReadCacheRetentionDays, 365},
        {"retention 45", "[zarvo-calendar]\ncache_retention_days=45\n", ReadCacheRetentionDays, 30},
        {"view_mode default", "", ReadCalendarViewMode, 1},
        {"view_mode 8", "[zarvo-calendar]\nview_mode=8\n", ReadCalendarViewMode, 8},
        {"view_mode 0", "[zarvo-calendar]\nview_mode=0\n", ReadCalendarViewMode, 0},
        {"view_mode 12", "[zarvo-calendar]\nview_mode=12\n", ReadCalendarViewMode, 1},
        {"custom_days default", "", ReadCalendarCustomDays, 7},
        {"custom_days 0", "[zarvo-calendar]\ncustom_days=0\n", ReadCalendarCustomDays, 7},
        {"custom_days 366", "[zarvo-calendar]\ncustom_days=366\n", ReadCalendarCustomDays, 366},
        {"custom_days 367", "[zarvo-calendar]\ncustom_days=367\n", ReadCalendarCustomDays, 7},
        {"custom_start default", "", [](const TIniFile &i) { return ReadCalendarCustomStart(i, today); }, today},
        {"custom_start 0001-01-01", "[zarvo-calendar]\ncustom_start=-693593\n",
         [](const TIniFile &i) { return ReadCalendarCustomStart(i, today); }, -693593},
        {"custom_start before 0001-01-01", "[zarvo-calendar]\ncustom_start=-693594\n",
         [](const TIniFile &i) { return ReadCalendarCustomStart(i, today); }, today},
        {"custom_start 9998-01-01", "[zarvo-calendar]\ncustom_start=2957736\n",
         [](const TIniFile &i) { return ReadCalendarCustomStart(i, today); }, 2957736},
        {"custom_start after 9998-01-01", "[zarvo-calendar]\ncustom_start=2957737\n",
         [](const TIniFile &i) { return ReadCalendarCustomStart(i, today); }, today},
        // [notifications], [zoom], contacts
        {"muted default", "", ReadGlobalMute, 0},
        {"muted 1", "[notifications]\nmuted=1\n", ReadGlobalMute, 1},
        {"zoom connected default", "", ReadZoomConnected, 0},
        {"contacts default", "",
         [](const TIniFile &i) { return ReadContactSuggestions(i, ZohoContactsSection, "caldav-{A}"); }, 0},
        {"contacts set", "[calendar-zoho-contacts]\ncaldav-{A}=1\n",
         [](const TIniFile &i) { return ReadContactSuggestions(i, ZohoContactsSection, "caldav-{A}"); }, 1},
        {"contacts other section", "[calendar-gmail-contacts]\ncaldav-{A}=1\n",
         [](const TIniFile &i) { return ReadContactSuggestions(i, ZohoContactsSection, "caldav-{A}"); }, 0},
    };
    TTestFolder folder;
    const std::string file = folder.File("preferences.ini");
    for (const auto &c : cases) {
        // The file of the row before is removed first, so that a row with no contents really runs
        // without a file.
        std::filesystem::remove(file);
        if (!c.File.empty())
            WriteText(file, c.File);
        // The object is created anew for each row, after the file is in place, so no values carry
        // over from the row before.
        const TIniFile ini(file);
        EXPECT_EQ(c.Read(ini), c.Expected) << c.Name;
        // Reading never writes a corrected value back.
        EXPECT_EQ(c.File.empty() ? !std::filesystem::exists(file) : ReadText(file) == c.File, true) << c.Name;
    }
}

TEST(Settings, WindowBoundsAreReadOnlyWhenSavedAndRaisedToTheMinimum)
{
    TTestFolder folder;
    const std::string file = folder.File("preferences.ini");
    WriteText(file, "[window]\nwidth=900\nheight=600\nleft=10\ntop=20\nmaximized=1\nagenda_open=1\n");
    // Without saved=1 the stored 900 x 600 at 10, 20 is ignored: the size is the default 1100 x
    // 750 and the position comes from the two arguments. The maximized and agenda flags are read
    // all the same.
    TWindowSettings w = ReadWindowSettings(TIniFile(file), -5, -6);
    EXPECT_FALSE(w.Saved);
    EXPECT_EQ(w.Width, 1100);
    EXPECT_EQ(w.Height, 750);
    EXPECT_EQ(w.Left, -5);
    EXPECT_EQ(w.Top, -6);
    EXPECT_TRUE(w.Maximized);
    EXPECT_TRUE(w.AgendaOpen);

    WriteText(file, "[window]\nsaved=1\nwidth=100\nheight=50\nleft=-30\n");
    // Now the bounds count. 100 x 50 is raised to 400 x 300, a left of -30 is kept because
    // positions may be negative, and the missing top takes the argument 8.
    w = ReadWindowSettings(TIniFile(file), 7, 8);
    EXPECT_TRUE(w.Saved);
    EXPECT_EQ(w.Width, 400);
    EXPECT_EQ(w.Height, 300);
    EXPECT_EQ(w.Left, -30);
    EXPECT_EQ(w.Top, 8);

    TIniFile ini(file);
    // The first field, Saved, is passed as false and still reads back as true: writing the bounds
    // is what marks them as saved.
    WriteWindowSettings(ini, {false, 1280, 800, 15, 25, true, false});
    w = ReadWindowSettings(TIniFile(file), 0, 0);
    EXPECT_TRUE(w.Saved);
    EXPECT_EQ(w.Width, 1280);
    EXPECT_EQ(w.Height, 800);
    EXPECT_EQ(w.Left, 15);
    EXPECT_EQ(w.Top, 25);
    EXPECT_TRUE(w.Maximized);
    EXPECT_FALSE(w.AgendaOpen);
}

TEST(Settings, WritersStoreTheValuesThatReadBack)
{
    TTestFolder folder;
    const std::string file = folder.File("preferences.ini");
    {
        // The block ends the writing object's life before the file is opened again, so the reads
        // below depend on what is on disk.
        TIniFile ini(file);
        // Spaces and the tab are trimmed from both ends; the space inside the name stays.
        WriteServiceName(ini, Id, "  Work chat \t");
        WriteServiceUnreadStyle(ini, Id, true);
        // The address contains an equals sign itself, so a line must be split at its first one or
        // the value would be cut.
        WriteServiceStartupUrl(ini, Id, "https://example.com/a?b=c");
        WriteZoomClientId(ini, "  abc123 ");
        WriteBrowserKeychainIdentity(ini, "quillora");
        WriteServiceHibernated(ini, Id, true);
        WriteSidebarOrder(ini, "a,b");
    }
    const TIniFile ini(file);
    EXPECT_EQ(ReadServiceName(ini, Id, "Slack"), "Work chat");
    // A service with no section of its own gets the fallback name from the caller.
    EXPECT_EQ(ReadServiceName(ini, "other-id", "Slack"), "Slack");
    // The style is written from a flag but read as a word: true comes back as "dot".
    EXPECT_EQ(ReadServiceUnreadStyle(ini, Id), "dot");
    EXPECT_EQ(ReadServiceStartupUrl(ini, Id), "https://example.com/a?b=c");
    EXPECT_EQ(ReadZoomClientId(ini), "abc123");
    EXPECT_EQ(ReadBrowserKeychainIdentity(ini), "quillora");
    EXPECT_TRUE(ReadServiceHibernated(ini, Id));
    EXPECT_EQ(ReadSidebarOrder(ini), "a,b");
    // The raw text matters, because the reader takes "1" as set but "true" as not set.
    EXPECT_EQ(ini.ReadString(Id, "hibernated", ""), "1");
}

TEST(Settings, EmptyServiceNameIsRefusedAndNothingWritten)
{
    TTestFolder folder;
    const std::string file = folder.File("preferences.ini");
    TIniFile ini(file);
    // A good name is stored first, so that a refused write which still changed or cleared the key
    // would show.
    WriteServiceName(ini, Id, "Mail");
    for (const char *name : {"", "   ", " \t "}) {
        try {
            WriteServiceName(ini, Id, name);
            // This line is reached when no exception came. FAIL returns from the test and throws
            // no ESettings, so the handler below cannot hide it.
            FAIL() << "accepted \"" << name << "\"";
        } catch (const ESettings &e) {
            EXPECT_STREQ(e.what(), "Please enter a service name.");
        }
    }
    // The file is opened again here, so the old name must have survived on disk and not just in
    // the first object.
    EXPECT_EQ(ReadServiceName(TIniFile(file), Id, "Slack"), "Mail");
    // An empty stored name reads as the provider's name.
    ini.WriteString(Id, "name", "");
    EXPECT_EQ(ReadServiceName(TIniFile(file), Id, "Slack"), "Slack");
}

TEST(Settings, CustomRangeIsWrittenOnlyWithTheCustomViewMode)
{
    TTestFolder folder;
    const std::string file = folder.File("preferences.ini");
    TIniFile ini(file);
    // Mode 2 is not the custom one, so the 14 days and the start day passed with it are dropped
    // and neither key appears.
    WriteCalendarViewMode(ini, 2, 14, 45000);
    EXPECT_FALSE(ini.ValueExists("zarvo-calendar", "custom_days"));
    EXPECT_FALSE(ini.ValueExists("zarvo-calendar", "custom_start"));
    WriteCalendarViewMode(ini, CalendarCustomViewMode, 14, 45000);
    const TIniFile check(file);
    EXPECT_EQ(ReadCalendarViewMode(check), 8);
    EXPECT_EQ(ReadCalendarCustomDays(check), 14);
    // The fallback 1 differs from the 45000 written, so the check cannot pass by falling back.
    EXPECT_EQ(ReadCalendarCustomStart(check, 1), 45000);
}

TEST(Settings, PathIsInTheConfigurationFolder)
{
    TTestFolder folder;
    const char *old = std::getenv("XDG_CONFIG_HOME");
    // The value is copied before setenv, since changing the environment may invalidate the pointer
    // from getenv. The pointer itself is used later just to tell whether the variable was set.
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", folder.Path().c_str(), 1);
    // An EXPECT and not an ASSERT: on failure the test must go on to restore the variable for the
    // tests that follow.
    EXPECT_EQ(SettingsPath(), folder.Path() + "quillora/preferences.ini");
    // A variable that was not set before is removed again and not left behind as an empty one.
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
