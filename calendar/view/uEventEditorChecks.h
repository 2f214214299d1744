#pragma once

// The event editor's Save checks, apart from its widgets: the fifteen input checks in the order
// the user meets them, and the Zoom state that keeps one editor from creating a second meeting.

#include "uCalendarRecords.h"

#include <cstdint>
#include <string>

// What the editor's controls hold when the user presses Save.
struct TEventEditorInput {
    std::string Title; // as typed
    TDateTime Date = 0;
    std::string StartText;
    std::string EndText;
    std::int32_t CalendarIndex = -1;
    std::int32_t CalendarCount = 0;
    bool Connected = false;     // the picked calendar is not local
    bool GuestsVisible = false; // the guest box is shown (its text is read only then)
    std::string GuestText;
    bool IsNew = false;
    bool EditSeries = false;
    TDateTime EventDate = 0; // the edited event's date
    std::int32_t Frequency = 0; // repeat choice index (TRecurrenceFrequency order)
    std::int32_t Ending = 0;    // repeat ending index (TRecurrenceEnd order)
    std::string IntervalText;
    std::string CountText;
    TDateTime RepeatEndDate = 0;
    bool ZoomTicked = false; // the Zoom box exists and is ticked
};

// The Zoom meeting of one open editor. Uncertain is set just before the meeting is asked for and
// stays set when that call fails; CalendarSaveUncertain likewise around the calendar write once
// a meeting exists. Either blocks every later Save of this editor.
struct TEditorZoomState {
    bool Created = false;
    bool Uncertain = false;
    bool CalendarSaveUncertain = false;
    std::string MeetingId;
    std::string JoinUrl;
    std::string Title; // trimmed, as the meeting was created with
    TDateTime Date = 0;
    std::int32_t StartMinute = 0;
    std::int32_t EndMinute = 0;
};

// The checked values.
struct TEventEditorValues {
    std::int32_t StartMinute = 0;
    std::int32_t EndMinute = 0;
    TGuestAddresses Guests;
    TRecurrenceSpec Spec; // rfNone unless a repeat was chosen
};

// The first failing check's sentence, or "" with Values filled.
std::string CheckEventEditorInput(const TEventEditorInput &Input, const TEditorZoomState &Zoom,
                                  TEventEditorValues &Values);

// The sentence shown when the save itself raised Message.
std::string EventSaveFailure(const TEditorZoomState &Zoom, const std::string &Message);
// The message shown after the editor closed without saving, "" when there is nothing to say.
std::string ZoomLeftoverNotice(const TEditorZoomState &Zoom);
