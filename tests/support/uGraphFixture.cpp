/*
 * Answers the Microsoft token endpoint and the Graph calendar routes from memory, so a test can
 * drive the real client code and then inspect what was stored. Requests enter through two handlers
 * set up in the constructor: Token swaps a refresh token for new tokens, and Graph accepts the
 * access tokens Token issued, splits the path and passes on to CalendarView or EventRoute. All
 * state sits in TState behind one mutex that the two handlers and the fixture's state methods
 * take; the helpers inside TState expect it to be held already. Request checks that fail go
 * through Refuse, which records them, while answers such as 401, 404 and 412 are not recorded.
 */
#include "uGraphFixture.h"

#include "uFixtureForm.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <mutex>

namespace
{

using TJson = nlohmann::json;

const std::string GraphBase = "https://graph.microsoft.com/v1.0/";

TFixtureReply Json(int Status, const TJson &Body)
{
    return {Status, {{"Content-Type", "application/json"}}, Body.dump()};
}

TFixtureReply GraphError(int Status, const std::string &Code)
{
    return Json(Status, {{"error", {{"code", Code}, {"message", "fixture"}}}});
}

// Cuts at each slash first and decodes afterwards, so an encoded slash inside an id stays within
// its segment. "me/calendars/a%2Fb" gives "me", "calendars" and "a/b". An empty path gives one
// empty segment, and a trailing slash adds an empty one at the end.
std::vector<std::string> Segments(const std::string &Path)
{
    std::vector<std::string> Result;
    std::size_t Start = 0;
    while (Start <= Path.size()) {
        const std::size_t End = std::min(Path.find('/', Start), Path.size());
        Result.push_back(FixtureDecode(Path.substr(Start, End - Start)));
        Start = End + 1;
    }
    return Result;
}

// "yyyy-mm-ddThh:nn:ss" of a Graph date-time text or a range bound.
std::string Stamp(const std::string &Text)
{
    return Text.substr(0, 19);
}

// Graph answers in UTC when no other zone is asked for: a time written in a Windows zone is stored
// as UTC, converted as the process's local zone reads it (the tests pin TZ to that zone).
void StoreAsUtc(TJson &Time)
{
    // Times already in UTC, or with no zone named, stay exactly as they were written.
    if (!Time.is_object() || Time.value("timeZone", "UTC") == "UTC")
        return;
    const std::string Text = Time.value("dateTime", "");
    std::tm Local{};
    // A text too short or not in this form is left unconverted, together with its zone.
    if (Text.size() < 19 || !strptime(Text.substr(0, 19).c_str(), "%Y-%m-%dT%H:%M:%S", &Local))
        return;
    // Minus one lets mktime decide whether daylight saving applies on that date. With TZ at
    // Berlin, 2024-07-01T09:00:00 becomes 07:00:00 UTC, while the same hour in January becomes
    // 08:00:00.
    Local.tm_isdst = -1;
    const std::time_t Unix = std::mktime(&Local);
    std::tm Utc{};
    gmtime_r(&Unix, &Utc);
    char Buffer[32];
    std::strftime(Buffer, sizeof Buffer, "%Y-%m-%dT%H:%M:%S.0000000", &Utc);
    Time = {{"dateTime", Buffer}, {"timeZone", "UTC"}};
}

// Checks length and a few fixed positions, not whether the date exists. "2024-03-01T00:00:00Z" has
// 20 characters and passes; a bound with fractions of a second or an offset instead of Z does not.
bool IsRangeBound(const std::string &Text)
{
    return Text.size() == 20 && Text[4] == '-' && Text[10] == 'T' && Text[19] == 'Z';
}

} // namespace

struct TGraphFixture::TState {
    TFixtureServer Server;
    // Not recursive, so a TState function that runs under it must not take it again.
    mutable std::mutex Lock;
    TTokenFailure Failure = TTokenFailure::None;
    // The single refresh token accepted now. While it is empty, every refresh is answered
    // invalid_grant.
    std::string RefreshToken;
    // Tokens are added and never removed, so an access token keeps working after later refreshes.
    std::vector<std::string> AccessTokens;
    std::vector<std::string> Violations;
    std::string Mail = "ann@contoso.example";
    std::string UserPrincipalName;
    int PageSize = 100;
    // Shared by ids, tokens and etags, so no generated value repeats within a fixture: the
    // sequence may run graph-refresh-1, evt-2, W/"v3".
    int Counter = 0;
    int Refreshes = 0;
    std::vector<TGraphCalendar> Calendars;
    std::map<std::string, std::vector<TJson>> Events; // calendar id -> events in insertion order

    // Records the broken rule and builds the 400 answer in one step, so that a handler can return
    // it directly. The caller must hold Lock.
    TFixtureReply Refuse(const std::string &What)
    {
        Violations.push_back(What);
        return Json(400, {{"error", "invalid_request"}});
    }

    std::string NewToken(const std::string &Kind) { return Kind + "-" + std::to_string(++Counter); }

    std::string NewVersion() { return "W/\"v" + std::to_string(++Counter) + "\""; }

    TFixtureReply Token(const TGraphFixture &Owner, const TFixtureRequest &Request)
    {
        std::lock_guard Guard(Lock);
        if (Request.Header("content-type") != "application/x-www-form-urlencoded")
            return Refuse("token: content type " + Request.Header("content-type"));
        const TFixturePairs Form = FixturePairs(Request.Body);
        if (FixtureKeys(Form) != "client_id,grant_type,refresh_token,scope")
            return Refuse("token: form keys " + FixtureKeys(Form));
        if (FixtureValue(Form, "client_id") != Owner.ClientId ||
            FixtureValue(Form, "grant_type") != "refresh_token")
            return Refuse("token: client_id or grant_type");
        const std::string Scope = FixtureValue(Form, "scope");
        const std::string Common = "openid offline_access User.Read Calendars.ReadWrite ";
        if (Scope != Common + "Calendars.ReadWrite.Shared" && Scope != Common + "Calendars.Read.Shared")
            return Refuse("token: scope " + Scope);
        // Checked after the form itself, so a well-formed request with an outdated token gets the
        // ordinary invalid_grant answer and leaves no violation.
        if (RefreshToken.empty() || FixtureValue(Form, "refresh_token") != RefreshToken)
            return Json(400, {{"error", "invalid_grant"}});
        // Counts each accepted grant, also when the chosen failure spoils the reply below.
        ++Refreshes;
        TJson Reply = TJson::object();
        if (Failure != TTokenFailure::NoAccessToken) {
            AccessTokens.push_back(NewToken("graph-access"));
            Reply["access_token"] = AccessTokens.back();
        }
        // With NoRefreshToken the stored token is not rotated either, so the client can go on
        // using the one it has.
        if (Failure != TTokenFailure::NoRefreshToken) {
            RefreshToken = NewToken("graph-refresh");
            // BrokenRefresh spoils just the copy that is sent. The stored token has no line feed,
            // so CurrentRefreshToken still returns the plain one.
            Reply["refresh_token"] =
                Failure == TTokenFailure::BrokenRefresh ? RefreshToken + "\nx" : RefreshToken;
        }
        Reply["token_type"] = "Bearer";
        std::string Body = Reply.dump();
        // The spaces go in before the closing brace, which keeps the JSON valid. A body of 200
        // bytes gets 65,337 spaces and ends up at exactly 65,537.
        if (Failure == TTokenFailure::OversizeReply)
            Body.insert(Body.size() - 1, std::string(65537 - Body.size(), ' '));
        return {200, {{"Content-Type", "application/json"}}, Body};
    }

    const TGraphCalendar *Calendar(const std::string &Id) const
    {
        for (const TGraphCalendar &C : Calendars)
            if (C.Id == Id)
                return &C;
        return nullptr;
    }

    // The pointer leads into the calendar's vector: use it under Lock and not after an event has
    // been added or erased. An unknown calendar id gets an empty list as a side effect and yields
    // null.
    TJson *FindEvent(const std::string &CalendarId, const std::string &EventId)
    {
        for (TJson &Event : Events[CalendarId])
            if (Event["id"] == EventId)
                return &Event;
        return nullptr;
    }

    // One page of Items starting at the request's $skip, with a next link built from Base.
    TFixtureReply Page(const std::vector<TJson> &Items, const TFixtureRequest &Request,
                       const std::string &Base)
    {
        const std::string SkipText = FixtureValue(FixturePairs(Request.Query), "$skip");
        const std::size_t Skip = SkipText.empty() ? 0 : std::stoul(SkipText);
        TJson Reply = {{"value", TJson::array()}};
        // With five items and a page size of 2, the pages start at 0, 2 and 4. The last holds one
        // item and has no next link, because 4 + 2 is not below 5. A $skip past the end gives an
        // empty page.
        for (std::size_t I = Skip; I < Items.size() && I < Skip + static_cast<std::size_t>(PageSize); ++I)
            Reply["value"].push_back(Items[I]);
        if (Skip + PageSize < Items.size())
            Reply["@odata.nextLink"] = Base + "&$skip=" + std::to_string(Skip + PageSize);
        return Json(200, Reply);
    }

    TFixtureReply Graph(const TGraphFixture &Owner, const TFixtureRequest &Request)
    {
        std::lock_guard Guard(Lock);
        const std::string Bearer = Request.Header("authorization");
        // The scheme is matched with its exact case and one space; the 7 skipped characters are
        // "Bearer ".
        if (Bearer.rfind("Bearer ", 0) != 0 ||
            std::find(AccessTokens.begin(), AccessTokens.end(), Bearer.substr(7)) == AccessTokens.end())
            return GraphError(401, "InvalidAuthenticationToken");
        const std::vector<std::string> Path = Segments(Request.Path.substr(std::string("/v1.0/").size()));
        const std::string &Method = Request.Method;
        if (Path.size() == 1 && Path[0] == "me" && Method == "GET") {
            // The raw query text is compared, so the fields must come in this very order.
            if (Request.Query == "$select=id")
                return Json(200, {{"id", Owner.UserId}});
            if (Request.Query == "$select=id,mail,userPrincipalName")
                return Json(200,
                            {{"id", Owner.UserId}, {"mail", Mail}, {"userPrincipalName", UserPrincipalName}});
            return Refuse("me: query " + Request.Query);
        }
        if (Path.size() < 2 || Path[0] != "me" || Path[1] != "calendars")
            return Refuse("graph: target " + Request.Target);
        if (Path.size() == 2 && Method == "GET") {
            std::vector<TJson> List;
            for (const TGraphCalendar &C : Calendars)
                List.push_back({{"id", C.Id},
                                {"name", C.Name},
                                {"canEdit", C.CanEdit},
                                {"isSharedWithMe", C.SharedWithMe}});
            // Base already carries a query, because Page appends "&$skip=" to it.
            return Page(List, Request, GraphBase + "me/calendars?$top=100");
        }
        const TGraphCalendar *Cal = Calendar(Path[2]);
        // An unknown calendar is an ordinary answer a client may have to handle, so it is not
        // recorded as a violation.
        if (!Cal)
            return GraphError(404, "ErrorItemNotFound");
        if (Path.size() == 3 && Method == "GET") {
            if (Request.Query == "$select=canEdit,isSharedWithMe")
                return Json(200, {{"canEdit", Cal->CanEdit}, {"isSharedWithMe", Cal->SharedWithMe}});
            if (Request.Query == "$select=allowedOnlineMeetingProviders")
                return Json(200, {{"allowedOnlineMeetingProviders", Cal->OnlineMeetingProviders}});
            return Refuse("calendar: query " + Request.Query);
        }
        if (Path.size() == 4 && Path[3] == "calendarView" && Method == "GET")
            return CalendarView(*Cal, Request);
        if (Path.size() >= 4 && Path[3] == "events")
            return EventRoute(*Cal, Path, Request);
        return Refuse("graph: target " + Request.Target);
    }

    TFixtureReply CalendarView(const TGraphCalendar &Cal, const TFixtureRequest &Request)
    {
        const TFixturePairs Query = FixturePairs(Request.Query);
        const std::string First = FixtureValue(Query, "startDateTime");
        const std::string Last = FixtureValue(Query, "endDateTime");
        const std::string Keys = FixtureKeys(Query);
        // The keys must come in this order. The form with $skip is what a client sends when it
        // follows the next link built below, so both lists have to match that link.
        if ((Keys != "startDateTime,endDateTime,$top" && Keys != "startDateTime,endDateTime,$top,$skip") ||
            !IsRangeBound(First) || !IsRangeBound(Last) || FixtureValue(Query, "$top") != "100")
            return Refuse("calendarView: query " + Request.Query);
        std::vector<TJson> Overlapping;
        for (const TJson &Event : Events[Cal.Id]) {
            if (Event.value("type", "") == "seriesMaster")
                continue;
            // Both sides are cut to 19 characters of the same layout, so comparing text compares
            // times, provided the stored times are UTC like the bounds. Touching is not
            // overlapping: an event from 09:00 to 10:00 is left out of a range that starts at
            // 10:00.
            if (Stamp(Event["start"]["dateTime"]) < Stamp(Last) &&
                Stamp(Event["end"]["dateTime"]) > Stamp(First))
                Overlapping.push_back(Event);
        }
        const std::string Base = GraphBase + "me/calendars/" + Cal.Id +
                                 "/calendarView?startDateTime=" + First + "&endDateTime=" + Last +
                                 "&$top=100";
        return Page(Overlapping, Request, Base);
    }

    TFixtureReply EventRoute(const TGraphCalendar &Cal, const std::vector<std::string> &Path,
                             const TFixtureRequest &Request)
    {
        const std::string &Method = Request.Method;
        const bool Write = Method == "POST" || Method == "PATCH";
        TJson Body;
        if (Write) {
            if (Request.Header("content-type") != "application/json; charset=utf-8")
                return Refuse("events: content type " + Request.Header("content-type"));
            // Parsing without exceptions turns broken JSON into a discarded value, which the
            // object check below then refuses.
            Body = TJson::parse(Request.Body, nullptr, false);
            if (!Body.is_object())
                return Refuse("events: body is not an object");
            // The zone the start was written in stays the event's original zone.
            if (Body.contains("start") && Body["start"].is_object())
                Body["originalStartTimeZone"] = Body["start"].value("timeZone", "UTC");
            // Must follow the lines above, because StoreAsUtc overwrites the zone they read.
            for (const char *Edge : {"start", "end"})
                if (Body.contains(Edge))
                    StoreAsUtc(Body[Edge]);
        }
        if (Path.size() == 4 && Method == "POST") {
            if (Request.HasHeader("if-match"))
                return Refuse("events: If-Match on a new event");
            // The id comes first because the join link below is built from it.
            Body["id"] = NewToken("evt");
            Body["@odata.etag"] = NewVersion();
            // A new series is stored as its master alone. No instances are made from the
            // recurrence, so calendarView shows nothing of it until instances are added
            // separately.
            Body["type"] = Body.contains("recurrence") ? "seriesMaster" : "singleInstance";
            Body["organizer"] = {{"emailAddress", {{"name", "Ann"}, {"address", Mail}}}};
            if (Body.value("isOnlineMeeting", false))
                Body["onlineMeeting"] = {{"joinUrl", "https://teams.microsoft.com/l/meetup-join/" +
                                                         Body["id"].get<std::string>()}};
            Events[Cal.Id].push_back(Body);
            return Json(201, Body);
        }
        if (Path.size() < 5)
            return Refuse("events: target " + Request.Target);
        TJson *Event = FindEvent(Cal.Id, Path[4]);
        if (!Event)
            return GraphError(404, "ErrorItemNotFound");
        if (Path.size() == 6 && Method == "POST") {
            static const std::map<std::string, std::string> Answers = {
                {"accept", "accepted"},
                {"tentativelyAccept", "tentativelyAccepted"},
                {"decline", "declined"}};
            const auto Answer = Answers.find(Path[5]);
            // The body must equal {"sendResponse": true} exactly; one more member, or an If-Match
            // header, is refused.
            if (Answer == Answers.end() || Body != TJson{{"sendResponse", true}} ||
                Request.HasHeader("if-match"))
                return Refuse("answer: " + Path[5] + " " + Request.Body);
            (*Event)["responseStatus"] = {{"response", Answer->second}, {"time", "2024-03-01T00:00:00Z"}};
            (*Event)["@odata.etag"] = NewVersion();
            return {202, {}, ""};
        }
        if (Path.size() != 5)
            return Refuse("events: target " + Request.Target);
        if (Method == "GET")
            return Json(200, *Event);
        if (Method != "PATCH" && Method != "DELETE")
            return Refuse("events: method " + Method);
        // One check guards both PATCH and DELETE, before either touches the event, so a conflict
        // leaves the event unchanged.
        if (Request.Header("if-match") != (*Event)["@odata.etag"].get<std::string>())
            return GraphError(412, "ErrorIrresolvableConflict");
        if (Method == "DELETE") {
            const std::string Id = Path[4];
            auto &List = Events[Cal.Id];
            // Read before the erase below, which moves the elements Event points into.
            const bool Master = Event->value("type", "") == "seriesMaster";
            List.erase(std::remove_if(List.begin(), List.end(),
                                      [&](const TJson &E) {
                                          return E["id"] == Id ||
                                                 (Master && E.value("seriesMasterId", "") == Id);
                                      }),
                       List.end());
            return {204, {}, ""};
        }
        // A merge of top-level members: each one sent replaces the stored one whole, nested
        // objects included, and members not sent stay. A null is stored as null and does not
        // remove the member.
        for (auto It = Body.begin(); It != Body.end(); ++It)
            (*Event)[It.key()] = It.value();
        (*Event)["@odata.etag"] = NewVersion();
        return Json(200, *Event);
    }
};

// The handlers keep a pointer to this fixture, which works because it can be neither copied nor
// moved. They pass it on so that TState can read ClientId and UserId.
TGraphFixture::TGraphFixture() : FState(std::make_unique<TState>())
{
    FState->Server.On("POST", "https://login.microsoftonline.com/common/oauth2/v2.0/token",
                      [this](const TFixtureRequest &Request) { return FState->Token(*this, Request); });
    FState->Server.On("*", GraphBase + "*",
                      [this](const TFixtureRequest &Request) { return FState->Graph(*this, Request); });
}

TGraphFixture::~TGraphFixture() = default;

uint16_t TGraphFixture::Port() const
{
    return FState->Server.Port();
}

TFixtureServer &TGraphFixture::Server()
{
    return FState->Server;
}

// Overwriting the one stored token is what ends the earlier ones. Access tokens already issued go
// on working.
std::string TGraphFixture::IssueRefreshToken()
{
    std::lock_guard Guard(FState->Lock);
    FState->RefreshToken = FState->NewToken("graph-refresh");
    return FState->RefreshToken;
}

std::string TGraphFixture::CurrentRefreshToken() const
{
    std::lock_guard Guard(FState->Lock);
    return FState->RefreshToken;
}

int TGraphFixture::Refreshes() const
{
    std::lock_guard Guard(FState->Lock);
    return FState->Refreshes;
}

// Holds for every later refresh until it is set again, not just for the next one.
void TGraphFixture::SetTokenFailure(TTokenFailure Failure)
{
    std::lock_guard Guard(FState->Lock);
    FState->Failure = Failure;
}

// Events created earlier through POST keep the organizer address they were stored with.
void TGraphFixture::SetAccount(const std::string &Mail, const std::string &UserPrincipalName)
{
    std::lock_guard Guard(FState->Lock);
    FState->Mail = Mail;
    FState->UserPrincipalName = UserPrincipalName;
}

// Size must be above zero: with 0, a non-empty list would give empty pages whose next link repeats
// the same $skip.
void TGraphFixture::SetPageSize(int Size)
{
    std::lock_guard Guard(FState->Lock);
    FState->PageSize = Size;
}

// Calendars are listed in the order they were added. With a repeated id both are listed, but
// lookups find the first.
void TGraphFixture::AddCalendar(const TGraphCalendar &Calendar)
{
    std::lock_guard Guard(FState->Lock);
    FState->Calendars.push_back(Calendar);
}

// Unlike a POST, this does not convert times, so start and end should be given in UTC for
// calendarView to compare them rightly. The calendar is not checked either: under an id never
// passed to AddCalendar, the event can be read here but its route answers 404.
std::string TGraphFixture::AddEvent(const std::string &CalendarId, TJson Event)
{
    std::lock_guard Guard(FState->Lock);
    if (!Event.contains("id"))
        Event["id"] = FState->NewToken("evt");
    if (!Event.contains("type"))
        Event["type"] = "singleInstance";
    // Set even when the caller gave an etag, so the stored version is always one of the fixture's
    // own.
    Event["@odata.etag"] = FState->NewVersion();
    FState->Events[CalendarId].push_back(Event);
    return Event["id"];
}

TJson TGraphFixture::Event(const std::string &CalendarId, const std::string &EventId) const
{
    std::lock_guard Guard(FState->Lock);
    const TJson *Found = FState->FindEvent(CalendarId, EventId);
    return Found ? *Found : TJson();
}

// Series masters count as well, although calendarView hides them. An unknown calendar counts 0.
std::size_t TGraphFixture::EventCount(const std::string &CalendarId) const
{
    std::lock_guard Guard(FState->Lock);
    return FState->Events[CalendarId].size();
}

// Makes the etag a client has read stale, so its next PATCH or DELETE with that etag gets 412. An
// unknown event is ignored.
void TGraphFixture::Touch(const std::string &CalendarId, const std::string &EventId)
{
    std::lock_guard Guard(FState->Lock);
    if (TJson *Found = FState->FindEvent(CalendarId, EventId))
        (*Found)["@odata.etag"] = FState->NewVersion();
}

// Returns a copy taken under the lock, so it can be read while requests still arrive.
std::vector<std::string> TGraphFixture::Violations() const
{
    std::lock_guard Guard(FState->Lock);
    return FState->Violations;
}
