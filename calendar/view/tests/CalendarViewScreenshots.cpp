// Renders every layout of the calendar view in both palettes from a fixture cache into PNG
// files, for a developer to look at: calendar_view_screenshots [folder] (default
// /tmp/quillora-shots). Each shot is written twice: the whole view as the window shows it
// ("-view.png") and the whole grid paint box ("-grid.png"). Then the sidebar with the mini
// calendar expanded ("sidebar-...") and a dialog with an open date grid ("date-popup-...").
#include "uCalendarViewFixture.h"
#include "uEventDetailsDialog.h"
#include "uCalendarViewTestPeer.h"
#include "uEventDatePicker.h"
#include "uQtTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBrowser>
#include <QDir>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace
{

const TDateTime Wednesday = EncodeDate(2026, 3, 4);

void FillCache(TZarvoCalendarStore &Store)
{
    const auto Ids = AddFixtureCalendars(
        Store, {{"Work", "#3488d8"}, {"Home", "#289660"}, {"Family birthdays and anniversaries", "#d04030"}});
    TCalendarOccurrences Work, Home, Family;
    const TDateTime Sunday = EncodeDate(2026, 3, 1);
    for (int D = 0; D < 7; ++D) {
        const TDateTime Day = Sunday + D;
        if (D > 0 && D < 6) {
            Work.push_back(FixtureOccurrence(Day, 540, 15, "Standup"));
            Work.push_back(FixtureOccurrence(Day, 600 + D * 20, 90, "Design review with the platform team"));
            Work.push_back(FixtureOccurrence(Day, 630 + D * 10, 45, "Call"));
        }
        Home.push_back(FixtureOccurrence(Day, 1080, 60, "Dinner"));
    }
    Work.push_back(FixtureOccurrence(Wednesday, 720, 3, "Quick check"));
    Work.push_back(FixtureOccurrence(Wednesday, 780, 60, "Lunch & learn"));
    Home.push_back(FixtureOccurrence(Wednesday, 630, 120, "Plumber"));
    Home.push_back(FixtureAllDay(Wednesday, "School holiday"));
    Family.push_back(FixtureAllDay(Wednesday, "Anna's birthday"));
    Family.push_back(FixtureAllDay(Wednesday, "Trip"));
    Family.push_back(FixtureOccurrence(Sunday + 6, 1380, 60, "Late show"));
    // The rest of the year: a few events on most days, busy days now and then.
    for (int D = 0; D < 365; ++D) {
        const TDateTime Day = EncodeDate(2026, 1, 1) + D;
        if (Day >= Sunday && Day < Sunday + 7)
            continue;
        const int Count = D % 11 == 0 ? 6 : D % 3;
        for (int I = 0; I < Count; ++I) {
            TCalendarOccurrences &Target = I % 3 == 0 ? Work : I % 3 == 1 ? Home : Family;
            Target.push_back(FixtureOccurrence(Day, 480 + I * 75, 60, I % 2 ? "Gym" : "Project sync"));
        }
        if (D % 17 == 0)
            Family.push_back(FixtureAllDay(Day, "Away"));
    }
    CacheFixtureOccurrences(Store, Ids[0], Work);
    CacheFixtureOccurrences(Store, Ids[1], Home);
    CacheFixtureOccurrences(Store, Ids[2], Family);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication App(argc, argv);
    RegisterAssetFonts();
    const QString Folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/quillora-shots");
    QDir().mkpath(Folder);

    QTemporaryDir Dir;
    TZarvoCalendarStore Store(Dir.filePath(QStringLiteral("zarvo-calendar.sqlite3")).toStdString());
    FillCache(Store);

    const struct {
        const char *Name;
        TCalendarViewMode Mode;
        int Days;
        bool Overlay;
    } Shots[] = {
        {"day", cvDay, 7, true},
        {"week", cvWeek, 7, true},
        {"week-panes", cvWeek, 7, false},
        {"workweek", cvWork, 7, true},
        {"month", cvMonth, 7, true},
        {"month-panes", cvMonth, 7, false},
        {"two-months", cvTwoMonths, 7, true},
        {"three-months", cvThreeMonths, 7, true},
        {"year", cvYear, 7, true},
        {"agenda", cvAgenda, 7, true},
        {"agenda-panes", cvAgenda, 7, false},
        {"custom-10-days", cvCustom, 10, true},
        {"custom-20-days", cvCustom, 20, true},
    };
    int Written = 0;
    for (bool Dark : {false, true}) {
        for (const auto &Shot : Shots) {
            auto View = std::make_unique<TZarvoCalendarView>();
            View->SetClock([] { return Wednesday + 630 / 1440.0; });
            View->resize(1280, 860);
            View->show();
            QApplication::processEvents();
            View->SetDarkMode(Dark);
            View->SetOverlay(Shot.Overlay);
            View->AttachStore(&Store);
            ShowFixtureMode(*View, Shot.Mode, Wednesday, Shot.Days);
            if (std::string(Shot.Name) == "week")
                TZarvoCalendarViewTestPeer::SetPreview(*View, true, Wednesday + 1, 600, 690, 0, "",
                                                       "New event", "#9b59b6");
            QApplication::processEvents();
            const QString Base = Folder + QLatin1Char('/') + QString::fromLatin1(Shot.Name) +
                                 (Dark ? QStringLiteral("-dark") : QStringLiteral("-light"));
            bool Saved = View->grab().save(Base + QStringLiteral("-view.png"));
            Saved = RenderFixtureGrid(*View).save(Base + QStringLiteral("-grid.png")) && Saved;
            if (std::string(Shot.Name) == "week") {
                // A held event dragged to Thursday 14:00.
                TZarvoCalendarViewTestPeer::Clear(*View);
                const int T = View->TimeColumnWidth();
                const int DayW = (View->PaneWidth() - T - 12) / 7;
                const int GridH = FixtureGrid(*View)->height() - 110;
                TZarvoCalendarViewTestPeer::Hold(*View, 0, 0, 10);
                TZarvoCalendarViewTestPeer::MoveTo(*View, T + 4 * DayW + 10, 98 + 10 + GridH * 840 / 1440);
                Saved = RenderFixtureGrid(*View).save(Base + QStringLiteral("-drag-grid.png")) && Saved;
            }
            if (!Saved) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(Base));
                return 1;
            }
            Written += 2;
        }
    }
    for (bool Dark : {false, true}) {
        const QString Palette = Dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        TZarvoCalendarView View;
        View.SetClock([] { return Wednesday + 630 / 1440.0; });
        View.resize(1280, 860);
        View.show();
        View.SetDarkMode(Dark);
        View.AttachStore(&Store);
        ShowFixtureMode(View, cvWeek, Wednesday + 1);
        if (auto *Expand = View.findChild<TMiniExpandButton *>(QStringLiteral("MiniExpandButton")))
            Expand->Click();
        QApplication::processEvents();
        bool Saved = View.findChild<QWidget *>(QStringLiteral("Sidebar"))->grab().save(Folder + "/sidebar" + Palette);

        QDialog Dialog;
        Dialog.resize(420, 360);
        SetControlColors(&Dialog, CalendarViewPalette(Dark).BackgroundColor, CalendarViewPalette(Dark).TextColor);
        auto *Button = new TEventDateButton(&Dialog);
        Button->setGeometry(20, 20, 160, 30);
        Button->SetSelectedDate(Wednesday + 1);
        Button->SetDarkMode(Dark);
        Dialog.show();
        Button->click();
        QApplication::processEvents();
        Saved = Dialog.grab().save(Folder + "/date-popup" + Palette) && Saved;
        if (!Saved) {
            std::fprintf(stderr, "cannot write the sidebar or date popup shots\n");
            return 1;
        }
        Written += 2;

        // The details of an invitation with a long HTML description, the page scrolled to it.
        TEventDetailsForm Details(nullptr, FixtureInvitation(6000), "Work", Dark);
        Details.show();
        QApplication::processEvents();
        Saved = Details.grab().save(Folder + "/details" + Palette);
        Details.ContentBox->verticalScrollBar()->setValue(Details.ContentBox->verticalScrollBar()->maximum());
        QApplication::processEvents();
        Saved = Details.grab().save(Folder + "/details-description" + Palette) && Saved;
        if (!Saved) {
            std::fprintf(stderr, "cannot write the details shots\n");
            return 1;
        }
        Written += 2;
    }
    std::printf("%d screenshots in %s\n", Written, qPrintable(Folder));
    return 0;
}
