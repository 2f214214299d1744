/*
 * Turns Microsoft Graph calendar JSON into calendar occurrences and builds the JSON body for an
 * event to be sent. A page of events runs through ReadMicrosoftEventPage, whose SAX reader gathers
 * one event at a time into a small tree, converts it with MicrosoftEventToOccurrence and appends
 * it to the caller's list. Conversion failures are raised as runtime errors, held by the reader
 * until parsing ends, and then raised for the page as a whole. A page that fails for whatever
 * reason is taken back out of the list, so entries from earlier pages stay as they were.
 */
#include "uMicrosoftGraphJson.h"

#include "uPortableTime.h"
#include "uProviderJson.h"
#include "uText.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace
{

using TJson = nlohmann::json;

[[noreturn]] void Fail(const char *Sentence)
{
    throw std::runtime_error(Sentence);
}

// The pointer returned points into Object, so it is good only while Object lives and is not
// changed. A missing member and one of another type both give null, which lets callers treat them
// alike.
const TJson *ObjectMember(const TJson &Object, const char *Name)
{
    const auto It = Object.find(Name);
    return It != Object.end() && It->is_object() ? &*It : nullptr;
}

// Reads the digits of Text[From, From + Count) as a number; anything else reads as 0.
std::int32_t DigitsOrZero(std::string_view Text, std::size_t From, std::size_t Count)
{
    std::int32_t Value = 0;
    return ReadFixedDigits(Text, From, Count, Value) ? Value : 0;
}

// "yyyy-mm-ddThh:nn:ssZ" (either case of T and Z) as UTC Unix seconds.
bool ReadUtcStamp(std::string_view Text, std::int64_t &Unix)
{
    // The length is tested first, which makes each fixed index below valid. Exactly 20 characters
    // also means that a fraction must be cut off beforehand, as MicrosoftEventTime does.
    if (Text.size() != 20 || Text[4] != '-' || Text[7] != '-' || (Text[10] != 'T' && Text[10] != 't') ||
        Text[13] != ':' || Text[16] != ':' || (Text[19] != 'Z' && Text[19] != 'z'))
        return false;
    TDateTimeParts Parts;
    if (!ReadFixedDigits(Text, 0, 4, Parts.Year) || !ReadFixedDigits(Text, 5, 2, Parts.Month) ||
        !ReadFixedDigits(Text, 8, 2, Parts.Day) || !ReadFixedDigits(Text, 11, 2, Parts.Hour) ||
        !ReadFixedDigits(Text, 14, 2, Parts.Minute) || !ReadFixedDigits(Text, 17, 2, Parts.Second))
        return false;
    TDateTime Utc = 0;
    if (!TryEncodeDateTime(Parts, Utc))
        return false;
    Unix = DateTimeToUnix(Utc);
    return true;
}

// The reminders text: one popup reminder N minutes before the start, "[]" for none, empty when
// the event says nothing about reminders.
std::string MicrosoftReminders(const TJson &Event)
{
    // A missing or non-boolean flag gives empty text, which is kept apart from "[]": the first
    // means nothing was said, the second that there is no reminder.
    const auto On = Event.find("isReminderOn");
    if (On == Event.end() || !On->is_boolean())
        return {};
    if (!On->get<bool>())
        return "[]";
    // -1 stands for a missing, non-integer or too large value. The range test below turns it into
    // "[]", together with negative minutes sent by the server.
    std::int64_t Minutes = -1;
    const auto Before = Event.find("reminderMinutesBeforeStart");
    if (Before != Event.end() && Before->is_number_unsigned())
        Minutes = Before->get<std::uint64_t>() <=
                          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                      ? static_cast<std::int64_t>(Before->get<std::uint64_t>())
                      : -1;
    else if (Before != Event.end() && Before->is_number_integer())
        Minutes = Before->get<std::int64_t>();
    // An offset in seconds that no integer holds is no usable number of minutes.
    if (Minutes < 0 || Minutes > std::numeric_limits<std::int64_t>::max() / 60)
        return "[]";
    TCalendarReminder Reminder;
    // The offset is in seconds and negative before the start: 15 minutes gives -900. The limit
    // tested above keeps this product within 64 bits.
    Reminder.Offset = -60 * Minutes;
    return CalendarRemindersJson({Reminder});
}

// Each entry found adds a line that begins with a line break, whether or not a provider name came
// first. With no provider and only a conferenceId of 123, the text is a break plus "Conference ID:
// 123", and the final trim removes that break.
std::string ConferenceDetails(const TJson &Event, const TJson &Meeting)
{
    std::string Details;
    const std::string Provider = JsonString(Event, "onlineMeetingProvider");
    if (SameTextAscii(Provider, "teamsForBusiness") || SameTextAscii(Provider, "teamsForConsumer"))
        Details = "Microsoft Teams";
    static const std::pair<const char *, const char *> Lines[] = {{"conferenceId", "Conference ID: "},
                                                                  {"tollNumber", "Dial-in: "},
                                                                  {"tollFreeNumber", "Toll-free: "},
                                                                  {"quickDial", "Quick dial: "}};
    for (const auto &[Member, Label] : Lines) {
        const std::string Value = JsonString(Meeting, Member);
        if (!Value.empty())
            Details += "\n" + std::string(Label) + Value;
    }
    const auto Phones = Meeting.find("phones");
    if (Phones != Meeting.end() && Phones->is_array()) {
        for (const TJson &Phone : *Phones) {
            const std::string Number = Phone.is_object() ? JsonString(Phone, "number") : std::string();
            if (!Number.empty())
                Details += "\nDial-in: " + Number;
        }
    }
    return TrimText(Details);
}

// The organizer goes first with an empty response and the flag set; attendees follow in the order
// received. Entries without an emailAddress object are left out, while a missing status object
// counts as "NEEDS-ACTION".
std::string Participants(const TJson &Event)
{
    TCalendarParticipants List;
    std::string OrganizerAddress;
    if (const TJson *Organizer = ObjectMember(Event, "organizer")) {
        if (const TJson *Address = ObjectMember(*Organizer, "emailAddress")) {
            OrganizerAddress = JsonString(*Address, "address");
            List.push_back({JsonString(*Address, "name"), OrganizerAddress, std::string(), true});
        }
    }
    const auto Attendees = Event.find("attendees");
    if (Attendees != Event.end() && Attendees->is_array()) {
        for (const TJson &Attendee : *Attendees) {
            const TJson *Address = Attendee.is_object() ? ObjectMember(Attendee, "emailAddress") : nullptr;
            if (!Address)
                continue;
            std::string Mail = JsonString(*Address, "address");
            // The empty test matters: without it, an organizer with no address would match
            // attendees that have no address either and drop them from the list.
            if (!OrganizerAddress.empty() && SameTextAscii(Mail, OrganizerAddress))
                continue; // the organizer is listed once, as the organizer
            const TJson *Status = ObjectMember(Attendee, "status");
            List.push_back(
                {JsonString(*Address, "name"), std::move(Mail),
                 Status ? MicrosoftResponseStatus(JsonString(*Status, "response")) : "NEEDS-ACTION", false});
        }
    }
    return CalendarParticipantsJson(List);
}

// Builds one JSON value from reader events, as nlohmann's own tree builder does (a repeated
// member keeps its last value).
class TJsonBuilder
{
public:
    bool Building() const { return !FStack.empty(); }
    TJson &Root() { return FRoot; }

    void Scalar(TJson &&Value) { Place(std::move(Value)); }
    void Open(TJson &&Container) { FStack.push_back(Place(std::move(Container))); }
    // True when this closed the root.
    bool Close()
    {
        FStack.pop_back();
        return FStack.empty();
    }
    // Finds or creates the member and remembers its place for the value that must come next. A
    // repeated name finds the same member, so the later value overwrites the earlier one.
    void Key(std::string &Name) { FSlot = &(*FStack.back())[std::move(Name)]; }

private:
    // Puts a value where the reader currently stands: the root when nothing is open, the end of an
    // open array, or the slot set by the last Key. The address returned is what Open pushes, so
    // that later events land inside that container.
    TJson *Place(TJson &&Value)
    {
        if (FStack.empty()) {
            FRoot = std::move(Value);
            return &FRoot;
        }
        TJson &Parent = *FStack.back();
        if (Parent.is_array()) {
            Parent.get_ref<TJson::array_t &>().push_back(std::move(Value));
            return &Parent.get_ref<TJson::array_t &>().back();
        }
        *FSlot = std::move(Value);
        return FSlot;
    }

    TJson FRoot;
    // Pointers to the containers still open, outermost first. They stay valid because an array
    // grows only while it is the innermost one, so no element that is itself open gets moved by
    // the growth.
    std::vector<TJson *> FStack;
    TJson *FSlot = nullptr;
};

// The reader of one calendarView page (nlohmann's SAX interface). Only one event is held as a
// tree at a time; the rest of the page passes through as events.
class TEventPageReader
{
public:
    explicit TEventPageReader(TCalendarOccurrences &Occurrences)
        : FOccurrences(Occurrences), FPageStart(Occurrences.size())
    {
    }

    // After a successful parse: the page's next link, or the first failure's sentence raised.
    std::string Finish()
    {
        // The array test comes first, so a page with no "value", or whose last "value" is not an
        // array, reports the list as invalid. FError is raised only here, as an exception thrown
        // earlier could not be undone by a repeated "value".
        if (!FValueIsArray)
            Fail("Microsoft returned an invalid event list.");
        if (!FError.empty())
            throw std::runtime_error(FError);
        return std::move(FNext);
    }
    // Only shrinks the list, since entries are added after FPageStart and never removed below it.
    void Discard() { FOccurrences.resize(FPageStart); }

    bool null() { return Value(TJson()); }
    bool boolean(bool V) { return Value(TJson(V)); }
    bool number_integer(TJson::number_integer_t V) { return Value(TJson(V)); }
    bool number_unsigned(TJson::number_unsigned_t V) { return Value(TJson(V)); }
    bool number_float(TJson::number_float_t V, const std::string &) { return Value(TJson(V)); }
    bool string(std::string &V) { return Value(TJson(std::move(V))); }
    bool binary(TJson::binary_t &) { return Value(TJson()); }
    bool start_object(std::size_t) { return Open(TJson::object()); }
    bool start_array(std::size_t) { return Open(TJson::array()); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    // Names inside an event go to the builder. Outside one, only names of the page object itself
    // count, so a "value" nested deeper in some other member is ignored.
    bool key(std::string &Name)
    {
        if (FElement.Building())
            FElement.Key(Name);
        else if (FDepth == 1)
            FTopKey = Name == "value" ? kValue : Name == "@odata.nextLink" ? kNextLink : kOther;
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

private:
    enum TTopKey { kOther, kValue, kNextLink };

    // A scalar anywhere in the page.
    bool Value(TJson &&V)
    {
        // The builder is asked first because FDepth stands still while an event is built: it stays
        // at 2 however deep the event nests.
        if (FElement.Building()) {
            FElement.Scalar(std::move(V));
        } else if (FDepth == 0) {
            return false; // the page is not an object
        } else if (FDepth == 1) {
            TopValue(false);
            if (FTopKey == kNextLink)
                FNext = V.is_string() ? V.get<std::string>() : std::string();
        } else if (FInList && FDepth == 2) {
            BadEvent();
        }
        return true;
    }

    // The page object brings FDepth to 1 and the "value" array to 2. An object that opens there
    // starts an event in the builder and leaves the depth alone; other containers are merely
    // counted.
    bool Open(TJson &&Container)
    {
        if (FElement.Building()) {
            FElement.Open(std::move(Container));
            return true;
        }
        if (FDepth == 0 && !Container.is_object())
            return false;
        if (FDepth == 1) {
            TopValue(Container.is_array());
            if (FTopKey == kNextLink)
                FNext.clear();
        } else if (FInList && FDepth == 2) {
            // Once an error is held, later events are no longer built. They are passed over by
            // depth alone, and BadEvent keeps the first sentence.
            if (Container.is_object() && FError.empty()) {
                FElement.Open(std::move(Container));
                return true;
            }
            BadEvent();
        }
        ++FDepth;
        return true;
    }

    // The builder reports when the event's outermost object closes, which is the moment to convert
    // it. Other closings undo the count made in Open, and coming back to depth 1 ends the list.
    bool Close()
    {
        if (FElement.Building()) {
            if (FElement.Close())
                TakeEvent();
            return true;
        }
        --FDepth;
        if (FDepth == 1)
            FInList = false;
        return true;
    }

    // The value of a member of the page object begins.
    void TopValue(bool IsArray)
    {
        if (FTopKey != kValue)
            return;
        // A repeated "value" member counts with its last copy, as in a parsed tree.
        Discard();
        FError.clear();
        FValueIsArray = IsArray;
        FInList = IsArray;
    }

    void BadEvent()
    {
        if (FError.empty())
            FError = "Microsoft returned an invalid event.";
    }

    void TakeEvent()
    {
        TJson Event = std::move(FElement.Root());
        FElement.Root() = TJson();
        // Cancelled events are dropped before conversion, so one that lacks an ID or a date does
        // not fail the page.
        if (!FError.empty() || JsonTrue(Event, "isCancelled"))
            return;
        // The limit counts the whole list, including occurrences from earlier pages, and not just
        // this page.
        if (FOccurrences.size() >= MaxMicrosoftEvents) {
            FError = "Microsoft returned too many events.";
            return;
        }
        // The failure is stored instead of being passed through the parser. If the text later
        // proves to be malformed JSON, that is reported in place of this sentence.
        try {
            FOccurrences.push_back(MicrosoftEventToOccurrence(Event));
        } catch (const std::runtime_error &Error) {
            FError = Error.what();
        }
    }

    TCalendarOccurrences &FOccurrences;
    const std::size_t FPageStart;
    TJsonBuilder FElement;
    int FDepth = 0; // open containers outside the event being built
    TTopKey FTopKey = kOther;
    bool FInList = false;
    bool FValueIsArray = false;
    std::string FNext;
    std::string FError; // the first bad event of the current "value"
};

} // namespace

TJson ParseMicrosoftJson(const std::string &Text)
{
    return ParseProviderJsonObject(Text, "Microsoft returned too much data.",
                                   "Microsoft returned invalid calendar data.");
}

// Accepts only times marked as UTC and returns them in local time. The text is first brought to
// the 20-character form that ReadUtcStamp wants: "2024-05-01T09:30:00.0000000" loses its fraction
// and gains a "Z".
TDateTime MicrosoftEventTime(const TJson *Value)
{
    if (!Value || !Value->is_object())
        Fail("Microsoft returned an event without a date.");
    if (!SameTextAscii(JsonString(*Value, "timeZone"), "UTC"))
        Fail("Microsoft returned an unsupported event time zone.");
    std::string Text = JsonString(*Value, "dateTime");
    // Position 19 is just past the seconds. The fraction must consist of digits, at least one, and
    // is cut off without rounding, so 09:30:00.9 stays 09:30:00.
    if (Text.size() >= 20 && Text[19] == '.') {
        std::string_view Fraction = std::string_view(Text).substr(20);
        if (!Fraction.empty() && (Fraction.back() == 'Z' || Fraction.back() == 'z'))
            Fraction.remove_suffix(1);
        if (Fraction.empty() || Fraction.find_first_not_of("0123456789") != std::string_view::npos)
            Fail("Microsoft returned an invalid event time.");
        Text.resize(19);
    }
    if (!Text.empty() && Text.back() != 'Z' && Text.back() != 'z')
        Text += 'Z';
    std::int64_t Unix = 0;
    if (!ReadUtcStamp(Text, Unix))
        Fail("Microsoft returned an invalid event time.");
    TDateTime Local = 0;
    if (!TryUnixToLocalDateTime(Unix, Local))
        Fail("Unable to convert a Microsoft event time.");
    return Local;
}

// Any other response, an empty one included, falls through to "NEEDS-ACTION".
std::string MicrosoftResponseStatus(std::string_view Response)
{
    if (SameTextAscii(Response, "accepted"))
        return "ACCEPTED";
    if (SameTextAscii(Response, "tentativelyAccepted"))
        return "TENTATIVE";
    if (SameTextAscii(Response, "declined"))
        return "DECLINED";
    return "NEEDS-ACTION";
}

// Throws when the ID, either time or an all-day date is unusable. Other members are optional: a
// missing subject becomes "(No title)", and a missing object such as location leaves its field at
// the default.
TCalendarOccurrence MicrosoftEventToOccurrence(const TJson &Event)
{
    static const TSharedText OutlookAttachments(
        std::string(R"([{"title":"Attachments available in Outlook"}])"));
    TCalendarOccurrence Result;
    std::string Id = JsonString(Event, "id");
    if (Id.empty())
        Fail("Microsoft returned an event without an ID.");
    Result.Uid = std::move(Id);
    Result.ResourceUrl = Result.Uid;
    const auto Subject = Event.find("subject");
    Result.Title =
        Subject != Event.end() && Subject->is_string() ? Subject->get<std::string>() : "(No title)";
    Result.SeriesId = JsonString(Event, "seriesMasterId");
    const std::string Type = JsonString(Event, "type");
    // Either sign is enough, so an occurrence that came without its master's ID still counts as
    // recurring.
    Result.Recurring =
        !Result.SeriesId.empty() || Type == "seriesMaster" || Type == "occurrence" || Type == "exception";
    Result.WebUrl = JsonString(Event, "webLink");
    Result.EventStatus = JsonString(Event, "showAs");
    Result.OriginalTimeZone = JsonString(Event, "originalStartTimeZone");
    if (JsonTrue(Event, "hasAttachments"))
        Result.Attachments = OutlookAttachments;

    if (const TJson *Meeting = ObjectMember(Event, "onlineMeeting")) {
        Result.MeetingUrl = JsonString(*Meeting, "joinUrl");
        Result.ConferenceDetails = ConferenceDetails(Event, *Meeting);
    }
    Result.Reminders = MicrosoftReminders(Event);
    if (const TJson *Location = ObjectMember(Event, "location"))
        Result.Location = JsonString(*Location, "displayName");
    if (const TJson *Body = ObjectMember(Event, "body")) {
        // An HTML body is kept apart and bodyPreview serves as the plain description; other
        // content types are used as the description directly.
        if (SameTextAscii(JsonString(*Body, "contentType"), "html")) {
            Result.HtmlDescription = JsonString(*Body, "content");
            Result.Description = JsonString(Event, "bodyPreview");
        } else {
            Result.Description = JsonString(*Body, "content");
        }
    }

    const TJson *Start = ObjectMember(Event, "start");
    // Both times are converted for all-day events too. Their difference gives the length in days,
    // and rounding absorbs a clock change: a local day of 23 hours, about 0.96, still counts as 1.
    Result.StartTime = MicrosoftEventTime(Start);
    Result.EndTime = MicrosoftEventTime(ObjectMember(Event, "end"));
    Result.AllDay = JsonTrue(Event, "isAllDay");
    if (Result.AllDay) {
        // Halves round to even, as the current rounding mode does.
        const double Days = std::max(1.0, std::nearbyint(Result.EndTime - Result.StartTime));
        // An all-day event is a calendar date, written as its midnight: the date in the text is
        // the event's in every zone (its local conversion would move it a day west of UTC).
        const std::string Text = JsonString(*Start, "dateTime");
        TDateTime Date = 0;
        if (Text.size() < 10 || Text[4] != '-' || Text[7] != '-' ||
            !TryEncodeDate(DigitsOrZero(Text, 0, 4), DigitsOrZero(Text, 5, 2), DigitsOrZero(Text, 8, 2),
                           Date))
            Fail("Microsoft returned an invalid all-day date.");
        Result.StartTime = Date;
        Result.EndTime = Date + Days;
    }
    if (const TJson *Status = ObjectMember(Event, "responseStatus"))
        Result.ResponseStatus = MicrosoftResponseStatus(JsonString(*Status, "response"));
    Result.Participants = Participants(Event);
    return Result;
}

// Appends one page to Occurrences and returns the link to the next page, empty when there is none.
// On an exception the list is back at its former length before the error goes on to the caller.
std::string ReadMicrosoftEventPage(const std::string &Text, TCalendarOccurrences &Occurrences)
{
    if (Text.size() > MaxReplyBytes)
        Fail("Microsoft returned too much data.");
    TEventPageReader Reader(Occurrences);
    try {
        if (!TJson::sax_parse(Text, &Reader))
            Fail("Microsoft returned invalid calendar data.");
        return Reader.Finish();
    } catch (...) {
        Reader.Discard();
        throw;
    }
}

// ---- Request bodies ----

std::string MicrosoftUtcTime(TDateTime Date, std::int32_t Minute)
{
    // Minute 1440 is 00:00 of the next day, asked for as such.
    return CalendarStampText(UnixToDateTime(LocalToUtcSeconds(Date, Minute)));
}

// Minutes count from midnight of Date and must satisfy 0 <= start < end <= 1440, so 1380 to 1440
// is the last hour of the day. The subject is trimmed only for the emptiness test and is stored as
// typed.
TGraphBody MicrosoftEventBody(const std::string &Subject, std::int32_t StartMinute, std::int32_t EndMinute,
                              TDateTime Date)
{
    if (TrimmedView(Subject).empty() || StartMinute < 0 || EndMinute > 1440 || StartMinute >= EndMinute)
        Fail("Enter a title and valid event times.");
    TGraphBody Body = TGraphBody::object();
    // The times are already converted to UTC, so the zone beside them must say "UTC" as well. The
    // nested braces of name and value pairs become a JSON object, not an array.
    Body["start"] = {{"dateTime", MicrosoftUtcTime(Date, StartMinute)}, {"timeZone", "UTC"}};
    Body["end"] = {{"dateTime", MicrosoftUtcTime(Date, EndMinute)}, {"timeZone", "UTC"}};
    Body["subject"] = Subject;
    return Body;
}

// Writes compact text on one line. Invalid UTF-8, for example in a subject, is replaced by the
// Unicode replacement character; the library's default handler would throw instead.
std::string MicrosoftJsonText(const TGraphBody &Body)
{
    return Body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
