/*
 * Turns one repeat specification into either an iCalendar rule line or a Microsoft recurrence
 * object. Both builders run the same validation first, so a bad interval, end date or count throws
 * before any text is built. Each then maps the frequency, adds the interval and appends the end
 * condition. No state is kept between calls; the series' first day supplies the weekday, day of
 * month and month that the Microsoft form must spell out.
 */
#include "uCalendarRecurrence.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace
{

using TOrderedJson = nlohmann::ordered_json;

// Sunday comes first because the lookup subtracts 1 from a day number that counts from Sunday as
// 1; reordering the names would shift weekly meetings to another day.
const char *const WeekdayNames[] = {"sunday",   "monday", "tuesday", "wednesday",
                                    "thursday", "friday", "saturday"};

} // namespace

void ValidateRecurrence(const TRecurrenceSpec &Spec, TDateTime Start)
{
    // Without a repeat the remaining fields are not examined, so they may hold leftover values.
    if (Spec.Frequency == rfNone)
        return;
    if (Spec.Interval < 1 || Spec.Interval > 999)
        throw std::runtime_error("Enter a repeat interval between 1 and 999.");
    if (Spec.Frequency == rfWeekdays) {
        // ISO numbering runs from Monday as 1 to Sunday as 7, so anything above 5 is a weekend.
        const std::int32_t weekday = IsoDayOfWeek(Start);
        if (Spec.Interval != 1 || weekday > 5)
            throw std::runtime_error("A weekday meeting must start on a weekday and repeat every week.");
    }
    // Only whole days count: an end date on the first meeting's own day gives 0 and is accepted.
    if (Spec.EndKind == reOnDate && DaysBetween(Start, Spec.EndDate) < 0)
        throw std::runtime_error("The repeat end date must not be before the first meeting.");
    if (Spec.EndKind == reAfterCount && (Spec.Count < 1 || Spec.Count > 9999))
        throw std::runtime_error("Enter a number of occurrences between 1 and 9999.");
}

std::string RecurrenceIcalRule(const TRecurrenceSpec &Spec, TDateTime Start, const std::string &UntilText)
{
    ValidateRecurrence(Spec, Start);
    const char *word = nullptr;
    switch (Spec.Frequency) {
    case rfNone:
        return {};
    case rfDaily:
        word = "DAILY";
        break;
    case rfWeekdays:
    case rfWeekly:
        word = "WEEKLY";
        break;
    case rfMonthly:
        word = "MONTHLY";
        break;
    case rfYearly:
        word = "YEARLY";
        break;
    }
    // Still null only when Frequency holds a value outside the cases above.
    if (!word)
        throw std::runtime_error("Invalid recurring event details.");
    std::string line = std::string("RRULE:FREQ=") + word + ";INTERVAL=" + std::to_string(Spec.Interval);
    // Five weekly days express a weekday meeting; with a count of 10 the line becomes
    // RRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=MO,TU,WE,TH,FR;COUNT=10.
    if (Spec.Frequency == rfWeekdays)
        line += ";BYDAY=MO,TU,WE,TH,FR";
    if (Spec.EndKind == reOnDate) {
        if (UntilText.empty())
            throw std::runtime_error("The repeat end time could not be determined.");
        line += ";UNTIL=" + UntilText;
    } else if (Spec.EndKind == reAfterCount) {
        line += ";COUNT=" + std::to_string(Spec.Count);
    }
    return line;
}

std::string RecurrenceMicrosoftJson(const TRecurrenceSpec &Spec, TDateTime Start, const std::string &TimeZone)
{
    ValidateRecurrence(Spec, Start);
    if (Spec.Frequency == rfNone)
        return {};
    // Checked after the rfNone return, so a meeting that does not repeat needs no zone.
    if (TimeZone.empty())
        throw std::runtime_error("The local time zone is not supported by Microsoft Calendar.");

    std::int32_t year = 0, month = 0, day = 0;
    DecodeDate(Start, year, month, day);
    TOrderedJson pattern = TOrderedJson::object();
    switch (Spec.Frequency) {
    case rfDaily:
        pattern["type"] = "daily";
        break;
    case rfWeekdays:
        pattern["type"] = "weekly";
        pattern["daysOfWeek"] = TOrderedJson::array({"monday", "tuesday", "wednesday", "thursday", "friday"});
        pattern["firstDayOfWeek"] = "monday";
        break;
    case rfWeekly:
        pattern["type"] = "weekly";
        pattern["daysOfWeek"] = TOrderedJson::array({WeekdayNames[DayOfWeek(Start) - 1]});
        pattern["firstDayOfWeek"] = "monday";
        break;
    case rfMonthly:
        pattern["type"] = "absoluteMonthly";
        pattern["dayOfMonth"] = day;
        break;
    case rfYearly:
        pattern["type"] = "absoluteYearly";
        pattern["dayOfMonth"] = day;
        pattern["month"] = month;
        break;
    case rfNone:
        break;
    }
    pattern["interval"] = Spec.Interval;

    TOrderedJson range = TOrderedJson::object();
    range["startDate"] = CalendarDayText(Start);
    range["recurrenceTimeZone"] = TimeZone;
    switch (Spec.EndKind) {
    case reNever:
        range["type"] = "noEnd";
        break;
    case reOnDate:
        range["type"] = "endDate";
        range["endDate"] = CalendarDayText(Spec.EndDate);
        break;
    case reAfterCount:
        range["type"] = "numbered";
        range["numberOfOccurrences"] = Spec.Count;
        break;
    }

    TOrderedJson result = TOrderedJson::object();
    result["pattern"] = std::move(pattern);
    result["range"] = std::move(range);
    // Compact output; invalid UTF-8, for instance in TimeZone, becomes a replacement character
    // instead of making dump throw.
    return result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
