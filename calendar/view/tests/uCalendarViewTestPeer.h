#pragma once

// The calendar view's test peer, shared by the paint tests and the screenshot tool.

#include "uZarvoCalendarView.h"

#include <QTimer>

#include <string>

// Sets the state that the pointer handling and the event editor keep, which the painting reads.
class TZarvoCalendarViewTestPeer
{
public:
    static void SetPreview(TZarvoCalendarView &View, bool Valid, TDateTime Date, int Start, int End, int Pane,
                           const std::string &CalendarId, const std::string &Title, const std::string &Color)
    {
        View.PreviewActive = true;
        View.PreviewValid = Valid;
        View.PreviewDate = Date;
        View.PreviewStartMinute = Start;
        View.PreviewEndMinute = End;
        View.PreviewPane = Pane;
        View.PreviewCalendarId = CalendarId;
        View.PreviewTitle = Title;
        View.PreviewColor = Color;
    }
    static void Hold(TZarvoCalendarView &View, int EventIndex, int Pane, int OffsetY)
    {
        View.Dragging = true;
        View.DragMoved = false;
        View.DragIndex = EventIndex;
        View.DragPane = Pane;
        View.DragOffsetY = OffsetY;
    }
    // The event editor's contact lookup: waiting for its delay, and its number.
    static bool GuestLookupWaiting(const TZarvoCalendarView &View)
    {
        return View.GuestLookupDelay && View.GuestLookupDelay->isActive();
    }
    static std::int32_t GuestLookupRequest(const TZarvoCalendarView &View) { return View.GuestLookupRequest; }
    // The next paint lays out every text line anew.
    static void ForgetLaidOutText(TZarvoCalendarView &View) { View.FTextCache.Clear(); }
    static void MoveTo(TZarvoCalendarView &View, int X, int Y)
    {
        View.DragMoved = true;
        View.DragX = X;
        View.DragY = Y;
    }
    static bool DropTarget(const TZarvoCalendarView &View, int X, int Y, TDateTime &Date, int &Minute,
                           TCalendarRect &Rect)
    {
        return View.DropTarget(X, Y, Date, Minute, Rect);
    }
    static void Clear(TZarvoCalendarView &View)
    {
        View.PreviewActive = false;
        View.Dragging = false;
    }
};
