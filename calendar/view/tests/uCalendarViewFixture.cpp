#include "uCalendarViewFixture.h"

#include <QComboBox>

TCalendarOccurrence FixtureOccurrence(TDateTime Day, int StartMinute, int Minutes, const std::string &Title)
{
    TCalendarOccurrence O;
    O.Uid = Title;
    O.Title = Title;
    O.StartTime = IncMinutes(Day, StartMinute);
    O.EndTime = IncMinutes(Day, StartMinute + Minutes);
    return O;
}

TCalendarOccurrence FixtureAllDay(TDateTime Day, const std::string &Title)
{
    TCalendarOccurrence O;
    O.Uid = Title;
    O.Title = Title;
    O.AllDay = true;
    O.StartTime = Day;
    O.EndTime = Day + 1;
    return O;
}

std::vector<std::string> AddFixtureCalendars(TZarvoCalendarStore &Store,
                                             const std::vector<TFixtureCalendar> &Calendars)
{
    TNewRemoteCalendars New;
    std::vector<std::string> Ids;
    for (std::size_t I = 0; I < Calendars.size(); ++I) {
        TNewRemoteCalendar C;
        char Id[64];
        std::snprintf(Id, sizeof Id, "caldav-{00000000-0000-4000-8000-%012zu}", I + 1);
        C.Id = Id;
        C.Name = Calendars[I].Name;
        C.Url = "https://dav.example.test/cal/" + std::to_string(I) + "/";
        New.push_back(C);
        Ids.push_back(C.Id);
    }
    Store.AddRemoteCalendars("{11111111-2222-4333-8444-555555555555}", "user@example.test", New);
    for (std::size_t I = 0; I < Calendars.size(); ++I)
        Store.SetCalendarColor(Ids[I], Calendars[I].Color);
    return Ids;
}

void CacheFixtureOccurrences(TZarvoCalendarStore &Store, const std::string &CalendarId,
                             const TCalendarOccurrences &Occurrences)
{
    Store.ReplaceRemoteOccurrences(CalendarId, EncodeDate(2020, 1, 1), EncodeDate(2036, 1, 1), Occurrences);
}

void ShowFixtureMode(TZarvoCalendarView &View, TCalendarViewMode Mode, TDateTime Date, int Days)
{
    View.RestoreView(cvCustom, Date, Days);
    if (Mode == cvCustom)
        return;
    auto *Choice = View.findChild<QComboBox *>(QStringLiteral("ViewChoice"));
    Choice->setCurrentIndex(Mode);
    emit Choice->activated(Mode);
}

QWidget *FixtureGrid(TZarvoCalendarView &View)
{
    return View.findChild<QWidget *>(QStringLiteral("GridPaintBox"));
}

QImage RenderFixtureGrid(TZarvoCalendarView &View, const QRect &Region)
{
    QImage Image(Region.size(), QImage::Format_RGB32);
    Image.fill(Qt::black);
    FixtureGrid(View)->render(&Image, QPoint(), QRegion(Region), QWidget::DrawChildren);
    return Image;
}

QImage RenderFixtureGrid(TZarvoCalendarView &View)
{
    return RenderFixtureGrid(View, FixtureGrid(View)->rect());
}
