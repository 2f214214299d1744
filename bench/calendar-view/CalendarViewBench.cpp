// Paint times of the calendar grid over a real cache file: a week of 500 events in three panes,
// three months of 5,000 events, a year of 20,000 and an agenda of 50,000 (a scrolled screen
// of it, as the window paints it). Prints milliseconds per paint. An argument ("week", "months",
// "year", "agenda") runs one case.
//
// Baseline, in the same run: the same paint recorded once into a QPicture and played back into
// the same image, which is a bare QPainter loop of the very rectangles, lines, circles and text
// lines (each line shaped by drawText as it is played) without any of the view's work. The ratio
// is ours divided by the baseline; "same pixels" checks that both drew the same image. The view
// keeps its laid-out text lines between paints; "first paint" is a paint that lays out every
// line anew (after a change of range or data).
#include "uCalendarViewFixture.h"
#include "uCalendarViewTestPeer.h"
#include "uQtTestSupport.h"

#include <QApplication>
#include <QPainter>
#include <QPicture>
#include <QElapsedTimer>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <memory>
#include <random>

namespace
{

const TDateTime Anchor = EncodeDate(2026, 3, 4);

// Count events spread over Days days from First, among the calendars, with random times.
void Fill(TZarvoCalendarStore &Store, const std::vector<std::string> &Ids, TDateTime First, int Days,
          int Count)
{
    std::mt19937 Random(20260304);
    std::vector<TCalendarOccurrences> PerCalendar(Ids.size());
    for (int I = 0; I < Count; ++I) {
        const TDateTime Day = First + static_cast<int>(Random() % static_cast<unsigned>(Days));
        auto &Target = PerCalendar[static_cast<std::size_t>(I) % Ids.size()];
        if (Random() % 10 == 0) {
            Target.push_back(FixtureAllDay(Day, "All-day event " + std::to_string(I)));
            continue;
        }
        const int Start = static_cast<int>(Random() % 92) * 15;
        const int Minutes = std::min(1440 - Start, 15 + static_cast<int>(Random() % 8) * 15);
        Target.push_back(FixtureOccurrence(Day, Start, Minutes, "Meeting about item " + std::to_string(I)));
    }
    for (std::size_t C = 0; C < Ids.size(); ++C)
        CacheFixtureOccurrences(Store, Ids[C], PerCalendar[C]);
}

double ThreadCpuMilliseconds()
{
    timespec Now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
    return static_cast<double>(Now.tv_sec) * 1e3 + static_cast<double>(Now.tv_nsec) / 1e6;
}

// Milliseconds per call of Work, over enough runs to take about half a second (wall clock and this
// thread's processor time; on a busy machine the processor time is the steadier figure).
struct TTimes {
    double Wall = 0, Cpu = 0;
};
template <typename TWork> TTimes Time(TWork Work)
{
    Work(); // warm the font and glyph caches
    QElapsedTimer Clock;
    Clock.start();
    const double CpuStart = ThreadCpuMilliseconds();
    int Runs = 0;
    while (Runs < 3 || Clock.elapsed() < 500) {
        Work();
        ++Runs;
    }
    return {static_cast<double>(Clock.nsecsElapsed()) / 1e6 / Runs, (ThreadCpuMilliseconds() - CpuStart) / Runs};
}

QImage PlayBack(QPicture &Picture, const QSize &Size)
{
    QImage Image(Size, QImage::Format_RGB32);
    Image.fill(Qt::black);
    QPainter Painter(&Image);
    Picture.play(&Painter);
    return Image;
}

void Report(const char *Name, TZarvoCalendarView &View, const QRect &Region)
{
    QPicture Picture;
    {
        QPainter Painter(&Picture);
        FixtureGrid(View)->render(&Painter, QPoint(), QRegion(Region), QWidget::DrawChildren);
    }
    const TTimes Ours = Time([&] { RenderFixtureGrid(View, Region); });
    const TTimes Bare = Time([&] { PlayBack(Picture, Region.size()); });
    const TTimes First = Time([&] {
        TZarvoCalendarViewTestPeer::ForgetLaidOutText(View);
        RenderFixtureGrid(View, Region);
    });
    const bool Same = RenderFixtureGrid(View, Region) == PlayBack(Picture, Region.size());
    const QWidget *Grid = FixtureGrid(View);
    std::printf("%-42s %6zu events  box %4dx%-8d painted %4dx%-5d %7.2f ms per paint (%6.2f ms processor), "
                "bare QPainter %6.2f ms (%6.2f ms processor), ratio %.2f, same pixels: %s; first paint %.2f ms "
                "(ratio %.2f);  %zu event, %zu date targets\n",
                Name, View.Events().size(), Grid->width(), Grid->height(), Region.width(), Region.height(),
                Ours.Wall, Ours.Cpu, Bare.Wall, Bare.Cpu, Ours.Cpu / Bare.Cpu, Same ? "yes" : "no", First.Cpu, First.Cpu / Bare.Cpu,
                View.EventHits().size(), View.DateHits().size());
}

struct TCase {
    const char *Name;
    TCalendarViewMode Mode;
    TDateTime First;
    int Days;
    int Count;
    bool Overlay;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication App(argc, argv);
    RegisterAssetFonts();

    const TCase Cases[] = {
        {"week, 500 events, three panes", cvWeek, EncodeDate(2026, 3, 1), 7, 500, false},
        {"three months, 5,000 events", cvThreeMonths, EncodeDate(2026, 3, 1), 92, 5000, true},
        {"year, 20,000 events", cvYear, EncodeDate(2026, 1, 1), 365, 20000, true},
        {"agenda, 50,000 events", cvAgenda, Anchor, 30, 50000, true},
    };
    // An argument runs only the cases whose name holds it.
    const std::string Only = argc > 1 ? argv[1] : "";
    for (const TCase &Case : Cases) {
        if (std::string(Case.Name).find(Only) == std::string::npos)
            continue;
        QTemporaryDir Dir;
        TZarvoCalendarStore Store(Dir.filePath(QStringLiteral("zarvo-calendar.sqlite3")).toStdString());
        const auto Ids =
            AddFixtureCalendars(Store, {{"Work", "#3488d8"}, {"Home", "#289660"}, {"Family", "#d04030"}});
        Fill(Store, Ids, Case.First, Case.Days, Case.Count);

        auto View = std::make_unique<TZarvoCalendarView>();
        View->SetClock([] { return Anchor + 0.45; });
        View->resize(1280, 860);
        View->show();
        QApplication::processEvents();
        View->SetOverlay(Case.Overlay);
        View->AttachStore(&Store);
        ShowFixtureMode(*View, Case.Mode, Anchor);
        QApplication::processEvents();

        const QWidget *Grid = FixtureGrid(*View);
        // The window paints what the scroll box shows (774 pixels high in a 1280 x 860 view) and,
        // while scrolling, only the strip that comes into view.
        const int Screen = 774;
        if (Case.Mode != cvAgenda) {
            Report(Case.Name, *View, Grid->rect());
            Report((std::string(Case.Name) + ": one screen").c_str(), *View,
                   QRect(0, 0, Grid->width(), Screen));
            continue;
        }
        // A list this long is painted one screen at a time: at the top, in the middle and at the end.
        const int Tops[] = {0, Grid->height() / 2, Grid->height() - Screen};
        const char *Names[] = {"agenda, 50,000 events: top screen", "agenda, 50,000 events: middle screen",
                               "agenda, 50,000 events: last screen"};
        for (int I = 0; I < 3; ++I)
            Report(Names[I], *View, QRect(0, Tops[I], Grid->width(), Screen));
    }
    return 0;
}
