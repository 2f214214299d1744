/*
 * Reads the VALARM blocks of an event into reminders, stores them as JSON, reads that JSON back,
 * words it for people and works out when a reminder is due. ParseIcalReminders collects the
 * properties of one alarm in a TAlarm, and CompleteAlarm turns them into list entries once the
 * block ends. FormatCalendarReminders starts from the JSON through ReadCalendarReminders, while
 * ReminderDueUnix takes a single entry. Bad input costs the entry it belongs to and raises no
 * error, and the functions share no state, so they can be called in any order.
 */
#include "uCalendarReminders.h"

#include "uPortableTime.h"
#include "uText.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string_view>
#include <vector>

namespace
{

// Tested after every digit, so the running number cannot overflow; even times 604800, the largest
// unit, it stays far inside 64 bits.
constexpr std::int64_t MaxDurationNumber = 10000000;
constexpr std::int64_t MaxDurationSeconds = 315360000; // ten years of 365 days
constexpr std::int64_t MaxRepeat = 20;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// An RFC 5545 duration: [+|-] "P" then digit runs with a unit each, W and D before "T", H, M
// and S after it.
bool ParseIcalDuration(std::string_view Text, std::int64_t &Seconds)
{
    // Example: "-PT1H30M" sets negative, adds 1 * 3600 and 30 * 60, and gives -5400.
    std::size_t i = 0;
    bool negative = false;
    if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) {
        negative = Text[i] == '-';
        ++i;
    }
    if (i >= Text.size() || (Text[i] != 'P' && Text[i] != 'p'))
        return false;
    ++i;
    bool inTime = false;
    int components = 0;
    std::int64_t total = 0;
    while (i < Text.size()) {
        const char c = Text[i];
        if (c == 'T' || c == 't') {
            // A second "T" is refused, since there is only one switch from the date part to the
            // time part.
            if (inTime)
                return false;
            inTime = true;
            ++i;
            continue;
        }
        if (!IsDigit(c))
            return false;
        std::int64_t number = 0;
        while (i < Text.size() && IsDigit(Text[i])) {
            number = number * 10 + (Text[i] - '0');
            if (number > MaxDurationNumber)
                return false;
            ++i;
        }
        if (i >= Text.size())
            return false; // a number without its unit
        // Stays 0 for a unit on the wrong side of "T". "M" means minutes and counts only after
        // "T", so "PT5M" is 300 seconds and "P5M" is refused.
        std::int64_t unit = 0;
        switch (std::toupper(static_cast<unsigned char>(Text[i]))) {
        case 'W':
            unit = inTime ? 0 : 604800;
            break;
        case 'D':
            unit = inTime ? 0 : 86400;
            break;
        case 'H':
            unit = inTime ? 3600 : 0;
            break;
        case 'M':
            unit = inTime ? 60 : 0;
            break;
        case 'S':
            unit = inTime ? 1 : 0;
            break;
        default:
            return false;
        }
        if (unit == 0)
            return false; // a unit in the wrong part
        total += number * unit;
        // The sum is tested after each component, so a long row of valid components cannot
        // overflow it either.
        if (total > MaxDurationSeconds)
            return false;
        ++components;
        ++i;
    }
    // A bare "P" or "PT" names no amount and is refused, not read as zero.
    if (components == 0)
        return false;
    // Written only on success: after a failure the caller's variable keeps its value, which is why
    // CompleteAlarm can start from 0.
    Seconds = negative ? -total : total;
    return true;
}

// Exactly "yyyymmddThhnnssZ", a valid UTC date and time.
bool ParseIcalUtcTime(std::string_view Text, TDateTime &Time)
{
    // The length is tested first, so that the fixed positions 8 and 15 exist. Only capital letters
    // match; ParseIcalReminders has upper-cased the value by then.
    if (Text.size() != 16 || Text[8] != 'T' || Text[15] != 'Z')
        return false;
    TDateTimeParts p;
    if (!ReadFixedDigits(Text, 0, 4, p.Year) || !ReadFixedDigits(Text, 4, 2, p.Month) ||
        !ReadFixedDigits(Text, 6, 2, p.Day) || !ReadFixedDigits(Text, 9, 2, p.Hour) ||
        !ReadFixedDigits(Text, 11, 2, p.Minute) || !ReadFixedDigits(Text, 13, 2, p.Second))
        return false;
    if (p.Year <= 0 || p.Month <= 0 || p.Day <= 0)
        return false;
    return TryEncodeDateTime(p, Time);
}

// An ISO 8601 date or date-time (extended or basic form), with an optional "Z" or numeric
// offset; a value without an offset is taken as UTC. The result is UTC.
bool ParseIso8601(std::string_view Text, TDateTime &Time)
{
    // Parts that the text leaves out, such as the time of a plain date, keep the defaults of
    // TDateTimeParts.
    TDateTimeParts p;
    std::size_t i = 0;
    if (!ReadFixedDigits(Text, 0, 4, p.Year))
        return false;
    i = 4;
    // The character after the year settles the form for the rest: with a dash there, the second
    // dash and the colons of the time are required; without it, they are refused.
    const bool extended = i < Text.size() && Text[i] == '-';
    if (extended)
        ++i;
    if (!ReadFixedDigits(Text, i, 2, p.Month))
        return false;
    i += 2;
    if (extended) {
        if (i >= Text.size() || Text[i] != '-')
            return false;
        ++i;
    }
    if (!ReadFixedDigits(Text, i, 2, p.Day))
        return false;
    i += 2;
    int offsetMinutes = 0;
    if (i < Text.size()) {
        if (Text[i] != 'T' && Text[i] != 't')
            return false;
        ++i;
        if (!ReadFixedDigits(Text, i, 2, p.Hour))
            return false;
        i += 2;
        if (extended && (i >= Text.size() || Text[i] != ':'))
            return false;
        if (extended)
            ++i;
        if (!ReadFixedDigits(Text, i, 2, p.Minute))
            return false;
        i += 2;
        // Seconds are optional. The extended form announces them with a colon, the basic form with
        // a further digit, so "T1030Z" has none.
        const bool hasSeconds =
            extended ? (i < Text.size() && Text[i] == ':') : (i < Text.size() && IsDigit(Text[i]));
        if (hasSeconds) {
            if (extended)
                ++i;
            if (!ReadFixedDigits(Text, i, 2, p.Second))
                return false;
            i += 2;
            if (i < Text.size() && (Text[i] == '.' || Text[i] == ',')) {
                ++i;
                const std::size_t start = i;
                // Only the first three fraction digits count and the others are skipped without
                // rounding: ".1239" gives 123. Shorter fractions are filled up with zeros, so ".5"
                // gives 500.
                int ms = 0, digits = 0;
                while (i < Text.size() && IsDigit(Text[i])) {
                    if (digits < 3) {
                        ms = ms * 10 + (Text[i] - '0');
                        ++digits;
                    }
                    ++i;
                }
                if (i == start)
                    return false;
                while (digits < 3) {
                    ms *= 10;
                    ++digits;
                }
                p.MilliSecond = ms;
            }
        }
        if (i < Text.size()) {
            if (Text[i] == 'Z' || Text[i] == 'z') {
                ++i;
            } else if (Text[i] == '+' || Text[i] == '-') {
                const int sign = Text[i] == '-' ? -1 : 1;
                ++i;
                int oh = 0, om = 0;
                if (!ReadFixedDigits(Text, i, 2, oh))
                    return false;
                i += 2;
                // The colon in an offset is optional in both forms, and so are the minutes:
                // "+0530", "+05:30" and "+05" are all read.
                if (i < Text.size() && Text[i] == ':')
                    ++i;
                if (i < Text.size()) {
                    if (!ReadFixedDigits(Text, i, 2, om))
                        return false;
                    i += 2;
                }
                if (oh > 23 || om > 59)
                    return false;
                offsetMinutes = sign * (oh * 60 + om);
            } else {
                return false;
            }
        }
        // Anything left over makes the whole value invalid, so a time is not taken from the front
        // of a longer text.
        if (i != Text.size())
            return false;
    }
    if (p.Year <= 0)
        return false;
    TDateTime local;
    if (!TryEncodeDateTime(p, local))
        return false;
    // The offset says how far local time is ahead of UTC, so it is subtracted: 10:00+02:00 has 120
    // minutes and becomes 08:00 UTC.
    Time = local - offsetMinutes / MinutesPerDay;
    return true;
}

// Only exactly 1 takes the singular: "1 hour", but "90 minutes".
std::string PluralUnitText(std::uint64_t Value, const std::string &Unit)
{
    return std::to_string(Value) + " " + Unit + (Value == 1 ? "" : "s");
}

// An absolute time wins over the offset and is worded as a date; otherwise the text gives the
// distance and whether it lies before or after the start or the end.
std::string ReminderTimeText(const TCalendarReminder &Reminder)
{
    if (Reminder.HasAbsolute) {
        // Shown in local time; when the C library cannot convert it, the UTC value is shown.
        TDateTime shown = Reminder.Absolute;
        const std::int64_t unix = DateTimeToUnix(Reminder.Absolute);
        std::tm tm{};
        if (QuilloraLocalTime(&unix, &tm)) {
            TDateTimeParts p;
            // The C library counts years from 1900 and months from 0, hence the two corrections.
            // ReminderDueUnix applies them the other way round.
            p.Year = tm.tm_year + 1900;
            p.Month = tm.tm_mon + 1;
            p.Day = tm.tm_mday;
            p.Hour = tm.tm_hour;
            p.Minute = tm.tm_min;
            p.Second = tm.tm_sec;
            TDateTime local;
            if (TryEncodeDateTime(p, local))
                shown = local;
        }
        return FormatDateTime("mmm d, yyyy h:nn am/pm", shown);
    }
    const bool atEnd = SameTextAscii(Reminder.Related, "end");
    // The magnitude without a sign, so that the most negative offset has one too.
    const std::uint64_t s = Reminder.Offset < 0 ? 0 - static_cast<std::uint64_t>(Reminder.Offset)
                                                : static_cast<std::uint64_t>(Reminder.Offset);
    if (s == 0)
        return atEnd ? "At the end" : "At event time";
    std::string amount;
    // The largest unit that divides without remainder is used, so nothing is rounded: 7200 reads
    // "2 hours", while 5400 fails the day and hour tests and reads "90 minutes".
    if (s % 86400 == 0)
        amount = PluralUnitText(s / 86400, "day");
    else if (s % 3600 == 0)
        amount = PluralUnitText(s / 3600, "hour");
    else if (s % 60 == 0)
        amount = PluralUnitText(s / 60, "minute");
    else
        amount = PluralUnitText(s, "second");
    return amount + (Reminder.Offset < 0 ? " before" : " after") + (atEnd ? " the end" : "");
}

// The "popup" that CompleteAlarm writes and iCalendar's own "display" get the same label. An
// unknown method is shown as it is stored.
std::string MethodLabel(const std::string &Method)
{
    if (SameTextAscii(Method, "popup") || SameTextAscii(Method, "display"))
        return "Notification";
    if (SameTextAscii(Method, "email"))
        return "Email";
    if (SameTextAscii(Method, "audio"))
        return "Audio";
    return Method;
}

// One VALARM while it is being read.
struct TAlarm {
    // The values are kept as text because the properties may come in any order; they are
    // interpreted together in CompleteAlarm.
    std::string Trigger;
    // The default for a trigger without a RELATED parameter.
    std::string Related = "start";
    std::string Action;
    std::string Duration;
    std::int64_t Repeat = 0;
};

// Appends one entry for the alarm itself and one for each repeat, or nothing when the trigger is
// neither a duration nor a UTC time.
void CompleteAlarm(const TAlarm &Alarm, TCalendarReminders &Out)
{
    std::int64_t offset = 0;
    TDateTime absolute = 0;
    bool isAbsolute = false;
    // The two forms cannot be confused: a duration starts with a sign or "P", a UTC time with a
    // digit.
    if (!ParseIcalDuration(Alarm.Trigger, offset)) {
        if (!ParseIcalUtcTime(Alarm.Trigger, absolute))
            return;
        isAbsolute = true;
    }
    std::int64_t step = 0;
    std::int64_t repeat = 0;
    // Repeats need a readable, positive interval; without one they would all fall on the same
    // moment, so the alarm then counts once.
    if (ParseIcalDuration(Alarm.Duration, step) && step >= 1)
        repeat = Alarm.Repeat > MaxRepeat ? MaxRepeat : Alarm.Repeat;
    std::string method;
    // An alarm without an ACTION is treated like DISPLAY. The comparisons rely on the upper-casing
    // done in ParseIcalReminders.
    if (Alarm.Action.empty() || Alarm.Action == "DISPLAY")
        method = "popup";
    else if (Alarm.Action == "EMAIL")
        method = "email";
    else
        method = LowerAscii(Alarm.Action);
    // Pass 0 is the alarm itself. Trigger "-PT15M" with DURATION "PT5M" and REPEAT 2 gives the
    // offsets -900, -600 and -300.
    for (std::int64_t j = 0; j <= repeat; ++j) {
        TCalendarReminder r;
        r.Method = method;
        r.Related = Alarm.Related;
        if (isAbsolute) {
            r.HasAbsolute = true;
            // Absolute times count in days, so the seconds are turned into a fraction of a day;
            // offsets stay in whole seconds.
            r.Absolute = absolute + static_cast<double>(j * step) / SecondsPerDay;
        } else {
            r.Offset = offset + j * step;
        }
        Out.push_back(r);
    }
}

// StrToIntDef-like: a whole 32-bit number with an optional sign, else 0.
std::int64_t RepeatCount(const std::string &Value)
{
    if (Value.empty())
        return 0;
    char *end = nullptr;
    // strtoll sets errno only on failure, so an old value has to be cleared before the test below.
    errno = 0;
    const long long n = std::strtoll(Value.c_str(), &end, 10);
    // strtoll would skip leading white space and stop quietly at the first wrong character; these
    // tests refuse both, as well as a text without digits.
    if (errno != 0 || *end != '\0' || end == Value.c_str() ||
        std::isspace(static_cast<unsigned char>(Value[0])) || n > std::numeric_limits<std::int32_t>::max() ||
        n < std::numeric_limits<std::int32_t>::min())
        return 0;
    // A negative count becomes 0, so that the loop in CompleteAlarm still makes its first pass.
    return n < 0 ? 0 : n;
}

} // namespace

// Works in two passes: the folded lines are joined first, because a property name or value may be
// split across lines, and only then are the alarms picked out.
std::string ParseIcalReminders(const std::string &Text)
{
    // Unfolded lines: CR LF becomes LF; a line starting with a blank or tab continues the last.
    std::vector<std::string> lines;
    std::size_t pos = 0;
    // With <=, the text after the last line break is taken too, even when it is empty; pos then
    // moves past the size and ends the loop.
    while (pos <= Text.size()) {
        std::size_t nl = Text.find('\n', pos);
        if (nl == std::string::npos)
            nl = Text.size();
        std::string line = Text.substr(pos, nl - pos);
        // A CR is dropped only in front of an LF; one at the very end of the text remains part of
        // the line.
        if (!line.empty() && line.back() == '\r' && nl < Text.size())
            line.pop_back();
        // Only the one folding character is removed, so further blanks belong to the value. A
        // blank at the start of the very first line has nothing to continue and is kept.
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty())
            lines.back().append(line, 1, std::string::npos);
        else
            lines.push_back(std::move(line));
        pos = nl + 1;
    }

    TCalendarReminders reminders;
    int depth = 0;
    TAlarm alarm;
    for (const std::string &line : lines) {
        if (SameTextAscii(line, "BEGIN:VALARM")) {
            ++depth;
            alarm = TAlarm();
            continue;
        }
        if (SameTextAscii(line, "END:VALARM")) {
            // An END without its BEGIN is ignored, which keeps depth from going below 0.
            if (depth > 0) {
                CompleteAlarm(alarm, reminders);
                --depth;
            }
            continue;
        }
        // Properties outside an alarm are passed over; an event's own DURATION must not be taken
        // for a repeat interval.
        if (depth <= 0)
            continue;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // The name includes its parameters, which is why TRIGGER is also matched with a following
        // ";" and RELATED is looked up in the name. Upper-casing makes both tests independent of
        // case.
        const std::string name = UpperAscii(std::string_view(line).substr(0, colon));
        const std::string value = TrimText(std::string_view(line).substr(colon + 1));
        if (name == "TRIGGER" || StartsWith(name, "TRIGGER;")) {
            alarm.Trigger = UpperAscii(value);
            alarm.Related = name.find("RELATED=END") != std::string::npos ? "end" : "start";
        } else if (name == "ACTION") {
            alarm.Action = UpperAscii(value);
        } else if (name == "DURATION") {
            alarm.Duration = UpperAscii(value);
        } else if (name == "REPEAT") {
            alarm.Repeat = RepeatCount(value);
        }
    }
    return CalendarRemindersJson(reminders);
}

// Each entry is judged by itself: one that is no object or has a bad absolute time is skipped and
// the others are kept.
TCalendarReminders ReadCalendarReminders(const std::string &Json)
{
    TCalendarReminders result;
    if (TrimText(Json).empty())
        return result;
    try {
        // The last argument turns parse exceptions off; malformed text gives a discarded value,
        // which the next test catches.
        const nlohmann::json doc = nlohmann::json::parse(Json, nullptr, false);
        if (doc.is_discarded() || !doc.is_array())
            return result;
        for (const auto &item : doc) {
            if (!item.is_object())
                continue;
            TCalendarReminder r;
            if (const auto a = item.find("absolute"); a != item.end()) {
                // An absolute time that is present but unreadable drops the entry; continuing
                // would turn it into a reminder relative to the event.
                if (!a->is_string() || !ParseIso8601(a->get_ref<const std::string &>(), r.Absolute))
                    continue;
                r.HasAbsolute = true;
            }
            // A value of the wrong type reads as missing.
            if (const auto m = item.find("method"); m != item.end() && m->is_string())
                r.Method = m->get<std::string>();
            if (const auto rel = item.find("related"); rel != item.end() && rel->is_string())
                r.Related = rel->get<std::string>();
            if (const auto o = item.find("offset"); o != item.end()) {
                if (o->is_number_integer()) {
                    r.Offset = o->get<std::int64_t>();
                } else if (o->is_number_float()) {
                    const double d = o->get<double>();
                    // Below this bound a double still holds every whole number exactly and the
                    // cast is defined. Fractions are cut towards zero, so -90.5 becomes -90; a
                    // value outside it leaves the default offset.
                    if (std::isfinite(d) && std::fabs(d) < 9.0e15)
                        r.Offset = static_cast<std::int64_t>(d);
                }
            }
            result.push_back(std::move(r));
        }
    } catch (...) {
        return {};
    }
    return result;
}

std::string FormatCalendarReminders(const std::string &Json)
{
    // Blank text means that nothing is known about reminders, which is worded differently from a
    // known but empty list.
    if (TrimText(Json).empty())
        return "Not provided by the calendar";
    const TCalendarReminders reminders = ReadCalendarReminders(Json);
    if (reminders.empty())
        return "None";
    std::string text;
    for (const auto &r : reminders) {
        if (!text.empty())
            text += '\n';
        // The "default" method carries no time of its own, so no offset is worded for it. In the
        // other branch the two escaped bytes are the middle dot in UTF-8.
        if (SameTextAscii(r.Method, "default"))
            text += "Calendar default (time not provided)";
        else
            text += ReminderTimeText(r) + " \xC2\xB7 " + MethodLabel(r.Method);
    }
    return text;
}

// An absolute reminder ignores the occurrence. Otherwise the local start or end is converted to
// Unix time first and the offset added afterwards, so -86400 means 24 elapsed hours, even across a
// clock change.
std::int64_t ReminderDueUnix(const TCalendarReminder &Reminder, TDateTime OccurrenceStart,
                             TDateTime OccurrenceEnd)
{
    TDateTimeParts p;
    try {
        // Both conversions stand inside the try because either may meet a time beyond the
        // supported years.
        if (Reminder.HasAbsolute)
            return DateTimeToUnix(Reminder.Absolute);
        p = DecodeDateTime(SameTextAscii(Reminder.Related, "end") ? OccurrenceEnd : OccurrenceStart);
    } catch (const EDateTimeError &) {
        return -1; // a stored time beyond the calendar's years
    }
    std::tm tm{};
    tm.tm_year = p.Year - 1900;
    tm.tm_mon = p.Month - 1;
    tm.tm_mday = p.Day;
    tm.tm_hour = p.Hour;
    tm.tm_min = p.Minute;
    tm.tm_sec = p.Second;
    // Lets the C library decide whether daylight saving time applies on that date; a fixed 0 would
    // shift summer times by an hour in zones that have it.
    tm.tm_isdst = -1;
    const std::int64_t t = QuilloraMakeTime(&tm);
    std::int64_t due = 0;
    // A stored offset as large as the JSON allows would run past the integer's range.
    if (t == -1 || __builtin_add_overflow(t, Reminder.Offset, &due))
        return -1;
    return due;
}
