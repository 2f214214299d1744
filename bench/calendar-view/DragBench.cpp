// The time from a mouse move to the repainted frame while an event is dragged in a week of 500
// events in three panes, over a real cache file: each move crosses into another quarter hour, so
// the dashed outline moves and the grid repaints its old and new places. Prints milliseconds per
// move (target: within one 120 Hz frame, 8 ms). Baseline, in the same run: one bare QPainter
// playback of a recorded paint of the whole visible screen of the grid; the ratio is ours
// divided by it.
#include "uCalendarViewFixture.h"
#include "uQtTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPicture>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <cstdio>
#include <random>

namespace
{

void Send(QWidget *Grid, QEvent::Type Type, int X, int Y, Qt::MouseButton Button, Qt::MouseButtons Buttons)
{
    const QPointF At(X, Y);
    QMouseEvent Event(Type, At, Grid->mapToGlobal(At), Button, Buttons, Qt::NoModifier);
    QApplication::sendEvent(Grid, &Event);
}

// Counts the paints of the watched widget.
class TPaintCounter : public QObject
{
public:
    int Paints = 0;
    bool eventFilter(QObject *, QEvent *Event) override
    {
        Paints += Event->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication App(argc, argv);
    RegisterAssetFonts();

    QTemporaryDir Dir;
    TZarvoCalendarStore Store(Dir.filePath(QStringLiteral("zarvo-calendar.sqlite3")).toStdString());
    const auto Ids =
        AddFixtureCalendars(Store, {{"Work", "#3488d8"}, {"Home", "#289660"}, {"Family", "#d04030"}});
    const TDateTime Sunday = EncodeDate(2026, 3, 1);
    std::mt19937 Random(20260304);
    std::vector<TCalendarOccurrences> PerCalendar(Ids.size());
    for (int I = 0; I < 500; ++I) {
        const TDateTime Day = Sunday + static_cast<int>(Random() % 7u);
        const int Start = static_cast<int>(Random() % 92) * 15;
        const int Minutes = std::min(1440 - Start, 15 + static_cast<int>(Random() % 8) * 15);
        PerCalendar[static_cast<std::size_t>(I) % Ids.size()].push_back(
            FixtureOccurrence(Day, Start, Minutes, "Meeting about item " + std::to_string(I)));
    }
    for (std::size_t C = 0; C < Ids.size(); ++C)
        CacheFixtureOccurrences(Store, Ids[C], PerCalendar[C]);

    TZarvoCalendarView View;
    View.SetClock([] { return EncodeDate(2026, 9, 15); });
    View.resize(1280, 860);
    View.show();
    QApplication::processEvents();
    View.SetOverlay(false);
    View.AttachStore(&Store);
    ShowFixtureMode(View, cvWeek, Sunday + 3);
    QApplication::processEvents();
    QWidget *Grid = FixtureGrid(View);
    RenderFixtureGrid(View); // the click targets

    const TCalendarHit Hit = View.EventHits().front();
    const int X = Hit.Rect.Left + 3, Y = Hit.Rect.Top + 2;
    Send(Grid, QEvent::MouseButtonPress, X, Y, Qt::LeftButton, Qt::LeftButton);
    const int Step = (Grid->height() - 110) * 15 / 1440 + 1; // one quarter hour and a little
    TPaintCounter Counter;
    Grid->installEventFilter(&Counter);
    QElapsedTimer Clock;
    int Moves = 0;
    Clock.start();
    while (Moves < 50 || Clock.elapsed() < 1000) {
        Send(Grid, QEvent::MouseMove, X, Y + 40 + (Moves % 20) * Step, Qt::NoButton, Qt::LeftButton);
        QApplication::processEvents(); // the repaint of the outline's old and new places
        ++Moves;
    }
    const double PerMove = static_cast<double>(Clock.nsecsElapsed()) / 1e6 / Moves;
    Grid->removeEventFilter(&Counter);
    QKeyEvent Escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&View, &Escape);

    const QRect Screen(0, 0, Grid->width(), 774);
    QPicture Picture;
    {
        QPainter Painter(&Picture);
        Grid->render(&Painter, QPoint(), QRegion(Screen), QWidget::DrawChildren);
    }
    int Runs = 0;
    Clock.restart();
    while (Runs < 20 || Clock.elapsed() < 500) {
        QImage Image(Screen.size(), QImage::Format_RGB32);
        QPainter Painter(&Image);
        Picture.play(&Painter);
        ++Runs;
    }
    const double Bare = static_cast<double>(Clock.nsecsElapsed()) / 1e6 / Runs;
    std::printf("drag in a week, %zu events, %d panes: %.3f ms from move to repainted frame over %d moves "
                "(%d paints; target 8 ms: %s); bare QPainter screen %.3f ms, ratio %.2f\n",
                View.Events().size(), View.PaneCount(), PerMove, Moves, Counter.Paints,
                PerMove <= 8.0 ? "met" : "missed", Bare, PerMove / Bare);
    return 0;
}
