// The calendar from end to end in the real main window under Xvfb: a CalDAV account on a real
// Radicale (app password in a private keyring, registered in the cache) is synchronised by the
// window's own timer and synchronisation threads; its events appear in the week view, a change
// on the server shows after the next round five minutes (monotonic) later, and an event whose
// alarm is due now raises one notification through the notifier (captured, not shown) and is
// recorded once. The agenda panel then lists the coming events from the cache, and the tasks
// panel runs the real task thread, which finds no Zoho account.

#include "uContainer.h"

#include "ContainerTestSupport.h"
#include "uCalDAV.h"
#include "uCalDAVCredentials.h"
#include "uCalendarNotifications.h"
#include "uCurlRuntime.h"
#include "uKeyringHarness.h"
#include "uPortableTime.h"
#include "uRadicaleServer.h"
#include "uSettings.h"
#include "uTestFolder.h"
#include "uWorkspaceActionButton.h"
#include "uWorkspacePanel.h"
#include "uZarvoCalendar.h"
#include "uZarvoCalendarHosting.h"
#include "uZarvoCalendarView.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>

namespace
{
const std::string Account = "{5A5A5A5A-0000-4000-8000-00000000E2E1}";
const std::string CalendarId = "caldav-{5A5A5A5A-0000-4000-8000-00000000E2E2}";

std::string UtcStamp(std::int64_t Unix)
{
    const std::time_t Time = static_cast<std::time_t>(Unix);
    std::tm Parts{};
    ::gmtime_r(&Time, &Parts);
    char Text[32];
    std::strftime(Text, sizeof Text, "%Y%m%dT%H%M%SZ", &Parts);
    return Text;
}

// Unix seconds of a local day number and time.
std::int64_t LocalUnix(TDateTime Local)
{
    const TDateTimeParts P = DecodeDateTime(Local);
    std::tm Parts{};
    Parts.tm_year = P.Year - 1900;
    Parts.tm_mon = P.Month - 1;
    Parts.tm_mday = P.Day;
    Parts.tm_hour = P.Hour;
    Parts.tm_min = P.Minute;
    Parts.tm_sec = P.Second;
    Parts.tm_isdst = -1;
    return QuilloraMakeTime(&Parts);
}

TDateTime LocalOf(std::int64_t Unix)
{
    std::tm Parts{};
    QuilloraLocalTime(&Unix, &Parts);
    return EncodeDateTime(Parts.tm_year + 1900, Parts.tm_mon + 1, Parts.tm_mday, Parts.tm_hour, Parts.tm_min,
                          Parts.tm_sec);
}

std::string Object(const std::string &Uid, std::int64_t Start, std::int64_t End, const std::string &Summary,
                   const std::string &Extra = "")
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quillora//Tests//EN\r\nBEGIN:VEVENT\r\nUID:" + Uid +
           "\r\nDTSTAMP:20250101T000000Z\r\nDTSTART:" + UtcStamp(Start) + "\r\nDTEND:" + UtcStamp(End) +
           "\r\nSUMMARY:" + Summary + "\r\n" + Extra + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

std::vector<std::string> Titles(const TZarvoCalendarView &View)
{
    std::vector<std::string> List;
    for (const TZarvoEvent &Event : View.Events())
        if (Event.IsRemote)
            List.push_back(Event.Title);
    return List;
}

bool Shows(const TZarvoCalendarView &View, const std::string &Title)
{
    const std::vector<std::string> List = Titles(View);
    return std::find(List.begin(), List.end(), Title) != List.end();
}

int DeliveryCount(const std::string &File)
{
    sqlite3 *Db = nullptr;
    int Count = -1;
    if (sqlite3_open_v2(File.c_str(), &Db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        sqlite3_exec(
            Db, "SELECT COUNT(*) FROM reminder_deliveries",
            [](void *Target, int, char **Values, char **) {
                *static_cast<int *>(Target) = std::atoi(Values[0]);
                return 0;
            },
            &Count, nullptr);
    sqlite3_close(Db);
    return Count;
}

// Lets the window's own timer run for Milliseconds of real time.
void RunTimerFor(int Milliseconds)
{
    WaitUntil([] { return false; }, Milliseconds);
}

struct TShown {
    std::string Title;
    std::string Body;
};

TEST(ZarvoCalendarEndToEnd, ServerEventsReachTheWeekViewStayCurrentAndRemindOnce)
{
    TTestFolder Folder("quillora-calendar-e2e");
    ::setenv("XDG_CONFIG_HOME", Folder.Path().c_str(), 1);
    const std::string Config = Folder.Path() + "/quillora/";
    std::filesystem::create_directories(Config);

    // Standup at noon today (always inside this week's view); the review starts in ten minutes
    // with an alarm ten minutes before, so its reminder is due now.
    const TDateTime Today = LocalToday();
    const std::int64_t Noon = LocalUnix(Today + 0.5);
    const std::int64_t ReviewStart = QuilloraCurrentTime() + 600;
    const std::string Alarm = "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT10M\r\nDESCRIPTION:Review\r\n"
                              "END:VALARM\r\n";
    TRadicaleServer Server({{{"ann", "app-secret"}},
                            {{"ann",
                              "work",
                              "Work",
                              "#3366cc",
                              "VEVENT,VTODO",
                              {{"standup.ics", Object("standup-1", Noon, Noon + 1800, "Standup")},
                               {"review.ics", Object("review-1", ReviewStart, ReviewStart + 1800,
                                                     "Design review", "LOCATION:Room 4\r\n" + Alarm)},
                               {"retro.ics", Object("retro-1", LocalUnix(Today + 1 + 10.0 / 24),
                                                    LocalUnix(Today + 1 + 11.0 / 24), "Retro")}}}}});
    SaveCalendarPassword(Account, "app-secret");
    {
        TIniFile Ini(Config + "preferences.ini");
        WriteCalendarEnabled(Ini, true);
        TZarvoCalendarStore Store(Config + "zarvo-calendar.sqlite3");
        Store.AddRemoteCalendars(
            Account, "ann", {{CalendarId, "Work", Server.CalendarUrl("ann", "work"), isUnknown, ckGeneric}});
    }

    std::vector<TShown> Shown;
    std::atomic<std::int64_t> Offset{0};
    {
        TContainerForm Form;
        Form.Notifier = std::make_unique<TCalendarNotifier>(
            "notify-send", [&Shown](const std::string &, const std::vector<std::string> &Arguments) {
                Shown.push_back({Arguments.at(2), Arguments.at(3)});
            });
        // The window's monotonic clock, moved ahead by the test to reach the next rounds.
        Form.TickCount = [&Offset] { return SystemTickCount() + Offset.load(); };
        Form.resize(1200, 800);
        Form.show();
        ASSERT_TRUE(WaitUntil([&] { return Form.Started; }));
        Form.Calendar->SelectZarvoCalendar();
        ASSERT_EQ(Form.PageControl->currentWidget(), Form.CalendarSheet);
        ASSERT_FALSE(Form.CalendarView->isHidden()) << "a connected calendar shows the view";

        // 1. The first synchronisation brings the server's events into the week view.
        ASSERT_TRUE(WaitUntil([&] { return Shows(*Form.CalendarView, "Standup"); }, 60000))
            << Form.Calendar->Sync.ConnectionStatus << "\n"
            << Server.LogText();
        EXPECT_EQ(Form.Calendar->Sync.ConnectionStatus.rfind("Connected calendars updated ", 0), 0u)
            << Form.Calendar->Sync.ConnectionStatus;
        EXPECT_EQ(Form.CalendarView->ConnectionStatus(), Form.Calendar->Sync.ConnectionStatus);
        SaveShot(Form, "calendar-e2e-first-sync");

        // 2. A change on the server shows after the next round, five minutes later. The agenda
        // round that follows the first one is let finish first, so that it reads the server
        // before the change and does not keep the next view round waiting.
        ASSERT_TRUE(WaitUntil(
            [&] {
                return Form.Calendar->Sync.LastAgendaSync.has_value() &&
                       !Form.Calendar->Sync.AgendaSyncRunning();
            },
            60000));
        {
            TCalDAVClient Client(Server.CalendarUrl("ann", "work"), "ann", "app-secret", false);
            const std::string Url = Server.CalendarUrl("ann", "work") + "standup.ics";
            std::string ETag;
            Client.GetEvent(Url, ETag);
            Client.PutEvent(Url, Object("standup-1", Noon + 3600, Noon + 5400, "Standup moved"), ETag, false);
        }
        // Nothing repeats before five minutes: the window's own timer runs at one, two, three,
        // four and almost five minutes after the last rounds, each time long enough to fetch.
        const std::int64_t LastCalendarRound = *Form.Calendar->Sync.LastCalendarSync;
        const std::int64_t LastAgendaRound = *Form.Calendar->Sync.LastAgendaSync;
        for (const std::int64_t After : {60'000, 120'000, 180'000, 240'000, 295'000}) {
            Offset = std::min(LastCalendarRound, LastAgendaRound) + After - SystemTickCount();
            RunTimerFor(1500);
            SCOPED_TRACE(std::to_string(After / 1000) + " s after the last rounds");
            EXPECT_FALSE(Form.Calendar->Sync.CalendarSyncRunning());
            EXPECT_FALSE(Form.Calendar->Sync.AgendaSyncRunning());
            EXPECT_EQ(*Form.Calendar->Sync.LastCalendarSync, LastCalendarRound);
            EXPECT_EQ(*Form.Calendar->Sync.LastAgendaSync, LastAgendaRound);
            EXPECT_TRUE(Shows(*Form.CalendarView, "Standup"));
        }
        Offset = LastCalendarRound + 5 * 60'000 + 1000 - SystemTickCount();
        ASSERT_TRUE(WaitUntil([&] { return Shows(*Form.CalendarView, "Standup moved"); }, 60000))
            << Form.Calendar->Sync.ConnectionStatus;
        EXPECT_FALSE(Shows(*Form.CalendarView, "Standup"));
        SaveShot(Form, "calendar-e2e-after-change");

        // 3. The due reminder: one notification, one delivery record, however often checked. The
        // timer runs through six more checks, fifteen seconds apart on the window's clock.
        Offset += ReminderCheckIntervalMs;
        ASSERT_TRUE(WaitUntil([&] { return !Shown.empty(); }, 20000));
        for (int Round = 0; Round < 6; ++Round) {
            const std::int64_t NextCheck = Form.Calendar->Sync.NextReminderCheck;
            Offset += ReminderCheckIntervalMs;
            ASSERT_TRUE(WaitUntil([&] { return Form.Calendar->Sync.NextReminderCheck != NextCheck; }))
                << "the timer ran no check in round " << Round;
        }
        ASSERT_EQ(Shown.size(), 1u);
        EXPECT_EQ(Shown[0].Title, "Design review");
        EXPECT_EQ(Shown[0].Body,
                  FormatDateTime("ddd, mmm d \xC2\xB7 h:nn am/pm", LocalOf(ReviewStart)) + "\nRoom 4");
        EXPECT_EQ(DeliveryCount(Config + "zarvo-calendar.sqlite3"), 1);

        // 4. The agenda panel: tomorrow's event from the server, under its day heading.
        auto PanelTexts = [&Form] {
            QStringList Texts;
            for (QLabel *Label : Form.SidePanel->ListBox->Client()->findChildren<QLabel *>())
                if (Label->isVisibleTo(Form.SidePanel->ListBox->Client()))
                    Texts << Label->text();
            return Texts;
        };
        QTest::mouseClick(Form.AgendaButton, Qt::LeftButton, {}, QPoint(20, 19));
        ASSERT_TRUE(WaitUntil([&] { return PanelTexts().contains(QStringLiteral("Retro")); }, 20000))
            << PanelTexts().join('|').toStdString();
        EXPECT_TRUE(PanelTexts().contains(QStringLiteral("TOMORROW")));
        EXPECT_TRUE(PanelTexts().contains(QStringLiteral("10:00 am")));
        ASSERT_TRUE(WaitUntil([&] { return !Form.PanelAnimationTimer->isActive(); }));
        SaveShot(Form, "calendar-e2e-agenda");

        // 5. The tasks panel starts the task thread; a CalDAV account that is not Zoho's has none.
        QTest::mouseClick(Form.TasksButton, Qt::LeftButton, {}, QPoint(20, 19));
        ASSERT_TRUE(WaitUntil(
            [&] {
                return PanelTexts() ==
                       QStringList{QStringLiteral(
                           "Connect a Zoho calendar in ZarvoCalendar settings to see its tasks.")};
            },
            30000))
            << PanelTexts().join('|').toStdString();
    }
    ::unsetenv("XDG_CONFIG_HOME");
}
} // namespace

int main(int Argc, char **Argv)
{
    testing::InitGoogleTest(&Argc, Argv);
    // The keyring's D-Bus session comes first: GLib keeps the first session bus it meets.
    TKeyringHarness Keyring;
    LoadQuilloraCurl();
    int Result = 1;
    {
        QApplication Application(Argc, Argv);
        Result = RUN_ALL_TESTS();
    }
    UnloadQuilloraCurl();
    return Result;
}
