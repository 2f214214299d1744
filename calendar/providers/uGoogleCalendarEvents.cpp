/*
 * Translates between Google's event JSON and the program's occurrence records. For reading,
 * ReadGoogleEventPage walks a page, skips cancelled entries and passes each other item, with the
 * page's default reminders, to GoogleEventToOccurrence, which gathers the texts, local times and
 * small JSON lists for one record. For writing, the functions at the end build pieces of request
 * bodies: times, guest lists, the user's answer and a meeting request. Optional members that are
 * absent or of the wrong type are mostly dropped or replaced by a default, while an unusable id or
 * time throws and so ends the whole page. No state is shared, and helpers that return pointers
 * point into the caller's document.
 */
#include "uGoogleCalendarEvents.h"

#include "uCalendarDateTime.h"
#include "uGoogleHTTP.h"
#include "uPortableTime.h"
#include "uProviderJson.h"
#include "uText.h"

#include <stdexcept>
#include <string_view>

namespace
{

// The result points into Object and is valid only while that document lives unchanged. Null means
// the member is absent; a member holding JSON null still gives a pointer, so callers check the
// type as well.
const TGoogleJson *Member(const TGoogleJson &Object, const char *Name)
{
    const auto It = Object.find(Name);
    return It == Object.end() ? nullptr : &*It;
}

const TGoogleJson *ObjectMember(const TGoogleJson &Object, const char *Name)
{
    const TGoogleJson *Value = Member(Object, Name);
    return Value && Value->is_object() ? Value : nullptr;
}

const TGoogleJson *ArrayMember(const TGoogleJson &Object, const char *Name)
{
    const TGoogleJson *Value = Member(Object, Name);
    return Value && Value->is_array() ? Value : nullptr;
}

// An integer member within Low..High, or false (another type, a fraction, out of range).
bool IntegerMember(const TGoogleJson &Object, const char *Name, std::int64_t Low, std::int64_t High,
                   std::int64_t &Value)
{
    const TGoogleJson *Item = Member(Object, Name);
    if (!Item || !Item->is_number_integer())
        return false;
    // The parser stores non-negative integers as unsigned. They are compared before the cast
    // because a value above the signed range would turn negative: 18446744073709551615 would
    // become -1. High must not be negative, since its own cast would make it a huge limit.
    if (Item->is_number_unsigned()) {
        const auto Unsigned = Item->get<std::uint64_t>();
        if (Unsigned > static_cast<std::uint64_t>(High))
            return false;
        Value = static_cast<std::int64_t>(Unsigned);
    } else {
        Value = Item->get<std::int64_t>();
    }
    return Value >= Low && Value <= High;
}

// "yyyy-mm-ddThh:mm[:ss[.fraction]]" followed by "Z" or an offset "+hh:mm", "+hhmm" or "+hh" (or
// "-"), as whole Unix seconds; false for anything else or an impossible date or time.
bool ReadIsoInstant(std::string_view Text, std::int64_t &Unix)
{
    std::int32_t Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    // The shortest text accepted is "2024-05-01T10:00Z", which is 17 characters. The length test
    // comes first, so the fixed positions indexed after it exist.
    if (Text.size() < 17 || !ReadFixedDigits(Text, 0, 4, Year) || Text[4] != '-' ||
        !ReadFixedDigits(Text, 5, 2, Month) || Text[7] != '-' || !ReadFixedDigits(Text, 8, 2, Day) ||
        Text[10] != 'T' || !ReadFixedDigits(Text, 11, 2, Hour) || Text[13] != ':' ||
        !ReadFixedDigits(Text, 14, 2, Minute))
        return false;
    std::size_t At = 16;
    if (At < Text.size() && Text[At] == ':') {
        if (!ReadFixedDigits(Text, At + 1, 2, Second))
            return false;
        At += 3;
        // The fraction is skipped, not rounded, so 10:00:59.9 counts as 10:00:59. A point or comma
        // without a digit after it is rejected.
        if (At < Text.size() && (Text[At] == '.' || Text[At] == ',')) {
            const std::size_t Digits = ++At;
            while (At < Text.size() && Text[At] >= '0' && Text[At] <= '9')
                ++At;
            if (At == Digits)
                return false;
        }
    }
    // The text ended without a zone, so it does not name an instant.
    if (At >= Text.size())
        return false;
    std::int64_t Offset = 0;
    if (Text[At] == 'Z' || Text[At] == 'z') {
        ++At;
    } else if (Text[At] == '+' || Text[At] == '-') {
        const bool Negative = Text[At] == '-';
        std::int32_t OffsetHours = 0, OffsetMinutes = 0;
        if (!ReadFixedDigits(Text, At + 1, 2, OffsetHours))
            return false;
        At += 3;
        // The minutes may be left out, and the colon before them is optional: "+05", "+0530" and
        // "+05:30" all pass.
        if (At < Text.size()) {
            if (Text[At] == ':')
                ++At;
            if (!ReadFixedDigits(Text, At, 2, OffsetMinutes))
                return false;
            At += 2;
        }
        if (OffsetHours > 23 || OffsetMinutes > 59)
            return false;
        // The sign covers hours and minutes together: "-05:30" gives -(18000 + 1800) = -19800.
        Offset = (OffsetHours * 3600 + OffsetMinutes * 60) * (Negative ? -1 : 1);
    } else {
        return false;
    }
    TDateTime Date = 0;
    // Characters left over after the zone make the text invalid, and so does second 60, so a leap
    // second is refused.
    if (At != Text.size() || Hour > 23 || Minute > 59 || Second > 59 ||
        !TryEncodeDate(Year, Month, Day, Date))
        return false;
    // The clock time is ahead of UTC by Offset, so Offset is subtracted. For
    // 1970-01-02T01:00+02:00 this gives 1 * 86400 + 3600 - 7200 = 82800, which is 23:00 UTC on 1
    // January.
    Unix = (static_cast<std::int64_t>(Date) - static_cast<std::int64_t>(UnixDateDelta)) * 86400 +
           Hour * 3600 + Minute * 60 + Second - Offset;
    return true;
}

// An unknown or missing status counts as not answered yet.
std::string MappedResponse(const std::string &Status)
{
    if (Status == "accepted")
        return "ACCEPTED";
    if (Status == "declined")
        return "DECLINED";
    if (Status == "tentative")
        return "TENTATIVE";
    return "NEEDS-ACTION";
}

void AddLine(std::string &Text, const std::string &Line)
{
    if (!Text.empty())
        Text += '\n';
    Text += Line;
}

// Conference details from "conferenceData"; sets MeetingUrl from the first video entry point
// when it is still empty.
std::string ConferenceText(const TGoogleJson &Conference, std::string &MeetingUrl)
{
    std::string Text;
    if (const TGoogleJson *Solution = ObjectMember(Conference, "conferenceSolution"))
        Text = JsonString(*Solution, "name");
    if (const std::string Id = JsonString(Conference, "conferenceId"); !Id.empty())
        AddLine(Text, "Meeting ID: " + Id);
    if (const std::string Notes = JsonString(Conference, "notes"); !Notes.empty())
        AddLine(Text, Notes);
    if (const TGoogleJson *Points = ArrayMember(Conference, "entryPoints")) {
        for (const TGoogleJson &Point : *Points) {
            if (!Point.is_object())
                continue;
            const std::string Uri = JsonString(Point, "uri");
            std::string Label = JsonString(Point, "label");
            const std::string &Shown = Label.empty() ? Uri : Label;
            // This runs before the comparisons below, so the address just chosen as MeetingUrl is
            // not repeated in the text. A video point without an address leaves MeetingUrl empty,
            // and the next video point gets its turn.
            if (MeetingUrl.empty() && SameTextAscii(JsonString(Point, "entryPointType"), "video"))
                MeetingUrl = Uri;
            if (!Shown.empty() && !SameTextAscii(Shown, MeetingUrl))
                AddLine(Text, Shown);
            // Adds the address below its label, for example a "tel:" address under a readable
            // phone number. Without a label Shown is the address itself, and the comparison stops
            // it from being added twice.
            if (!Uri.empty() && Uri != Shown && !SameTextAscii(Uri, MeetingUrl))
                AddLine(Text, Uri);
            // Codes are added even when the point's address was left out as the MeetingUrl,
            // because the user still needs them to join. A "pin" of 1234 becomes the line "PIN:
            // 1234".
            static constexpr std::pair<const char *, const char *> Codes[] = {
                {"pin", "PIN: "},
                {"accessCode", "Access code: "},
                {"passcode", "Passcode: "},
                {"password", "Password: "},
                {"meetingCode", "Meeting code: "}};
            for (const auto &[Name, Caption] : Codes)
                if (const std::string Value = JsonString(Point, Name); !Value.empty())
                    AddLine(Text, Caption + Value);
        }
    }
    return TrimText(Text);
}

// Gives an empty string when the event has no attachment list, but "[]" when there is a list
// without a usable entry.
std::string AttachmentsText(const TGoogleJson &Event)
{
    const TGoogleJson *List = ArrayMember(Event, "attachments");
    if (!List)
        return {};
    TGoogleJson Result = TGoogleJson::array();
    for (const TGoogleJson &Item : *List) {
        if (!Item.is_object())
            continue;
        const TGoogleJson *Title = Member(Item, "title");
        // Only a missing title or one that is not a string becomes "Attachment"; an empty title
        // stays empty. JsonString could not tell these cases apart.
        Result.push_back({{"title", Title && Title->is_string() ? Title->get<std::string>() : "Attachment"},
                          {"url", JsonString(Item, "fileUrl")}});
    }
    return GoogleJsonText(Result);
}

// The participants JSON; ResponseStatus gets the mapped answer of the attendee marked "self".
std::string ParticipantsText(const TGoogleJson &Event, std::string &ResponseStatus)
{
    const TGoogleJson *Organizer = ObjectMember(Event, "organizer");
    const std::string OrganizerEmail = Organizer ? JsonString(*Organizer, "email") : std::string();
    TGoogleJson Result = TGoogleJson::array();
    bool OrganizerListed = false;
    if (const TGoogleJson *Attendees = ArrayMember(Event, "attendees")) {
        for (const TGoogleJson &Attendee : *Attendees) {
            if (!Attendee.is_object())
                continue;
            const std::string Email = JsonString(Attendee, "email");
            const std::string Status = MappedResponse(JsonString(Attendee, "responseStatus"));
            // Without the test for an empty address, an organizer without an e-mail would match
            // every attendee that has none either.
            const bool IsOrganizer = !OrganizerEmail.empty() && SameTextAscii(Email, OrganizerEmail);
            OrganizerListed = OrganizerListed || IsOrganizer;
            Result.push_back({{"name", JsonString(Attendee, "displayName")},
                              {"address", Email},
                              {"status", Status},
                              {"organizer", JsonTrue(Attendee, "organizer") || IsOrganizer}});
            // ResponseStatus is left alone when no attendee is marked "self", so it stays empty
            // for an event the user has no answer on.
            if (JsonTrue(Attendee, "self"))
                ResponseStatus = Status;
        }
    }
    // Google need not list the organizer among the attendees. One who is missing is added at the
    // end with an empty status, so an event without guests still gives a list of one.
    if (Organizer && !OrganizerListed)
        Result.push_back({{"name", JsonString(*Organizer, "displayName")},
                          {"address", OrganizerEmail},
                          {"status", ""},
                          {"organizer", true}});
    return GoogleJsonText(Result);
}

// The "start" or "end" member for GoogleEventTime: null when absent; a member of another type is
// not readable at all.
const TGoogleJson *TimeMember(const TGoogleJson &Event, const char *Name)
{
    const TGoogleJson *Value = Member(Event, Name);
    if (Value && !Value->is_object())
        throw std::runtime_error("Google returned invalid calendar data.");
    return Value;
}

} // namespace

TGoogleJson ParseGoogleJson(const std::string &Text)
{
    // Syntax errors and invalid UTF-8 are read as what they are to the user: invalid data. The
    // parser's own exception text is not a sentence.
    return ParseProviderJsonObject<TGoogleJson>(Text, "Google returned too much calendar data.",
                                                "Google returned invalid calendar data.");
}

TGoogleJson GoogleGetJson(const std::string &AccessToken, const std::string &Path)
{
    return ParseGoogleJson(
        GoogleHttpRequest("GET", GoogleCalendarEndpoint() + Path, {}, AccessToken, {}, {}));
}

// Reads an all-day "date" or a timed "dateTime"; when both are present, "date" wins. AllDay is set
// to true only once the date has been decoded, so it is false after any failure.
TDateTime GoogleEventTime(const TGoogleJson *Value, bool &AllDay)
{
    AllDay = false;
    if (!Value)
        throw std::runtime_error("Google returned an event without a date.");
    if (const std::string Date = JsonString(*Value, "date"); !Date.empty()) {
        std::int32_t Year = 0, Month = 0, Day = 0;
        if (Date.size() != 10 || !ReadFixedDigits(Date, 0, 4, Year) || !ReadFixedDigits(Date, 5, 2, Month) ||
            !ReadFixedDigits(Date, 8, 2, Day))
            throw std::runtime_error("Google returned an invalid all-day date.");
        const TDateTime Result = EncodeDate(Year, Month, Day); // "Invalid date." for 2024-02-30
        AllDay = true;
        return Result;
    }
    const std::string Text = JsonString(*Value, "dateTime");
    const std::size_t T = Text.find('T');
    if (T == std::string::npos)
        throw std::runtime_error("Google returned an invalid event time.");
    // The search starts after the "T" because the date part has hyphens of its own.
    // "2024-05-01T10:00:00" stops here with its own sentence, since without an offset its instant
    // is unknown.
    if (Text.find_first_of("Zz+-", T + 1) == std::string::npos)
        throw std::runtime_error("Google returned an event time without a time-zone offset.");
    std::int64_t Unix = 0;
    if (!ReadIsoInstant(Text, Unix))
        throw std::runtime_error("Google returned an invalid event time.");
    TDateTime Result = 0;
    // The result is the time on this computer's clock, not in the event's own zone.
    // GoogleEventToOccurrence keeps the name of that zone separately in OriginalTimeZone.
    if (!TryUnixToLocalDateTime(Unix, Result))
        throw std::runtime_error("Unable to convert a Google event time.");
    return Result;
}

// Gives an empty string when the event has no "reminders" object, and "[]" when it has one but no
// usable reminder.
std::string GoogleReminders(const TGoogleJson &Event, const TGoogleJson *DefaultReminders)
{
    const TGoogleJson *Reminders = ObjectMember(Event, "reminders");
    if (!Reminders)
        return {};
    const TGoogleJson *List = nullptr;
    if (JsonTrue(*Reminders, "useDefault")) {
        // The event follows the calendar's defaults but the caller has none to give, so one
        // "default" entry stands for them instead of an empty list, which would mean no reminders.
        if (!DefaultReminders)
            return GoogleJsonText(TGoogleJson::array({{{"method", "default"}, {"offset", 0}}}));
        List = DefaultReminders;
    } else {
        List = ArrayMember(*Reminders, "overrides");
    }
    TGoogleJson Result = TGoogleJson::array();
    if (List && List->is_array()) {
        for (const TGoogleJson &Item : *List) {
            std::int64_t Minutes = 0;
            // An unusable entry is skipped and the others are kept.
            if (!Item.is_object() || !IntegerMember(Item, "minutes", 0, MaxGoogleReminderMinutes, Minutes))
                continue;
            const std::string Method = JsonString(Item, "method");
            // Offsets are in seconds from the start, negative for earlier: 10 minutes before
            // becomes -600.
            if (!Method.empty())
                Result.push_back({{"method", Method}, {"related", "start"}, {"offset", Minutes * -60}});
        }
    }
    return GoogleJsonText(Result);
}

TCalendarOccurrence GoogleEventToOccurrence(const TGoogleJson &Event, const TGoogleJson *DefaultReminders)
{
    TCalendarOccurrence Result;
    const std::string Id = JsonString(Event, "id");
    if (Id.empty())
        throw std::runtime_error("Google returned an event without an ID.");
    Result.Uid = Id;
    Result.ResourceUrl = Result.Uid; // shared: the event is addressed by its id in writes
    Result.SeriesId = JsonString(Event, "recurringEventId");
    // An occurrence names its series in "recurringEventId", while the series event itself carries
    // "recurrence" instead. The latter is therefore marked Recurring with an empty SeriesId.
    Result.Recurring = !Result.SeriesId.empty() || ArrayMember(Event, "recurrence");
    const TGoogleJson *Summary = Member(Event, "summary");
    // Only a missing title is replaced; one that is present but empty stays empty.
    Result.Title = Summary && Summary->is_string() ? Summary->get<std::string>() : std::string("(No title)");
    Result.Location = JsonString(Event, "location");
    Result.WebUrl = JsonString(Event, "htmlLink");
    Result.EventStatus = JsonString(Event, "status");
    Result.Reminders = GoogleReminders(Event, DefaultReminders);

    // "hangoutLink" takes precedence, because ConferenceText fills MeetingUrl only when it is
    // still empty.
    std::string MeetingUrl = JsonString(Event, "hangoutLink");
    if (const TGoogleJson *Conference = ObjectMember(Event, "conferenceData"))
        Result.ConferenceDetails = ConferenceText(*Conference, MeetingUrl);
    Result.MeetingUrl = std::move(MeetingUrl);
    Result.Attachments = AttachmentsText(Event);

    std::string Description = JsonString(Event, "description");
    // Any "<" marks the text as HTML, even in plain text such as "a < b", and Description keeps
    // the same raw text either way. The copy has to be made before Description is moved from
    // below.
    if (Description.find('<') != std::string::npos)
        Result.HtmlDescription = Description;
    Result.Description = std::move(Description);

    const TGoogleJson *Start = TimeMember(Event, "start");
    const TGoogleJson *End = TimeMember(Event, "end");
    if (Start)
        Result.OriginalTimeZone = JsonString(*Start, "timeZone");
    bool EndAllDay = false;
    Result.StartTime = GoogleEventTime(Start, Result.AllDay);
    // Google's end date for an all-day event is the day after its last day, and it is stored
    // unchanged: an event on 1 May alone has an EndTime of 2 May.
    Result.EndTime = GoogleEventTime(End, EndAllDay);
    // One side has a date and the other a time, so neither reading of AllDay would fit both.
    if (Result.AllDay != EndAllDay)
        throw std::runtime_error("Google returned inconsistent event dates.");

    std::string ResponseStatus;
    Result.Participants = ParticipantsText(Event, ResponseStatus);
    Result.ResponseStatus = std::move(ResponseStatus);
    return Result;
}

// Appends to Occurrences and returns the token of the next page, empty on the last one. If an item
// throws, the records added before it stay in the caller's list.
std::string ReadGoogleEventPage(const TGoogleJson &Page, TCalendarOccurrences &Occurrences)
{
    const TGoogleJson *Defaults = ArrayMember(Page, "defaultReminders");
    if (const TGoogleJson *Items = ArrayMember(Page, "items")) {
        for (const TGoogleJson &Item : *Items) {
            if (!Item.is_object())
                throw std::runtime_error("Invalid Google event data.");
            // Tested before the conversion because a cancelled entry can come without its times,
            // which would make GoogleEventToOccurrence throw.
            if (JsonString(Item, "status") == "cancelled")
                continue;
            // The caller passes the same list for each page, so the limit covers the whole
            // listing. Exactly MaxGoogleEvents records are accepted, and one more throws.
            if (Occurrences.size() >= MaxGoogleEvents)
                throw std::runtime_error("Google returned too many events.");
            Occurrences.push_back(GoogleEventToOccurrence(Item, Defaults));
        }
    }
    return JsonString(Page, "nextPageToken");
}

// ---- Request bodies ----

std::string GoogleUtcTime(TDateTime Date, std::int32_t Minute)
{
    // Minute 1440 is 00:00 of the next day, asked for as such.
    return CalendarStampText(UnixToDateTime(LocalToUtcSeconds(Date, Minute))) + "Z";
}

TGoogleJson GoogleEventBody(const std::string &Summary, std::int32_t StartMinute, std::int32_t EndMinute,
                            TDateTime Date)
{
    // An event has to start and end on the same date and last at least a minute. 1380 to 1440 is
    // valid and means 23:00 to midnight, while equal minutes are refused.
    if (TrimmedView(Summary).empty() || StartMinute < 0 || EndMinute > 1440 || StartMinute >= EndMinute)
        throw std::runtime_error("Enter a title and valid event times.");
    TGoogleJson Body = TGoogleJson::object();
    Body["summary"] = Summary;
    // The times are sent as UTC instants: minute 600 on a date when the local zone is two hours
    // ahead goes out as 08:00 UTC. No "timeZone" member is set here.
    Body["start"] = {{"dateTime", GoogleUtcTime(Date, StartMinute)}};
    Body["end"] = {{"dateTime", GoogleUtcTime(Date, EndMinute)}};
    return Body;
}

// Google replaces the whole attendee list in a change, so the existing entries are returned
// complete, with their answers and other members, and new guests follow them. Existing is null for
// a new event.
TGoogleJson GoogleGuestList(const TGoogleJson *Existing, const std::vector<std::string> &Guests,
                            bool &Appended)
{
    constexpr const char *Invalid = "Google returned an invalid guest list.";
    Appended = false;
    TGoogleJson List = TGoogleJson::array();
    if (Existing) {
        // Sending back a shortened list would remove the guests it leaves out.
        if (JsonTrue(*Existing, "attendeesOmitted"))
            throw std::runtime_error(
                "Google returned an incomplete guest list. Refresh the event before inviting people.");
        // Google leaves the member out when an event has no guests: that is an empty list.
        if (const TGoogleJson *Attendees = Member(*Existing, "attendees")) {
            if (!Attendees->is_array())
                throw std::runtime_error(Invalid);
            List = *Attendees;
        }
    }
    for (const TGoogleJson &Attendee : List)
        if (!Attendee.is_object())
            throw std::runtime_error(Invalid);
    for (const std::string &Guest : Guests) {
        const std::string Address = TrimText(Guest);
        bool Listed = false;
        // List grows as guests are added, so an address given twice in Guests is added once.
        // Letter case and surrounding spaces do not make a new guest.
        for (const TGoogleJson &Attendee : List)
            Listed = Listed || SameTextAscii(JsonString(Attendee, "email"), Address);
        if (!Listed) {
            List.push_back({{"email", Address}});
            // Tells the caller whether the list differs from what the server already has.
            Appended = true;
        }
    }
    return List;
}

TGoogleJson GoogleAnsweredAttendees(const TGoogleJson &Event, const std::string &Answer)
{
    if (JsonTrue(Event, "attendeesOmitted"))
        throw std::runtime_error("Google did not return the complete participant list.");
    if (const TGoogleJson *Attendees = ArrayMember(Event, "attendees")) {
        // The complete list is copied and only the user's own entry is altered, because the change
        // replaces the list on the server and the other guests must keep their answers.
        TGoogleJson Result = *Attendees;
        for (TGoogleJson &Attendee : Result) {
            if (Attendee.is_object() && JsonTrue(Attendee, "self")) {
                // Answer is written as given, so it has to be in Google's spelling, such as
                // "accepted", not the upper-case form MappedResponse produces.
                Attendee["responseStatus"] = Answer;
                return Result;
            }
        }
    }
    throw std::runtime_error("Your Google account is not listed as a participant.");
}

TGoogleJson GoogleMeetRequest(const std::string &RequestId)
{
    TGoogleJson Request = TGoogleJson::object();
    // Indexing creates the nested objects on the way. Google uses "requestId" to recognise a
    // repeated request, so each new meeting needs an id of its own.
    Request["createRequest"]["conferenceSolutionKey"]["type"] = "hangoutsMeet";
    Request["createRequest"]["requestId"] = RequestId;
    return Request;
}

std::string GoogleJsonText(const TGoogleJson &Value)
{
    // Writes compact text and leaves non-ASCII characters as UTF-8. With the replace handler,
    // invalid UTF-8 in a string becomes the replacement character; the default handler would
    // throw.
    return Value.dump(-1, ' ', false, TGoogleJson::error_handler_t::replace);
}
