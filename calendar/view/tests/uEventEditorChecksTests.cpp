// The event editor's Save checks: each sentence in the order the checks run, the values a
// passing input gives, and the Zoom state that blocks a second meeting.
#include "uEventEditorChecks.h"

#include "uCalendarDateTime.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The baseline input and the created meeting share this date, so the two agree unless a case moves
// one of them.
const TDateTime Day = EncodeDate(2026, 3, 4);

// A new event on a connected calendar that passes every check.
TEventEditorInput ValidInput()
{
    // The cases start from this input and break a few fields of it. The rest has to keep passing,
    // or an earlier check would answer first and hide the sentence a case is after.
    TEventEditorInput Input;
    // The spaces matter: CreatedMeeting holds "Review", so the reuse case at the end of the
    // passing test succeeds only if the title is trimmed before it is compared.
    Input.Title = "  Review  ";
    Input.Date = Day;
    Input.StartText = "9:00 AM";
    Input.EndText = "10:30 AM";
    // The index counts from 0, so with two calendars 0 and 1 are valid. The cases use -1 and 2,
    // the nearest values outside that range.
    Input.CalendarIndex = 0;
    Input.CalendarCount = 2;
    Input.Connected = true;
    Input.GuestsVisible = true;
    Input.IsNew = true;
    // The series case moves Date to Day + 1 and leaves this at Day; the difference between the two
    // is what gets refused.
    Input.EventDate = Day;
    // Frequency is left at its default, which comes out as rfNone, so these repeat fields count
    // only in cases that choose a frequency.
    Input.IntervalText = "1";
    Input.CountText = "10";
    Input.RepeatEndDate = Day + 30;
    return Input;
}

// Matches ValidInput: the trimmed title, the same day, and 9:00 AM to 10:30 AM as minutes, 9 * 60
// = 540 and 10 * 60 + 30 = 630. A case that needs a mismatch changes the input instead.
TEditorZoomState CreatedMeeting()
{
    TEditorZoomState Zoom;
    Zoom.Created = true;
    // The state cases in the last test expect this id inside their sentences, so the two change
    // together.
    Zoom.MeetingId = "8812";
    Zoom.Title = "Review";
    Zoom.Date = Day;
    Zoom.StartMinute = 540;
    Zoom.EndMinute = 630;
    return Zoom;
}

struct TCheckCase {
    const char *Name;
    // Gets both objects by reference and edits them in place. The generic lambdas in the table
    // convert to this type, which fixes what their auto parameters stand for.
    std::function<void(TEventEditorInput &, TEditorZoomState &)> Change;
    std::string Sentence;
};

} // namespace

TEST(EventEditorChecks, EachCheckGivesItsSentenceAndEarlierChecksWin)
{
    // Rows that break two rules at once pin the order: an empty title with start "x" still reports
    // the title. The interval and count row goes the other way, since with "x" and "y" both
    // unreadable the count sentence replaces the interval one. Near misses matter too: a finish
    // equal to the start (540 and 540) is refused, and interval "0" is a number but out of range,
    // so its sentence differs from the one for "two".
    const std::vector<TCheckCase> Cases = {
        {"blank title", [](auto &I, auto &) { I.Title = " \t "; }, "Enter an event title."},
        {"blank title before bad times", [](auto &I, auto &) { I.Title = ""; I.StartText = "x"; }, "Enter an event title."},
        {"start not a time", [](auto &I, auto &) { I.StartText = "9"; }, "Enter a start time such as 9:00 AM."},
        {"start next day", [](auto &I, auto &) { I.StartText = "12:00 AM (next day)"; }, "Enter a start time such as 9:00 AM."},
        {"finish not a time", [](auto &I, auto &) { I.EndText = "25:00 PM"; }, "Enter a finish time such as 10:30 AM."},
        {"finish equals start", [](auto &I, auto &) { I.EndText = "9:00 AM"; }, "Finish time must be after start time on this date."},
        {"finish before start", [](auto &I, auto &) { I.EndText = "8:30 AM"; }, "Finish time must be after start time on this date."},
        {"no calendar picked", [](auto &I, auto &) { I.CalendarIndex = -1; }, "Select a calendar."},
        {"picked past the list", [](auto &I, auto &) { I.CalendarIndex = 2; }, "Select a calendar."},
        {"guests not addresses", [](auto &I, auto &) { I.GuestText = "a@b.test, nobody"; }, "Enter valid email addresses separated by commas."},
        {"500 guests", [](auto &I, auto &) { for (int G = 0; G < 500; ++G) I.GuestText += "g" + std::to_string(G) + "@x.test,"; }, "Enter no more than 100 guests."},
        {"guests on a local calendar", [](auto &I, auto &) { I.GuestText = "a@b.test"; I.Connected = false; }, "Invitations require a connected calendar."},
        {"series moved to another day", [](auto &I, auto &) { I.IsNew = false; I.EditSeries = true; I.Date = Day + 1; }, "For a whole series, change its date in the calendar provider."},
        {"series with guests", [](auto &I, auto &) { I.IsNew = false; I.EditSeries = true; I.GuestText = "a@b.test"; }, "Add guests to the entire series in the calendar provider."},
        {"repeat on a local calendar", [](auto &I, auto &) { I.Frequency = rfDaily; I.Connected = false; }, "Recurring events require a connected calendar."},
        {"repeat interval not a number", [](auto &I, auto &) { I.Frequency = rfWeekly; I.IntervalText = "two"; }, "Enter a valid repeat interval."},
        {"count error replaces interval error", [](auto &I, auto &) { I.Frequency = rfWeekly; I.IntervalText = "x"; I.Ending = reAfterCount; I.CountText = "y"; }, "Enter a valid number of occurrences."},
        {"repeat rule out of range", [](auto &I, auto &) { I.Frequency = rfDaily; I.IntervalText = "0"; }, "Enter a repeat interval between 1 and 999."},
        {"zoom meeting, title changed", [](auto &I, auto &Z) { Z = CreatedMeeting(); I.ZoomTicked = true; I.Title = "Other"; }, "A Zoom meeting was already created. Restore its original title and time before retrying."},
        {"zoom meeting, finish changed", [](auto &I, auto &Z) { Z = CreatedMeeting(); I.ZoomTicked = true; I.EndText = "11:00 AM"; }, "A Zoom meeting was already created. Restore its original title and time before retrying."},
        {"zoom meeting, box unticked", [](auto &I, auto &Z) { Z = CreatedMeeting(); I.ZoomTicked = false; }, "A Zoom meeting was already created. Select Zoom again to attach it."},
        {"calendar save uncertain", [](auto &I, auto &Z) { Z = CreatedMeeting(); Z.CalendarSaveUncertain = true; I.ZoomTicked = true; }, "The calendar may have saved the event. Check the calendar and Zoom before retrying."},
        {"zoom uncertain", [](auto &I, auto &Z) { Z.Uncertain = true; I.ZoomTicked = true; }, "Zoom may have created the meeting. Check Zoom before starting a new event to avoid duplicates."},
        {"zoom uncertain, box unticked", [](auto &, auto &Z) { Z.Uncertain = true; }, "Zoom may have created the meeting. Check Zoom before starting a new event to avoid duplicates."},
        {"zoom with a repeat", [](auto &I, auto &) { I.ZoomTicked = true; I.Frequency = rfDaily; }, "Zoom meetings for repeating events are not supported yet."},
    };
    for (const TCheckCase &Case : Cases) {
        // Fresh objects for each row keep one change from leaking into the next. The default Zoom
        // state has no meeting and nothing uncertain, so it blocks nothing by itself.
        TEventEditorInput Input = ValidInput();
        TEditorZoomState Zoom;
        Case.Change(Input, Zoom);
        TEventEditorValues Values;
        // EXPECT lets the loop go on after a mismatch, and the name tells which row failed.
        EXPECT_EQ(CheckEventEditorInput(Input, Zoom, Values), Case.Sentence) << Case.Name;
    }
}

TEST(EventEditorChecks, PassingInputGivesItsValues)
{
    // One object serves all five calls, so the later expectations also prove that old results are
    // replaced: the two guests of the first call are gone after the second, and rfWeekdays from
    // the third is rfNone after the fourth.
    TEventEditorValues Values;
    TEventEditorInput Input = ValidInput();
    Input.EndText = "12:00 AM"; // the end of the day
    // Commas and semicolons both separate addresses, and the blank pieces between them are
    // dropped, which leaves two guests.
    Input.GuestText = "a@b.test, ,; c@d.test";
    // An empty sentence means the input passed. ASSERT stops here otherwise, because the values
    // below would mean nothing.
    ASSERT_EQ(CheckEventEditorInput(Input, {}, Values), "");
    EXPECT_EQ(Values.StartMinute, 540);
    // Midnight as a finish is 24 * 60 = 1440, not 0; as 0 it would come before the start at 540
    // and be refused.
    EXPECT_EQ(Values.EndMinute, 1440);
    EXPECT_EQ(Values.Guests, (TGuestAddresses{"a@b.test", "c@d.test"}));
    EXPECT_EQ(Values.Spec.Frequency, rfNone);

    // A hidden guest box is not read at all.
    Input.GuestsVisible = false;
    Input.GuestText = "not an address";
    // With the box visible this input would fail, as text that is no address and as guests on a
    // local calendar.
    Input.Connected = false;
    ASSERT_EQ(CheckEventEditorInput(Input, {}, Values), "");
    EXPECT_TRUE(Values.Guests.empty());

    // Every weekday ignores the interval box; the count is read for "After occurrences".
    Input = ValidInput();
    Input.Frequency = rfWeekdays;
    // For rfWeekly, text that is not a number is refused; here it is skipped and the interval
    // comes out as 1.
    Input.IntervalText = "nonsense";
    Input.Ending = reAfterCount;
    Input.CountText = " 12 ";
    ASSERT_EQ(CheckEventEditorInput(Input, {}, Values), "");
    EXPECT_EQ(Values.Spec.Frequency, rfWeekdays);
    EXPECT_EQ(Values.Spec.Interval, 1);
    EXPECT_EQ(Values.Spec.EndKind, reAfterCount);
    EXPECT_EQ(Values.Spec.Count, 12);

    // An edit never reads the repeat controls.
    Input = ValidInput();
    Input.IsNew = false;
    Input.Frequency = rfDaily;
    // A new daily event on a local calendar is refused, so passing here shows that IsNew = false
    // skips the repeat checks.
    Input.Connected = false;
    ASSERT_EQ(CheckEventEditorInput(Input, {}, Values), "");
    EXPECT_EQ(Values.Spec.Frequency, rfNone);

    // A created meeting is reused with the trimmed title and the same times.
    Input = ValidInput();
    Input.ZoomTicked = true;
    EXPECT_EQ(CheckEventEditorInput(Input, CreatedMeeting(), Values), "");
}

TEST(EventEditorChecks, ZoomStateSentencesAfterAFailedSaveAndAtClosing)
{
    struct TStateCase {
        const char *Name;
        TEditorZoomState Zoom;
        // EventSaveFailure gets the state and the error text, while ZoomLeftoverNotice gets the
        // state alone; an empty Leftover means there is nothing to tell the user at closing.
        std::string Failure;
        std::string Leftover;
    };
    // Created stays unset, so there is no meeting id to name and both sentences do without one.
    TEditorZoomState Uncertain;
    Uncertain.Uncertain = true;
    // Created and CalendarSaveUncertain are both set here, and the sentences differ from those of
    // the plain created meeting, so the uncertain flag takes precedence.
    TEditorZoomState SaveUncertain = CreatedMeeting();
    SaveUncertain.CalendarSaveUncertain = true;
    const std::vector<TStateCase> Cases = {
        {"nothing created", {}, "Unable to save: boom", ""},
        {"zoom uncertain", Uncertain, "Zoom may have created the meeting. Check Zoom before starting again.",
         "Zoom may have created the meeting. Check your Zoom account before retrying."},
        {"meeting created", CreatedMeeting(), "Unable to save: boom",
         "Zoom meeting 8812 was created but not added to a calendar. Find it in Zoom to cancel or use it."},
        {"calendar save uncertain", SaveUncertain,
         "Calendar save uncertain. Check the calendar and Zoom meeting 8812 before retrying.",
         "Zoom meeting 8812 was created. The calendar save may also have succeeded. Check both before retrying or "
         "cancelling the meeting."},
    };
    for (const TStateCase &Case : Cases) {
        // "boom" reaches the user only in the rows with no uncertain outcome; the other two
        // replace it with advice on what to check.
        EXPECT_EQ(EventSaveFailure(Case.Zoom, "boom"), Case.Failure) << Case.Name;
        EXPECT_EQ(ZoomLeftoverNotice(Case.Zoom), Case.Leftover) << Case.Name;
    }
}
