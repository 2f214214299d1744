#include "uCalendarRecurringChange.h"

#include "uCalendarChange.h"
#include "uCalendarIcal.h"
#include "uCalendarWrite.h"
#include "uText.h"

// For libical's kind numbers and the recurrence rule type only.
#include <libical/ical.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace
{

const char *const UnsupportedZoneSentence = "This recurring event uses an unsupported time zone.";
const char *const UnrelatedSentence =
    "This calendar resource contains unrelated events and cannot be changed safely.";

bool IsNullTime(const TIcalTime &T)
{
    return T.year == 0;
}

bool ParseKey(const std::string &Text, std::int64_t &Key)
{
    const char *first = Text.data();
    const char *last = first + Text.size();
    const auto result = std::from_chars(first, last, Key);
    return !Text.empty() && result.ec == std::errc() && result.ptr == last;
}

// A TZID as a parameter value: quoted when it holds characters that end an unquoted value (as
// the long Windows zone names of Outlook do); names that cannot be written at all are refused.
std::string TzidParameter(const std::string &Tzid)
{
    for (char c : Tzid)
        if (c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            throw std::runtime_error(UnsupportedZoneSentence);
    if (Tzid.find_first_of(":;,") != std::string::npos)
        return ";TZID=\"" + Tzid + "\"";
    return ";TZID=" + Tzid;
}

// Unix seconds of a time of Event's property: its own zone, else the zone its TZID names (an
// unknown one raises), else UTC (floating and date values, as the reader counts them).
std::int64_t PropertySeconds(const TIcalObject &Object, PIcalComponent Event, TIcalKind Kind, TIcalTime Time)
{
    const TIcalLibrary &lib = Object.Lib;
    if (!Time.zone && !Time.is_date) {
        const std::string tzid = PropertyTzid(lib, Event, Kind);
        if (!tzid.empty()) {
            Time.zone = ObjectTimeZone(Object, tzid);
            if (!Time.zone)
                throw std::runtime_error(UnsupportedZoneSentence);
        }
    }
    return lib.icaltime_as_timet_with_zone(Time, Time.zone ? Time.zone : lib.icaltimezone_get_utc_timezone());
}

std::int64_t OverrideKey(const TIcalObject &Object, PIcalComponent Event)
{
    return PropertySeconds(Object, Event, ICAL_RECURRENCEID_PROPERTY,
                           Object.Lib.icalcomponent_get_recurrenceid(Event));
}

// The VEVENTs of the object as the routines see them.
struct TSeries {
    PIcalComponent Master = nullptr;
    int Masters = 0;
    PIcalComponent Override = nullptr; // the override of the instance, when there is one
    int Overrides = 0;
    bool Unrelated = false;
    bool FutureRange = false;
    std::vector<PIcalComponent> Relevant; // masters and overrides of the instance
};

TSeries ReadSeries(const TIcalObject &Object, const std::string &Uid, bool HasKey, std::int64_t Key)
{
    const TIcalLibrary &lib = Object.Lib;
    TSeries series;
    for (PIcalComponent c = lib.icalcomponent_get_first_component(Object.Root, IcalVEventKind); c;
         c = lib.icalcomponent_get_next_component(Object.Root, IcalVEventKind)) {
        if (PCharToString(lib.icalcomponent_get_uid(c)) != Uid) {
            series.Unrelated = true;
            continue;
        }
        PIcalProperty rid = lib.icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY);
        if (!rid) {
            if (!series.Masters++)
                series.Master = c;
            series.Relevant.push_back(c);
            continue;
        }
        if (lib.icalproperty_get_first_parameter(rid, ICAL_RANGE_PARAMETER))
            series.FutureRange = true;
        if (HasKey && OverrideKey(Object, c) == Key) {
            if (!series.Overrides++)
                series.Override = c;
            series.Relevant.push_back(c);
        }
    }
    return series;
}

void CheckArguments(const std::string &Uid, const std::string &RecurrenceKey, std::int32_t StartMinute,
                    std::int32_t EndMinute)
{
    if (Uid.empty() || RecurrenceKey.empty() || StartMinute < 0 || EndMinute > 1440 ||
        StartMinute >= EndMinute)
        throw std::runtime_error("Refresh this recurring event before changing it.");
}

// Proves that the instance is still there as the user saw it, by expanding the series with the
// reader. Only the series' masters, the instance's overrides and the zones go to the reader:
// nothing else of the object can give an instance with this key, and the object may hold
// hundreds of overrides. The reader takes the object's zones as they are, already expanded.
TCalendarOccurrence VerifyOccurrence(const TIcalObject &Object, const TSeries &Series, const std::string &Uid,
                                     const std::string &RecurrenceKey, TDateTime Date,
                                     std::int32_t StartMinute, std::int32_t EndMinute)
{
    const TIcalLibrary &lib = Object.Lib;
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quillora//ZarvoCalendar//EN\r\n";
    for (PIcalComponent c = lib.icalcomponent_get_first_component(Object.Root, ICAL_VTIMEZONE_COMPONENT); c;
         c = lib.icalcomponent_get_next_component(Object.Root, ICAL_VTIMEZONE_COMPONENT))
        text += lib.ComponentText(c);
    // An override of the instance replaces the master's instance with this key, so then the
    // master cannot give it and need not be expanded at all.
    for (PIcalComponent c : Series.Relevant)
        if (!Series.Overrides || lib.icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY))
            text += lib.ComponentText(c);
    text += "END:VCALENDAR\r\n";

    const TDateTime day = DateOf(Date);
    const TCalendarOccurrences occurrences = ParseCalendarOccurrences(
        &lib, text, IncMinutes(day, -3 * 1440), IncMinutes(day, 4 * 1440), "", Object.Root);
    const TCalendarOccurrence *found = nullptr;
    int count = 0;
    for (const TCalendarOccurrence &o : occurrences) {
        if (!o.Recurring || o.SeriesId != Uid || o.RecurrenceId != RecurrenceKey)
            continue;
        if (o.AllDay || DaysBetween(day, o.StartTime) != 0 || MinuteOfDay(o.StartTime) != StartMinute ||
            EndMinuteOn(o.StartTime, o.EndTime) != EndMinute)
            throw std::runtime_error("The recurring event changed on the server. Refresh it and try again.");
        found = &o;
        ++count;
    }
    if (count != 1)
        throw std::runtime_error(
            "The recurring occurrence could not be uniquely verified. Refresh the calendar.");
    if (Series.Unrelated)
        throw std::runtime_error(UnrelatedSentence);
    if (Series.Masters != 1)
        throw std::runtime_error("The recurring series cannot be uniquely verified.");
    return *found;
}

struct TComponentFree {
    const TIcalLibrary *Lib;
    void operator()(PIcalComponent C) const { Lib->icalcomponent_free(C); }
};

// The RECURRENCE-ID line of instance Key of a series whose master is Master.
std::string RecurrenceIdLine(const TIcalObject &Object, PIcalComponent Master, std::int64_t Key)
{
    const TIcalLibrary &lib = Object.Lib;
    const TIcalTime start = lib.icalcomponent_get_dtstart(Master);
    if (start.is_date)
        throw std::runtime_error("Changing all-day recurring events is not supported yet.");
    const std::string tzid = PropertyTzid(lib, Master, ICAL_DTSTART_PROPERTY);
    PIcalTimeZone utc = lib.icaltimezone_get_utc_timezone();
    PIcalTimeZone zone = utc;
    std::string head = "RECURRENCE-ID", suffix;
    if (tzid.empty()) {
        if (start.zone == utc)
            suffix = "Z";
    } else {
        head += TzidParameter(tzid);
        zone = ObjectTimeZone(Object, tzid);
        if (!zone)
            throw std::runtime_error(UnsupportedZoneSentence);
    }
    const TIcalTime t = lib.icaltime_from_timet_with_zone(Key, 0, zone);
    char value[32];
    std::snprintf(value, sizeof value, "%.4d%.2d%.2dT%.2d%.2d%.2d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return head + ":" + value + suffix;
}

// The override of the instance, changed as asked and added to the object in place of any
// earlier one. Returns it, owned by the object.
PIcalComponent ChangeOverride(const TIcalObject &Object, const TSeries &Series,
                              const TCalendarOccurrence &Instance, std::int64_t Key, TDateTime OrigDate,
                              std::int32_t OrigStart, std::int32_t OrigEnd, const std::string &NewSummary,
                              TDateTime NewDate, std::int32_t NewStart, std::int32_t NewEnd, bool Cancel,
                              bool BumpSequence)
{
    const TIcalLibrary &lib = Object.Lib;
    if (Series.FutureRange)
        throw std::runtime_error("This series has a future-range exception and cannot be changed safely.");
    if (Series.Masters != 1 || Series.Overrides > 1)
        throw std::runtime_error("This recurring event cannot be changed safely.");

    PIcalComponent source = Series.Override ? Series.Override : Series.Master;
    std::unique_ptr<icalcomponent_impl, TComponentFree> target(lib.icalcomponent_clone(source),
                                                               TComponentFree{&lib});
    if (!target)
        throw std::runtime_error("Unable to prepare the recurring occurrence.");
    for (TIcalKind kind :
         {ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY, ICAL_EXRULE_PROPERTY})
        lib.icalcomponent_remove_property_by_kind(target.get(), kind);

    // The instance's exact start and length, from the event itself rather than from the day
    // the view shows: an instance from 22:00 to 02:00 is shown on its first day as ending at
    // midnight, and an event given by DURATION has no DTEND to read.
    const TIcalTime sourceStart = lib.icalcomponent_get_dtstart(source);
    const TIcalTime sourceEnd = lib.icalcomponent_get_dtend(source);
    const std::int64_t startSeconds = PropertySeconds(Object, source, ICAL_DTSTART_PROPERTY, sourceStart);
    const std::int64_t length =
        IsNullTime(sourceEnd)
            ? 0
            : PropertySeconds(Object, source, ICAL_DTEND_PROPERTY, sourceEnd) - startSeconds;
    const std::int64_t instanceStart = Series.Override ? startSeconds : Key;

    if (!Series.Override) {
        const std::string line = RecurrenceIdLine(Object, Series.Master, Key);
        PIcalProperty rid = lib.icalproperty_new_from_string(line.c_str());
        if (!rid)
            throw std::runtime_error("Unable to identify the recurring occurrence.");
        lib.icalcomponent_add_property(target.get(), rid);
        // A wall-clock time in the hour repeated when daylight saving ends could name the
        // other instant; such an override would not replace its instance.
        if (OverrideKey(Object, target.get()) != Key)
            throw std::runtime_error("Unable to identify the recurring occurrence.");
    }

    if (Cancel) {
        NewDate = OrigDate;
        NewStart = OrigStart;
        NewEnd = OrigEnd;
    }
    const TDateTime origDay = DateOf(OrigDate);
    const std::int64_t daysToEnd = DaysBetween(origDay, Instance.EndTime);
    const bool cutAtMidnight =
        OrigEnd == 1440 &&
        (daysToEnd > 1 || (daysToEnd == 1 && Instance.EndTime > IncMinutes(origDay, 1440)));
    const bool sameStart =
        DaysBetween(Instance.StartTime, NewDate) == 0 && MinuteOfDay(Instance.StartTime) == NewStart;
    const std::int64_t start = sameStart ? instanceStart : LocalToUtcSeconds(NewDate, NewStart);
    // The instance keeps its own length unless the caller asked for another one.
    const bool keepLength = NewEnd - NewStart == OrigEnd - OrigStart && (cutAtMidnight || sameStart);
    const std::int64_t end = keepLength ? start + length : LocalToUtcSeconds(NewDate, NewEnd);
    SetUtcTime(lib, target.get(), ICAL_DTSTART_PROPERTY, start);
    SetUtcTime(lib, target.get(), ICAL_DTEND_PROPERTY, end);

    if (Cancel)
        ReplaceProperty(lib, target.get(), ICAL_STATUS_PROPERTY, "STATUS:CANCELLED",
                        "Unable to cancel the recurring occurrence.");
    else
        lib.icalcomponent_set_summary(target.get(), NewSummary.c_str());
    TouchEvent(lib, target.get(), BumpSequence);

    if (Series.Override) {
        lib.icalcomponent_remove_component(Object.Root, Series.Override);
        lib.icalcomponent_free(Series.Override);
    }
    PIcalComponent added = target.release();
    lib.icalcomponent_add_component(Object.Root, added);
    return added;
}

// The RRULE line with its UNTIL (a date and time, in UTC or floating) Shift seconds later; the
// rest of the rule is kept as written.
std::string ShiftedUntil(const TIcalLibrary &Lib, PIcalProperty Rule, std::int64_t Shift)
{
    const std::string head = PropertyHead(Lib, Rule);
    std::string text = Lib.PropertyText(Rule);
    for (std::size_t at = text.find("\r\n "); at != std::string::npos; at = text.find("\r\n ", at))
        text.erase(at, 3);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    std::string value = text.substr(std::min(text.size(), head.size() + 1));
    const std::string upper = UpperAscii(value);
    std::size_t at = upper.find("UNTIL=");
    if (at != std::string::npos && at > 0 && upper[at - 1] != ';')
        at = std::string::npos;
    if (at == std::string::npos)
        return text;
    at += 6;
    const std::size_t end = std::min(value.find(';', at), value.size());
    const TIcalTime until = Lib.icaltime_from_string(value.substr(at, end - at).c_str());
    if (IsNullTime(until) || until.is_date)
        return text;
    PIcalTimeZone utc = Lib.icaltimezone_get_utc_timezone();
    const std::int64_t moved = Lib.icaltime_as_timet_with_zone(until, utc) + Shift;
    std::string stamp = UtcStamp(moved);
    if (!until.zone)
        stamp.pop_back(); // a floating UNTIL stays floating
    value.replace(at, end - at, stamp);
    return head + ":" + value;
}

bool IsUtcZoneName(const std::string &Zone)
{
    return SameTextAscii(Zone, "UTC") || SameTextAscii(Zone, "Etc/UTC");
}

} // namespace

void CheckRecurringOccurrence(const TIcalLibrary &Lib, const std::string &Data, const std::string &Uid,
                              const std::string &RecurrenceKey, TDateTime Date, std::int32_t StartMinute,
                              std::int32_t EndMinute)
{
    CheckArguments(Uid, RecurrenceKey, StartMinute, EndMinute);
    TIcalObject object(Lib, Data);
    std::int64_t key = 0;
    const bool hasKey = ParseKey(RecurrenceKey, key);
    VerifyOccurrence(object, ReadSeries(object, Uid, hasKey, key), Uid, RecurrenceKey, Date, StartMinute,
                     EndMinute);
}

std::string ChangeRecurringOccurrence(const TIcalLibrary &Lib, const std::string &Data,
                                      const std::string &Uid, const std::string &RecurrenceKey,
                                      TDateTime OrigDate, std::int32_t OrigStart, std::int32_t OrigEnd,
                                      const std::string &NewSummary, TDateTime NewDate, std::int32_t NewStart,
                                      std::int32_t NewEnd, bool Cancel, bool BumpSequence)
{
    CheckArguments(Uid, RecurrenceKey, OrigStart, OrigEnd);
    TIcalObject object(Lib, Data);
    std::int64_t key = 0;
    const bool hasKey = ParseKey(RecurrenceKey, key);
    const TSeries series = ReadSeries(object, Uid, hasKey, key);
    const TCalendarOccurrence instance =
        VerifyOccurrence(object, series, Uid, RecurrenceKey, OrigDate, OrigStart, OrigEnd);
    if (!hasKey)
        throw std::runtime_error("Invalid recurring occurrence identifier.");
    if (!Cancel && (TrimmedView(NewSummary).empty() || NewStart < 0 || NewEnd > 1440 || NewStart >= NewEnd))
        throw std::runtime_error("Invalid event details.");
    ChangeOverride(object, series, instance, key, OrigDate, OrigStart, OrigEnd, NewSummary, NewDate, NewStart,
                   NewEnd, Cancel, BumpSequence);
    return object.Serialise("Unable to prepare the recurring event.");
}

std::string SetRecurringCalendarResponse(const TIcalLibrary &Lib, const std::string &Data,
                                         const std::string &Uid, const std::string &RecurrenceKey,
                                         TDateTime Date, std::int32_t StartMinute, std::int32_t EndMinute,
                                         const std::string &Summary, const std::string &AccountEmail,
                                         const std::string &Response)
{
    const std::string word = ResponseWord(Response);
    if (word.empty())
        throw std::runtime_error("Invalid invitation response.");
    const std::string address = WithoutMailto(TrimText(AccountEmail));
    std::int64_t key = 0;
    if (address.empty() || !ParseKey(RecurrenceKey, key))
        throw std::runtime_error("The recurring invitation cannot be identified.");
    CheckArguments(Uid, RecurrenceKey, StartMinute, EndMinute);
    TIcalObject object(Lib, Data);
    const TSeries series = ReadSeries(object, Uid, true, key);
    const TCalendarOccurrence instance =
        VerifyOccurrence(object, series, Uid, RecurrenceKey, Date, StartMinute, EndMinute);
    if (TrimmedView(Summary).empty())
        throw std::runtime_error("Invalid event details.");
    // The instance gets (or keeps) its override with its time and title unchanged.
    PIcalComponent target = ChangeOverride(object, series, instance, key, Date, StartMinute, EndMinute,
                                           Summary, Date, StartMinute, EndMinute, false, false);
    if (!SetAttendeeResponse(Lib, target, address, word))
        throw std::runtime_error("The account is not listed on this recurring invitation.");
    return object.Serialise("Unable to prepare the recurring invitation response.");
}

std::string UpdateRecurringCalendarSeries(const TIcalLibrary &Lib, const std::string &Data,
                                          const std::string &Uid, const std::string &RecurrenceKey,
                                          TDateTime Date, std::int32_t OccStart, std::int32_t OccEnd,
                                          const std::string &NewSummary, std::int32_t NewStart,
                                          std::int32_t NewEnd, const std::string &LocalTimeZone)
{
    CheckArguments(Uid, RecurrenceKey, OccStart, OccEnd);
    TIcalObject object(Lib, Data);
    std::int64_t key = 0;
    const bool hasKey = ParseKey(RecurrenceKey, key);
    VerifyOccurrence(object, ReadSeries(object, Uid, hasKey, key), Uid, RecurrenceKey, Date, OccStart,
                     OccEnd);
    if (TrimmedView(NewSummary).empty() || NewStart < 0 || NewEnd > 1440 || NewStart >= NewEnd)
        throw std::runtime_error("Invalid event details.");

    PIcalComponent event = SingleEvent(object);
    int rules = 0;
    for (PIcalProperty p = Lib.icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p;
         p = Lib.icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY))
        ++rules;
    // DURATION is no obstacle: it is replaced by the new DTEND below.
    if (rules != 1 || Lib.icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY) ||
        Lib.icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY) ||
        Lib.icalcomponent_get_first_property(event, ICAL_EXRULE_PROPERTY))
        throw std::runtime_error(
            "This series has a complex repeat pattern. Edit it in the calendar provider.");
    PIcalProperty rule = Lib.icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY);
    const std::string ruleText = UpperAscii(Lib.PropertyText(rule));
    if (ruleText.find("BYHOUR=") != std::string::npos || ruleText.find("BYMINUTE=") != std::string::npos ||
        ruleText.find("BYSECOND=") != std::string::npos)
        throw std::runtime_error(
            "This series has a time-specific repeat pattern. Edit it in the calendar provider.");

    const TIcalTime dtstart = Lib.icalcomponent_get_dtstart(event);
    const TIcalTime dtend = Lib.icalcomponent_get_dtend(event);
    if (dtstart.is_date || dtend.is_date)
        throw std::runtime_error("Editing all-day recurring series is not supported yet.");

    const std::string tzid = PropertyTzid(Lib, event, ICAL_DTSTART_PROPERTY);
    if (!tzid.empty()) {
        if (!SameTextAscii(tzid, LocalTimeZone))
            throw std::runtime_error("This series uses a different time zone. Edit it in the calendar "
                                     "provider to preserve its schedule.");
    } else if (dtstart.zone != Lib.icaltimezone_get_utc_timezone() || !IsUtcZoneName(LocalTimeZone)) {
        throw std::runtime_error(
            "This series uses a different or floating time zone. Edit it in the calendar provider.");
    }

    const TDateTime start = PropertyTimeToLocal(object, event, ICAL_DTSTART_PROPERTY, dtstart);
    const TDateTime end = PropertyTimeToLocal(object, event, ICAL_DTEND_PROPERTY, dtend);
    const std::int64_t days = DaysBetween(start, end);
    if (days != 0 && !(days == 1 && end == DateOf(end)))
        throw std::runtime_error("Editing multi-day recurring series is not supported yet.");

    const TDateTime day = DateOf(start);
    const char *const timeSentence = "Unable to update the recurring series time.";
    // The property keeps its own parameters; only its value changes.
    const auto seriesTimeLine = [&](TIcalKind Kind, const char *Name, std::int32_t Minute) {
        PIcalProperty old = Lib.icalcomponent_get_first_property(event, Kind);
        const std::string head =
            old ? PropertyHead(Lib, old) : std::string(Name) + (tzid.empty() ? "" : TzidParameter(tzid));
        return head + ":" + LocalICalStamp(day, Minute) + (tzid.empty() ? "Z" : "");
    };
    const std::string startLine = seriesTimeLine(ICAL_DTSTART_PROPERTY, "DTSTART", NewStart);
    const std::string endLine = seriesTimeLine(ICAL_DTEND_PROPERTY, "DTEND", NewEnd);
    ReplaceProperty(Lib, event, ICAL_DTSTART_PROPERTY, startLine, timeSentence);
    Lib.icalcomponent_remove_property_by_kind(event, ICAL_DURATION_PROPERTY);
    ReplaceProperty(Lib, event, ICAL_DTEND_PROPERTY, endLine, timeSentence);

    // An UNTIL moves with the series: left where it was, a series moved later would lose its
    // last instance (and one moved earlier could gain one).
    const std::int64_t shift = std::int64_t(NewStart - MinuteOfDay(start)) * 60;
    if (shift != 0)
        ReplaceProperty(Lib, event, ICAL_RRULE_PROPERTY, ShiftedUntil(Lib, rule, shift),
                        "Unable to update the recurring series time.");

    Lib.icalcomponent_set_summary(event, NewSummary.c_str());
    TouchEvent(Lib, event, true);
    return object.Serialise("Unable to prepare the recurring series.");
}
