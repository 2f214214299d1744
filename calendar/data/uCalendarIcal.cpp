#include "uCalendarIcal.h"

#include "uCalendarReminders.h"
#include "uCalendarText.h"
#include "uPortableTime.h"

// For the recurrence rule type only; libical is reached through TIcalLibrary.
#include <libical/ical.h>

#include <ctime>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace {

// Rule steps libical may take for one text before the expansion is refused. Each step is a
// candidate instance, so a rule that needs more than this to reach the end of the range (a
// per-second rule, or a huge COUNT that starts long before the range) would otherwise keep the
// thread busy for minutes without ever producing an occurrence.
constexpr std::int64_t MaxRecurrenceSteps = 1000000;

// libical checks every candidate instance against EXDATE and EXRULE by walking the component's
// whole property list, so an event's cost is its candidate instances (rule steps and RDATE
// values) times its properties; an event carrying tens of thousands of RDATE or EXDATE lines
// would otherwise take hours. This bound (about a second when every line is an EXDATE) is far
// above any real event.
constexpr std::int64_t MaxExpansionWork = 20000000;

const char *const TooManySentence = "Too many events or an invalid calendar time was returned.";

bool IsNullTime(const TIcalTime &T) { return T.year == 0; }

std::string LibText(const char *Text) { return Text ? Text : ""; }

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
    void CheckInstanceCount(PIcalComponent Component, const std::string &Uid, bool IsMaster, TIcalTime Start,
                            TIcalTime End);
    void CheckExpansionWork(PIcalComponent Component);

    TIcalKind KindRecurrenceId, KindRRule, KindRDate, KindExDate, KindExRule, KindOrganizer, KindAttendee, KindUrl,
        KindX, KindDtStart;
    TIcalKind ParamTzid, ParamCn, ParamPartstat;

    // The component being expanded: its shared fields (made on its first instance) and the
    // instance starts already added, so that an instance produced twice (an RDATE repeating a
    // rule instance, two rules that meet) is listed once.
    PIcalComponent Current = nullptr;
    std::unique_ptr<TComponentDetails> CurrentDetails;
    std::unordered_set<std::int64_t> CurrentStarts;
    std::int64_t Steps = 0;
    std::int64_t CurrentProperties = 0; // properties of the component being expanded
};

void OccurrenceCallback(PIcalComponent Component, PIcalSpan Span, void *Data)
{
    // Nothing may cross back into libical.
    auto *context = static_cast<TParseContext *>(Data);
    if (context->Failed)
        return;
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
        o.Recurring = d.IsOverride || HasProperty(Component, KindRRule) || HasProperty(Component, KindRDate) ||
                      HasProperty(Component, KindExDate) || HasProperty(Component, KindExRule);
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

// libical cannot be stopped from inside its expansion, so the instances its rules will
// produce are counted first, the way icalcomponent_foreach_recurrence finds them, and a
// component that would pass the limit fails before the expansion starts.
void TParseContext::CheckInstanceCount(PIcalComponent Component, const std::string &Uid, bool IsMaster,
                                       TIcalTime Start, TIcalTime End)
{
    PIcalProperty rule = Lib.icalcomponent_get_first_property(Component, KindRRule);
    if (!rule)
        return;
    TIcalTime dtstart = Lib.icalcomponent_get_dtstart(Component);
    const TIcalSpan base = Lib.icaltime_span_new(dtstart, Lib.icalcomponent_get_dtend(Component), 1);
    const std::int64_t duration = base.end - base.start;
    TIcalSpan limit;
    limit.start = Lib.icaltime_as_timet_with_zone(Start, Lib.icaltimezone_get_utc_timezone());
    limit.end = Lib.icaltime_as_timet_with_zone(End, Lib.icaltimezone_get_utc_timezone());
    const std::size_t room = MaxOccurrencesPerParse - Occurrences.size();

    std::vector<PIcalProperty> rules;
    for (; rule; rule = Lib.icalcomponent_get_next_property(Component, KindRRule))
        rules.push_back(rule);
    std::unordered_set<std::int64_t> starts;
    std::int64_t componentSteps = 0;
    for (PIcalProperty r : rules) {
        const icalrecurrencetype recur = Lib.icalproperty_get_rrule(r);
        PIcalRecurIterator it = Lib.icalrecur_iterator_new(recur, dtstart);
        if (!it)
            continue;
        std::unique_ptr<icalrecur_iterator_impl, void (*)(PIcalRecurIterator)> guard(it,
                                                                                      Lib.icalrecur_iterator_free);
        if (recur.count == 0)
            Lib.icalrecur_iterator_set_start(
                it, Lib.icaltime_from_timet_with_zone(limit.start - duration, 0, Lib.icaltimezone_get_utc_timezone()));
        for (TIcalTime t = Lib.icalrecur_iterator_next(it); !IsNullTime(t); t = Lib.icalrecur_iterator_next(it)) {
            if (Lib.icaltime_compare(t, End) > 0)
                break;
            ++componentSteps;
            if (++Steps > MaxRecurrenceSteps || componentSteps * CurrentProperties > MaxExpansionWork)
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

void TParseContext::CheckExpansionWork(PIcalComponent Component)
{
    std::int64_t properties = 0, dates = 1;
    for (PIcalProperty p = Lib.icalcomponent_get_first_property(Component, ICAL_ANY_PROPERTY); p;
         p = Lib.icalcomponent_get_next_property(Component, ICAL_ANY_PROPERTY))
        ++properties;
    for (PIcalProperty p = Lib.icalcomponent_get_first_property(Component, KindRDate); p;
         p = Lib.icalcomponent_get_next_property(Component, KindRDate))
        ++dates;
    CurrentProperties = properties;
    if (dates * properties > MaxExpansionWork)
        throw ECalendarData(TooManySentence);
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
        CheckExpansionWork(c);
        CheckInstanceCount(c, LibText(Lib.icalcomponent_get_uid(c)), isMaster, start, end);
        Lib.icalcomponent_foreach_recurrence(c, start, end, OccurrenceCallback, this);
        if (Failed)
            throw ECalendarData(TooManySentence);
    }
}

} // namespace

TCalendarOccurrences ParseCalendarOccurrences(const TIcalLibrary *Lib, const std::string &Data, TDateTime RangeStart,
                                              TDateTime RangeEnd, const std::string &UserAddress)
{
    if (!Lib || Data.empty() || !(RangeEnd > RangeStart))
        throw ECalendarData("Invalid calendar data or date range.");
    TParseContext context(*Lib, UserAddress);
    context.Parse(Data, RangeStart, RangeEnd);
    return std::move(context.Occurrences);
}
