// The writing half of the Google Calendar client (uGoogleCalendarAPI.h).

#include "uGoogleCalendarAPI.h"

#include "uCalendarDateTime.h"
#include "uEventEditorValues.h"
#include "uGoogleCalendarEvents.h"
#include "uGoogleCalendarOAuth.h"
#include "uGoogleHTTP.h"
#include "uGuid.h"
#include "uProviderJson.h"
#include "uText.h"

#include <cmath>
#include <optional>
#include <stdexcept>

namespace
{

constexpr const char *OccurrenceChanged =
    "The occurrence changed on Google. Refresh the calendar and try again.";
constexpr const char *EventChanged = "The event changed on Google. Refresh the calendar and try again.";
constexpr const char *UnexpectedSeries = "Google did not return the expected recurring series.";

// Within one second: times read back from Google against the times the view last saw.
bool SameInstant(TDateTime A, TDateTime B)
{
    // TDateTime counts in days, so the tolerance is a fraction of a day. It absorbs rounding, and
    // it is applied to durations as well as to points in time.
    return std::fabs(A - B) <= 1.0 / SecondsPerDay;
}

// The end lies on the start's day, or exactly at the following midnight.
bool WithinOneDay(TDateTime Start, TDateTime End)
{
    // Events are written as minutes 0 to 1440 of one date, so nothing longer can be expressed.
    // 22:00 to midnight passes through the second test; 22:00 to 00:30 does not.
    const TDateTime Day = DateOf(Start);
    return DateOf(End) == Day || End == Day + 1;
}

// A fresh access token for one write, wiped when the write ends however it ends.
class TWriteToken
{
public:
    TWriteToken(const std::string &ClientId, const std::string &RefreshToken)
        : FToken(GoogleAccessToken(ClientId, RefreshToken, std::string()))
    {
    }
    ~TWriteToken() { WipeString(FToken); }
    // One object owns the token for the length of a write. Text lends it by reference, so that
    // reference must not outlive the object.
    TWriteToken(const TWriteToken &) = delete;
    TWriteToken &operator=(const TWriteToken &) = delete;
    const std::string &Text() const { return FToken; }

private:
    std::string FToken;
};

std::string GoogleEventPath(const std::string &CalendarId, const std::string &EventId)
{
    if (CalendarId.empty())
        throw std::runtime_error("The Google calendar ID is missing.");
    std::string Path = "calendars/" + GoogleOAuthPercentEncode(CalendarId) + "/events";
    if (!EventId.empty())
        Path += "/" + GoogleOAuthPercentEncode(EventId);
    return Path;
}

// IfMatch is the etag from the read that preceded the change, which ties the write to the version
// that was checked. It is empty for a new event, which has no version yet.
void GoogleSendJson(const std::string &AccessToken, const std::string &Method, const std::string &Path,
                    const std::string &IfMatch, const std::string &Body)
{
    GoogleHttpRequest(Method, GoogleCalendarEndpoint() + Path, Body, AccessToken, IfMatch,
                      "application/json; charset=utf-8");
}

// The event as the server has it now, with its version in ETag.
TGoogleJson GoogleEventForChange(const std::string &AccessToken, const std::string &CalendarId,
                                 const std::string &EventId, std::string &ETag,
                                 const std::string &ExpectedRecurringId)
{
    // An empty id would make the path below read the calendar's event list instead of one event.
    if (EventId.empty())
        throw std::runtime_error("Refresh this Google calendar before changing the event.");
    TGoogleJson Event = GoogleGetJson(AccessToken, GoogleEventPath(CalendarId, EventId));
    ETag = JsonString(Event, "etag");
    if (ETag.empty())
        throw std::runtime_error("Google did not provide an event version. Refresh the calendar.");
    const std::string SeriesId = JsonString(Event, "recurringEventId");
    // The caller says what it believes the event to be. With a series id, the event must be an
    // instance of exactly that series; without one, it must be neither an instance nor a series
    // master.
    if (!ExpectedRecurringId.empty()) {
        if (SeriesId != ExpectedRecurringId)
            throw std::runtime_error("This occurrence changed on Google. Refresh the calendar.");
    } else if (!SeriesId.empty() || Event.contains("recurrence")) {
        // A single-event change must not rewrite a series or one of its instances.
        throw std::runtime_error("Changing recurring Google events is not supported yet.");
    }
    return Event;
}

// The series master of RecurringEventId with its version in ETag.
TGoogleJson GoogleSeriesForChange(const std::string &AccessToken, const std::string &CalendarId,
                                  const std::string &RecurringEventId, std::string &ETag)
{
    TGoogleJson Master = GoogleGetJson(AccessToken, GoogleEventPath(CalendarId, RecurringEventId));
    ETag = JsonString(Master, "etag");
    const auto Recurrence = Master.find("recurrence");
    // The id must match and the repeat rules must be there, since later writes to this path affect
    // the whole series. A single instance carries a "recurringEventId" but no "recurrence", so it
    // is refused here.
    if (ETag.empty() || JsonString(Master, "id") != RecurringEventId || Recurrence == Master.end() ||
        !Recurrence->is_array())
        throw std::runtime_error(UnexpectedSeries);
    return Master;
}

// Refuses unless the server's start and end are those the view showed (when it knows them).
void CheckSeenTimes(const TCalendarOccurrence &Current, TDateTime OrigStart, TDateTime OrigEnd)
{
    // A start of 0 means that the view has no times to compare, and it switches off the check of
    // the end as well.
    if (OrigStart != 0 &&
        (!SameInstant(Current.StartTime, OrigStart) || !SameInstant(Current.EndTime, OrigEnd)))
        throw std::runtime_error(OccurrenceChanged);
}

void CheckGuestText(const std::string &Guest)
{
    TGuestAddresses Addresses;
    std::string Error;
    // One entry must hold exactly one address and equal it once trimmed, so a list in one entry,
    // or text the parser had to reshape, is refused.
    if (!ParseGuestAddresses(Guest, Addresses, Error) || Addresses.size() != 1 ||
        Addresses.front() != TrimText(Guest))
        throw std::runtime_error("Enter valid guest email addresses.");
}

// Body must already hold the "start" and "end" objects from GoogleEventBody. Their times are UTC
// instants, and a repeating event needs a named zone so that a 09:00 meeting stays at 09:00 when
// the clocks change.
void AddTimeZone(TGoogleJson &Body, const std::string &TimeZone)
{
    Body["start"]["timeZone"] = TimeZone;
    Body["end"]["timeZone"] = TimeZone;
}

// The Meet request of a new event, once the calendar is known to allow Meet.
TGoogleJson MeetRequestFor(const std::string &AccessToken, const std::string &CalendarId)
{
    const TGoogleJson Entry =
        GoogleGetJson(AccessToken, "users/me/calendarList/" + GoogleOAuthPercentEncode(CalendarId));
    // Stays false when any level of the reply is missing or of another type, so Meet is requested
    // only when the calendar explicitly lists it.
    bool Allowed = false;
    const auto Properties = Entry.find("conferenceProperties");
    if (Properties != Entry.end() && Properties->is_object()) {
        const auto Types = Properties->find("allowedConferenceSolutionTypes");
        if (Types != Properties->end() && Types->is_array())
            for (const TGoogleJson &Type : *Types)
                Allowed =
                    Allowed || (Type.is_string() && SameTextAscii(Type.get<std::string>(), "hangoutsMeet"));
    }
    if (!Allowed)
        throw std::runtime_error("Google Meet is not available on this calendar.");
    // Google recognises a repeated conference request by its id, so each new meeting needs a fresh
    // one.
    const std::optional<std::string> Guid = NewBracedGuid();
    if (!Guid)
        throw std::runtime_error("Unable to create a meeting request.");
    return GoogleMeetRequest(*Guid);
}

std::int32_t EndMinuteOf(const TCalendarOccurrence &Occurrence)
{
    // A midnight end belongs to the next date, where its minute would be 0. Returning 1440 keeps
    // the end after the start and comparable with the minutes the view uses.
    if (Occurrence.EndTime == DateOf(Occurrence.StartTime) + 1)
        return 1440;
    return MinuteOfDay(Occurrence.EndTime);
}

} // namespace

// A new event is posted straight from the arguments; an existing one is read and compared with
// what the view showed, then patched under the etag of that read. The path is built from EventId
// in both cases, so a new event has to come with an empty one.
void GoogleSaveEvent(const std::string &ClientId, const std::string &RefreshToken,
                     const std::string &CalendarId, const std::string &EventId, const std::string &Summary,
                     TDateTime Date, std::int32_t StartMinute, std::int32_t EndMinute, bool IsNew,
                     const std::vector<std::string> &Guests, const std::string &RRuleLine,
                     const std::string &TimeZone, const std::string &ExpectedRecurringId, TDateTime OrigStart,
                     TDateTime OrigEnd, bool AddMeet, const std::string &Description)
{
    if (!IsNew && (!Description.empty() || AddMeet))
        throw std::runtime_error("A meeting can only be added to a new event.");
    // The rule is sent as a single array element, so a line break, which could begin a second
    // property, is refused. Requiring a zone here is what lets AddTimeZone below rely on it.
    if (!RRuleLine.empty() && (!IsNew || TimeZone.empty() || !StartsWith(RRuleLine, "RRULE:") ||
                               RRuleLine.find_first_of("\r\n") != std::string::npos))
        throw std::runtime_error("Invalid recurring Google event.");
    for (const std::string &Guest : Guests)
        CheckGuestText(Guest);
    // The body is made before any request, so that a title or a time that cannot be sent (a
    // local time a clock change skips) fails without asking Google anything.
    TGoogleJson Body = GoogleEventBody(Summary, StartMinute, EndMinute, Date);

    const TWriteToken Token(ClientId, RefreshToken);
    std::string Method = "POST";
    std::string ETag;
    TGoogleJson Current;
    if (!IsNew) {
        // Fills Current, which the guest merge below needs again, and ETag, which stays empty for
        // a new event.
        Current = GoogleEventForChange(Token.Text(), CalendarId, EventId, ETag, ExpectedRecurringId);
        const TCalendarOccurrence Seen = GoogleEventToOccurrence(Current, nullptr);
        // Single events are checked too: their etag is only as old as the read just made.
        CheckSeenTimes(Seen, OrigStart, OrigEnd);
        if (Seen.AllDay)
            throw std::runtime_error("Editing all-day Google events is not supported yet.");
        if (!WithinOneDay(Seen.StartTime, Seen.EndTime))
            throw std::runtime_error("Editing multi-day Google events is not supported yet.");
        // PATCH leaves members that are absent from the body as they are on the server, so only
        // title, times and possibly guests are sent.
        Method = "PATCH";
    }

    if (!Description.empty())
        Body["description"] = Description;
    if (!RRuleLine.empty()) {
        AddTimeZone(Body, TimeZone);
        Body["recurrence"] = TGoogleJson::array({RRuleLine});
    }
    if (AddMeet)
        Body["conferenceData"] = MeetRequestFor(Token.Text(), CalendarId);

    std::string Path = GoogleEventPath(CalendarId, EventId);
    if (!Guests.empty()) {
        bool Appended = false;
        // A patched "attendees" array replaces the stored one, so the list must contain the
        // existing guests too. When nobody was added it is left out altogether, which keeps the
        // stored guests and their answers untouched.
        TGoogleJson List = GoogleGuestList(IsNew ? nullptr : &Current, Guests, Appended);
        if (Appended) {
            Body["attendees"] = std::move(List);
            Path += "?sendUpdates=all";
        }
    }
    // Changing an instance of a series notifies its guests even if none was added. Ids are
    // percent-encoded, so a "?" in Path can only come from the parameter appended above.
    if (!ExpectedRecurringId.empty() && Path.find('?') == std::string::npos)
        Path += "?sendUpdates=all";
    // Google ignores "conferenceData" unless this version parameter is present. With new guests
    // the query becomes "?sendUpdates=all&conferenceDataVersion=1".
    if (AddMeet)
        Path += Path.find('?') == std::string::npos ? "?conferenceDataVersion=1" : "&conferenceDataVersion=1";
    GoogleSendJson(Token.Text(), Method, Path, ETag, GoogleJsonText(Body));
}

// Changes title and times of a whole series from one occurrence the user opened. It first proves
// that this occurrence is unchanged on the server, then that the master is simple enough for a new
// start and end to describe every repetition, and only then patches the master.
void GoogleSaveSeriesEvent(const std::string &ClientId, const std::string &RefreshToken,
                           const std::string &CalendarId, const std::string &EventId,
                           const std::string &RecurringEventId, const std::string &Summary,
                           TDateTime OrigStart, TDateTime OrigEnd, std::int32_t StartMinute,
                           std::int32_t EndMinute, const std::string &TimeZone)
{
    if (RecurringEventId.empty() || TimeZone.empty())
        throw std::runtime_error("The recurring series cannot be identified.");
    const TWriteToken Token(ClientId, RefreshToken);
    std::string ETag;
    const TCalendarOccurrence Occurrence = GoogleEventToOccurrence(
        GoogleEventForChange(Token.Text(), CalendarId, EventId, ETag, RecurringEventId), nullptr);
    // Unlike CheckSeenTimes, this makes no exception for a start of 0: the times the view saw are
    // required for a series edit.
    if (Occurrence.AllDay || !SameInstant(Occurrence.StartTime, OrigStart) ||
        !SameInstant(Occurrence.EndTime, OrigEnd))
        throw std::runtime_error(OccurrenceChanged);

    // ETag is overwritten with the master's version, which is the one that has to accompany the
    // write to the master.
    const TGoogleJson Master = GoogleSeriesForChange(Token.Text(), CalendarId, RecurringEventId, ETag);
    const TGoogleJson &Rules = Master.at("recurrence");
    // Extra lines such as EXDATE or RDATE name occurrences by their old start time and would no
    // longer fit once the series moves to another hour.
    if (Rules.size() != 1 || !Rules[0].is_string())
        throw std::runtime_error("This series has a complex repeat pattern. Edit it in Google Calendar.");
    const std::string Rule = UpperAscii(Rules[0].get<std::string>());
    // A rule with BYHOUR=9 would go on producing 09:00 even after the start moved to 10:00. The
    // text is upper-cased first because such rules may be written in any case.
    if (!StartsWith(Rule, "RRULE:") || Rule.find("BYHOUR=") != std::string::npos ||
        Rule.find("BYMINUTE=") != std::string::npos || Rule.find("BYSECOND=") != std::string::npos)
        throw std::runtime_error(
            "This series has a time-specific repeat pattern. Edit it in Google Calendar.");

    const TCalendarOccurrence Series = GoogleEventToOccurrence(Master, nullptr);
    const std::string &SeriesZone = Series.OriginalTimeZone;
    // The minutes were chosen in the caller's zone, while the series repeats in its own, so the
    // two must have the same name.
    if (SeriesZone.empty() || !SameTextAscii(SeriesZone, TimeZone))
        throw std::runtime_error(
            "This series uses a different time zone. Edit it in Google Calendar to preserve its schedule.");
    if (Series.AllDay || !WithinOneDay(Series.StartTime, Series.EndTime))
        throw std::runtime_error("Editing all-day or multi-day recurring series is not supported yet.");
    // Compares title, time of day and length but not the date, which naturally differs between
    // occurrences. An occurrence edited on its own would otherwise pass its private values on to
    // the whole series.
    if (Occurrence.Title.str() != Series.Title.str() ||
        MinuteOfDay(Occurrence.StartTime) != MinuteOfDay(Series.StartTime) ||
        !SameInstant(Occurrence.EndTime - Occurrence.StartTime, Series.EndTime - Series.StartTime))
        throw std::runtime_error("This occurrence differs from the series. Choose an unchanged occurrence to "
                                 "edit the entire series.");

    // Uses the date on which the series starts, not that of the opened occurrence. If a series
    // begins on 3 March and the one of 17 March is opened, sending the 17th would cut off the
    // earlier repetitions.
    TGoogleJson Body = GoogleEventBody(Summary, StartMinute, EndMinute, DateOf(Series.StartTime));
    AddTimeZone(Body, SeriesZone);
    GoogleSendJson(Token.Text(), "PATCH", GoogleEventPath(CalendarId, RecurringEventId) + "?sendUpdates=all",
                   ETag, GoogleJsonText(Body));
}

void GoogleMoveEvent(const std::string &ClientId, const std::string &RefreshToken,
                     const std::string &CalendarId, const std::string &EventId, TDateTime OldDate,
                     std::int32_t OldStart, std::int32_t OldEnd, TDateTime NewDate, std::int32_t NewStart,
                     const std::string &RecurringEventId)
{
    const TWriteToken Token(ClientId, RefreshToken);
    std::string ETag;
    const TCalendarOccurrence Current = GoogleEventToOccurrence(
        GoogleEventForChange(Token.Text(), CalendarId, EventId, ETag, RecurringEventId), nullptr);
    if (Current.AllDay)
        throw std::runtime_error("Moving all-day Google events is not supported yet.");
    // The view passes its position as a date and minutes, so the server's event is converted to
    // the same form, with a midnight end as 1440, before they are compared.
    if (DateOf(Current.StartTime) != DateOf(OldDate) || MinuteOfDay(Current.StartTime) != OldStart ||
        EndMinuteOf(Current) != OldEnd)
        throw std::runtime_error(EventChanged);
    // The length is kept: 540 to 600 moved to 840 ends at 900. A move to 1410 would end at 1470,
    // past midnight, and GoogleEventBody refuses it. The title is sent again unchanged because
    // that body requires one.
    const TGoogleJson Body = GoogleEventBody(Current.Title, NewStart, NewStart + OldEnd - OldStart, NewDate);
    std::string Path = GoogleEventPath(CalendarId, EventId);
    if (!RecurringEventId.empty())
        Path += "?sendUpdates=all";
    GoogleSendJson(Token.Text(), "PATCH", Path, ETag, GoogleJsonText(Body));
}

void GoogleDeleteEvent(const std::string &ClientId, const std::string &RefreshToken,
                       const std::string &CalendarId, const std::string &EventId,
                       const std::string &RecurringEventId, bool DeleteSeries, TDateTime OrigStart,
                       TDateTime OrigEnd)
{
    const TWriteToken Token(ClientId, RefreshToken);
    std::string ETag;
    // The chosen occurrence is read and checked even when the whole series is to go, so a stale
    // view stops both kinds of deletion.
    const TCalendarOccurrence Current = GoogleEventToOccurrence(
        GoogleEventForChange(Token.Text(), CalendarId, EventId, ETag, RecurringEventId), nullptr);
    // Single events are checked too, so that an event moved on the server is not deleted unseen.
    CheckSeenTimes(Current, OrigStart, OrigEnd);
    std::string Target = EventId;
    if (DeleteSeries) {
        if (RecurringEventId.empty())
            throw std::runtime_error("Refresh this recurring event before deleting the series.");
        // Called for its checks and for ETag, which changes from the occurrence's version to the
        // master's, matching the new Target.
        GoogleSeriesForChange(Token.Text(), CalendarId, RecurringEventId, ETag);
        Target = RecurringEventId;
    }
    std::string Path = GoogleEventPath(CalendarId, Target);
    // Guests are notified whether one instance or the whole series is deleted, since both carry a
    // series id.
    if (!RecurringEventId.empty())
        Path += "?sendUpdates=all";
    GoogleSendJson(Token.Text(), "DELETE", Path, ETag, std::string());
}

void GoogleRespondToEvent(const std::string &ClientId, const std::string &RefreshToken,
                          const std::string &CalendarId, const std::string &EventId,
                          const std::string &Response, const std::string &RecurringEventId)
{
    // The answer is translated to Google's spelling before a token is fetched, so an unknown one
    // fails without any request.
    std::string Answer;
    if (SameTextAscii(Response, "ACCEPTED"))
        Answer = "accepted";
    else if (SameTextAscii(Response, "TENTATIVE"))
        Answer = "tentative";
    else if (SameTextAscii(Response, "DECLINED"))
        Answer = "declined";
    else
        throw std::runtime_error("Invalid invitation response.");
    const TWriteToken Token(ClientId, RefreshToken);
    std::string ETag;
    const TGoogleJson Current =
        GoogleEventForChange(Token.Text(), CalendarId, EventId, ETag, RecurringEventId);
    TGoogleJson Body = TGoogleJson::object();
    // The array is replaced as a whole, so everyone's entry goes back and only the user's own
    // answer differs. The etag keeps this copy from overwriting answers that arrived after the
    // read.
    Body["attendees"] = GoogleAnsweredAttendees(Current, Answer);
    GoogleSendJson(Token.Text(), "PATCH", GoogleEventPath(CalendarId, EventId), ETag, GoogleJsonText(Body));
}
