/*
 * Answers calendar API requests from an in-memory store, so client code can be run against it and
 * its writes inspected afterwards. Requests arrive through the OAuth fixture's server and go to
 * one handler, which checks them, reads or changes the store and builds the JSON reply. Tests seed
 * and inspect the same store through the public methods, and one mutex keeps them apart from the
 * server's connection threads. Requests that break the expected protocol are answered with 400 and
 * recorded as violations, while a missing item (404) or a stale etag (412) is an ordinary reply
 * and is not recorded here.
 */
#include "uGoogleCalendarFixture.h"

#include "uFixtureForm.h"

#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace
{

using TJson = TGoogleCalendarFixture::TJson;

// Both prefixes end in a slash, so cutting them off a path leaves text that begins with the
// calendar id.
constexpr const char *CalendarsPrefix = "/calendar/v3/calendars/";
constexpr const char *ListEntryPrefix = "/calendar/v3/users/me/calendarList/";

TFixtureReply JsonReply(int Status, const TJson &Body)
{
    return {Status, {{"Content-Type", "application/json; charset=UTF-8"}}, Body.dump()};
}

TFixtureReply ErrorReply(int Status, const std::string &Code)
{
    // Code serves as both message and status, while the numeric status is repeated inside the
    // body.
    return JsonReply(Status, {{"error", {{"code", Status}, {"message", Code}, {"status", Code}}}});
}

// "a/b/c" split at "/" and decoded.
std::vector<std::string> Segments(const std::string &Text)
{
    // Splitting comes before decoding, so an escaped slash inside an id does not create another
    // segment. Empty pieces are kept: "a/" gives "a" and "", and an empty text gives one empty
    // segment. The caller can therefore rely on the segment count to tell a collection from a
    // single event.
    std::vector<std::string> Result;
    std::size_t Start = 0;
    while (Start <= Text.size()) {
        const std::size_t End = std::min(Text.find('/', Start), Text.size());
        Result.push_back(FixtureDecode(Text.substr(Start, End - Start)));
        Start = End + 1;
    }
    return Result;
}

} // namespace

struct TGoogleCalendarFixture::TState {
    struct TCalendar {
        std::vector<TJson> Events; // in the order added
        bool MeetAllowed = true;
        std::optional<TJson> DefaultReminders;
    };
    // A change that waits for the next single-event GET of its event, to imitate someone else
    // editing between a client's read and its write.
    struct TPendingChange {
        std::string CalendarId, EventId;
        TJson Patch;
    };

    TOAuthFixture OAuth;
    std::string RefreshToken;
    // Guards the members below it. Helpers such as Find, Apply and Store do not take it
    // themselves, because std::mutex is not recursive and their callers already hold it.
    mutable std::mutex Lock;
    std::map<std::string, TCalendar> Calendars;
    std::vector<std::string> Violations;
    std::vector<TPendingChange> AfterRead;
    // Separate from the maxResults value that List demands: a small number here forces paging with
    // a handful of events while the client still asks for 2500.
    std::size_t PageSize = 2500;
    // Shared by generated ids, etags and Meet codes. It is increased before use, so the first
    // value handed out is 1.
    int Counter = 0;

    // Under Lock.
    TFixtureReply Refuse(const std::string &Route, const std::string &What)
    {
        // The violation outlives the reply, so a test can see the bad request even if the client
        // swallows the 400.
        Violations.push_back(Route + ": " + What);
        return ErrorReply(400, "INVALID_ARGUMENT");
    }

    // The quotes are part of the value, and If-Match is compared with them included. With Counter
    // at 0 the result is "3000001" in quotes.
    std::string NewETag() { return "\"" + std::to_string(3000000 + ++Counter) + "\""; }

    // The pointer leads into the calendar's vector: it is valid only under Lock and until events
    // are added to or erased from that calendar.
    TJson *Find(const std::string &CalendarId, const std::string &EventId)
    {
        const auto Calendar = Calendars.find(CalendarId);
        if (Calendar == Calendars.end())
            return nullptr;
        for (TJson &Event : Calendar->second.Events)
            if (Event.value("id", "") == EventId)
                return &Event;
        return nullptr;
    }

    // Merges at the top level only: a nested object in the patch replaces the stored one whole,
    // and a null is stored as null instead of removing the key.
    void Apply(TJson &Event, const TJson &Patch)
    {
        for (const auto &[Key, Value] : Patch.items())
            Event[Key] = Value;
        // Set after the patch is copied, so an etag or updated value inside the patch cannot win.
        Event["etag"] = NewETag();
        // Seconds stay within 10 to 59, which keeps them two digits: Counter 7 gives 17, 49 gives
        // 59 and 50 gives 10 again. The stamp therefore wraps and cannot be used to order changes.
        Event["updated"] = "2025-01-01T00:00:" + std::to_string(10 + Counter % 50) + ".000Z";
    }

    // Keeps an id or etag supplied by the test and generates the missing ones. On a fresh counter
    // an event with neither becomes "evt1x" with etag 3000002. The calendar is created if it does
    // not exist yet.
    std::string Store(const std::string &CalendarId, TJson Event)
    {
        if (!Event.is_object())
            throw std::invalid_argument("fixture event is not an object");
        if (!Event.contains("id"))
            Event["id"] = "evt" + std::to_string(++Counter) + "x";
        if (!Event.contains("etag"))
            Event["etag"] = NewETag();
        const std::string Id = Event["id"];
        Calendars[CalendarId].Events.push_back(std::move(Event));
        return Id;
    }

    TFixtureReply List(TCalendar &Calendar, const TFixtureRequest &Request)
    {
        const TFixturePairs Query = FixturePairs(Request.Query);
        const std::string Keys = FixtureKeys(Query);
        // The keys are compared as one joined string, so a missing, extra or reordered parameter
        // is refused too.
        if ((Keys != "singleEvents,maxResults,timeMin,timeMax" &&
             Keys != "singleEvents,maxResults,timeMin,timeMax,pageToken") ||
            FixtureValue(Query, "singleEvents") != "true" || FixtureValue(Query, "maxResults") != "2500")
            return Refuse("event list", "query " + Request.Query);
        std::size_t Offset = 0;
        if (const std::string Token = FixtureValue(Query, "pageToken"); !Token.empty()) {
            // The token contains a space and a slash, so a client has to escape it when putting it
            // into the next query.
            const std::string Head = "next page/";
            if (Token.compare(0, Head.size(), Head) != 0)
                return Refuse("event list", "page token " + Token);
            Offset = std::stoul(Token.substr(Head.size()));
        }
        TJson Items = TJson::array();
        std::size_t Index = 0;
        bool More = false;
        for (const TJson &Event : Calendar.Events) {
            if (Event.contains("recurrence"))
                continue; // singleEvents: a series shows only as its instances
            // Index counts only the events that survive the recurrence filter, so offsets in page
            // tokens refer to visible events and not to positions in the vector.
            if (Index++ < Offset)
                continue;
            // Tested before adding, so a further page is announced only when another visible event
            // really exists. With PageSize 2 and five events the pages hold 2, 2 and 1, with
            // tokens ending in 2 and 4 and none on the last; four events give two full pages and
            // no third.
            if (Items.size() == PageSize) {
                More = true;
                break;
            }
            Items.push_back(Event);
        }
        TJson Page = {{"kind", "calendar#events"}, {"summary", "Ann"}, {"timeZone", "Europe/Berlin"}};
        if (Calendar.DefaultReminders)
            Page["defaultReminders"] = *Calendar.DefaultReminders;
        Page["items"] = std::move(Items);
        if (More)
            Page["nextPageToken"] = "next page/" + std::to_string(Offset + PageSize);
        return JsonReply(200, Page);
    }

    TFixtureReply Create(const std::string &CalendarId, const TFixtureRequest &Request, TJson Body)
    {
        const TFixturePairs Query = FixturePairs(Request.Query);
        if (!Body.contains("summary") || !Body.contains("start") || !Body.contains("end"))
            return Refuse("event insert", "body without summary, start or end");
        // Dropped before the body is merged below, otherwise a client-chosen id would replace the
        // generated one.
        Body.erase("id");
        const std::string Id = "new" + std::to_string(++Counter) + "x";
        TJson Event = {{"kind", "calendar#event"},
                       {"id", Id},
                       {"status", "confirmed"},
                       {"htmlLink", "https://www.google.com/calendar/event?eid=" + Id}};
        // The body may override the defaults above, such as status; organizer and etag are set
        // afterwards and therefore come from the fixture.
        for (const auto &[Key, Value] : Body.items())
            Event[Key] = Value;
        Event["organizer"] = {{"email", OAuth.GoogleAccount}, {"self", true}};
        // The request form of conferenceData is not stored. Without conferenceDataVersion=1 the
        // event is still created, but with no conference.
        Event.erase("conferenceData");
        if (Body.contains("conferenceData") && FixtureValue(Query, "conferenceDataVersion") == "1") {
            const TJson &Create = Body["conferenceData"]["createRequest"];
            if (Create["conferenceSolutionKey"]["type"] != "hangoutsMeet" || !Create["requestId"].is_string())
                return Refuse("event insert", "conference create request");
            // Counter was already raised for the id, so the event "new1x" gets the code
            // "abc-defg-101".
            const std::string Code = "abc-defg-" + std::to_string(100 + Counter);
            Event["hangoutLink"] = "https://meet.google.com/" + Code;
            Event["conferenceData"] = {
                {"entryPoints",
                 {{{"entryPointType", "video"},
                   {"uri", "https://meet.google.com/" + Code},
                   {"label", "meet.google.com/" + Code}}}},
                {"conferenceSolution", {{"key", {{"type", "hangoutsMeet"}}}, {"name", "Google Meet"}}},
                {"conferenceId", Code}};
        }
        Event["etag"] = NewETag();
        Calendars[CalendarId].Events.push_back(Event);
        return JsonReply(200, Event);
    }

    TFixtureReply Handle(const TFixtureRequest &Request)
    {
        // Held for the whole request, so the etag check and the write that follows it are one step
        // even with parallel connections.
        std::lock_guard Guard(Lock);
        const std::string Route = Request.Method + " " + Request.Path;
        if (!OAuth.AcceptsBearer(Request, "Google"))
            return Refuse(Route, "bearer token");
        if (Request.Header("user-agent") != "Quillora/GoogleCalendar")
            return Refuse(Route, "user agent " + Request.Header("user-agent"));
        if (Request.Path.rfind(ListEntryPrefix, 0) == 0 && Request.Method == "GET") {
            const std::string Id = FixtureDecode(Request.Path.substr(std::string(ListEntryPrefix).size()));
            const auto Calendar = Calendars.find(Id);
            if (Calendar == Calendars.end())
                return ErrorReply(404, "NOT_FOUND");
            // Meet is offered only when the calendar allows it; the other type is listed either
            // way, so the list is not empty.
            TJson Types = TJson::array({"eventHangout"});
            if (Calendar->second.MeetAllowed)
                Types.push_back("hangoutsMeet");
            return JsonReply(200, {{"kind", "calendar#calendarListEntry"},
                                   {"id", Id},
                                   {"conferenceProperties", {{"allowedConferenceSolutionTypes", Types}}}});
        }
        if (Request.Path.rfind(CalendarsPrefix, 0) != 0)
            return Refuse(Route, "unknown route");
        // For example, "cal/events" gives two parts and means the collection, "cal/events/evt1x"
        // gives three and means one event.
        const std::vector<std::string> Parts =
            Segments(Request.Path.substr(std::string(CalendarsPrefix).size()));
        if (Parts.size() < 2 || Parts.size() > 3 || Parts[1] != "events")
            return Refuse(Route, "unknown route");
        const auto Calendar = Calendars.find(Parts[0]);
        if (Calendar == Calendars.end())
            return ErrorReply(404, "NOT_FOUND");

        TJson Body;
        if (Request.Method == "POST" || Request.Method == "PATCH") {
            if (Request.Header("content-type") != "application/json; charset=utf-8")
                return Refuse(Route, "content type " + Request.Header("content-type"));
            // Parsing with exceptions off yields a discarded value for malformed text, which is
            // turned into a recorded violation instead of an exception on the connection's thread.
            Body = TJson::parse(Request.Body, nullptr, false);
            if (Body.is_discarded() || !Body.is_object())
                return Refuse(Route, "body is not a JSON object");
        }
        if (Parts.size() == 2) {
            if (Request.Method == "GET")
                return List(Calendar->second, Request);
            if (Request.Method == "POST")
                return Create(Parts[0], Request, std::move(Body));
            return Refuse(Route, "method");
        }

        TJson *Event = Find(Parts[0], Parts[2]);
        if (!Event)
            return ErrorReply(404, "NOT_FOUND");
        if (Request.Method == "GET") {
            // Copied before a pending change is applied: the client receives the old content and
            // etag, and a write based on them then gets 412.
            const TJson Reply = *Event;
            // At most one pending change is used per read, oldest first, so two queued for the
            // same event take effect on two successive GETs. Leaving the loop right after erase
            // matters because the iterator is no longer valid.
            for (auto It = AfterRead.begin(); It != AfterRead.end(); ++It) {
                if (It->CalendarId == Parts[0] && It->EventId == Parts[2]) {
                    Apply(*Event, It->Patch);
                    AfterRead.erase(It);
                    break;
                }
            }
            return JsonReply(200, Reply);
        }
        if (Request.Method != "PATCH" && Request.Method != "DELETE")
            return Refuse(Route, "method");
        if (!Request.HasHeader("if-match"))
            return Refuse(Route, "write without If-Match");
        // A plain string comparison, so "*" does not match as a wildcard. A client that gets 412
        // has to read the event again for the current etag.
        if (Request.Header("if-match") != Event->value("etag", ""))
            return ErrorReply(412, "conditionNotMet");
        if (Request.Method == "PATCH") {
            Apply(*Event, Body);
            return JsonReply(200, *Event);
        }
        std::vector<TJson> &Events = Calendar->second.Events;
        // An instance of a series stays in the store as cancelled and with a new etag, so later
        // lists still report it. Other events are removed, and deleting a series also removes the
        // instances whose recurringEventId names it.
        if (Event->contains("recurringEventId")) {
            Apply(*Event, {{"status", "cancelled"}});
        } else {
            const std::string Id = Parts[2];
            std::erase_if(Events, [&](const TJson &Item) {
                return Item.value("id", "") == Id || Item.value("recurringEventId", "") == Id;
            });
        }
        return {204, {}, ""};
    }
};

// Registers the same handler for each method and for the list-entry path, and creates the default
// calendar, so tests can add events without calling AddCalendar first.
TGoogleCalendarFixture::TGoogleCalendarFixture() : FState(std::make_unique<TState>())
{
    FState->RefreshToken = FState->OAuth.IssueRefreshToken("Google");
    FState->Calendars[Calendar];
    for (const char *Method : {"GET", "POST", "PATCH", "DELETE"})
        FState->OAuth.Server().On(Method, "https://www.googleapis.com/calendar/v3/calendars/*",
                                  [this](const TFixtureRequest &Request) { return FState->Handle(Request); });
    FState->OAuth.Server().On("GET", "https://www.googleapis.com/calendar/v3/users/me/calendarList/*",
                              [this](const TFixtureRequest &Request) { return FState->Handle(Request); });
}

TGoogleCalendarFixture::~TGoogleCalendarFixture() = default;

uint16_t TGoogleCalendarFixture::Port() const
{
    return FState->OAuth.Port();
}

TFixtureServer &TGoogleCalendarFixture::Server()
{
    return FState->OAuth.Server();
}

TOAuthFixture &TGoogleCalendarFixture::OAuth()
{
    return FState->OAuth;
}

const std::string &TGoogleCalendarFixture::ClientId() const
{
    return FState->OAuth.GoogleClientId;
}

const std::string &TGoogleCalendarFixture::ClientSecret() const
{
    return FState->OAuth.GoogleSecret;
}

const std::string &TGoogleCalendarFixture::RefreshToken() const
{
    return FState->RefreshToken;
}

// For a calendar that already exists this changes just the Meet setting; its events stay.
void TGoogleCalendarFixture::AddCalendar(const std::string &CalendarId, bool MeetAllowed)
{
    std::lock_guard Guard(FState->Lock);
    FState->Calendars[CalendarId].MeetAllowed = MeetAllowed;
}

// Size must be at least 1: with 0 a page holds no events and its token repeats the same offset.
void TGoogleCalendarFixture::SetPageSize(std::size_t Size)
{
    std::lock_guard Guard(FState->Lock);
    FState->PageSize = Size;
}

void TGoogleCalendarFixture::SetDefaultReminders(const std::string &CalendarId, const TJson &Reminders)
{
    std::lock_guard Guard(FState->Lock);
    FState->Calendars[CalendarId].DefaultReminders = Reminders;
}

// Malformed JSON throws from the parser and a non-object throws invalid_argument; in both cases
// nothing is stored. Returns the id, generated or given.
std::string TGoogleCalendarFixture::Add(const std::string &CalendarId, const std::string &EventJson)
{
    std::lock_guard Guard(FState->Lock);
    return FState->Store(CalendarId, TJson::parse(EventJson));
}

// Returns a copy that later requests do not alter, or a null JSON value when the calendar or event
// is unknown.
TGoogleCalendarFixture::TJson TGoogleCalendarFixture::Event(const std::string &CalendarId,
                                                            const std::string &EventId) const
{
    std::lock_guard Guard(FState->Lock);
    const TJson *Found = FState->Find(CalendarId, EventId);
    return Found ? *Found : TJson();
}

// Unlike the list reply this includes series with a recurrence. An unknown calendar gives an empty
// vector and is not created by asking.
std::vector<TGoogleCalendarFixture::TJson> TGoogleCalendarFixture::Events(const std::string &CalendarId) const
{
    std::lock_guard Guard(FState->Lock);
    const auto It = FState->Calendars.find(CalendarId);
    return It == FState->Calendars.end() ? std::vector<TJson>() : It->second.Events;
}

// Takes effect at once and renews the etag, so a client still holding the previous one gets 412 on
// its next write.
void TGoogleCalendarFixture::Change(const std::string &CalendarId, const std::string &EventId,
                                    const TJson &Patch)
{
    std::lock_guard Guard(FState->Lock);
    TJson *Found = FState->Find(CalendarId, EventId);
    if (!Found)
        throw std::invalid_argument("fixture has no event " + EventId);
    FState->Apply(*Found, Patch);
}

// The event need not exist yet, since ids are compared only when a GET arrives. Listing the
// calendar does not trigger the change.
void TGoogleCalendarFixture::ChangeAfterNextRead(const std::string &CalendarId, const std::string &EventId,
                                                 const TJson &Patch)
{
    std::lock_guard Guard(FState->Lock);
    FState->AfterRead.push_back({CalendarId, EventId, Patch});
}

// The OAuth fixture's violations come first, followed by the calendar's in the order recorded, so
// the result is not in overall time order.
std::vector<std::string> TGoogleCalendarFixture::Violations() const
{
    std::vector<std::string> Result = FState->OAuth.Violations();
    std::lock_guard Guard(FState->Lock);
    Result.insert(Result.end(), FState->Violations.begin(), FState->Violations.end());
    return Result;
}
