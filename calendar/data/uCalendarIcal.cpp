#include "uCalendarIcal.h"

#include "uCalendarIcalText.h"
#include "uCalendarReminders.h"
#include "uPortableTime.h"
#include "uText.h"

// For the value types only; libical is reached through TIcalLibrary.
#include <libical/ical.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{

// The expansion is our own, around libical's rule iterator: libical's own expansion reads an
// RDATE's zone as UTC, skips RDATE periods, adds a nominal day as 86,400 seconds, moves every
// instance after a spring-forward gap and reads an ambiguous autumn time in the second offset.
// Here each instance is a wall-clock time in the event's zone, converted on its own.
//
// A rule is walked candidate by candidate at its own frequency (every second of a per-second
// rule), also when its BY parts leave few or no instances. Rules are therefore ended just after
// the range, and the candidates a text's rules may walk are counted from the rule's start (a
// rule with a COUNT) or the range's start to that end before the walk; more than this many fail
// the text. A year of minutes fits; a year of seconds does not.
constexpr std::int64_t MaxRuleCandidates = 1000000;

// Some rules that never match make libical search month by month up to the year 2582 in one
// call, whatever the rule's end. No count bounds that search, so a parse also stops at this
// wall-clock limit, checked between its libical calls.
std::atomic<int> ParseTimeLimitMs{10000};

const char *const TooManySentence = "Too many events or an invalid calendar time was returned.";

constexpr std::int64_t DaySeconds = 86400;

bool IsNullTime(const TIcalTime &T)
{
    return T.year == 0;
}

std::string LibText(const char *Text)
{
    return Text ? Text : "";
}

std::string WithoutMailto(const std::string &Address)
{
    if (Address.size() >= 7 && SameTextAscii(std::string_view(Address).substr(0, 7), "mailto:"))
        return Address.substr(7);
    return Address;
}

std::int64_t FloorDiv(std::int64_t A, std::int64_t B)
{
    return A / B - ((A % B) < 0 ? 1 : 0);
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(std::int64_t Year, int Month, int Day)
{
    Year -= Month <= 2;
    const std::int64_t era = FloorDiv(Year, 400);
    const std::int64_t yoe = Year - era * 400;
    const std::int64_t doy = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t Days, int &Year, int &Month, int &Day)
{
    Days += 719468;
    const std::int64_t era = FloorDiv(Days, 146097);
    const std::int64_t doe = Days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    Day = int(doy - (153 * mp + 2) / 5 + 1);
    Month = int(mp < 10 ? mp + 3 : mp - 9);
    Year = int(yoe + era * 400 + (Month <= 2));
}

// A wall-clock time as seconds, its fields read as if they were UTC.
std::int64_t WallSeconds(const TIcalTime &T)
{
    return DaysFromCivil(T.year, T.month, T.day) * DaySeconds + T.hour * 3600 + T.minute * 60 + T.second;
}

// The time of wall-clock seconds as libical's iterator is given it: a date, or a time of day
// marked UTC, which has no offsets to change its fields (and which libical's calendar arithmetic
// handles far faster than a time in the machine's zone).
TIcalTime WallTime(std::int64_t Wall, bool IsDate, const _icaltimezone *Utc)
{
    TIcalTime t;
    const std::int64_t days = FloorDiv(Wall, DaySeconds);
    CivilFromDays(days, t.year, t.month, t.day);
    if (!IsDate) {
        const std::int64_t rest = Wall - days * DaySeconds;
        t.hour = int(rest / 3600);
        t.minute = int(rest / 60 % 60);
        t.second = int(rest % 60);
    }
    t.is_date = IsDate ? 1 : 0;
    t.zone = IsDate ? nullptr : Utc;
    return t;
}

// An event's length: nominal days, which keep the wall-clock time across a daylight-saving
// change, and exact seconds.
struct TLength {
    std::int64_t Days = 0;
    std::int64_t Seconds = 0;
    std::int64_t Longest() const { return Days * DaySeconds + Seconds + 3 * 3600; }
};

// One instance in Unix seconds; floating and date-only times count their wall clock as UTC.
struct TInstance {
    std::int64_t Start = 0;
    std::int64_t End = 0;
};

// The fields every instance of one component shares, read once per component.
using TOverrideMap = std::unordered_map<std::string, std::unordered_set<std::int64_t>>;

std::int64_t FrequencySeconds(icalrecurrencetype_frequency Frequency)
{
    switch (Frequency) {
    case ICAL_SECONDLY_RECURRENCE:
        return 1;
    case ICAL_MINUTELY_RECURRENCE:
        return 60;
    case ICAL_HOURLY_RECURRENCE:
        return 3600;
    case ICAL_DAILY_RECURRENCE:
        return DaySeconds;
    case ICAL_WEEKLY_RECURRENCE:
        return 7 * DaySeconds;
    case ICAL_MONTHLY_RECURRENCE:
        return 28 * DaySeconds;
    default:
        return 365 * DaySeconds;
    }
}

bool HasByParts(const icalrecurrencetype &Rule)
{
    for (const short *part : {Rule.by_second, Rule.by_minute, Rule.by_hour, Rule.by_day, Rule.by_month_day,
                              Rule.by_year_day, Rule.by_week_no, Rule.by_month, Rule.by_set_pos})
        if (part[0] != ICAL_RECURRENCE_ARRAY_MAX)
            return true;
    return false;
}

// Without BY parts a daily or weekly rule has its n-th instance n steps of whole days after the
// start, so the wall time of a COUNT's last instance is known without walking to it (months and
// years skip the days they lack; libical starts an hourly walk off its grid). 0 otherwise.
std::int64_t FixedWallStep(const icalrecurrencetype &Rule)
{
    if (HasByParts(Rule) || (Rule.freq != ICAL_DAILY_RECURRENCE && Rule.freq != ICAL_WEEKLY_RECURRENCE))
        return 0;
    return FrequencySeconds(Rule.freq) * (Rule.interval > 1 ? Rule.interval : 1);
}

// The candidates a walk of Rule from From to To visits; without BY parts every candidate is an
// instance, so a COUNT ends the walk.
std::int64_t RuleWalk(const icalrecurrencetype &Rule, std::int64_t From, std::int64_t To)
{
    const std::int64_t step = FrequencySeconds(Rule.freq) * (Rule.interval > 1 ? Rule.interval : 1);
    std::int64_t walk = (To > From ? To - From : 0) / step + 1;
    if (Rule.count > 0 && !HasByParts(Rule) && walk > Rule.count)
        walk = Rule.count;
    return walk;
}

// A weekday ordinal beyond what the frequency allows (the 9th Tuesday of a month) makes libical
// search for centuries; such a rule refuses its object.
void CheckDayOrdinals(const icalrecurrencetype &Rule)
{
    int limit = 0;
    if (Rule.freq == ICAL_MONTHLY_RECURRENCE)
        limit = 5;
    else if (Rule.freq == ICAL_YEARLY_RECURRENCE)
        limit = 53;
    else
        return;
    for (int i = 0; i < ICAL_BY_DAY_SIZE && Rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        if (std::abs(Rule.by_day[i]) / 8 > limit)
            throw ECalendarObjectRefused();
}

// Instances an RDATE adds: a start, and an end when the value is a period.
struct TDateValue {
    TIcalTime Start;
    PIcalTimeZone Zone = nullptr;
    bool HasEnd = false;
    std::int64_t End = 0;
    bool HasLength = false;
    TLength Length;
};

class TParseContext
{
public:
    TParseContext(const TIcalLibrary &ALib, const std::string &AUserAddress, PIcalComponent AZoneSource)
        : Lib(ALib), ZoneSource(AZoneSource), UserAddress(WithoutMailto(AUserAddress)),
          Utc(ALib.icaltimezone_get_utc_timezone())
    {
        KindRecurrenceId = Lib.icalproperty_string_to_kind("RECURRENCE-ID");
        KindRRule = Lib.icalproperty_string_to_kind("RRULE");
        KindRDate = Lib.icalproperty_string_to_kind("RDATE");
        KindExDate = Lib.icalproperty_string_to_kind("EXDATE");
        KindExRule = Lib.icalproperty_string_to_kind("EXRULE");
        KindOrganizer = Lib.icalproperty_string_to_kind("ORGANIZER");
        KindAttendee = Lib.icalproperty_string_to_kind("ATTENDEE");
        KindUrl = Lib.icalproperty_string_to_kind("URL");
        KindX = Lib.icalproperty_string_to_kind("X");
        KindDtStart = Lib.icalproperty_string_to_kind("DTSTART");
        KindDtEnd = Lib.icalproperty_string_to_kind("DTEND");
        KindDuration = Lib.icalproperty_string_to_kind("DURATION");
        ParamTzid = Lib.icalparameter_string_to_kind("TZID");
        ParamCn = Lib.icalparameter_string_to_kind("CN");
        ParamPartstat = Lib.icalparameter_string_to_kind("PARTSTAT");
    }
    ~TParseContext()
    {
        if (Root)
            Lib.icalcomponent_free(Root);
    }
    TParseContext(const TParseContext &) = delete;
    TParseContext &operator=(const TParseContext &) = delete;

    void Parse(const std::string &Data, TDateTime RangeStart, TDateTime RangeEnd);

    TCalendarOccurrences Occurrences;

private:
    // The event being expanded.
    struct TEvent {
        PIcalComponent Component = nullptr;
        PIcalTimeZone Zone = nullptr; // nullptr for floating and date-only starts
        bool AllDay = false;
        bool Floating = false;
        bool IsMaster = true;
        std::int64_t StartWall = 0;
        std::int64_t StartUnix = 0;
        TLength Length;
        const std::unordered_set<std::int64_t> *Overridden = nullptr; // its UID's override keys
        std::unordered_set<std::int64_t> Excluded;                    // EXDATE and EXRULE starts
        std::unordered_set<std::int64_t> ExcludedDays;                // date-only EXDATEs
        std::vector<TInstance> Instances;
    };

    PIcalTimeZone ResolveZone(const std::string &Tzid);
    PIcalTimeZone PropertyZone(PIcalProperty Property);
    void CheckComponent(PIcalComponent Component);
    int OffsetAt(PIcalTimeZone Zone, std::int64_t Unix) const;
    std::int64_t ToUnix(std::int64_t Wall, PIcalTimeZone Zone) const;
    std::int64_t ToWall(std::int64_t Unix, PIcalTimeZone Zone) const;
    PIcalTimeZone ZoneOf(const TIcalTime &Time, PIcalTimeZone PropertyZone, PIcalTimeZone EventZone) const;
    std::int64_t TimeUnix(const TIcalTime &Time, PIcalTimeZone PropertyZone, PIcalTimeZone EventZone) const;
    std::int64_t EndOf(std::int64_t StartWall, std::int64_t StartUnix, PIcalTimeZone Zone,
                       const TLength &Length) const;
    TLength LengthOf(const icaldurationtype &Duration) const;
    void ReadEvent(PIcalComponent Component, TEvent &Event);
    template <typename F>
    void WalkRule(const icalrecurrencetype &Rule, const TEvent &Event, bool FromRange, F &&Visit);
    void Expand(TEvent &Event);
    void Candidate(TEvent &Event, std::int64_t StartWall, std::int64_t StartUnix, std::int64_t EndUnix);
    void Compact(TEvent &Event);
    void Emit(TEvent &Event);
    void ReadDetails(PIcalComponent Component, TCalendarOccurrence &Occurrence);
    TDateTime DateTimeLocal(std::int64_t UnixSeconds, bool WallClock) const;
    void CountCandidates(std::int64_t Candidates);
    bool HasProperty(PIcalComponent Component, TIcalKind Kind) const
    {
        return Lib.icalcomponent_get_first_property(Component, Kind) != nullptr;
    }
    void CheckDeadline() const
    {
        if (std::chrono::steady_clock::now() > Deadline)
            throw ECalendarData(TooManySentence);
    }

    const TIcalLibrary &Lib;
    PIcalComponent Root = nullptr;
    PIcalComponent ZoneSource; // the caller's calendar with the same zones, or nullptr
    TOverrideMap Overrides;
    std::string UserAddress;
    PIcalTimeZone Utc;
    std::unordered_map<std::string, PIcalTimeZone> Zones;
    std::int64_t RangeStartUnix = 0, RangeEndUnix = 0;
    std::int64_t RuleCandidates = 0; // counted over the whole text
    std::chrono::steady_clock::time_point Deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ParseTimeLimitMs.load());

    TIcalKind KindRecurrenceId, KindRRule, KindRDate, KindExDate, KindExRule, KindOrganizer, KindAttendee,
        KindUrl, KindX, KindDtStart, KindDtEnd, KindDuration;
    TIcalKind ParamTzid, ParamCn, ParamPartstat;
};

PIcalTimeZone TParseContext::ResolveZone(const std::string &Tzid)
{
    const auto known = Zones.find(Tzid);
    if (known != Zones.end())
        return known->second;
    // A zone the object defines itself (Exchange sends Windows names such as "W. Europe Standard
    // Time") comes first, as libical resolves it.
    PIcalTimeZone zone = Lib.icalcomponent_get_timezone(ZoneSource ? ZoneSource : Root, Tzid.c_str());
    if (!zone) {
        // Built-in zones come only from the generated list; a name is never a path.
        if (Tzid.find("..") == std::string::npos)
            zone = Lib.icaltimezone_get_builtin_timezone(Tzid.c_str());
        if (!zone)
            throw ECalendarData("Unsupported calendar time zone: " + Tzid);
    }
    Zones.emplace(Tzid, zone);
    return zone;
}

PIcalTimeZone TParseContext::PropertyZone(PIcalProperty Property)
{
    PIcalParameter parameter = Lib.icalproperty_get_first_parameter(Property, ParamTzid);
    const std::string tzid = parameter ? LibText(Lib.icalparameter_get_tzid(parameter)) : "";
    return tzid.empty() ? nullptr : ResolveZone(tzid);
}

// Every TZID of the component names a zone we know, and its rules are ones we expand.
void TParseContext::CheckComponent(PIcalComponent Component)
{
    for (PIcalProperty p = Lib.icalcomponent_get_first_property(Component, ICAL_ANY_PROPERTY); p;
         p = Lib.icalcomponent_get_next_property(Component, ICAL_ANY_PROPERTY)) {
        PropertyZone(p);
        const TIcalKind kind = Lib.icalproperty_isa(p);
        if (kind == KindRRule)
            CheckDayOrdinals(Lib.icalproperty_get_rrule(p));
        else if (kind == KindExRule)
            CheckDayOrdinals(Lib.icalproperty_get_exrule(p));
    }
}

int TParseContext::OffsetAt(PIcalTimeZone Zone, std::int64_t Unix) const
{
    if (!Zone || Zone == Utc)
        return 0;
    TIcalTime t = WallTime(Unix, false, Utc);
    int daylight = 0;
    return Lib.icaltimezone_get_utc_offset_of_utc_time(Zone, &t, &daylight);
}

// A wall-clock time in Zone as Unix seconds. A time the clocks skip in spring is read with the
// offset before the gap (02:30 becomes 03:30 summer time); a time they pass twice in autumn is
// its first occurrence.
std::int64_t TParseContext::ToUnix(std::int64_t Wall, PIcalTimeZone Zone) const
{
    if (!Zone || Zone == Utc)
        return Wall;
    const int before = OffsetAt(Zone, Wall - DaySeconds);
    const int after = OffsetAt(Zone, Wall + DaySeconds);
    const std::int64_t first = Wall - before;
    if (before == after && OffsetAt(Zone, first) == before)
        return first;
    const std::int64_t second = Wall - after;
    const bool firstFits = OffsetAt(Zone, first) == before;
    const bool secondFits = OffsetAt(Zone, second) == after;
    if (firstFits && secondFits)
        return std::min(first, second);
    if (secondFits)
        return second;
    return first; // in the gap, or already fitting with the earlier offset
}

std::int64_t TParseContext::ToWall(std::int64_t Unix, PIcalTimeZone Zone) const
{
    return Unix + OffsetAt(Zone, Unix);
}

// The zone a time value is read in: "Z" is UTC, a TZID its zone, a floating value of a zoned
// event the event's zone; dates and floating events stay wall-clock.
PIcalTimeZone TParseContext::ZoneOf(const TIcalTime &Time, PIcalTimeZone PropertyZone,
                                    PIcalTimeZone EventZone) const
{
    if (Time.is_date)
        return nullptr;
    if (Time.zone == Utc)
        return Utc;
    return PropertyZone ? PropertyZone : EventZone;
}

std::int64_t TParseContext::TimeUnix(const TIcalTime &Time, PIcalTimeZone PropertyZone,
                                     PIcalTimeZone EventZone) const
{
    return ToUnix(WallSeconds(Time), ZoneOf(Time, PropertyZone, EventZone));
}

std::int64_t TParseContext::EndOf(std::int64_t StartWall, std::int64_t StartUnix, PIcalTimeZone Zone,
                                  const TLength &Length) const
{
    if (Length.Days == 0)
        return StartUnix + Length.Seconds;
    return ToUnix(StartWall + Length.Days * DaySeconds, Zone) + Length.Seconds;
}

TLength TParseContext::LengthOf(const icaldurationtype &Duration) const
{
    TLength length;
    if (Duration.is_neg)
        return length;
    length.Days = std::int64_t(Duration.weeks) * 7 + Duration.days;
    length.Seconds =
        std::int64_t(Duration.hours) * 3600 + std::int64_t(Duration.minutes) * 60 + Duration.seconds;
    return length;
}

void TParseContext::ReadEvent(PIcalComponent Component, TEvent &Event)
{
    Event.Component = Component;
    const TIcalTime start = Lib.icalcomponent_get_dtstart(Component);
    if (IsNullTime(start))
        throw ECalendarData("A calendar event is missing its start time.");
    PIcalProperty startProperty = Lib.icalcomponent_get_first_property(Component, KindDtStart);
    Event.Zone = ZoneOf(start, startProperty ? PropertyZone(startProperty) : nullptr, nullptr);
    Event.AllDay = start.is_date != 0;
    Event.Floating = !Event.AllDay && !Event.Zone;
    Event.StartWall = WallSeconds(start);
    Event.StartUnix = ToUnix(Event.StartWall, Event.Zone);

    // DTEND gives every instance the same exact length; DURATION the same nominal one.
    if (PIcalProperty duration = Lib.icalcomponent_get_first_property(Component, KindDuration)) {
        Event.Length = LengthOf(Lib.icalproperty_get_duration(duration));
    } else if (PIcalProperty endProperty = Lib.icalcomponent_get_first_property(Component, KindDtEnd)) {
        const TIcalTime end = Lib.icalcomponent_get_dtend(Component);
        if (!IsNullTime(end)) {
            const std::int64_t length =
                TimeUnix(end, PropertyZone(endProperty), Event.Zone) - Event.StartUnix;
            Event.Length.Seconds = length > 0 ? length : 0;
        }
    }
    // A date-only event without a positive length lasts its one day.
    if (Event.AllDay && Event.Length.Days * DaySeconds + Event.Length.Seconds <= 0)
        Event.Length = TLength{1, 0};

    const TIcalTime recurrenceId = Lib.icalcomponent_get_recurrenceid(Component);
    Event.IsMaster = IsNullTime(recurrenceId);
    const auto overridden = Overrides.find(LibText(Lib.icalcomponent_get_uid(Component)));
    Event.Overridden = overridden == Overrides.end() ? nullptr : &overridden->second;
}

void TParseContext::CountCandidates(std::int64_t Candidates)
{
    RuleCandidates += Candidates;
    if (RuleCandidates > MaxRuleCandidates)
        throw ECalendarData(TooManySentence);
}

// Walks one rule over the range, calling Visit(wall, unix) for each instance. The rule runs on
// the wall clock of the start (marked UTC), so that its instances keep their local time whatever the
// offsets between them; a rule with a COUNT runs from the event's start (its count starts
// there), any other from just before the range. A rule libical cannot iterate gives nothing.
// FromRange says that only instances that can overlap the range matter (not so for exclusions,
// which may remove an RDATE period that starts long before it).
template <typename F>
void TParseContext::WalkRule(const icalrecurrencetype &Rule, const TEvent &Event, bool FromRange, F &&Visit)
{
    if (Rule.freq == ICAL_NO_RECURRENCE)
        return;
    icalrecurrencetype rule = Rule;
    const std::int64_t walkEnd = RangeEndUnix + DaySeconds;
    std::int64_t untilUnix = walkEnd;
    TIcalTime until;
    static_assert(sizeof until == sizeof rule.until);
    std::memcpy(static_cast<void *>(&until), &rule.until, sizeof until);
    if (!IsNullTime(until)) {
        // A date UNTIL of a timed event includes its whole day.
        std::int64_t wall = WallSeconds(until) + (until.is_date && !Event.AllDay ? DaySeconds - 1 : 0);
        untilUnix = std::min(walkEnd, until.zone == Utc ? wall : ToUnix(wall, Event.Zone));
    }
    const std::int64_t from =
        rule.count > 0 ? Event.StartUnix : std::max(Event.StartUnix, RangeStartUnix - Event.Length.Longest());
    CountCandidates(RuleWalk(rule, from, untilUnix));
    std::int64_t walkFrom = from;
    if (rule.count > 0 && FromRange) {
        // A COUNT of a fixed step ends at a known wall time: that end replaces the count, and
        // the walk starts just before the range as without a COUNT. The count is still charged
        // from the start above.
        if (const std::int64_t step = FixedWallStep(rule)) {
            const TIcalTime last = WallTime(Event.StartWall + (rule.count - 1) * step, Event.AllDay, Utc);
            std::memcpy(static_cast<void *>(&rule.until), &last, sizeof last);
            rule.count = 0;
            walkFrom = std::max(Event.StartUnix, RangeStartUnix - Event.Length.Longest());
        }
    } else if (rule.count <= 0) {
        // libical refuses a rule with both COUNT and UNTIL; only a rule without COUNT is ended.
        const TIcalTime end = WallTime(ToWall(untilUnix, Event.Zone) + DaySeconds, Event.AllDay, Utc);
        std::memcpy(static_cast<void *>(&rule.until), &end, sizeof end);
    }

    TIcalTime start = WallTime(Event.StartWall, Event.AllDay, Utc);
    PIcalRecurIterator it = Lib.icalrecur_iterator_new(rule, start);
    if (!it)
        return;
    std::unique_ptr<icalrecur_iterator_impl, void (*)(PIcalRecurIterator)> guard(it,
                                                                                 Lib.icalrecur_iterator_free);
    if (rule.count <= 0 && walkFrom > Event.StartUnix)
        Lib.icalrecur_iterator_set_start(
            it, WallTime(ToWall(walkFrom, Event.Zone) - DaySeconds, Event.AllDay, Utc));
    int steps = 0;
    for (TIcalTime t = Lib.icalrecur_iterator_next(it); !IsNullTime(t); t = Lib.icalrecur_iterator_next(it)) {
        if ((++steps & 255) == 0)
            CheckDeadline();
        const std::int64_t wall = WallSeconds(t);
        const std::int64_t unix = ToUnix(wall, Event.Zone);
        if (unix > untilUnix)
            break;
        Visit(wall, unix);
    }
    CheckDeadline();
}

// RFC 4791's overlap: an instance with a length overlaps when it starts before the range ends
// and ends after it starts; one without length when it starts inside the range.
void TParseContext::Candidate(TEvent &Event, std::int64_t StartWall, std::int64_t StartUnix,
                              std::int64_t EndUnix)
{
    const bool overlaps = EndUnix > StartUnix ? StartUnix < RangeEndUnix && EndUnix > RangeStartUnix
                                              : StartUnix >= RangeStartUnix && StartUnix < RangeEndUnix;
    if (!overlaps)
        return;
    if (Event.Excluded.count(StartUnix) ||
        (!Event.ExcludedDays.empty() && Event.ExcludedDays.count(FloorDiv(StartWall, DaySeconds))))
        return;
    if (Event.IsMaster && Event.Overridden && Event.Overridden->count(StartUnix))
        return; // an override replaces this instance
    Event.Instances.push_back({StartUnix, EndUnix});
    if (Event.Instances.size() > 2 * (MaxOccurrencesPerParse - Occurrences.size()) + 16)
        Compact(Event);
}

// An instance produced twice (an RDATE repeating a rule instance, two rules that meet) is
// listed once.
void TParseContext::Compact(TEvent &Event)
{
    auto &list = Event.Instances;
    std::sort(list.begin(), list.end(),
              [](const TInstance &A, const TInstance &B) { return A.Start < B.Start; });
    list.erase(std::unique(list.begin(), list.end(),
                           [](const TInstance &A, const TInstance &B) { return A.Start == B.Start; }),
               list.end());
    if (list.size() > MaxOccurrencesPerParse - Occurrences.size())
        throw ECalendarData(TooManySentence);
}

void TParseContext::Expand(TEvent &Event)
{
    PIcalComponent c = Event.Component;
    const auto instanceAt = [&](std::int64_t Wall, std::int64_t Unix) {
        Candidate(Event, Wall, Unix, EndOf(Wall, Unix, Event.Zone, Event.Length));
    };

    // Exclusions first: EXDATE values in their own zones, EXRULE instances.
    for (PIcalProperty p = Lib.icalcomponent_get_first_property(c, KindExDate); p;
         p = Lib.icalcomponent_get_next_property(c, KindExDate)) {
        const TIcalTime t = Lib.icalproperty_get_exdate(p);
        if (IsNullTime(t))
            continue;
        if (t.is_date && !Event.AllDay)
            Event.ExcludedDays.insert(FloorDiv(WallSeconds(t), DaySeconds));
        else
            Event.Excluded.insert(TimeUnix(t, PropertyZone(p), Event.Zone));
    }
    for (PIcalProperty p = Lib.icalcomponent_get_first_property(c, KindExRule); p;
         p = Lib.icalcomponent_get_next_property(c, KindExRule))
        WalkRule(Lib.icalproperty_get_exrule(p), Event, false,
                 [&](std::int64_t, std::int64_t Unix) { Event.Excluded.insert(Unix); });

    // With a rule the start is an instance only when the rule produces it, as libical has it;
    // a rule libical cannot iterate gives no instance at all.
    bool ruled = false;
    for (PIcalProperty p = Lib.icalcomponent_get_first_property(c, KindRRule); p;
         p = Lib.icalcomponent_get_next_property(c, KindRRule)) {
        WalkRule(Lib.icalproperty_get_rrule(p), Event, true, instanceAt);
        ruled = true;
    }
    if (!ruled)
        instanceAt(Event.StartWall, Event.StartUnix);

    for (PIcalProperty p = Lib.icalcomponent_get_first_property(c, KindRDate); p;
         p = Lib.icalcomponent_get_next_property(c, KindRDate)) {
        const icaldatetimeperiodtype value = Lib.icalproperty_get_rdate(p);
        PIcalTimeZone zone = PropertyZone(p);
        TIcalTime start;
        std::memcpy(static_cast<void *>(&start), &value.time, sizeof start);
        if (IsNullTime(start)) {
            // A period: its start and its end or its (nominal) duration.
            std::memcpy(static_cast<void *>(&start), &value.period.start, sizeof start);
            if (IsNullTime(start))
                continue;
            TIcalTime end;
            std::memcpy(static_cast<void *>(&end), &value.period.end, sizeof end);
            const PIcalTimeZone startZone = ZoneOf(start, zone, Event.Zone);
            const std::int64_t wall = WallSeconds(start);
            const std::int64_t unix = ToUnix(wall, startZone);
            const std::int64_t endUnix = IsNullTime(end)
                                             ? EndOf(wall, unix, startZone, LengthOf(value.period.duration))
                                             : TimeUnix(end, zone, Event.Zone);
            Candidate(Event, wall, unix, std::max(endUnix, unix));
            continue;
        }
        const PIcalTimeZone startZone = ZoneOf(start, zone, Event.Zone);
        const std::int64_t wall = WallSeconds(start);
        const std::int64_t unix = ToUnix(wall, startZone);
        Candidate(Event, wall, unix, EndOf(wall, unix, startZone, Event.Length));
    }
    Compact(Event);
}

TDateTime TParseContext::DateTimeLocal(std::int64_t UnixSeconds, bool WallClock) const
{
    // Floating and date-only times count their wall clock as UTC: their UTC fields are the
    // wall-clock value.
    if (WallClock) {
        const TDateTime value = UnixToDateTime(UnixSeconds);
        TDateTimeParts check = DecodeDateTime(value);
        if (check.Year < 1 || check.Year > 9999)
            throw ECalendarData("Could not convert a calendar time to the local time zone.");
        return value;
    }
    TDateTime value;
    if (!TryUnixToLocalDateTime(UnixSeconds, value))
        throw ECalendarData("Could not convert a calendar time to the local time zone.");
    return value;
}

void TParseContext::ReadDetails(PIcalComponent Component, TCalendarOccurrence &Occurrence)
{
    std::string organizerAddress, organizerName;
    if (PIcalProperty organizer = Lib.icalcomponent_get_first_property(Component, KindOrganizer)) {
        organizerAddress = WithoutMailto(LibText(Lib.icalproperty_get_organizer(organizer)));
        if (PIcalParameter cn = Lib.icalproperty_get_first_parameter(organizer, ParamCn))
            organizerName = LibText(Lib.icalparameter_get_cn(cn));
    }

    TCalendarParticipants participants;
    bool organizerListed = false;
    for (PIcalProperty p = Lib.icalcomponent_get_first_property(Component, KindAttendee); p;
         p = Lib.icalcomponent_get_next_property(Component, KindAttendee)) {
        TCalendarParticipant entry;
        entry.Address = WithoutMailto(LibText(Lib.icalproperty_get_attendee(p)));
        if (PIcalParameter cn = Lib.icalproperty_get_first_parameter(p, ParamCn))
            entry.Name = LibText(Lib.icalparameter_get_cn(cn));
        if (PIcalParameter ps = Lib.icalproperty_get_first_parameter(p, ParamPartstat))
            entry.Status = LibText(Lib.icalparameter_enum_to_string(Lib.icalparameter_get_partstat(ps)));
        entry.Organizer = !organizerAddress.empty() && SameTextAscii(organizerAddress, entry.Address);
        organizerListed = organizerListed || entry.Organizer;
        if (!UserAddress.empty() && SameTextAscii(UserAddress, entry.Address))
            Occurrence.ResponseStatus = entry.Status.empty() ? "NEEDS-ACTION" : entry.Status;
        participants.push_back(std::move(entry));
    }
    if (!organizerAddress.empty() && !organizerListed) {
        TCalendarParticipant entry;
        entry.Name = organizerName;
        entry.Address = organizerAddress;
        entry.Organizer = true;
        participants.push_back(std::move(entry));
    }
    Occurrence.Participants = CalendarParticipantsJson(participants);

    if (PIcalProperty start = Lib.icalcomponent_get_first_property(Component, KindDtStart))
        if (PIcalParameter tz = Lib.icalproperty_get_first_parameter(start, ParamTzid))
            Occurrence.OriginalTimeZone = LibText(Lib.icalparameter_get_tzid(tz));

    Occurrence.Reminders = ParseIcalReminders(Lib.ComponentText(Component));

    if (PIcalProperty url = Lib.icalcomponent_get_first_property(Component, KindUrl))
        Occurrence.WebUrl = LibText(Lib.icalproperty_get_url(url));

    for (PIcalProperty p = Lib.icalcomponent_get_first_property(Component, KindX); p;
         p = Lib.icalcomponent_get_next_property(Component, KindX)) {
        if (SameTextAscii(LibText(Lib.icalproperty_get_x_name(p)), "X-ALT-DESC")) {
            Occurrence.HtmlDescription = LibText(Lib.icalproperty_get_x(p));
            break;
        }
    }
}

// The event's instances as occurrences: its texts are read once and shared by all of them.
void TParseContext::Emit(TEvent &Event)
{
    if (Event.Instances.empty())
        return;
    PIcalComponent c = Event.Component;
    TCalendarOccurrence shared;
    shared.Uid = LibText(Lib.icalcomponent_get_uid(c));
    std::string title = LibText(Lib.icalcomponent_get_summary(c));
    shared.Title = title.empty() ? std::string("(No title)") : std::move(title);
    shared.Description = LibText(Lib.icalcomponent_get_description(c));
    shared.Location = LibText(Lib.icalcomponent_get_location(c));
    ReadDetails(c, shared);
    shared.AllDay = Event.AllDay;
    shared.Recurring = !Event.IsMaster || HasProperty(c, KindRRule) || HasProperty(c, KindRDate) ||
                       HasProperty(c, KindExDate) || HasProperty(c, KindExRule);
    if (shared.Recurring)
        shared.SeriesId = shared.Uid;
    std::string overrideKey;
    if (!Event.IsMaster) {
        PIcalProperty p = Lib.icalcomponent_get_first_property(c, KindRecurrenceId);
        overrideKey = std::to_string(
            TimeUnix(Lib.icalcomponent_get_recurrenceid(c), p ? PropertyZone(p) : nullptr, nullptr));
    }

    const bool wallClock = Event.AllDay || Event.Floating;
    if (Occurrences.capacity() < Occurrences.size() + Event.Instances.size())
        Occurrences.reserve(
            std::max(Occurrences.size() + Event.Instances.size(), 2 * Occurrences.capacity()));
    for (const TInstance &instance : Event.Instances) {
        TCalendarOccurrence occurrence = shared;
        try {
            occurrence.StartTime = DateTimeLocal(instance.Start, wallClock);
            occurrence.EndTime = DateTimeLocal(instance.End, wallClock);
        } catch (const ECalendarData &) {
            throw ECalendarData(TooManySentence);
        }
        if (occurrence.Recurring)
            occurrence.RecurrenceId = Event.IsMaster ? std::to_string(instance.Start) : overrideKey;
        Occurrences.push_back(std::move(occurrence));
    }
}

void TParseContext::Parse(const std::string &Data, TDateTime RangeStart, TDateTime RangeEnd)
{
    Root = Lib.icalcomponent_new_from_string(PrepareIcalText(Data).c_str());
    if (!Root)
        throw ECalendarData("The server returned invalid calendar data.");

    for (PIcalComponent c = Lib.icalcomponent_get_first_component(Root, IcalVEventKind); c;
         c = Lib.icalcomponent_get_next_component(Root, IcalVEventKind)) {
        CheckComponent(c);
        const TIcalTime rid = Lib.icalcomponent_get_recurrenceid(c);
        if (IsNullTime(rid))
            continue;
        const std::string uid = LibText(Lib.icalcomponent_get_uid(c));
        if (uid.empty())
            throw ECalendarData("A recurring event is missing its identifier.");
        PIcalProperty p = Lib.icalcomponent_get_first_property(c, KindRecurrenceId);
        Overrides[uid].insert(TimeUnix(rid, p ? PropertyZone(p) : nullptr, nullptr));
    }

    const std::string pattern = "yyyymmdd\"T\"hhnnss\"Z\"";
    const TIcalTime start = Lib.icaltime_from_string(FormatDateTime(pattern, RangeStart).c_str());
    const TIcalTime end = Lib.icaltime_from_string(FormatDateTime(pattern, RangeEnd).c_str());
    // A range libical cannot read would make the expansion unbounded.
    if (IsNullTime(start) || IsNullTime(end))
        throw ECalendarData("Invalid calendar data or date range.");
    RangeStartUnix = WallSeconds(start);
    RangeEndUnix = WallSeconds(end);

    for (PIcalComponent c = Lib.icalcomponent_get_first_component(Root, IcalVEventKind); c;
         c = Lib.icalcomponent_get_next_component(Root, IcalVEventKind)) {
        if (Lib.icalcomponent_get_status(c) == IcalStatusCancelled)
            continue;
        CheckDeadline();
        TEvent event;
        ReadEvent(c, event);
        Expand(event);
        Emit(event);
    }
}

} // namespace

void SetIcalParseTimeLimit(int Milliseconds)
{
    ParseTimeLimitMs.store(Milliseconds);
}

TCalendarOccurrences ParseCalendarOccurrences(const TIcalLibrary *Lib, const std::string &Data,
                                              TDateTime RangeStart, TDateTime RangeEnd,
                                              const std::string &UserAddress, PIcalComponent ZoneSource)
{
    if (!Lib || Data.empty() || !(RangeEnd > RangeStart))
        throw ECalendarData("Invalid calendar data or date range.");
    TParseContext context(*Lib, UserAddress, ZoneSource);
    context.Parse(Data, RangeStart, RangeEnd);
    return std::move(context.Occurrences);
}
