// The writing half of the Microsoft Graph calendar client (uMicrosoftCalendarAPI.h).
#include "uMicrosoftCalendarAPI.h"

#include "uEventEditorValues.h"
#include "uGoogleCalendarOAuth.h"
#include "uMicrosoftGraphJson.h"
#include "uMicrosoftHTTP.h"
#include "uProviderJson.h"
#include "uSyncThreadSupport.h"
#include "uText.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace
{

using TJson = nlohmann::json;

// The view's times and the server's may differ by this much (a day is 1).
constexpr double OneSecond = 1.0 / 86400.0;
// Graph's attendee entries nest three levels; a guest list far deeper is not one.
constexpr int MaxAttendeeDepth = 16;

// Shared by saving, series editing and deleting, for an occurrence whose times no longer match
// those the caller passed.
constexpr const char *OccurrenceChanged =
    "The occurrence changed on Microsoft. Refresh the calendar and try again.";
constexpr const char *WrongMaster = "Microsoft did not return the expected recurring series.";
constexpr const char *InvalidGuestList = "Microsoft returned an invalid guest list.";

// Being noreturn lets a function such as TeamsProvider end in a call to it without a return value.
[[noreturn]] void Fail(const char *Sentence)
{
    throw std::runtime_error(Sentence);
}

std::string E(const std::string &Value)
{
    return GoogleOAuthPercentEncode(Value);
}

// Without an EventId the path names the calendar's event collection, which is where a new event is
// posted. An empty CalendarId is refused, since the path would otherwise address something else.
// Both ids are encoded, so a "/" inside one cannot start a new path segment.
std::string MicrosoftEventPath(const std::string &CalendarId, const std::string &EventId)
{
    if (CalendarId.empty())
        Fail("The Microsoft calendar ID is missing.");
    std::string Path = "me/calendars/" + E(CalendarId) + "/events";
    if (!EventId.empty())
        Path += "/" + E(EventId);
    return Path;
}

std::string CalendarPath(const std::string &CalendarId, const char *Select)
{
    if (CalendarId.empty())
        Fail("The Microsoft calendar ID is missing.");
    return "me/calendars/" + E(CalendarId) + "?$select=" + Select;
}

// Asks the server on each write instead of relying on the " (read-only)" mark in the calendar's
// name, because permissions may have changed since the calendars were listed. For a personal
// account a shared calendar is refused even when canEdit is true, as its scope covers shared
// calendars for reading alone.
void CheckMicrosoftCalendarWritable(const std::string &AccessToken, const std::string &CalendarId,
                                    bool IsWork)
{
    const TJson Calendar =
        MicrosoftGetJson(AccessToken, GraphUrl(CalendarPath(CalendarId, "canEdit,isSharedWithMe")));
    if (!JsonTrue(Calendar, "canEdit") || (!IsWork && JsonTrue(Calendar, "isSharedWithMe")))
        Fail("This Microsoft calendar is read-only for your account.");
}

// Fetches the event as it is now and puts its version into ETag, which callers send back as
// If-Match so that a change made in between is noticed. ExpectedSeriesId decides what kind of
// event is accepted: with an id it must be an occurrence or exception of that series, and without
// one it must be a single event.
TJson MicrosoftEventForChange(const std::string &AccessToken, const std::string &CalendarId,
                              const std::string &EventId, std::string &ETag,
                              const std::string &ExpectedSeriesId)
{
    if (EventId.empty())
        Fail("Refresh this Microsoft calendar before changing the event.");
    // No $select here: GuestList later needs the attendees and hideAttendees of this same reply.
    TJson Event = MicrosoftGetJson(AccessToken, GraphUrl(MicrosoftEventPath(CalendarId, EventId)));
    ETag = JsonString(Event, "@odata.etag");
    if (ETag.empty())
        Fail("Microsoft did not provide an event version. Refresh the calendar.");
    const std::string Type = JsonString(Event, "type");
    if (!ExpectedSeriesId.empty()) {
        // An "exception" is an occurrence that was changed on its own; it still belongs to its
        // series and may be edited like a regular one.
        if (JsonString(Event, "seriesMasterId") != ExpectedSeriesId ||
            (Type != "occurrence" && Type != "exception"))
            Fail("This occurrence changed on Microsoft. Refresh the calendar.");
    } else if (Type != "singleInstance") {
        Fail("Changing recurring Microsoft events is not supported yet.");
    }
    return Event;
}

// The series master SeriesId as it is now, with its version.
TJson MicrosoftSeriesMaster(const std::string &AccessToken, const std::string &CalendarId,
                            const std::string &SeriesId, std::string &ETag, bool NeedRecurrence)
{
    TJson Master = MicrosoftGetJson(AccessToken, GraphUrl(MicrosoftEventPath(CalendarId, SeriesId)));
    ETag = JsonString(Master, "@odata.etag");
    const auto Recurrence = Master.find("recurrence");
    // The id is compared as well as the type, so a reply describing another series cannot lend its
    // version to the write. NeedRecurrence is set for editing, and left off for deleting, which
    // does not use the pattern.
    if (ETag.empty() || JsonString(Master, "id") != SeriesId ||
        JsonString(Master, "type") != "seriesMaster" ||
        (NeedRecurrence && (Recurrence == Master.end() || !Recurrence->is_object())))
        Fail(WrongMaster);
    return Master;
}

// Body is taken by value and moved on, so a large event text is not copied again. The reply is
// discarded; callers that want the new state have to read it again.
void MicrosoftSendJson(const std::string &AccessToken, const std::string &Method, const std::string &Path,
                       const std::string &IfMatch, std::string Body)
{
    MicrosoftHttpRequest(Method, GraphUrl(Path), std::move(Body), AccessToken, IfMatch,
                         "application/json; charset=utf-8");
}

// Times are fractions of a day held in floating point, so converting the same moment twice may
// give slightly different values. A difference of half a second counts as equal, one of two
// seconds as a change.
bool Near(TDateTime A, TDateTime B)
{
    return std::fabs(A - B) <= OneSecond;
}

// An event from 22:00 to 00:00 ends on the next date by the calendar, yet occupies a single day.
// It is recognised here so that IsMultiDay lets it through and MicrosoftMoveEvent can treat its
// end as minute 1440. An end at 00:30 does not qualify.
bool EndsAtNextMidnight(const TCalendarOccurrence &Event)
{
    return Near(Event.EndTime, DateOf(Event.StartTime) + 1);
}

// The end lies on a later local day than the start, other than at exactly the next midnight.
bool IsMultiDay(const TCalendarOccurrence &Event)
{
    return DateOf(Event.EndTime) > DateOf(Event.StartTime) && !EndsAtNextMidnight(Event);
}

// Either end is enough: an occurrence with the same start but a longer duration also counts as
// moved.
bool OccurrenceMoved(const TCalendarOccurrence &Event, TDateTime OrigStart, TDateTime OrigEnd)
{
    return !Near(Event.StartTime, OrigStart) || !Near(Event.EndTime, OrigEnd);
}

// Deepest nesting of containers in Value (a scalar is 0), counted without recursion.
int NestingDepth(const TJson &Value)
{
    int Deepest = 0;
    // Each entry pairs a value with the number of containers around it. An attendee object holding
    // an emailAddress object enters at 0 and gives 1, then its inner object enters at 1 and gives
    // 2; the strings inside add nothing.
    std::vector<std::pair<const TJson *, int>> Open{{&Value, 0}};
    while (!Open.empty()) {
        const auto [Item, Depth] = Open.back();
        Open.pop_back();
        if (!Item->is_structured())
            continue;
        Deepest = std::max(Deepest, Depth + 1);
        // Stops as soon as the limit is passed, so the result may be less than the true depth; it
        // is good for comparing with MaxAttendeeDepth and not as an exact measure.
        if (Deepest > MaxAttendeeDepth)
            return Deepest;
        for (const TJson &Child : *Item)
            Open.emplace_back(&Child, Depth + 1);
    }
    return Deepest;
}

// The "attendees" to send: the event's current list (empty for a new event) with each guest
// appended whose address is not listed yet (ignoring case). Appended tells whether any was.
TGraphBody GuestList(const TJson *Existing, const std::vector<std::string> &Guests, bool &Appended)
{
    TGraphBody List = TGraphBody::array();
    std::vector<std::string> Listed;
    if (Existing) {
        // Graph replaces the whole attendee list with the one it is sent. Adding to a hidden or
        // incomplete list would therefore remove the guests that are not visible here, so both
        // cases are refused.
        if (JsonTrue(*Existing, "hideAttendees"))
            Fail("Microsoft has hidden the guest list. Invite people in Outlook instead.");
        const auto Attendees = Existing->find("attendees");
        if (Attendees == Existing->end() || !Attendees->is_array())
            Fail("Microsoft did not return the complete guest list. Refresh the event before inviting "
                 "people.");
        for (const TJson &Attendee : *Attendees) {
            // The depth is checked before the entry is copied into List, because copying nested
            // JSON recurses.
            if (!Attendee.is_object() || NestingDepth(Attendee) > MaxAttendeeDepth)
                Fail(InvalidGuestList);
            const auto Address = Attendee.find("emailAddress");
            // An entry without an address object is still sent back; it just cannot match a new
            // guest.
            if (Address != Attendee.end() && Address->is_object())
                Listed.push_back(JsonString(*Address, "address"));
            List.push_back(TGraphBody(Attendee)); // old entries go back as they came
        }
    }
    Appended = false;
    for (const std::string &Guest : Guests) {
        const std::string Address = TrimText(Guest);
        bool Known = false;
        for (const std::string &Other : Listed)
            Known = Known || SameTextAscii(Other, Address);
        if (Known)
            continue;
        List.push_back({{"emailAddress", {{"address", Address}}}, {"type", "required"}});
        // Recorded at once, so a guest named twice in Guests, even with different case, is added
        // one time.
        Listed.push_back(Address);
        Appended = true;
    }
    return List;
}

// Each entry has to be one address and nothing more. Comparing the parsed address with the trimmed
// input refuses entries that the parser had to alter or take apart, such as two addresses in one
// string.
void CheckGuests(const std::vector<std::string> &Guests)
{
    for (const std::string &Guest : Guests) {
        TGuestAddresses Addresses;
        std::string Error;
        if (!ParseGuestAddresses(Guest, Addresses, Error) || Addresses.size() != 1 ||
            Addresses.front() != TrimText(Guest))
            Fail("Enter valid guest email addresses.");
    }
}

// "start" and "end" as local wall-clock times in the Windows zone Zone (a recurring event keeps
// its wall-clock times across clock changes).
void SetZonedTimes(TGraphBody &Body, TDateTime Date, std::int32_t StartMinute, std::int32_t EndMinute,
                   const std::string &Zone)
{
    // Minutes count from midnight of Date, whatever time of day Date carries. With 1380 and 1440
    // the event runs from 23:00 to 00:00 of the following day, so an end at midnight needs no
    // special case.
    Body["start"] = {{"dateTime", CalendarStampText(IncMinutes(DateOf(Date), StartMinute))},
                     {"timeZone", Zone}};
    Body["end"] = {{"dateTime", CalendarStampText(IncMinutes(DateOf(Date), EndMinute))}, {"timeZone", Zone}};
}

std::string TeamsProvider(const std::string &AccessToken, const std::string &CalendarId)
{
    const TJson Calendar =
        MicrosoftGetJson(AccessToken, GraphUrl(CalendarPath(CalendarId, "allowedOnlineMeetingProviders")));
    const auto Allowed = Calendar.find("allowedOnlineMeetingProviders");
    if (Allowed != Calendar.end() && Allowed->is_array()) {
        for (const TJson &Entry : *Allowed) {
            // An entry that is not a string is treated as empty text and matches neither name. The
            // first match is returned in the server's own spelling, which then goes into the
            // event.
            const std::string Name = Entry.is_string() ? Entry.get<std::string>() : std::string();
            if (SameTextAscii(Name, "teamsForBusiness") || SameTextAscii(Name, "teamsForConsumer"))
                return Name;
        }
    }
    Fail("Microsoft Teams meetings are not available on this calendar.");
}

} // namespace

void MicrosoftSaveEvent(const std::string &ClientId, const std::string &AccountKey,
                        const std::string &CalendarId, const std::string &EventId, const std::string &Subject,
                        bool IsWork, TDateTime Date, std::int32_t StartMinute, std::int32_t EndMinute,
                        bool IsNew, const std::vector<std::string> &Guests, const std::string &RecurrenceJson,
                        const std::string &WindowsTimeZone, const std::string &ExpectedSeriesId,
                        TDateTime OrigStart, TDateTime OrigEnd, bool AddTeams, const std::string &BodyText)
{
    // These checks need no server, so they come before the token is fetched and bad input costs no
    // request.
    if (!IsNew && (!BodyText.empty() || AddTeams))
        Fail("A meeting can only be added to a new event.");
    if (!RecurrenceJson.empty() && (!IsNew || WindowsTimeZone.empty()))
        Fail("Invalid recurring Microsoft event.");
    CheckGuests(Guests);

    std::string AccessToken = MicrosoftAccessToken(ClientId, AccountKey, IsWork);
    TSecretWiper Wipe(AccessToken);
    std::string Method = "POST";
    std::string Version;
    CheckMicrosoftCalendarWritable(AccessToken, CalendarId, IsWork);
    TJson Existing;
    if (!IsNew) {
        Existing = MicrosoftEventForChange(AccessToken, CalendarId, EventId, Version, ExpectedSeriesId);
        const TCalendarOccurrence Current = MicrosoftEventToOccurrence(Existing);
        // Applies to an occurrence of a series. An OrigStart of 0 means that no earlier times are
        // known, and the comparison is left out.
        if (!ExpectedSeriesId.empty() && OrigStart != 0 && OccurrenceMoved(Current, OrigStart, OrigEnd))
            Fail(OccurrenceChanged);
        // The body below is built from one date and two minute values, which cannot express an
        // all-day or multi-day event; saving one this way would change its shape.
        if (Current.AllDay)
            Fail("Editing all-day Microsoft events is not supported yet.");
        if (IsMultiDay(Current))
            Fail("Editing multi-day Microsoft events is not supported yet.");
        Method = "PATCH";
    }

    TGraphBody Body = MicrosoftEventBody(Subject, StartMinute, EndMinute, Date);
    if (!BodyText.empty())
        Body["body"] = {{"contentType", "text"}, {"content", BodyText}};
    if (AddTeams) {
        Body["isOnlineMeeting"] = true;
        // The provider is looked up only when a meeting is wanted, since it costs another request.
        // A calendar that allows no Teams provider stops the save before anything is written.
        Body["onlineMeetingProvider"] = TeamsProvider(AccessToken, CalendarId);
    }
    if (!RecurrenceJson.empty()) {
        TGraphBody Recurrence = TGraphBody::parse(RecurrenceJson, nullptr, false);
        if (Recurrence.is_discarded() || !Recurrence.is_object())
            Fail("Invalid Microsoft recurrence.");
        Body["recurrence"] = std::move(Recurrence);
        // Has to follow MicrosoftEventBody, whose start and end it replaces with times in the
        // named zone.
        SetZonedTimes(Body, Date, StartMinute, EndMinute, WindowsTimeZone);
    }
    if (!Guests.empty()) {
        // Existing was filled above for a change; a new event passes null and starts from an empty
        // list.
        bool Appended = false;
        TGraphBody Attendees = GuestList(IsNew ? nullptr : &Existing, Guests, Appended);
        // Without a new guest the server keeps its list as it is.
        if (Appended)
            Body["attendees"] = std::move(Attendees);
    }
    // For a new event Version is still empty, as there is no earlier version to protect, and any
    // EventId passed in is ignored. For a change, the version read above goes along as If-Match.
    MicrosoftSendJson(AccessToken, Method, MicrosoftEventPath(CalendarId, IsNew ? std::string() : EventId),
                      Version, MicrosoftJsonText(Body));
}

// Works from one occurrence the user picked, but writes to the series master. The occurrence must
// still be where the caller saw it and must look like the master, because its values stand for the
// whole series.
void MicrosoftSaveSeriesEvent(const std::string &ClientId, const std::string &AccountKey,
                              const std::string &CalendarId, const std::string &EventId,
                              const std::string &SeriesId, const std::string &Subject, bool IsWork,
                              TDateTime OrigStart, TDateTime OrigEnd, std::int32_t StartMinute,
                              std::int32_t EndMinute, const std::string &WindowsTimeZone)
{
    if (SeriesId.empty() || WindowsTimeZone.empty())
        Fail("The recurring series cannot be identified.");
    std::string AccessToken = MicrosoftAccessToken(ClientId, AccountKey, IsWork);
    TSecretWiper Wipe(AccessToken);
    CheckMicrosoftCalendarWritable(AccessToken, CalendarId, IsWork);

    // Filled by the read but not sent; the write below targets the master and needs the master's
    // version.
    std::string OccurrenceVersion;
    const TCalendarOccurrence Occurrence = MicrosoftEventToOccurrence(
        MicrosoftEventForChange(AccessToken, CalendarId, EventId, OccurrenceVersion, SeriesId));
    if (Occurrence.AllDay || OccurrenceMoved(Occurrence, OrigStart, OrigEnd))
        Fail(OccurrenceChanged);

    std::string Version;
    const TJson Master = MicrosoftSeriesMaster(AccessToken, CalendarId, SeriesId, Version, true);
    const std::string Zone = JsonString(Master, "originalStartTimeZone");
    // The new times are given in WindowsTimeZone. Writing them to a series kept in another zone
    // would shift its occurrences, at least around clock changes.
    if (Zone.empty() || !SameTextAscii(Zone, WindowsTimeZone))
        Fail("This series uses a different time zone. Edit it in Outlook to preserve its schedule.");
    const TCalendarOccurrence Series = MicrosoftEventToOccurrence(Master);
    if (Series.AllDay || IsMultiDay(Series))
        Fail("Editing all-day or multi-day recurring series is not supported yet.");
    const bool SameDuration = std::fabs((Occurrence.EndTime - Occurrence.StartTime) -
                                        (Series.EndTime - Series.StartTime)) <= OneSecond;
    // Title, starting minute and length are compared with the master. If the occurrence had been
    // moved from 09:00 to 11:00 on its own, an edit based on 11:00 would wrongly carry over to the
    // whole series.
    if (Occurrence.Title != Series.Title ||
        MinuteOfDay(Occurrence.StartTime) != MinuteOfDay(Series.StartTime) || !SameDuration)
        Fail("This occurrence differs from the series. Choose an unchanged occurrence to edit the entire "
             "series.");

    // The master's own date is kept. For a series that began on 1 March, an edit from the
    // occurrence of 15 March to minutes 600 and 660 sends 1 March 10:00 to 11:00; using 15 March
    // would move the start of the series.
    const TDateTime SeriesDate = DateOf(Series.StartTime);
    TGraphBody Body = MicrosoftEventBody(Subject, StartMinute, EndMinute, SeriesDate);
    SetZonedTimes(Body, SeriesDate, StartMinute, EndMinute, Zone);
    MicrosoftSendJson(AccessToken, "PATCH", MicrosoftEventPath(CalendarId, SeriesId), Version,
                      MicrosoftJsonText(Body));
}

void MicrosoftDeleteEvent(const std::string &ClientId, const std::string &AccountKey,
                          const std::string &CalendarId, const std::string &EventId, bool IsWork,
                          const std::string &SeriesId, bool DeleteSeries, TDateTime OrigStart,
                          TDateTime OrigEnd)
{
    std::string AccessToken = MicrosoftAccessToken(ClientId, AccountKey, IsWork);
    TSecretWiper Wipe(AccessToken);
    CheckMicrosoftCalendarWritable(AccessToken, CalendarId, IsWork);
    std::string Version;
    // Read even when the whole series is to go, so the chosen occurrence is checked before the
    // wider deletion.
    const TJson Event = MicrosoftEventForChange(AccessToken, CalendarId, EventId, Version, SeriesId);
    if (!SeriesId.empty() && OrigStart != 0 &&
        OccurrenceMoved(MicrosoftEventToOccurrence(Event), OrigStart, OrigEnd))
        Fail(OccurrenceChanged);
    std::string Target = EventId;
    if (DeleteSeries) {
        if (SeriesId.empty())
            Fail("Refresh this recurring event before deleting the series.");
        // Overwrites Version with the master's, so that the If-Match value and Target describe the
        // same object. The returned master itself is not needed.
        MicrosoftSeriesMaster(AccessToken, CalendarId, SeriesId, Version, false);
        Target = SeriesId;
    }
    MicrosoftSendJson(AccessToken, "DELETE", MicrosoftEventPath(CalendarId, Target), Version, {});
}

void MicrosoftMoveEvent(const std::string &ClientId, const std::string &AccountKey,
                        const std::string &CalendarId, const std::string &EventId, bool IsWork,
                        TDateTime OldDate, std::int32_t OldStart, std::int32_t OldEnd, TDateTime NewDate,
                        std::int32_t NewStart, const std::string &SeriesId)
{
    std::string AccessToken = MicrosoftAccessToken(ClientId, AccountKey, IsWork);
    TSecretWiper Wipe(AccessToken);
    CheckMicrosoftCalendarWritable(AccessToken, CalendarId, IsWork);
    std::string Version;
    const TCalendarOccurrence Event = MicrosoftEventToOccurrence(
        MicrosoftEventForChange(AccessToken, CalendarId, EventId, Version, SeriesId));
    if (Event.AllDay)
        Fail("Moving all-day Microsoft events is not supported yet.");
    // MinuteOfDay would give 0 for an end at midnight, while the caller's OldEnd uses 1440. An
    // event from 23:00 to 00:00 thus compares as 1380 to 1440.
    const std::int32_t EndMinute = EndsAtNextMidnight(Event) ? 1440 : MinuteOfDay(Event.EndTime);
    // Compares the server's event with what the view showed before the move; a different date,
    // start or end means the user dragged an outdated picture.
    if (DateOf(Event.StartTime) != DateOf(OldDate) || MinuteOfDay(Event.StartTime) != OldStart ||
        EndMinute != OldEnd)
        Fail("The event changed on Microsoft. Refresh the calendar and try again.");
    // The length is kept and the title goes back as it was read.
    const TGraphBody Body = MicrosoftEventBody(Event.Title, NewStart, NewStart + OldEnd - OldStart, NewDate);
    MicrosoftSendJson(AccessToken, "PATCH", MicrosoftEventPath(CalendarId, EventId), Version,
                      MicrosoftJsonText(Body));
}

void MicrosoftRespondToEvent(const std::string &ClientId, const std::string &AccountKey,
                             const std::string &CalendarId, const std::string &EventId,
                             const std::string &Response, bool IsWork, const std::string &SeriesId)
{
    // Turns the answer into the last path segment of Graph's request; an unknown word gives null
    // and is refused before a token is fetched.
    const char *Action = SameTextAscii(Response, "ACCEPTED")    ? "accept"
                         : SameTextAscii(Response, "TENTATIVE") ? "tentativelyAccept"
                         : SameTextAscii(Response, "DECLINED")  ? "decline"
                                                                : nullptr;
    if (!Action)
        Fail("Invalid invitation response.");
    std::string AccessToken = MicrosoftAccessToken(ClientId, AccountKey, IsWork);
    TSecretWiper Wipe(AccessToken);
    CheckMicrosoftCalendarWritable(AccessToken, CalendarId, IsWork);
    std::string Version; // read for its checks; an answer is not conditional
    // The returned event is dropped. The call is made so that a vanished event, or one that no
    // longer fits SeriesId, stops the answer.
    MicrosoftEventForChange(AccessToken, CalendarId, EventId, Version, SeriesId);
    MicrosoftSendJson(AccessToken, "POST", MicrosoftEventPath(CalendarId, EventId) + "/" + Action, {},
                      R"({"sendResponse":true})");
}
