#include "uCalendarIcal.h"

#include "uCalendarReminders.h"
#include "uPortableTime.h"
#include "uText.h"

// For the recurrence rule type only; libical is reached through TIcalLibrary.
#include <libical/ical.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace
{

// libical cannot be stopped once it expands a rule, so every rule is bounded and measured
// before the expansion starts (PrepareExpansion):
//
// A rule is walked candidate by candidate at its own frequency (every second of a per-second
// rule), also when its BY parts leave few or no instances, and without an end a walk that finds
// nothing goes on to the year 2582. Rules and EXRULEs are therefore ended just after the range
// (instances later than the range are never used), and the candidates a text's rules may walk
// are counted from the rule's start (or the range's start) to that end; more than this many
// fail the text. A year of minutes fits; a year of seconds does not.
constexpr std::int64_t MaxRuleCandidates = 1000000;

// libical checks every candidate against EXDATE and EXRULE by walking the component's whole
// property list (and walking each EXRULE from the start), so a component costs its candidates
// times that check; tens of thousands of RDATE or EXDATE lines would otherwise take hours.
// This bound (about a second when every line is an EXDATE) is far above any real event.
constexpr std::int64_t MaxExpansionWork = 20000000;

// Some rules that never match make libical search month by month up to the year 2582 in one
// call, whatever the rule's end (a monthly rule for the 14th Tuesday takes about a second per
// call). No count bounds that search, so a parse also stops at this wall-clock limit, checked
// between its libical calls. Even 20,000 instances of an event with a 100 KB description take
// about 3 seconds.
std::atomic<int> ParseTimeLimitMs{10000};

const char *const TooManySentence = "Too many events or an invalid calendar time was returned.";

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

// The fields every instance of one component shares, read once per component.
using TOverrideMap = std::unordered_map<std::string, std::unordered_set<std::int64_t>>;

struct TComponentDetails {
    TCalendarOccurrence Template; // every field but the times and the instance key
    bool DetailsRead = false;
    bool IsOverride = false;
    std::int64_t OverrideKey = 0;
    std::int64_t AllDaySeconds = 0;
    TOverrideMap::const_iterator Overrides; // this UID's overridden instance starts
};

class TParseContext
{
public:
    TParseContext(const TIcalLibrary &ALib, const std::string &AUserAddress)
        : Lib(ALib), UserAddress(WithoutMailto(AUserAddress))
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

    const TIcalLibrary &Lib;
    PIcalComponent Root = nullptr;
    TOverrideMap Overrides;
    TCalendarOccurrences Occurrences;
    bool Floating = false;
    bool AllDay = false;
    bool Failed = false;
    std::string UserAddress;

    void Add(PIcalComponent Component, const TIcalSpan &Span);

private:
    TIcalTime GetTimeZone(PIcalComponent Component, const char *PropertyName, TIcalTime Time);
    void PrepareTimeZones(PIcalComponent Component);
    void ReadDetails(PIcalComponent Component, TCalendarOccurrence &Occurrence);
    TDateTime DateTimeLocal(std::int64_t UnixSeconds) const;
    std::int64_t UnixWithZone(const TIcalTime &Time) const;
    bool IsOverridden(const std::string &Uid, std::int64_t Start) const;
    bool HasProperty(PIcalComponent Component, TIcalKind Kind) const;
    void PrepareExpansion(PIcalComponent Component, const std::string &Uid, bool IsMaster, TIcalTime Start,
                          TIcalTime End);
    bool EndRule(icalrecurrencetype &Rule, TIcalTime DtStart, std::int64_t RuleEnd,
                 const TIcalTime &RuleEndTime);
    void CountCandidates(std::int64_t Candidates);

    TIcalKind KindRecurrenceId, KindRRule, KindRDate, KindExDate, KindExRule, KindOrganizer, KindAttendee,
        KindUrl, KindX, KindDtStart;
    TIcalKind ParamTzid, ParamCn, ParamPartstat;

    // The component being expanded: its shared fields (made on its first instance) and the
    // instance starts already added, so that an instance produced twice (an RDATE repeating a
    // rule instance, two rules that meet) is listed once.
    PIcalComponent Current = nullptr;
    std::unique_ptr<TComponentDetails> CurrentDetails;
    std::unordered_set<std::int64_t> CurrentStarts;
    std::int64_t RuleCandidates = 0; // counted over the whole text
    std::chrono::steady_clock::time_point Deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ParseTimeLimitMs.load());

public:
    bool PastDeadline() const { return std::chrono::steady_clock::now() > Deadline; }
    void CheckDeadline() const
    {
        if (PastDeadline())
            throw ECalendarData(TooManySentence);
    }
};

void OccurrenceCallback(PIcalComponent Component, PIcalSpan Span, void *Data)
{
    // Nothing may cross back into libical.
    auto *context = static_cast<TParseContext *>(Data);
    if (context->Failed)
        return;
    if (context->PastDeadline()) {
        context->Failed = true;
        return;
    }
    try {
        context->Add(Component, *Span);
    } catch (...) {
        context->Failed = true;
    }
}

std::int64_t TParseContext::UnixWithZone(const TIcalTime &Time) const
{
    return Lib.icaltime_as_timet_with_zone(Time, Time.zone ? Time.zone : Lib.icaltimezone_get_utc_timezone());
}

bool TParseContext::HasProperty(PIcalComponent Component, TIcalKind Kind) const
{
    return Lib.icalcomponent_get_first_property(Component, Kind) != nullptr;
}

bool TParseContext::IsOverridden(const std::string &Uid, std::int64_t Start) const
{
    const auto it = Overrides.find(Uid);
    return it != Overrides.end() && it->second.count(Start) != 0;
}

TIcalTime TParseContext::GetTimeZone(PIcalComponent Component, const char *PropertyName, TIcalTime Time)
{
    if (Time.is_date || Time.zone)
        return Time;
    PIcalProperty property =
        Lib.icalcomponent_get_first_property(Component, Lib.icalproperty_string_to_kind(PropertyName));
    if (!property)
        return Time;
    PIcalParameter parameter = Lib.icalproperty_get_first_parameter(property, ParamTzid);
    const std::string tzid = parameter ? LibText(Lib.icalparameter_get_tzid(parameter)) : "";
    if (tzid.empty())
        return Time;
    // A zone the object defines itself (Exchange sends Windows names such as "W. Europe Standard
    // Time") resolves as libical resolves DTSTART, so override keys match their instances.
    PIcalTimeZone zone = Root ? Lib.icalcomponent_get_timezone(Root, tzid.c_str()) : nullptr;
    if (!zone) {
        // Built-in zones come only from the generated list; a name is never a path.
        if (tzid.find("..") == std::string::npos)
            zone = Lib.icaltimezone_get_builtin_timezone(tzid.c_str());
        if (!zone)
            throw ECalendarData("Unsupported calendar time zone: " + tzid);
    }
    Time.zone = zone;
    return Time;
}

void TParseContext::PrepareTimeZones(PIcalComponent Component)
{
    const TIcalTime start = Lib.icalcomponent_get_dtstart(Component);
    const TIcalTime zonedStart = GetTimeZone(Component, "DTSTART", start);
    if (zonedStart.zone && !start.zone)
        Lib.icalcomponent_set_dtstart(Component, zonedStart);
    const TIcalTime end = Lib.icalcomponent_get_dtend(Component);
    const TIcalTime zonedEnd = GetTimeZone(Component, "DTEND", end);
    if (zonedEnd.zone && !end.zone)
        Lib.icalcomponent_set_dtend(Component, zonedEnd);
}

TDateTime TParseContext::DateTimeLocal(std::int64_t UnixSeconds) const
{
    // libical computes floating and date-only spans as if they were UTC: their UTC fields are
    // the wall-clock value.
    if (Floating || AllDay) {
        const TDateTime value = UnixToDateTime(UnixSeconds);
        TDateTimeParts check = DecodeDateTime(value);
        if (check.Year < 1 || check.Year > 9999)
            throw ECalendarData("Could not convert a calendar time to the local time zone.");
        return value;
    }
    std::tm tm{};
    if (!QuilloraLocalTime(&UnixSeconds, &tm))
        throw ECalendarData("Could not convert a calendar time to the local time zone.");
    TDateTimeParts p;
    p.Year = tm.tm_year + 1900;
    p.Month = tm.tm_mon + 1;
    p.Day = tm.tm_mday;
    p.Hour = tm.tm_hour;
    p.Minute = tm.tm_min;
    p.Second = tm.tm_sec > 59 ? 59 : tm.tm_sec; // a leap second in a "right/" zone
    TDateTime value;
    if (!TryEncodeDateTime(p, value))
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

void TParseContext::Add(PIcalComponent Component, const TIcalSpan &Span)
{
    // What one component's instances share is read on its first instance only: property
    // lookups walk the component's property list, which an RDATE-heavy event makes long.
    if (Component != Current || !CurrentDetails) {
        Current = Component;
        CurrentStarts.clear();
        auto details = std::make_unique<TComponentDetails>();
        const TIcalTime recurrenceId = Lib.icalcomponent_get_recurrenceid(Component);
        details->IsOverride = !IsNullTime(recurrenceId);
        if (details->IsOverride)
            details->OverrideKey = UnixWithZone(GetTimeZone(Component, "RECURRENCE-ID", recurrenceId));
        details->Template.Uid = LibText(Lib.icalcomponent_get_uid(Component));
        details->Overrides = Overrides.find(details->Template.Uid);
        if (AllDay) {
            // libical ends a date-only span at the end of DTEND's day; the event itself lasts
            // DTEND - DTSTART (a missing or non-positive length is one day, as for a bare date).
            const TIcalTime start = Lib.icalcomponent_get_dtstart(Component);
            const TIcalTime end = Lib.icalcomponent_get_dtend(Component);
            const std::int64_t length = IsNullTime(end) ? 0 : UnixWithZone(end) - UnixWithZone(start);
            details->AllDaySeconds = length > 0 ? length : 86400;
        }
        CurrentDetails = std::move(details);
    }
    TComponentDetails &d = *CurrentDetails;

    if (!d.IsOverride && d.Overrides != Overrides.end() && d.Overrides->second.count(Span.start))
        return; // an override replaces this instance
    if (!CurrentStarts.insert(Span.start).second)
        return;
    if (Occurrences.size() >= MaxOccurrencesPerParse) {
        Failed = true;
        return;
    }

    if (!d.DetailsRead) {
        TCalendarOccurrence &o = d.Template;
        o.Title = LibText(Lib.icalcomponent_get_summary(Component));
        if (o.Title.empty())
            o.Title = "(No title)";
        o.Description = LibText(Lib.icalcomponent_get_description(Component));
        o.Location = LibText(Lib.icalcomponent_get_location(Component));
        ReadDetails(Component, o);
        o.AllDay = AllDay;
        o.Recurring = d.IsOverride || HasProperty(Component, KindRRule) ||
                      HasProperty(Component, KindRDate) || HasProperty(Component, KindExDate) ||
                      HasProperty(Component, KindExRule);
        if (o.Recurring)
            o.SeriesId = o.Uid;
        d.DetailsRead = true;
    }

    TCalendarOccurrence occurrence = d.Template;
    occurrence.StartTime = DateTimeLocal(Span.start);
    occurrence.EndTime = DateTimeLocal(AllDay ? Span.start + d.AllDaySeconds : Span.end);
    if (occurrence.Recurring)
        occurrence.RecurrenceId = std::to_string(d.IsOverride ? d.OverrideKey : std::int64_t(Span.start));
    Occurrences.push_back(std::move(occurrence));
}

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
        return 86400;
    case ICAL_WEEKLY_RECURRENCE:
        return 604800;
    case ICAL_MONTHLY_RECURRENCE:
        return 28 * 86400;
    default:
        return 365 * 86400;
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

// Ends Rule just after the range (RuleEnd) without changing its instances up to there. libical
// refuses a rule that has both COUNT and UNTIL, so a COUNT becomes the UNTIL of its last
// instance, found by walking the rule from the event's start. False when libical cannot
// iterate the rule at all.
bool TParseContext::EndRule(icalrecurrencetype &Rule, TIcalTime DtStart, std::int64_t RuleEnd,
                            const TIcalTime &RuleEndTime)
{
    TIcalTime until;
    static_assert(sizeof until == sizeof Rule.until);
    if (Rule.count <= 0) {
        std::memcpy(static_cast<void *>(&until), &Rule.until, sizeof until);
        if (IsNullTime(until) || Lib.icaltime_compare(until, RuleEndTime) > 0)
            std::memcpy(&Rule.until, &RuleEndTime, sizeof until);
        return true;
    }
    CountCandidates(RuleWalk(Rule, UnixWithZone(DtStart), RuleEnd));
    icalrecurrencetype walk = Rule;
    std::memcpy(&walk.until, &RuleEndTime, sizeof until);
    PIcalRecurIterator it = Lib.icalrecur_iterator_new(walk, DtStart);
    if (!it)
        return false;
    std::unique_ptr<icalrecur_iterator_impl, void (*)(PIcalRecurIterator)> guard(it,
                                                                                 Lib.icalrecur_iterator_free);
    int found = 0;
    TIcalTime last;
    for (TIcalTime t = Lib.icalrecur_iterator_next(it); !IsNullTime(t); t = Lib.icalrecur_iterator_next(it)) {
        last = t;
        ++found;
        CheckDeadline();
    }
    until = RuleEndTime;
    if (found >= Rule.count) {
        until = last;
        if (until.zone && !until.is_date)
            until =
                Lib.icaltime_from_timet_with_zone(UnixWithZone(last), 0, Lib.icaltimezone_get_utc_timezone());
    }
    Rule.count = 0;
    std::memcpy(&Rule.until, &until, sizeof until);
    return true;
}

void TParseContext::CountCandidates(std::int64_t Candidates)
{
    RuleCandidates += Candidates;
    if (RuleCandidates > MaxRuleCandidates)
        throw ECalendarData(TooManySentence);
}

// Bounds the component's rules, then counts the instances its rules will produce the way
// icalcomponent_foreach_recurrence finds them (same iterator, start, overlap and exclusion
// calls), so that a component that would pass the occurrence limit fails before libical
// expands it.
void TParseContext::PrepareExpansion(PIcalComponent Component, const std::string &Uid, bool IsMaster,
                                     TIcalTime Start, TIcalTime End)
{
    TIcalTime dtstart = Lib.icalcomponent_get_dtstart(Component);
    const TIcalSpan base = Lib.icaltime_span_new(dtstart, Lib.icalcomponent_get_dtend(Component), 1);
    const std::int64_t duration = base.end - base.start;
    PIcalTimeZone utc = Lib.icaltimezone_get_utc_timezone();
    TIcalSpan limit;
    limit.start = Lib.icaltime_as_timet_with_zone(Start, utc);
    limit.end = Lib.icaltime_as_timet_with_zone(End, utc);
    const std::int64_t ruleEnd = limit.end + 86400;
    const TIcalTime ruleEndTime = Lib.icaltime_from_timet_with_zone(ruleEnd, 0, utc);

    std::int64_t properties = 0, dates = 1, exclusionCheck = 0;
    std::vector<PIcalProperty> rules;
    for (PIcalProperty p = Lib.icalcomponent_get_first_property(Component, ICAL_ANY_PROPERTY); p;
         p = Lib.icalcomponent_get_next_property(Component, ICAL_ANY_PROPERTY)) {
        ++properties;
        const TIcalKind kind = Lib.icalproperty_isa(p);
        if (kind == KindRDate) {
            ++dates;
        } else if (kind == KindRRule) {
            rules.push_back(p);
        } else if (kind == KindExRule) {
            // Each exclusion check walks the EXRULE from the event's start; a rule candidate
            // costs about as much as fifty property visits.
            icalrecurrencetype rule = Lib.icalproperty_get_exrule(p);
            if (EndRule(rule, dtstart, ruleEnd, ruleEndTime))
                Lib.icalproperty_set_exrule(p, rule);
            exclusionCheck += 50 * RuleWalk(rule, UnixWithZone(dtstart), ruleEnd);
        }
    }
    exclusionCheck += properties;
    if (dates * exclusionCheck > MaxExpansionWork)
        throw ECalendarData(TooManySentence);

    const std::size_t room = MaxOccurrencesPerParse - Occurrences.size();
    std::unordered_set<std::int64_t> starts;
    std::int64_t steps = 0;
    for (PIcalProperty r : rules) {
        icalrecurrencetype recur = Lib.icalproperty_get_rrule(r);
        if (!EndRule(recur, dtstart, ruleEnd, ruleEndTime))
            continue; // libical cannot expand it either
        Lib.icalproperty_set_rrule(r, recur);
        CountCandidates(RuleWalk(recur, limit.start - duration, ruleEnd));

        PIcalRecurIterator it = Lib.icalrecur_iterator_new(recur, dtstart);
        if (!it)
            continue;
        std::unique_ptr<icalrecur_iterator_impl, void (*)(PIcalRecurIterator)> guard(
            it, Lib.icalrecur_iterator_free);
        Lib.icalrecur_iterator_set_start(it,
                                         Lib.icaltime_from_timet_with_zone(limit.start - duration, 0, utc));
        for (TIcalTime t = Lib.icalrecur_iterator_next(it); !IsNullTime(t);
             t = Lib.icalrecur_iterator_next(it)) {
            CheckDeadline();
            if (Lib.icaltime_compare(t, End) > 0)
                break;
            if (++steps * exclusionCheck > MaxExpansionWork)
                throw ECalendarData(TooManySentence);
            TIcalSpan span;
            span.start = UnixWithZone(t);
            span.end = span.start + duration;
            if (!Lib.icaltime_span_overlaps(&span, &limit))
                continue;
            if (IsMaster && IsOverridden(Uid, span.start))
                continue;
            if (Lib.icalproperty_recurrence_is_excluded(Component, &dtstart, &t))
                continue;
            if (starts.insert(span.start).second && starts.size() > room)
                throw ECalendarData(TooManySentence);
        }
    }
}

void TParseContext::Parse(const std::string &Data, TDateTime RangeStart, TDateTime RangeEnd)
{
    Root = Lib.icalcomponent_new_from_string(Data.c_str());
    if (!Root)
        throw ECalendarData("The server returned invalid calendar data.");

    for (PIcalComponent c = Lib.icalcomponent_get_first_component(Root, IcalVEventKind); c;
         c = Lib.icalcomponent_get_next_component(Root, IcalVEventKind)) {
        PrepareTimeZones(c);
        TIcalTime rid = Lib.icalcomponent_get_recurrenceid(c);
        if (IsNullTime(rid))
            continue;
        rid = GetTimeZone(c, "RECURRENCE-ID", rid);
        const std::string uid = LibText(Lib.icalcomponent_get_uid(c));
        if (uid.empty())
            throw ECalendarData("A recurring event is missing its identifier.");
        Overrides[uid].insert(UnixWithZone(rid));
    }

    const std::string pattern = "yyyymmdd\"T\"hhnnss\"Z\"";
    const TIcalTime start = Lib.icaltime_from_string(FormatDateTime(pattern, RangeStart).c_str());
    const TIcalTime end = Lib.icaltime_from_string(FormatDateTime(pattern, RangeEnd).c_str());
    // A range libical cannot read would make the expansion unbounded.
    if (IsNullTime(start) || IsNullTime(end))
        throw ECalendarData("Invalid calendar data or date range.");

    for (PIcalComponent c = Lib.icalcomponent_get_first_component(Root, IcalVEventKind); c;
         c = Lib.icalcomponent_get_next_component(Root, IcalVEventKind)) {
        if (Lib.icalcomponent_get_status(c) == IcalStatusCancelled)
            continue;
        const TIcalTime dtstart = Lib.icalcomponent_get_dtstart(c);
        if (IsNullTime(dtstart))
            throw ECalendarData("A calendar event is missing its start time.");
        AllDay = dtstart.is_date != 0;
        Floating = !dtstart.zone && !dtstart.is_date;
        Current = nullptr;
        CurrentDetails.reset();
        CurrentStarts.clear();
        const bool isMaster = IsNullTime(Lib.icalcomponent_get_recurrenceid(c));
        CheckDeadline();
        PrepareExpansion(c, LibText(Lib.icalcomponent_get_uid(c)), isMaster, start, end);
        CheckDeadline();
        Lib.icalcomponent_foreach_recurrence(c, start, end, OccurrenceCallback, this);
        if (Failed)
            throw ECalendarData(TooManySentence);
    }
}

} // namespace

void SetIcalParseTimeLimit(int Milliseconds)
{
    ParseTimeLimitMs.store(Milliseconds);
}

TCalendarOccurrences ParseCalendarOccurrences(const TIcalLibrary *Lib, const std::string &Data,
                                              TDateTime RangeStart, TDateTime RangeEnd,
                                              const std::string &UserAddress)
{
    if (!Lib || Data.empty() || !(RangeEnd > RangeStart))
        throw ECalendarData("Invalid calendar data or date range.");
    TParseContext context(*Lib, UserAddress);
    context.Parse(Data, RangeStart, RangeEnd);
    return std::move(context.Occurrences);
}
