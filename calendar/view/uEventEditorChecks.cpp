/*
 * Turns the raw contents of the editor's controls into checked values, and words the outcome of a
 * save. CheckEventEditorInput stops at the first failing check, so later checks can rely on what
 * earlier ones parsed into Values. The Zoom state is only read here; the two message functions
 * choose their sentence from the same flags that make the check refuse another save.
 */
#include "uEventEditorChecks.h"

#include "uCalendarRecurrence.h"
#include "uEventEditorValues.h"
#include "uText.h"

#include <charconv>
#include <cmath>
#include <exception>

namespace {

// A whole number in decimal, with an optional sign, that fits 32 bits.
bool ParseEditorInteger(const std::string &Text, std::int32_t &Value)
{
    std::string S = TrimText(Text);
    // std::from_chars accepts a minus sign but no plus, so a leading plus is removed first.
    if (!S.empty() && S.front() == '+')
        S.erase(0, 1);
    if (S.empty() || S.front() == '+')
        return false;
    const char *End = S.data() + S.size();
    const auto Result = std::from_chars(S.data(), End, Value);
    // Requiring the whole text to be consumed refuses "3x", where parsing stops after 3; a number
    // beyond 32 bits fails through ec.
    return Result.ec == std::errc() && Result.ptr == End;
}

// Drops the time of day, so 45000.75 and 45000.25 both give 45000 and compare as the same day.
double WholeDay(TDateTime Date) { return std::floor(Date); }

} // namespace

std::string CheckEventEditorInput(const TEventEditorInput &Input, const TEditorZoomState &Zoom,
                                  TEventEditorValues &Values)
{
    // Values left by an earlier attempt must go: the guest and repeat checks below read Guests and
    // Spec even when this call fills neither.
    Values = TEventEditorValues();
    const std::string Title = TrimText(Input.Title);
    if (Title.empty())
        return "Enter an event title.";
    if (!ParseEventTime(Input.StartText, false, Values.StartMinute))
        return "Enter a start time such as 9:00 AM.";
    if (!ParseEventTime(Input.EndText, true, Values.EndMinute))
        return "Enter a finish time such as 10:30 AM.";
    // Equal times are refused too: start 600 with finish 600 fails, 601 passes.
    if (Values.EndMinute <= Values.StartMinute)
        return "Finish time must be after start time on this date.";
    if (Input.CalendarIndex < 0 || Input.CalendarIndex >= Input.CalendarCount)
        return "Select a calendar.";
    if (Input.GuestsVisible) {
        std::string Error;
        if (!ParseGuestAddresses(Input.GuestText, Values.Guests, Error))
            return Error;
    }
    if (!Values.Guests.empty() && !Input.Connected)
        return "Invitations require a connected calendar.";
    if (Input.EditSeries && WholeDay(Input.Date) != WholeDay(Input.EventDate))
        return "For a whole series, change its date in the calendar provider.";
    if (Input.EditSeries && !Values.Guests.empty())
        return "Add guests to the entire series in the calendar provider.";
    if (Input.IsNew && Input.Frequency > rfNone) {
        if (!Input.Connected)
            return "Recurring events require a connected calendar.";
        TRecurrenceSpec &Spec = Values.Spec;
        Spec.Frequency = static_cast<TRecurrenceFrequency>(Input.Frequency);
        Spec.Interval = 1;
        std::string Error;
        // A weekday repeat never reads the interval text and keeps the interval of 1 set above.
        if (Spec.Frequency != rfWeekdays && !ParseEditorInteger(Input.IntervalText, Spec.Interval))
            Error = "Enter a valid repeat interval.";
        Spec.EndKind = static_cast<TRecurrenceEnd>(Input.Ending);
        Spec.EndDate = Input.RepeatEndDate;
        // When interval and count are both unreadable, this message replaces the interval's.
        if (Spec.EndKind == reAfterCount && !ParseEditorInteger(Input.CountText, Spec.Count))
            Error = "Enter a valid number of occurrences.";
        if (!Error.empty())
            return Error;
        try {
            // Reports a broken rule by throwing; the exception's text becomes the sentence shown
            // to the user.
            ValidateRecurrence(Spec, Input.Date);
        } catch (const std::exception &E) {
            return E.what();
        }
    }
    // The existing meeting keeps its title and times, so a retry must match them exactly; Title is
    // compared trimmed, as it was stored.
    if (Zoom.Created && (Title != Zoom.Title || Input.Date != Zoom.Date || Values.StartMinute != Zoom.StartMinute ||
                         Values.EndMinute != Zoom.EndMinute))
        return "A Zoom meeting was already created. Restore its original title and time before retrying.";
    if (Zoom.Created && !Input.ZoomTicked)
        return "A Zoom meeting was already created. Select Zoom again to attach it.";
    // No change to the input clears this refusal or the next one, as both depend on the Zoom state
    // alone.
    if (Zoom.CalendarSaveUncertain)
        return "The calendar may have saved the event. Check the calendar and Zoom before retrying.";
    if (Zoom.Uncertain)
        return "Zoom may have created the meeting. Check Zoom before starting a new event to avoid duplicates.";
    if (Input.ZoomTicked && Values.Spec.Frequency != rfNone)
        return "Zoom meetings for repeating events are not supported yet.";
    return "";
}

std::string EventSaveFailure(const TEditorZoomState &Zoom, const std::string &Message)
{
    // Tested before Uncertain because this sentence can name the meeting to look for.
    if (Zoom.CalendarSaveUncertain)
        return "Calendar save uncertain. Check the calendar and Zoom meeting " + Zoom.MeetingId + " before retrying.";
    if (Zoom.Uncertain)
        return "Zoom may have created the meeting. Check Zoom before starting again.";
    return "Unable to save: " + Message;
}

std::string ZoomLeftoverNotice(const TEditorZoomState &Zoom)
{
    // Must precede the plain Created test, which would otherwise claim that the meeting was not
    // added to a calendar.
    if (Zoom.Created && Zoom.CalendarSaveUncertain)
        return "Zoom meeting " + Zoom.MeetingId +
               " was created. The calendar save may also have succeeded. Check both before retrying or cancelling "
               "the meeting.";
    if (Zoom.Created)
        return "Zoom meeting " + Zoom.MeetingId +
               " was created but not added to a calendar. Find it in Zoom to cancel or use it.";
    if (Zoom.Uncertain)
        return "Zoom may have created the meeting. Check your Zoom account before retrying.";
    return "";
}
