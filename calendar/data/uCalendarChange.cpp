/*
 * Changes one event inside a calendar object's text: its title and times, a participant's answer,
 * or its guests. An editing routine parses the text into a TIcalObject, picks the event with
 * SingleEvent or SingleSimpleEvent, edits libical's tree in place and returns the new text through
 * Serialise. The TIcalObject constructor refuses text from which parsing lost something, so that
 * saving a small edit does not drop other data. Components and properties taken from the tree
 * belong to the TIcalObject and are valid only while it lives. Refusals are thrown as
 * std::runtime_error with a full sentence.
 */
#include "uCalendarChange.h"

#include "uCalendarIcalText.h"
#include "uCalendarWrite.h"
#include "uEventEditorValues.h"
#include "uPortableTime.h"
#include "uText.h"

// For libical's kind numbers only; libical is reached through TIcalLibrary.
#include <libical/ical.h>

#include <climits>
#include <stdexcept>

namespace
{

const char *const InvalidDataSentence = "The event contains invalid calendar data.";

// libical's null time has all fields zero, so the year alone tells it apart from a real date.
bool IsNullTime(const TIcalTime &T)
{
    return T.year == 0;
}

// What a calendar object text holds, counted the way libical reads it (folded lines joined,
// ";" and ":" inside quoted parameter values not counted).
struct TTextCounts {
    std::int64_t Properties = 0;
    std::int64_t Parameters = 0;
    std::int64_t Components = 0;
    std::int64_t Errors = 0; // X-LIC-ERROR lines already in the text
};

// Runs a small state machine over the raw characters: name, then parameters, then value.
// "DTSTART;TZID=Europe/Paris:20240101T090000" adds one property and one parameter. The totals are
// the yardstick for CountTree, so both must count by the same rules.
TTextCounts CountText(const std::string &Data)
{
    TTextCounts counts;
    enum { Name, Parameters, Value } phase = Name;
    bool quoted = false;
    std::string name;
    const auto endLine = [&]() {
        // Blank lines have no name and count for nothing. BEGIN stands for a component and END for
        // nothing, because the parsed tree holds neither of them as a property.
        if (!name.empty()) {
            if (SameTextAscii(name, "BEGIN"))
                ++counts.Components;
            else if (!SameTextAscii(name, "END")) {
                ++counts.Properties;
                if (SameTextAscii(name, "X-LIC-ERROR"))
                    ++counts.Errors;
            }
        }
        name.clear();
        phase = Name;
        quoted = false;
    };
    const std::size_t size = Data.size();
    for (std::size_t i = 0; i < size; ++i) {
        const char c = Data[i];
        if (c == '\r' || c == '\n') {
            std::size_t next = i + 1;
            if (c == '\r' && next < size && Data[next] == '\n')
                ++next;
            if (next < size && (Data[next] == ' ' || Data[next] == '\t')) {
                // The loop's own increment then steps over the blank. Phase, quoting and the
                // partial name are kept, so a name or quoted parameter may run across the fold.
                i = next; // a folded line goes on after the blank
                continue;
            }
            // Stands on the last character of the line break, so that CR LF ends one line and not
            // two.
            i = next - 1;
            endLine();
            continue;
        }
        switch (phase) {
        case Name:
            if (c == ';') {
                phase = Parameters;
                ++counts.Parameters;
            } else if (c == ':') {
                // From here on nothing is counted until the line ends, so ";" and ":" in a value
                // do no harm.
                phase = Value;
            } else if (name.size() < 16) {
                // The cap bounds the copy of an overlong name. It is above the 11 characters of
                // "X-LIC-ERROR", the longest name compared, so a cut name cannot match by
                // accident.
                name += c;
            }
            break;
        case Parameters:
            if (c == '"')
                quoted = !quoted;
            else if (!quoted && c == ';')
                ++counts.Parameters;
            else if (!quoted && c == ':')
                phase = Value;
            break;
        case Value:
            break;
        }
    }
    // The last line may lack a line break; after a final line break the name is empty and this
    // call adds nothing.
    endLine();
    return counts;
}

// libical turns a property without a value (Google sends "LOCATION:") into an error note; such
// a note stands for nothing lost.
bool IsEmptyValueNote(const TIcalLibrary &Lib, PIcalProperty Property)
{
    // The property text may be folded in the middle of the searched phrase, so the folds are
    // joined first. Each erase takes CR, LF and the blank, and the search goes on from the same
    // position.
    std::string text = Lib.PropertyText(Property);
    for (std::size_t at = text.find("\r\n "); at != std::string::npos; at = text.find("\r\n ", at))
        text.erase(at, 3);
    return text.find(":No value for ") != std::string::npos;
}

// Walks the parsed tree; false when it holds something libical will not write back. Notes of
// empty values are counted as errors and collected for removal.
bool CountTree(const TIcalLibrary &Lib, PIcalComponent Component, TTextCounts &Counts,
               std::int64_t &EmptyValues, std::vector<std::pair<PIcalComponent, PIcalProperty>> &Notes)
{
    // Counts the component itself, root included, just as CountText counts each BEGIN line.
    ++Counts.Components;
    for (PIcalProperty p = Lib.icalcomponent_get_first_property(Component, ICAL_ANY_PROPERTY); p;
         p = Lib.icalcomponent_get_next_property(Component, ICAL_ANY_PROPERTY)) {
        ++Counts.Properties;
        Counts.Parameters += Lib.icalproperty_count_parameters(p);
        if (Lib.icalproperty_isa(p) == ICAL_XLICERROR_PROPERTY) {
            ++Counts.Errors;
            if (IsEmptyValueNote(Lib, p)) {
                ++EmptyValues;
                // Only collected here: removing the property now would change the list that
                // libical's iterator is walking. The owning component is kept with it because
                // removal needs both.
                Notes.emplace_back(Component, p);
            }
        }
    }
    for (PIcalComponent c = Lib.icalcomponent_get_first_component(Component, ICAL_ANY_COMPONENT); c;
         c = Lib.icalcomponent_get_next_component(Component, ICAL_ANY_COMPONENT)) {
        // libical keeps components it does not know in the tree but never writes them.
        const TIcalKind kind = Lib.icalcomponent_isa(c);
        if (kind == ICAL_X_COMPONENT || kind == ICAL_NO_COMPONENT)
            return false;
        // libical keeps the iterator inside each component, so walking a child does not disturb
        // the walk over its parent. The totals are shared through the references.
        if (!CountTree(Lib, c, Counts, EmptyValues, Notes))
            return false;
    }
    return true;
}

// SEQUENCE one higher; a missing (or negative) one counts as 0, and the largest stays.
void BumpSequence(const TIcalLibrary &Lib, PIcalComponent Event)
{
    const int sequence = Lib.icalcomponent_get_sequence(Event);
    Lib.icalcomponent_set_sequence(Event, sequence < 0 ? 1 : (sequence == INT_MAX ? sequence : sequence + 1));
}

// A time with a zone goes through Unix seconds to local time. A time without one is taken as local
// wall-clock time as it stands, so a caller that knows of a TZID must set the zone first, as
// PropertyTimeToLocal does. A null time is refused.
TDateTime IcalTimeToLocal(const TIcalLibrary &Lib, TIcalTime Time)
{
    if (IsNullTime(Time))
        throw std::runtime_error("The event has no end time.");
    if (!Time.zone) {
        TDateTime value;
        TDateTimeParts p;
        p.Year = Time.year;
        p.Month = Time.month;
        p.Day = Time.day;
        // A date-only value becomes midnight. A leap second, 60, is lowered to 59 to stay within
        // the range of an ordinary minute.
        p.Hour = Time.is_date ? 0 : Time.hour;
        p.Minute = Time.is_date ? 0 : Time.minute;
        p.Second = Time.is_date ? 0 : (Time.second > 59 ? 59 : Time.second);
        if (!TryEncodeDateTime(p, value))
            throw std::runtime_error("Unable to interpret the event time.");
        return value;
    }
    TDateTime value;
    if (!TryUnixToLocalDateTime(Lib.icaltime_as_timet_with_zone(Time, Time.zone), value))
        throw std::runtime_error("Unable to interpret the event time.");
    return value;
}

// The lookup restarts the component's property iterator, so do not call this inside a first/next
// walk over the same event.
bool HasProperty(const TIcalLibrary &Lib, PIcalComponent Event, TIcalKind Kind)
{
    return Lib.icalcomponent_get_first_property(Event, Kind) != nullptr;
}

} // namespace

// ---- Helpers ----

std::int32_t EndMinuteOn(TDateTime Day, TDateTime End)
{
    // An end on a later day becomes 1440, the end of Day, so that it still sorts after the start.
    // An end at 10:30 on Day gives 630, while midnight at the close of Day gives 1440 and not 0.
    return DaysBetween(Day, End) > 0 ? 1440 : MinuteOfDay(End);
}

// Building a std::string from a null pointer is undefined, so null text from libical becomes empty
// text here.
std::string PCharToString(const char *Text)
{
    return Text ? Text : "";
}

// Strips the prefix in any letter case and does not check what remains; MailtoAddress is the
// strict counterpart.
std::string WithoutMailto(const std::string &Value)
{
    if (Value.size() >= 7 && SameTextAscii(std::string_view(Value).substr(0, 7), "mailto:"))
        return Value.substr(7);
    return Value;
}

// Upper-cases the answer and passes it on only if it is one of three words: "accepted" gives
// "ACCEPTED", while "needs-action" gives empty text, which SetCalendarResponse refuses.
std::string ResponseWord(const std::string &Response)
{
    const std::string word = UpperAscii(Response);
    return word == "ACCEPTED" || word == "TENTATIVE" || word == "DECLINED" ? word : "";
}

TIcalObject::TIcalObject(const TIcalLibrary &ALib, const std::string &Data) : Lib(ALib)
{
    // libical receives the text as a C string, which would end at an embedded zero and silently
    // drop the rest.
    if (Data.size() > MaxCalendarObjectSize || Data.find('\0') != std::string::npos)
        throw std::runtime_error(InvalidDataSentence);
    // The reader's own checks and clean-up come first, so that a change sees the object as the
    // reader saw it and libical never meets what it cannot handle.
    std::string prepared;
    try {
        prepared = PrepareIcalText(Data);
    } catch (const ECalendarData &) {
        throw std::runtime_error(InvalidDataSentence);
    }
    Root = Lib.icalcomponent_new_from_string(prepared.c_str());
    if (!Root)
        throw std::runtime_error(InvalidDataSentence);
    // Counted from the prepared text, since that is what libical parsed. An empty "LOCATION:" is
    // one property here and one X-LIC-ERROR property in the tree; its error is offset by
    // emptyValues, 1 - 1 = 0, and the object is accepted. With 12 properties here and 11 in the
    // tree it is refused.
    const TTextCounts text = CountText(prepared);
    TTextCounts tree;
    std::int64_t emptyValues = 0;
    std::vector<std::pair<PIcalComponent, PIcalProperty>> notes;
    // Splitting a list value into one property per value (as libical does with EXDATE) adds
    // properties and parameters; fewer of either, or an error note that the text did not hold,
    // means that something was lost.
    const bool kept = Lib.icalcomponent_isa(Root) == ICAL_VCALENDAR_COMPONENT &&
                      CountTree(Lib, Root, tree, emptyValues, notes) &&
                      tree.Errors - emptyValues <= text.Errors && tree.Components >= text.Components &&
                      tree.Properties >= text.Properties && tree.Parameters >= text.Parameters;
    if (!kept) {
        // A destructor does not run for an object whose constructor throws, so the tree must be
        // freed here.
        Lib.icalcomponent_free(Root);
        Root = nullptr;
        throw std::runtime_error(InvalidDataSentence);
    }
    for (const auto &[component, property] : notes) {
        // Done after the comparison, which needs the notes in its totals. Removing detaches the
        // property from its component without freeing it, so the free has to follow, in this
        // order.
        Lib.icalcomponent_remove_property(component, property);
        Lib.icalproperty_free(property);
    }
}

TIcalObject::~TIcalObject()
{
    if (Root)
        Lib.icalcomponent_free(Root);
}

// Empty text counts as failure, so a caller cannot save an empty object over the event. The caller
// supplies the sentence, as it knows what was being attempted.
std::string TIcalObject::Serialise(const char *FailureSentence) const
{
    std::string text = Lib.ComponentText(Root);
    if (text.empty())
        throw std::runtime_error(FailureSentence);
    return text;
}

// Accepts exactly one VEVENT directly below the root and does not look at recurrence, so a
// repeating event passes. The result is part of Object's tree and must not be freed by the caller.
PIcalComponent SingleEvent(const TIcalObject &Object)
{
    PIcalComponent event = Object.Lib.icalcomponent_get_first_component(Object.Root, IcalVEventKind);
    if (!event)
        throw std::runtime_error("This calendar item is not an event.");
    if (Object.Lib.icalcomponent_get_next_component(Object.Root, IcalVEventKind))
        throw std::runtime_error("This event contains more than one component.");
    return event;
}

// Besides the recurrence properties, a second VEVENT is refused as recurring, because changed
// occurrences of a series are stored as further VEVENTs in the same object. Routines that rewrite
// times depend on this: new start and end times would otherwise shift a whole series.
PIcalComponent SingleSimpleEvent(const TIcalObject &Object)
{
    const TIcalLibrary &lib = Object.Lib;
    PIcalComponent event = lib.icalcomponent_get_first_component(Object.Root, IcalVEventKind);
    if (!event)
        throw std::runtime_error("This calendar item is not an event.");
    if (lib.icalcomponent_get_next_component(Object.Root, IcalVEventKind) ||
        HasProperty(lib, event, ICAL_RRULE_PROPERTY) || HasProperty(lib, event, ICAL_RDATE_PROPERTY) ||
        HasProperty(lib, event, ICAL_EXRULE_PROPERTY) || HasProperty(lib, event, ICAL_EXDATE_PROPERTY) ||
        HasProperty(lib, event, ICAL_RECURRENCEID_PROPERTY))
        throw std::runtime_error("Editing or deleting recurring events is not supported yet.");
    return event;
}

// Looks at the first property of the kind. A missing property and a missing TZID both give empty
// text, so callers cannot tell them apart.
std::string PropertyTzid(const TIcalLibrary &Lib, PIcalComponent Event, TIcalKind PropertyKind)
{
    PIcalProperty property = Lib.icalcomponent_get_first_property(Event, PropertyKind);
    if (!property)
        return {};
    PIcalParameter tzid = Lib.icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    return tzid ? PCharToString(Lib.icalparameter_get_tzid(tzid)) : "";
}

// The object's own VTIMEZONE wins over a built-in zone of the same name, since it carries the
// rules the event was written with. Null means that no zone was found.
PIcalTimeZone ObjectTimeZone(const TIcalObject &Object, const std::string &Tzid)
{
    if (Tzid.empty())
        return nullptr;
    if (PIcalTimeZone zone = Object.Lib.icalcomponent_get_timezone(Object.Root, Tzid.c_str()))
        return zone;
    // A built-in zone name can end up as part of a file path, so a name that could climb out of
    // the zone folder is not looked up.
    if (Tzid.find("..") != std::string::npos)
        return nullptr;
    return Object.Lib.icaltimezone_get_builtin_timezone(Tzid.c_str());
}

// Fills in the zone when libical left a time without one although its property has a TZID.
// Otherwise 09:00 with a New York TZID would be read as 09:00 local time. An unknown zone is an
// error for the same reason. Dates, null times and times that already have a zone pass straight
// through.
TDateTime PropertyTimeToLocal(const TIcalObject &Object, PIcalComponent Event, TIcalKind PropertyKind,
                              TIcalTime Time)
{
    if (!IsNullTime(Time) && !Time.zone && !Time.is_date) {
        const std::string tzid = PropertyTzid(Object.Lib, Event, PropertyKind);
        if (!tzid.empty()) {
            Time.zone = ObjectTimeZone(Object, tzid);
            if (!Time.zone)
                throw std::runtime_error("The event uses an unsupported time zone.");
        }
    }
    return IcalTimeToLocal(Object.Lib, Time);
}

// Gives the start and end in local time and refuses whatever the simple editor cannot show:
// recurring, all-day, duration-based and multi-day events.
void SimpleEventTimes(const TIcalObject &Object, TDateTime &Start, TDateTime &End)
{
    const TIcalLibrary &lib = Object.Lib;
    PIcalComponent event = SingleSimpleEvent(Object);
    const TIcalTime start = lib.icalcomponent_get_dtstart(event);
    if (start.is_date)
        throw std::runtime_error("Editing all-day events is not supported yet.");
    // Checked before the end is read, because libical can work out an end from DURATION, and the
    // event would then look as if it had a DTEND.
    if (HasProperty(lib, event, ICAL_DURATION_PROPERTY))
        throw std::runtime_error("Editing events specified by duration is not supported yet.");
    Start = PropertyTimeToLocal(Object, event, ICAL_DTSTART_PROPERTY, start);
    End = PropertyTimeToLocal(Object, event, ICAL_DTEND_PROPERTY, lib.icalcomponent_get_dtend(event));
    // Days are judged in local time, whatever zone the event uses. 22:00 to 00:00 is one day apart
    // but ends exactly at midnight, so it passes; 22:00 to 00:30 is refused. Comparing with DateOf
    // also refuses an end some seconds past midnight.
    const std::int64_t days = DaysBetween(Start, End);
    if ((days != 0 && !(days == 1 && MinuteOfDay(End) == 0 && End == DateOf(End))))
        throw std::runtime_error("Editing multi-day events is not supported yet.");
}

// Gives the address alone, or empty text unless the value is "mailto:" with exactly one address
// that the parser returns unaltered. Callers must test for empty text before comparing two
// results, or two unusable values would look equal.
std::string MailtoAddress(const std::string &Value)
{
    const std::string trimmed = TrimText(Value);
    if (trimmed.size() < 7 || !SameTextAscii(std::string_view(trimmed).substr(0, 7), "mailto:"))
        return {};
    const std::string rest = trimmed.substr(7);
    TGuestAddresses addresses;
    std::string error;
    if (!ParseGuestAddresses(rest, addresses, error) || addresses.size() != 1 || addresses[0] != rest)
        return {};
    return rest;
}

// Gives the name and parameters unfolded, without the value:
// "DTSTART;TZID=Europe/Paris:20240101T090000" becomes "DTSTART;TZID=Europe/Paris". A colon inside
// a quoted parameter does not end the head.
std::string PropertyHead(const TIcalLibrary &Lib, PIcalProperty Property)
{
    const std::string text = Lib.PropertyText(Property);
    std::string head;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r')
            continue;
        if (c == '\n') {
            if (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t')) {
                ++i; // a fold
                continue;
            }
            break;
        }
        if (c == '"')
            quoted = !quoted;
        else if (c == ':' && !quoted)
            break;
        head += c;
    }
    return head;
}

// Writes the time in UTC whatever zone the event had before. A kind other than DTEND sets DTSTART,
// so pass one of these two.
void SetUtcTime(const TIcalLibrary &Lib, PIcalComponent Event, TIcalKind PropertyKind,
                std::int64_t UnixSeconds)
{
    const TIcalTime time =
        Lib.icaltime_from_timet_with_zone(UnixSeconds, 0, Lib.icaltimezone_get_utc_timezone());
    if (PropertyKind == ICAL_DTEND_PROPERTY) {
        // libical ignores a new DTEND while DURATION is there, and would report no failure.
        Lib.icalcomponent_remove_property_by_kind(Event, ICAL_DURATION_PROPERTY);
        Lib.icalcomponent_set_dtend(Event, time);
    } else {
        Lib.icalcomponent_set_dtstart(Event, time);
    }
}

// The new line is parsed and its kind checked before the old properties go, so a failure leaves
// the event as it was. Until it is added, the new property belongs to this function and must be
// freed on refusal; afterwards the event owns it.
void ReplaceProperty(const TIcalLibrary &Lib, PIcalComponent Event, TIcalKind PropertyKind,
                     const std::string &Line, const char *FailureSentence)
{
    PIcalProperty property = Lib.icalproperty_new_from_string(Line.c_str());
    if (!property)
        throw std::runtime_error(FailureSentence);
    if (Lib.icalproperty_isa(property) != PropertyKind) {
        Lib.icalproperty_free(property);
        throw std::runtime_error(FailureSentence);
    }
    Lib.icalcomponent_remove_property_by_kind(Event, PropertyKind);
    Lib.icalcomponent_add_property(Event, property);
}

void TouchEvent(const TIcalLibrary &Lib, PIcalComponent Event, bool Bump)
{
    // One stamp is taken for both properties, so they cannot differ by a second.
    const std::string now = CurrentUtcStamp();
    const char *const sentence = "Unable to update the event timestamp.";
    ReplaceProperty(Lib, Event, ICAL_DTSTAMP_PROPERTY, "DTSTAMP:" + now, sentence);
    ReplaceProperty(Lib, Event, ICAL_LASTMODIFIED_PROPERTY, "LAST-MODIFIED:" + now, sentence);
    if (Bump)
        BumpSequence(Lib, Event);
}

// Changes PARTSTAT on the first attendee with this address and leaves the other parameters alone.
// Address must come without "mailto:", because the prefix is stripped from the attendee's side
// only. False means no match and no change.
bool SetAttendeeResponse(const TIcalLibrary &Lib, PIcalComponent Event, const std::string &Address,
                         const std::string &Word)
{
    for (PIcalProperty p = Lib.icalcomponent_get_first_property(Event, ICAL_ATTENDEE_PROPERTY); p;
         p = Lib.icalcomponent_get_next_property(Event, ICAL_ATTENDEE_PROPERTY)) {
        if (SameTextAscii(WithoutMailto(PCharToString(Lib.icalproperty_get_attendee(p))), Address)) {
            Lib.icalproperty_set_parameter_from_string(p, "PARTSTAT", Word.c_str());
            return true;
        }
    }
    return false;
}

// ---- Routines ----

void CheckSimpleCalendarEvent(const TIcalLibrary &Lib, const std::string &Data)
{
    // Parsing and picking the event throw on refusal, so a normal return is the positive answer.
    TIcalObject object(Lib, Data);
    SingleSimpleEvent(object);
}

std::string UpdateSimpleCalendarEvent(const TIcalLibrary &Lib, const std::string &Data,
                                      const std::string &Summary, TDateTime Date, std::int32_t StartMinute,
                                      std::int32_t EndMinute)
{
    if (TrimmedView(Summary).empty() || StartMinute >= EndMinute)
        throw std::runtime_error("Invalid event details.");
    TIcalObject object(Lib, Data);
    TDateTime oldStart = 0, oldEnd = 0;
    // The old times must be read before they are overwritten below, as they decide whether the
    // event counts as moved. This call also refuses recurring events, so the plain SingleEvent is
    // enough afterwards.
    SimpleEventTimes(object, oldStart, oldEnd);
    PIcalComponent event = SingleEvent(object);
    const std::int64_t start = LocalToUtcSeconds(Date, StartMinute);
    const std::int64_t end = LocalToUtcSeconds(Date, EndMinute);
    Lib.icalcomponent_set_summary(event, Summary.c_str());
    SetUtcTime(Lib, event, ICAL_DTSTART_PROPERTY, start);
    SetUtcTime(Lib, event, ICAL_DTEND_PROPERTY, end);
    // A new time is a change attendees' clients must take (a new title alone is not).
    const bool sameDay = DaysBetween(oldStart, Date) == 0;
    // Compared as local minutes: an event from 23:00 to midnight has the old end 1440, so saving
    // it with EndMinute 1440 is no change and SEQUENCE stays.
    if (!sameDay || MinuteOfDay(oldStart) != StartMinute || EndMinuteOn(oldStart, oldEnd) != EndMinute)
        TouchEvent(Lib, event, true);
    return object.Serialise("Unable to prepare the event for saving.");
}

std::string MoveSimpleCalendarEvent(const TIcalLibrary &Lib, const std::string &Data, TDateTime OldDate,
                                    std::int32_t OldStart, std::int32_t OldEnd, TDateTime NewDate,
                                    std::int32_t NewStart)
{
    // The length is kept and the event must fit within one day: 600 to 690 is 90 minutes, so
    // NewStart may be at most 1350, which ends at 1440.
    const std::int32_t length = OldEnd - OldStart;
    if (length < 1 || NewStart < 0 || NewStart + length > 1440)
        throw std::runtime_error("Invalid event time.");
    TIcalObject object(Lib, Data);
    TDateTime start = 0, end = 0;
    SimpleEventTimes(object, start, end);
    // The old values are what the caller last saw. If the object now holds other times, the move
    // was based on a stale view and must not overwrite them.
    if (DaysBetween(start, OldDate) != 0 || MinuteOfDay(start) != OldStart ||
        EndMinuteOn(start, end) != OldEnd)
        throw std::runtime_error("The event time changed on the server. Refresh it and try again.");
    PIcalComponent event = SingleEvent(object);
    SetUtcTime(Lib, event, ICAL_DTSTART_PROPERTY, LocalToUtcSeconds(NewDate, NewStart));
    SetUtcTime(Lib, event, ICAL_DTEND_PROPERTY, LocalToUtcSeconds(NewDate, NewStart + length));
    if (DaysBetween(OldDate, NewDate) != 0 || NewStart != OldStart)
        TouchEvent(Lib, event, true);
    return object.Serialise("Unable to prepare the event for saving.");
}

std::string SetCalendarResponse(const TIcalLibrary &Lib, const std::string &Data,
                                const std::string &AccountEmail, const std::string &Response)
{
    const std::string word = ResponseWord(Response);
    if (word.empty())
        throw std::runtime_error("Invalid invitation response.");
    const std::string address = WithoutMailto(AccountEmail);
    if (address.empty())
        throw std::runtime_error("The calendar account has no email address.");
    TIcalObject object(Lib, Data);
    PIcalComponent event = SingleSimpleEvent(object);
    // Neither the timestamps nor SEQUENCE change: SEQUENCE counts the organizer's revisions, and
    // an answer is not one.
    if (!SetAttendeeResponse(Lib, event, address, word))
        throw std::runtime_error("The account email is not listed as a participant in this invitation.");
    return object.Serialise("Unable to prepare the invitation response.");
}

std::string AddCalendarGuests(const TIcalLibrary &Lib, const std::string &Data,
                              const std::string &PreferredOrganizer,
                              const std::vector<std::string> &OrganizerAddresses,
                              const std::vector<std::string> &Guests, bool IsNew)
{
    if (Guests.empty())
        return Data;

    std::string organizer;
    const std::string preferred = TrimText(PreferredOrganizer);
    // The first usable address is the fallback, and a later one replaces it only if it matches the
    // preferred address. For A, B, C with B preferred the result is B; with an unlisted preference
    // it is A.
    for (const std::string &entry : OrganizerAddresses) {
        const std::string address = MailtoAddress(entry);
        if (!address.empty() && (organizer.empty() || SameTextAscii(address, preferred)))
            organizer = address;
    }
    if (organizer.empty())
        throw std::runtime_error("The calendar server did not provide a usable organizer email address.");

    // Guests are checked before the object is parsed, so one bad address refuses the whole
    // request.
    for (const std::string &guest : Guests) {
        TGuestAddresses parsed;
        std::string error;
        if (!ParseGuestAddresses(guest, parsed, error) || parsed.size() != 1 || parsed[0] != guest)
            throw std::runtime_error("Enter valid guest email addresses.");
    }

    TIcalObject object(Lib, Data);
    // A new event may recur, while an existing one must be simple.
    PIcalComponent event = IsNew ? SingleEvent(object) : SingleSimpleEvent(object);

    // An existing organizer is kept as it is and must match one of the account's addresses, not
    // necessarily the preferred one. An organizer without a usable address matches none and is
    // refused.
    if (PIcalProperty existing = Lib.icalcomponent_get_first_property(event, ICAL_ORGANIZER_PROPERTY)) {
        const std::string current = MailtoAddress(PCharToString(Lib.icalproperty_get_organizer(existing)));
        bool own = false;
        for (const std::string &entry : OrganizerAddresses) {
            const std::string address = MailtoAddress(entry);
            own = own || (!current.empty() && !address.empty() && SameTextAscii(address, current));
        }
        if (!own)
            throw std::runtime_error("Only the event organizer can invite additional people.");
    } else {
        // Attendees without an organizer suggest an incomplete copy, and naming this account as
        // organizer could claim someone else's event.
        if (HasProperty(Lib, event, ICAL_ATTENDEE_PROPERTY))
            throw std::runtime_error(
                "This event has guests but no organizer; refresh it before inviting people.");
        PIcalProperty property = Lib.icalproperty_new_organizer(("mailto:" + organizer).c_str());
        if (!property)
            throw std::runtime_error("Unable to prepare the event organizer.");
        Lib.icalcomponent_add_property(event, property);
    }

    bool added = false;
    for (const std::string &guest : Guests) {
        bool listed = false;
        // Guests added in earlier rounds are already in the tree, so a name given twice in Guests
        // is added once. Letter case does not matter.
        for (PIcalProperty p = Lib.icalcomponent_get_first_property(event, ICAL_ATTENDEE_PROPERTY);
             p && !listed; p = Lib.icalcomponent_get_next_property(event, ICAL_ATTENDEE_PROPERTY))
            listed = SameTextAscii(MailtoAddress(PCharToString(Lib.icalproperty_get_attendee(p))), guest);
        if (listed)
            continue;
        PIcalProperty property = Lib.icalproperty_new_attendee(("mailto:" + guest).c_str());
        if (!property)
            throw std::runtime_error("Unable to prepare the event guest.");
        Lib.icalproperty_set_parameter_from_string(property, "ROLE", "REQ-PARTICIPANT");
        Lib.icalproperty_set_parameter_from_string(property, "PARTSTAT", "NEEDS-ACTION");
        Lib.icalproperty_set_parameter_from_string(property, "RSVP", "TRUE");
        Lib.icalcomponent_add_property(event, property);
        added = true;
    }
    // SEQUENCE goes up once however many guests were added, and not at all if everyone was already
    // listed. A new event keeps its starting number.
    if (added && !IsNew)
        BumpSequence(Lib, event);
    return object.Serialise("Unable to prepare the invitations.");
}
