/*
 * Turns the VTODO components of one iCalendar resource into TTaskItem records. ParseIcalTasks
 * checks the size and the opening text, passes the data through PrepareIcalText, lets libical
 * parse it and then reads the fields of each task. Due dates go through SetTaskDue, which
 * validates before it writes, and completion stamps through CompletedText. An exception discards
 * the tasks read so far, since the list is returned only at the end.
 */
#include "uTaskData.h"

#include "uCalendarIcalText.h"
#include "uText.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>

namespace
{

std::string TaskPCharToString(const char *Text)
{
    return Text ? Text : "";
}

// Reads exactly Count digits from Pos. The end of the text counts as a bad digit, so short input
// gives false; Value may hold the leading digits by then. "0431" read from 2 with Count 2 gives 3,
// then 3 * 10 + 1 = 31.
bool ReadNumber(const std::string &Text, std::size_t Pos, std::size_t Count, int &Value)
{
    Value = 0;
    for (std::size_t k = Pos; k < Pos + Count; ++k) {
        if (k >= Text.size() || Text[k] < '0' || Text[k] > '9')
            return false;
        Value = Value * 10 + (Text[k] - '0');
    }
    return true;
}

// COMPLETED (always UTC) as "yyyy-mm-ddThh:nn:ssZ"; empty when it is not such a value.
std::string CompletedText(const std::string &PropertyText)
{
    const std::size_t Colon = PropertyText.find(':');
    const std::string Value =
        Colon == std::string::npos ? "" : UpperAscii(TrimText(PropertyText.substr(Colon + 1)));
    int Number = 0;
    // The accepted form is 8 digits, T, 6 digits and Z, 16 characters in all. The size is tested
    // first because the later tests index up to 15. Number is not used afterwards: the digits are
    // copied as text.
    if (Value.size() != 16 || Value[8] != 'T' || Value[15] != 'Z' || !ReadNumber(Value, 0, 8, Number) ||
        !ReadNumber(Value, 9, 6, Number))
        return "";
    return Value.substr(0, 4) + "-" + Value.substr(4, 2) + "-" + Value.substr(6, 2) + "T" +
           Value.substr(9, 2) + ":" + Value.substr(11, 2) + ":" + Value.substr(13, 2) + "Z";
}

} // namespace

void SetTaskDue(TTaskItem &Task, const std::string &DueText, const std::string &TimeZone, bool HasTime)
{
    if (DueText.empty())
        return;
    int year = 0, month = 0, day = 0;
    TDateTime date = 0;
    // Only the first ten characters are parsed; a time after them is kept in DueText as it stands.
    // The length test comes first so that positions 4 and 7 exist, and all tests precede the first
    // write, so a rejected text leaves Task unchanged.
    if (DueText.size() <= 9 || DueText[4] != '-' || DueText[7] != '-' || !ReadNumber(DueText, 0, 4, year) ||
        !ReadNumber(DueText, 5, 2, month) || !ReadNumber(DueText, 8, 2, day) || year < 1 || year > 9999 ||
        month < 1 || month > 12 || day < 1 || day > 31 || !TryEncodeDate(year, month, day, date))
        throw std::runtime_error("Invalid task due date.");
    Task.DueDate = date;
    Task.HasDue = true;
    Task.DueText = DueText;
    Task.DueTimeZone = TimeZone;
    Task.DueHasTime = HasTime;
}

TTaskItems ParseIcalTasks(const std::string &Data, const std::string &ListId, const std::string &ListName,
                          const std::string &Account, const TIcalLibrary *Lib)
{
    TTaskItems result;
    if (!Lib)
        throw std::runtime_error("Calendar parser is unavailable.");
    std::size_t first = 0;
    // Leading blanks and control characters are skipped for the check below, which compares the 15
    // characters of "BEGIN:VCALENDAR". As first never passes the end, substr gives a shorter text
    // there instead of throwing.
    while (first < Data.size() && static_cast<unsigned char>(Data[first]) <= ' ')
        ++first;
    if (Data.size() > MaxTaskResourceBytes ||
        !SameTextAscii(std::string_view(Data).substr(first, 15), "BEGIN:VCALENDAR"))
        throw std::runtime_error("The server returned invalid task data.");

    // The same checks as an event object's before libical sees the text.
    const std::string prepared = PrepareIcalText(Data);
    // The tree is freed through the library's own function on every exit, exceptions included. The
    // components and properties below belong to it, so their texts are copied into the task.
    std::unique_ptr<icalcomponent_impl, void (*)(PIcalComponent)> root(
        Lib->icalcomponent_new_from_string(prepared.c_str()), Lib->icalcomponent_free);
    if (!root)
        throw std::runtime_error("Unable to parse task data.");

    const TIcalKind todoKind = Lib->icalcomponent_string_to_kind("VTODO");
    const TIcalKind statusKind = Lib->icalproperty_string_to_kind("STATUS");
    const TIcalKind dueKind = Lib->icalproperty_string_to_kind("DUE");
    const TIcalKind completedKind = Lib->icalproperty_string_to_kind("COMPLETED");
    const TIcalKind tzidKind = Lib->icalparameter_string_to_kind("TZID");
    for (PIcalComponent todo = Lib->icalcomponent_get_first_component(root.get(), todoKind); todo;
         todo = Lib->icalcomponent_get_next_component(root.get(), todoKind)) {
        if (result.size() >= MaxTasksPerParse)
            throw std::runtime_error("Too many tasks.");
        TTaskItem task;
        task.Provider = tpCalDAV;
        task.ListId = ListId;
        task.ListName = ListName;
        task.Account = Account;
        task.Id = TaskPCharToString(Lib->icalcomponent_get_uid(todo));
        if (task.Id.empty())
            throw std::runtime_error("The server returned a task without an ID.");
        task.Title = TaskPCharToString(Lib->icalcomponent_get_summary(todo));
        task.Notes = TaskPCharToString(Lib->icalcomponent_get_description(todo));
        task.NotesFormat = "text";
        if (PIcalProperty status = Lib->icalcomponent_get_first_property(todo, statusKind)) {
            // For a property text such as STATUS:COMPLETED, the 7 characters of the name and colon
            // are cut off, so that Status holds the bare value.
            std::string text = UpperAscii(TrimText(Lib->PropertyText(status)));
            if (StartsWith(text, "STATUS:"))
                text.erase(0, 7);
            task.Status = text;
            task.Completed = text == "COMPLETED";
        }
        if (PIcalProperty due = Lib->icalcomponent_get_first_property(todo, dueKind)) {
            const TIcalTime t = Lib->icalcomponent_get_due(todo);
            PIcalParameter tz = Lib->icalproperty_get_first_parameter(due, tzidKind);
            std::string zone = tz ? TaskPCharToString(Lib->icalparameter_get_tzid(tz)) : "";
            char text[64];
            if (t.is_date)
                std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d", t.year, t.month, t.day);
            else
                std::snprintf(text, sizeof text, "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d", t.year, t.month, t.day,
                              t.hour, t.minute, t.second);
            // A UTC due keeps its mark (the text is an instant, not a wall-clock time), and its day
            // is the local day of that instant, so the list shows the day the task is due here.
            const bool utc =
                !t.is_date && tz == nullptr && t.zone && t.zone == Lib->icaltimezone_get_utc_timezone();
            SetTaskDue(task, utc ? std::string(text) + "Z" : std::string(text), utc ? "UTC" : zone,
                       !t.is_date);
            // SetTaskDue has just stored the UTC day. Two hours ahead of UTC, 23:30 on the 4th is
            // 01:30 on the 5th, so the 5th replaces it; if the conversion fails, the UTC day
            // stays.
            if (utc) {
                const std::time_t instant = Lib->icaltime_as_timet_with_zone(t, t.zone);
                std::tm local{};
                TDateTime day = 0;
                if (localtime_r(&instant, &local) &&
                    TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, day))
                    task.DueDate = day;
            }
        }
        if (PIcalProperty completed = Lib->icalcomponent_get_first_property(todo, completedKind)) {
            // A completion date means the task is done, whatever STATUS says.
            task.CompletedAt = CompletedText(Lib->PropertyText(completed));
            task.Completed = true;
        }
        result.push_back(std::move(task));
    }
    return result;
}
