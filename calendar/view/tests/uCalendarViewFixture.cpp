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

TZarvoEvent FixtureInvitation(std::size_t DescriptionBytes)
{
    TZarvoEvent E;
    E.Id = "remote-{00000000-0000-4000-8000-000000000001}";
    E.CalendarId = "caldav-{00000000-0000-4000-8000-000000000010}";
    E.Title = "Quarterly planning: roadmap, budget and hiring";
    E.EventDate = EncodeDate(2026, 3, 5);
    E.StartMinute = 600;
    E.EndMinute = 690;
    E.OccurrenceStart = E.EventDate + 600 / 1440.0;
    E.OccurrenceEnd = E.EventDate + 690 / 1440.0;
    E.IsRemote = true;
    E.ResponseStatus = "NEEDS-ACTION";
    E.OriginalTimeZone = "Europe/Berlin";
    E.Participants = R"([{"name":"Bob Organizer","address":"bob@example.org","status":"","organizer":true},
        {"name":"Ann Example","address":"ann@example.org","status":"NEEDS-ACTION","organizer":false},
        {"name":"","address":"carol@example.org","status":"ACCEPTED","organizer":false}])";
    E.Location = "Room 4.12, Main building";
    E.MeetingUrl = "https://meet.example.com/abc-defg-hij";
    E.ConferenceDetails = "Meeting ID: 123 456 789\nDial-in: +1 555 0100, PIN 4242";
    E.EventStatus = "confirmed";
    E.Reminders = R"([{"method":"popup","related":"start","offset":-900}])";
    E.Attachments = R"([{"title":"Roadmap draft.pdf","url":"https://files.example.com/roadmap"},
        {"title":"../../budget.xlsx","url":"file:///etc/passwd"}])";
    E.WebUrl = "https://calendar.example.com/event?id=42&view=details";
    std::string Html = "<html><body><p>Hello team,</p><p>Please review the <b>roadmap</b> and the <i>budget</i> "
                       "before we meet: <a href=\"https://docs.example.com/roadmap?v=2&amp;mode=view\" "
                       "onclick=\"steal()\">roadmap document</a>.</p><script>alert('x')</script>"
                       "<ul><li>Goals for the quarter</li><li>Open positions (<u>three</u>)</li>"
                       "<li><a href=\"javascript:alert(1)\">not a link</a></li></ul>"
                       "<div style=\"width:expression(alert(1))\">Notes: https://wiki.example.com/notes.</div>";
    const std::string Paragraph = "<p>Background: the figures of the last quarter, the plans of each team and the "
                                  "questions raised in the previous meeting are collected below.</p>";
    while (Html.size() < DescriptionBytes)
        Html += Paragraph;
    E.HtmlDescription = Html + "</body></html>";
    return E;
}
