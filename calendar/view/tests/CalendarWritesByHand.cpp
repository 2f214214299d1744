// For trying the view's writes by hand under a display: a real Radicale over TLS (trusted through
// the test transport, so this is never the shipped program), a private keyring, a cache file with
// the Radicale calendar registered, and the calendar view in a window. The program stands in for
// the main window's host: every OnCalendarWritten or OnCalendarReloadNeeded runs the next
// synchronisation through the real thread and refreshes the view. Each synchronisation prints the
// objects Radicale has stored and what the view shows, on standard output.
//
//   calendar_view_writes_by_hand   (then use the New Event button; end it with SIGTERM)
#include "uCalDAVCredentials.h"
#include "uCalDAVSync.h"
#include "uCurlRuntime.h"
#include "uKeyringHarness.h"
#include "uPaths.h"
#include "uQtTestSupport.h"
#include "uRadicaleServer.h"
#include "uTestFolder.h"
#include "uZarvoCalendar.h"
#include "uZarvoCalendarView.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

int SignalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char Byte = 1;
    [[maybe_unused]] const ssize_t Written = write(SignalPipe[1], &Byte, 1);
}

void Synchronise(TZarvoCalendarStore &Store, TZarvoCalendarView &View, const TRadicaleServer &Server)
{
    TDateTime First = 0, Last = 0;
    View.VisibleDateRange(First, Last);
    TCalDAVSyncThread Sync(Store.RemoteCalendars(), QuilloraNativeLibDir(), First, Last);
    Sync.Start();
    Sync.WaitFor();
    for (const TCalendarSyncResult &R : Sync.Results()) {
        if (R.Error.empty())
            Store.ReplaceRemoteOccurrences(R.CalendarId, First, Last, R.Occurrences);
        else
            std::cout << "synchronisation failed: " << R.Error << "\n";
    }
    View.SetConnectionStatus("");
    View.RefreshWeek();
    std::cout << "Radicale stores:\n";
    for (const auto &File :
         std::filesystem::directory_iterator(Server.CollectionFolder("ann@example.org", "work")))
        if (File.path().extension() == ".ics")
            std::cout << "  " << File.path().filename().string() << "\n";
    std::cout << "the view shows:\n";
    for (const TZarvoEvent &E : View.Events())
        std::cout << "  " << E.Title << " on " << FormatDateTime("yyyy-mm-dd", E.EventDate) << " from minute "
                  << E.StartMinute << " to " << E.EndMinute << " (" << E.ResourceUrl << ")\n";
    std::cout.flush();
}

} // namespace

int main(int argc, char **argv)
{
    LoadQuilloraCurl();
    TKeyringHarness Keyring;
    TRadicaleServer Server({{{"ann@example.org", "ann-app-password"}},
                            {{"ann@example.org", "work", "Work", "#3366ccff", "VEVENT", {}}}});
    TTestFolder Folder("quillora-writes-by-hand");
    TZarvoCalendarStore Store(Folder.File("zarvo-calendar.sqlite3"));
    const std::string Account = "{0F0E0D0C-0000-4000-8000-0000000000B2}";
    Store.AddRemoteCalendars(Account, "ann@example.org",
                             {{"caldav-{0F0E0D0C-0000-4000-8000-0000000000B3}", "Work",
                               Server.CalendarUrl("ann@example.org", "work")}});
    SaveCalendarPassword(Account, "ann-app-password");

    QApplication App(argc, argv);
    RegisterAssetFonts();
    if (pipe(SignalPipe) != 0)
        return 1;
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    QSocketNotifier Stop(SignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&Stop, &QSocketNotifier::activated, &App, &QApplication::quit);

    TZarvoCalendarView View;
    View.resize(1280, 800);
    View.AttachStore(&Store);
    auto Again = [&] { Synchronise(Store, View, Server); };
    QObject::connect(&View, &TZarvoCalendarView::OnCalendarWritten, &View, Again, Qt::QueuedConnection);
    QObject::connect(&View, &TZarvoCalendarView::OnCalendarReloadNeeded, &View, Again, Qt::QueuedConnection);
    View.show();
    Synchronise(Store, View, Server);
    std::cout << "ready" << std::endl;
    const int Result = App.exec();
    Server.Stop();
    return Result;
}
