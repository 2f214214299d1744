#pragma once

// The built-in calendar control: a sidebar on the left (title, New Event button, mini calendar,
// calendar list, the "Overlay calendars" and "Dark mode" switches) and on the right a toolbar
// above one custom-painted grid showing the merged events of the visible calendars in one of
// nine view modes. Everything shown is read from the calendar store on every refresh; the view
// keeps no other copy of calendar data.
//
// The host (the main window) creates one view, calls RestoreView with the stored mode, connects
// the eight host events, calls SetOverlay and SetDarkMode with the stored values and
// AttachStore when the store is open. The host's calls let store exceptions reach the host; the
// view's own handlers (buttons, switches, the view choice, timers, painting) never let an
// exception escape into Qt's event loop.

#include "uCalendarRecords.h"
#include "uZarvoCalendarCanvas.h"
#include "uZarvoCalendarViewColors.h"
#include "uZarvoCalendarViewWidgets.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QColor;
class QDialog;
class QLabel;
class QPushButton;
class QTimer;
class TZarvoCalendarStore;
class TEventDateButton;

// A click target of an event, rebuilt by every paint of the grid. EventIndex indexes Events.
struct TCalendarHit {
    TCalendarRect Rect;
    std::int32_t EventIndex = 0;
    std::int32_t Pane = 0;
};
using TCalendarHits = std::vector<TCalendarHit>;

// A click target of a whole day (month and year cells, the mini calendar's days).
struct TCalendarDateHit {
    TCalendarRect Rect;
    TDateTime Date = 0;
};
using TCalendarDateHits = std::vector<TCalendarDateHit>;

// The source of "now" (local wall-clock time); LocalNow unless a test sets another.
using TCalendarClock = std::function<TDateTime()>;

// Asks the user for a calendar colour, preset to Initial; false when the user cancelled. The
// view's own asks with a colour dialog owned by Owner.
using TCalendarColorChooser = std::function<bool(QWidget *Owner, const QColor &Initial, QColor &Chosen)>;
// Asks the user for a calendar's new name, showing Current; false when the user cancelled. The
// view's own asks with the "Rename calendar" input dialog owned by Owner.
using TCalendarNameChooser = std::function<bool(QWidget *Owner, const QString &Current, QString &Name)>;

class TZarvoCalendarView : public QWidget
{
    Q_OBJECT
public:
    explicit TZarvoCalendarView(QWidget *Owner = nullptr);
    ~TZarvoCalendarView() override;

    // ---- Calls in from the host (main thread) ----

    // Sets the store (not owned; it must outlive the view or be detached with nullptr) and
    // refreshes.
    void AttachStore(TZarvoCalendarStore *Store);
    // The start-up mode: Date and Days are used for the custom range only. Fires no host event
    // of its own (apart from the refresh's OnRangeChanged).
    void RestoreView(TCalendarViewMode Mode, TDateTime Date, std::int32_t Days);
    // Recomputes the range and reloads events and calendars from the store; fires
    // OnRangeChanged. Store exceptions reach the caller.
    void RefreshWeek();
    // The range the host synchronises (Last exclusive): the shown range, widened in the month
    // grids to whole Sunday-first weeks.
    void VisibleDateRange(TDateTime &First, TDateTime &Last) const;
    // Status text shown instead of the mode hint while not empty.
    void SetConnectionStatus(const std::string &Text);
    // On failure the previous overlay state and the switch are restored and the exception
    // reaches the caller.
    void SetOverlay(bool Value);
    void SetDarkMode(bool Dark);

    // ---- The calendar list's operations (also used by the settings section's rows) ----
    // Shows or hides a calendar in the store; with overlay off at most three calendars may be
    // visible. A refusal or failure is shown to the user and answers false. Does not refresh:
    // the callers do.
    bool SetCalendarVisibility(const std::string &Id, bool Visible);
    // Asks for a colour, stores it, refreshes and fires OnCalendarColorChanged; a failure is
    // shown ("Unable to update calendar color: ...") and leaves the list as it was.
    void ChooseCalendarColor(const std::string &Id);
    // Asks for a name, stores it and refreshes; a blank name or a cancelled dialog changes
    // nothing, a failure is shown ("Unable to rename calendar: ...") and leaves the list as it was.
    void RenameCalendar(const std::string &Id);
    // The dialogs behind ChooseCalendarColor and RenameCalendar; an empty chooser restores the
    // view's own.
    void SetColorChooser(TCalendarColorChooser Chooser);
    void SetNameChooser(TCalendarNameChooser Chooser);

    // Opens the event editor for a new event on the anchor date, 9:00 to 10:00 AM.
    void OpenNewEvent();
    // Opens the details of an event (uZarvoCalendarViewDetails.cpp): a connected calendar's event
    // in the details form, a local one in its small dialog; the chosen action runs after the
    // dialog has closed, and its failure is shown as "Unable to update event: " + message.
    // Nothing happens without a store. Also called by the host's agenda panel.
    void OpenEventDetails(const TZarvoEvent &Event);
    // The details of the Index-th event of Events (nothing outside the list).
    void ShowEventDetails(std::int32_t Index);
    // Asks whether Action ("Edit", "Delete") applies to this occurrence (eaEdit, 6), the entire
    // series (eaDelete, 7) or nothing (eaClose, 2).
    std::int32_t ChooseRecurringScope(const std::string &Action);
    // The mail service's answer to guest lookup Request: used only while the editor is open, the
    // guest box shown and Request the newest lookup's number (uZarvoCalendarViewGuests.cpp).
    void AcceptGuestSuggestions(std::int32_t Request, const std::string &Json);
    // The modal editor for a new event (IsNew; FromGrid when opened from a time-grid slot, with
    // the slot's date and times in Event) or for a change of Event (EditSeries: its whole
    // series). True when the event was saved. Input errors and failed saves are shown in the
    // dialog, which stays open with the input kept.
    bool ShowEventEditor(const TZarvoEvent &Event, bool IsNew, bool FromGrid, bool EditSeries);
    // Applies the picked calendar's meeting options and invitation note to the open editor.
    void UpdateGuestAvailability();

    // ---- Writing connected calendars (uZarvoCalendarViewWrites.cpp) ----
    // Each carries one change of the user to the calendar's provider (Microsoft Graph for
    // "mswork-"/"mspersonal-" ids, Google for "google-", CalDAV otherwise), blocking the main
    // thread for its requests, and raises on failure with a sentence for the user (the caller
    // shows it). A CalDAV change reads the object, changes it and writes it back under the strong
    // ETag it was read with, so a change made elsewhere meanwhile makes the write fail instead of
    // being overwritten; nothing is ever retried.
    //
    // On success the view fires OnCalendarWritten (the host then synchronises). A failure after
    // the calendar's registration was found fires OnCalendarReloadNeeded instead, so the cache is
    // brought back to what the server has; a refusal before any request fires nothing.
    //
    // SaveRemoteEvent: a new event (IsNew; Event may be an empty or grid-prefilled record) or a
    // change of Event, of its occurrence or (EditSeries) of its whole series, on the calendar
    // CalendarId chosen in the editor. Spec is the repeat choice (rfNone: none), Guests the
    // validated addresses, AddOnlineMeeting asks for Google Meet or Teams, Description goes into
    // a new event only.
    void SaveRemoteEvent(const std::string &CalendarId, const TZarvoEvent &Event, bool IsNew,
                         const std::string &Title, TDateTime Date, std::int32_t StartMinute,
                         std::int32_t EndMinute, const TGuestAddresses &Guests, const TRecurrenceSpec &Spec,
                         bool EditSeries, bool AddOnlineMeeting, const std::string &Description);
    // Deletes the event, its one occurrence, or (AllOccurrences) its whole series.
    void DeleteRemoteEvent(const TZarvoEvent &Event, bool AllOccurrences);
    // Moves the event or occurrence to NewDate at minute NewStart, keeping its length. On success
    // the view also moves the cached row itself and refreshes, so the drop shows at once; when
    // that cache update fails, the move stands (it is on the server), the event leaves the grid
    // until the synchronisation that OnCalendarWritten asks for, and the status line says so
    // (RemoteWriteLagStatus).
    void MoveRemoteEvent(const TZarvoEvent &Event, TDateTime NewDate, std::int32_t NewStart);
    // Answers an invitation: Response is "ACCEPTED", "TENTATIVE" or "DECLINED".
    void RespondToRemoteEvent(const TZarvoEvent &Event, const std::string &Response);
    // The OAuth clients of the Google and Microsoft writes; empty (the default) is the build's own.
    void SetOAuthClientIds(const std::string &Google, const std::string &Microsoft)
    {
        GoogleClientId = Google;
        MicrosoftClientId = Microsoft;
    }

    // ---- State read by the host ----
    TDateTime AnchorDate() const { return FAnchorDate; }
    TCalendarViewMode ViewMode() const { return FViewMode; }
    std::int32_t CustomDays() const { return FCustomDays; }
    bool Overlay() const { return FOverlay; }
    bool DarkMode() const { return FDarkMode; }

    // ---- Read-only state for the painting, sidebar and pointer code (and tests) ----
    TDateTime RangeStart() const { return FRangeStart; }
    TDateTime RangeEnd() const { return FRangeEnd; }
    TDateTime MiniMonth() const { return FMiniMonth; }
    const TZarvoEvents &Events() const { return FEvents; }
    const TZarvoCalendarInfos &Calendars() const { return FCalendars; }
    const TZarvoCalendarInfos &Panes() const { return FPanes; }
    const std::string &ConnectionStatus() const { return FConnectionStatus; }
    const TCalendarViewPalette &Palette() const { return FPalette; }

    // ---- Geometry of the grid ----
    // 1 in overlay mode, else the number of Panes (1 when there are none).
    std::int32_t PaneCount() const;
    std::int32_t PaneWidth() const;
    // The smaller of PaneWidth div 3 and 70.
    std::int32_t TimeColumnWidth() const;
    bool IsTimeGrid() const;
    std::int32_t TimeGridDays() const;
    void InvalidateCalendarGrid();

    // ---- Click targets of the grid, valid from the end of one paint to the start of the next ----
    // In drawing order; a hit test walks them from the last, and a point lies in a target when
    // left <= x < right and top <= y < bottom.
    const TCalendarHits &EventHits() const { return FEventHits; }
    const TCalendarDateHits &DateHits() const { return FDateHits; }
    // The mini calendar's day cells of its last paint, in drawing order.
    const TCalendarDateHits &MiniDateHits() const { return FMiniDateHits; }
    bool MiniExpanded() const { return FMiniExpanded; }

    // The clock of the now line, today's marks and the clock tick.
    void SetClock(TCalendarClock Clock);
    TDateTime Now() const;

signals:
    // Each host event carries the view as its sender.
    void OnRangeChanged(TZarvoCalendarView *Sender);
    // The user chose a mode, accepted a new custom range or opened a day from a date; always
    // before the refresh that follows.
    void OnViewModeChanged(TZarvoCalendarView *Sender);
    void OnDarkModeChanged(TZarvoCalendarView *Sender);
    void OnOverlayChanged(TZarvoCalendarView *Sender);
    void OnCalendarWritten(TZarvoCalendarView *Sender);
    // A remote write failed after reaching its calendar's provider (a conflict, a changed event,
    // a server or keyring failure): the cache may no longer be what the server has, so the host
    // synchronises again. Never fired together with OnCalendarWritten.
    void OnCalendarReloadNeeded(TZarvoCalendarView *Sender, const QString &CalendarId);
    void OnCalendarColorChanged(TZarvoCalendarView *Sender);
    void OnGuestLookup(TZarvoCalendarView *Sender, const QString &CalendarId, const QString &Query,
                       std::int32_t Request);
    void OnGuestLookupClosed(TZarvoCalendarView *Sender);

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    // ---- Building ----
    void BuildSidebar(QWidget *Sidebar);
    void BuildToolbar(QWidget *Toolbar);
    void BuildGrid(QWidget *Main);

    // ---- Handlers of the view's own controls (each behind a guard) ----
    void Navigate(std::int32_t Tag);
    void ChangeView();
    void ChangeCustomRange();
    bool ChooseCustomRange();
    void ToggleSidebarOverlay();
    void ToggleSidebarTheme();
    void NewCalendarEvent();
    void UpdateClock();
    void ResizeCalendar();
    void ResizeToolbar();
    void ShowModeHint();
    void SetMiniMonth(TDateTime Date);
    void SetOverlaySwitch(bool Value);

    // ---- The sidebar (uZarvoCalendarViewSidebar.cpp) ----
    void ResizeSidebarContent();
    // ---- The mini calendar (uZarvoCalendarViewMiniCalendar.cpp) ----
    // Draws the month (or two) and rebuilds MiniDateHits.
    void PaintMiniCalendar(QPainter &Painter);
    // Selects the pressed day (left button) without paging the mini calendar.
    void MiniCalendarMouseDown(QMouseEvent &Event);
    // Pages the mini calendar by Tag months; the selected date stays.
    void MiniNavigate(std::int32_t Tag);
    void ToggleMiniExpanded();
    // ---- The calendar list (uZarvoCalendarViewCalendarList.cpp) ----
    // Rebuilds the check boxes when the ids or their order changed, then sets their state,
    // colours and names from Calendars and lays the sidebar out again.
    void UpdateCalendarList();
    void BuildCalendarList();
    void ToggleCalendar(std::int32_t Tag);
    void CalendarColorMenu(std::int32_t Tag);
    void CalendarRenameMenu(std::int32_t Tag);

    // ---- The grid (uZarvoCalendarViewPaint.cpp) ----
    // Draws the layout of the current mode and rebuilds EventHits and DateHits. Only the part
    // inside the painter's clip is drawn; the targets always cover the whole layout.
    void PaintCalendar(QPainter &Painter);
    void PaintTimeGrid(TCalendarCanvas &Canvas);
    void PaintLegend(TCalendarCanvas &Canvas, std::int32_t PaneIndex);
    void PaintMonths(TCalendarCanvas &Canvas, std::int32_t PaneIndex, const std::string &CalendarId);
    void PaintYear(TCalendarCanvas &Canvas, std::int32_t PaneIndex, const std::string &CalendarId);
    void PaintAgenda(TCalendarCanvas &Canvas, std::int32_t PaneIndex, const std::string &CalendarId);
    void AddEventHit(const TCalendarRect &Rect, std::int32_t EventIndex, std::int32_t Pane);
    void AddDateHit(const TCalendarRect &Rect, TDateTime Date);
    // The events of each day in Events order, for the paint running now: IndexEventDays builds
    // the lists, FirstEventOfDay gives a day's first index and IndexNext the following ones (-1
    // ends a list).
    void IndexEventDays();
    std::int32_t FirstEventOfDay(TDateTime Day) const;

    // ---- Event details (uZarvoCalendarViewDetails.cpp) ----
    void ShowRemoteEventDetails(const TZarvoEvent &Event, const std::string &CalendarName);
    void ShowLocalEventDetails(const TZarvoEvent &Event, const std::string &CalendarName);
    // A Yes/No question titled "Delete event"; true on Yes.
    bool ConfirmDelete(const QString &Text);

    // ---- The pointer (uZarvoCalendarViewPointer.cpp and the pointer seams) ----
    // Where the held event would land for a pointer at (X, Y): its day, start minute and block.
    bool DropTarget(std::int32_t X, std::int32_t Y, TDateTime &Date, std::int32_t &Minute,
                    TCalendarRect &Rect) const;
    void CalendarMouseDown(QMouseEvent &Event);
    void CalendarMouseMove(QMouseEvent &Event);
    void CalendarMouseUp(QMouseEvent &Event);
    // The last event and date targets containing (X, Y), or none.
    const TCalendarHit *EventHitAt(std::int32_t X, std::int32_t Y) const;
    const TCalendarDateHit *DateHitAt(std::int32_t X, std::int32_t Y) const;
    // Lets go of the held event without a drop (the block stays where it was).
    void CancelDrag();
    // The day view of Date, as the user had picked it.
    void OpenDay(TDateTime Date);
    // Writes the drop of Held to Date at Minute: the store, or the provider and then the cache.
    void MoveHeldEvent(const TZarvoEvent &Held, TDateTime Date, std::int32_t Minute);

    // The event editor (uZarvoCalendarViewEditor.cpp).
    void EventEditorChanged(QObject *Sender);
    void RecurrenceChoiceChanged(QObject *Sender);
    void ConferenceChoiceChanged(QObject *Sender);
    void GuestInputChanged();
    void AttachGuestHandlers();
    void GuestLookupTimer();
    void GuestSuggestionSelected();
    void GuestInputKeyDown(int &Key);
    void GuestSuggestionsKeyDown(int &Key);
    void DrawGuestSuggestion(QPainter &Canvas, int Index, const QRect &Rect, bool Selected);
    QLabel *AddEditorLabel(QWidget *Dialog, int Left, int Top, int Width, const QString &Caption);
    TCalendarEventEdit *AddEditorEdit(QWidget *Dialog, const QString &Name, int Left, int Top, int Width);
    TCalendarViewChoice *AddTimeChoice(QWidget *Dialog, const QString &Name, int Left);
    void CloseEventEditor();

    // The grid preview of a new event opened from a slot (uZarvoCalendarViewPreview.cpp).
    void StartEditorPreview(QDialog &Dialog, TEventDateButton *DateButton, TCalendarViewChoice *StartChoice,
                            TCalendarViewChoice *EndChoice, TCalendarEventEdit *TitleEdit);
    // Moves the dialog beside the day column of the last slot press.
    void PlaceEditorNearSlot(QDialog &Dialog);
    // Follows the editor's values; the tail of EventEditorChanged.
    void UpdateEditorPreview();
    // Mode and anchor as the preview (or its end) shows them, without firing the mode choice.
    void ShowPreviewMode(TCalendarViewMode Mode, TDateTime Anchor);
    // The view back where it was when the editor opened, unless it moved and Saved.
    void EndEditorPreview(bool Saved);

    // ---- State ----
    TZarvoCalendarStore *FStore = nullptr;
    TDateTime FAnchorDate = 0;
    TDateTime FRangeStart = 0;
    TDateTime FRangeEnd = 0;
    TDateTime FMiniMonth = 0;
    TCalendarViewMode FViewMode = cvWeek;
    std::int32_t FCustomDays = 7;
    TZarvoEvents FEvents;
    TZarvoCalendarInfos FCalendars;
    TZarvoCalendarInfos FPanes;
    bool FOverlay = true;
    bool FDarkMode = false;
    TCalendarViewPalette FPalette;
    std::string FConnectionStatus;
    TDateTime ClockDate = 0;
    std::int32_t ClockMinute = 0;

    // Sidebar state: the calendar list's check boxes are rebuilt from their own handlers, so
    // they are held weakly.
    bool FMiniExpanded = false;
    TCalendarDateHits FMiniDateHits;
    std::vector<QPointer<TCalendarCheckBox>> CheckBoxes;
    std::vector<std::string> ListIds;
    TCalendarColorChooser ColorChooser;
    TCalendarNameChooser NameChooser;

    // Pointer state: cleared by every refresh and overlay change.
    bool Dragging = false;
    bool DragMoved = false;       // moved 4 pixels or more since the press
    std::int32_t DragIndex = -1;  // index into Events of the held event
    std::int32_t DragPane = 0;    // pane of the held event's target
    std::int32_t DragOffsetY = 0; // press y minus the top of the held event's target
    std::int32_t DragX = 0;       // latest pointer point while dragging
    std::int32_t DragY = 0;
    std::int32_t DownX = 0;       // the press point; kept after the release for the editor's placement
    std::int32_t DownY = 0;
    bool SlotSelecting = false;   // a press on an empty time-grid slot is pending
    bool SlotMoved = false;       // moved 4 pixels or more since that press
    std::int32_t SlotPane = 0;    // pane, day column and start minute of the pressed slot
    std::int32_t SlotDay = 0;
    std::int32_t SlotMinute = 0;
    // A drop is being written: the provider call may run the event loop, and a second press must
    // not start a second write of the same event.
    bool DropWriting = false;

    // Click targets of the last paint, and the events of each day for the paint running now
    // (a scratch index: the heads and links of per-day lists, in Events order).
    TCalendarHits FEventHits;
    TCalendarTextCache FTextCache; // the grid's laid-out text lines, kept between paints
    TCalendarDateHits FDateHits;
    std::int64_t IndexFirstDay = 0;
    std::vector<std::int32_t> IndexHeads;
    std::vector<std::int32_t> IndexNext;

    // Editor preview: the block of a new event while the editor opened from a grid slot is
    // edited. The editor keeps these up to date; the painting reads them.
    bool PreviewActive = false;
    bool PreviewValid = false; // a calendar is picked, start and finish parse and finish > start
    bool PreviewViewSwitched = false;
    TCalendarViewMode SavedViewMode = cvWeek;
    TDateTime PreviewDate = 0; // whole day
    std::int32_t PreviewStartMinute = 0;
    std::int32_t PreviewEndMinute = 0;
    std::int32_t PreviewPane = 0; // pane of the clicked slot
    std::string PreviewCalendarId;
    std::string PreviewTitle; // trimmed
    std::string PreviewColor; // "#" and six hex digits
    QPointer<TEventDateButton> PreviewDateButton;
    QPointer<TCalendarViewChoice> PreviewStartChoice;
    QPointer<TCalendarViewChoice> PreviewEndChoice;
    QPointer<TEventCalendarChoice> PreviewCalendarChoice;
    QPointer<TCalendarEventEdit> PreviewTitleEdit;
    // Where the view was when the open editor opened.
    TDateTime EditorOpeningAnchor = 0;
    int EditorOpeningScroll = 0;

    TCalendarClock Clock;
    std::string GoogleClientId;
    std::string MicrosoftClientId;

    // ---- Remote writes (uZarvoCalendarViewWrites.cpp) ----
    // The registration of CalendarId; raises "The connected calendar was not found.".
    TRemoteCalendar RemoteRegistration(const std::string &CalendarId) const;
    // Runs Write for Registration; a failure fires OnCalendarReloadNeeded and is raised again,
    // success fires OnCalendarWritten after AfterSuccess (the cache update; its failure only
    // shows RemoteWriteLagStatus).
    void RunRemoteWrite(const TRemoteCalendar &Registration, const std::function<void()> &Write,
                        const std::function<void()> &AfterSuccess = {});
    // Takes the rows of Event's occurrence out of Events and repaints.
    void DropShownOccurrence(const TZarvoEvent &Event);

    // The open event editor; its controls belong to the dialog, all empty while none is open.
    TCalendarEventEdit *GuestEdit = nullptr;
    TEventCalendarChoice *EditorCalendarChoice = nullptr;
    TCalendarSuggestionList *SuggestionList = nullptr;
    QTimer *GuestLookupDelay = nullptr;
    std::vector<std::string> SuggestionAddresses;
    std::vector<std::string> EditorCalendarIds; // parallel to the picker's items
    std::vector<std::string> InvitationNotes;   // why guests cannot be invited; "" = they can
    QLabel *GuestLabel = nullptr;
    QLabel *GuestWarningLabel = nullptr;
    QLabel *GuestHintLabel = nullptr;
    QCheckBox *OnlineMeetingCheck = nullptr;
    QCheckBox *ZoomCheck = nullptr;
    bool ZoomConnected = false;
    // Number of the newest contact lookup; only grows for the view's life, so a late reply to an
    // earlier editor can never match the current one.
    std::int32_t GuestLookupRequest = 0;
    bool GuestTextUpdating = false;

    // ---- Controls (owned through the widget tree) ----
    QWidget *SidebarPanel = nullptr;
    QWidget *SidebarBottomPanel = nullptr;
    TCalendarThemeToggle *OverlaySwitch = nullptr;
    TCalendarThemeToggle *DarkModeSwitch = nullptr;
    TCalendarScrollBox *SidebarScrollBox = nullptr;
    QWidget *SidebarContent = nullptr;
    QWidget *SidebarHeader = nullptr;
    QLabel *SidebarTitleLabel = nullptr;
    TMacCalendarSidebarButton *NewEventButton = nullptr;
    QWidget *MiniPanel = nullptr;
    QLabel *MiniMonthLabel = nullptr;
    TMacCalendarSidebarButton *MiniPrevButton = nullptr;
    TMacCalendarSidebarButton *MiniNextButton = nullptr;
    TCalendarPaintBox *MiniPaintBox = nullptr;
    QWidget *MiniSeparatorLeft = nullptr;
    QWidget *MiniSeparatorRight = nullptr;
    TMiniExpandButton *MiniExpandButton = nullptr;
    QWidget *CalendarsHeaderPanel = nullptr;
    QLabel *CalendarsLabel = nullptr;
    TCalendarScrollBox *CalendarListBox = nullptr;

    QWidget *MainPanel = nullptr;
    QWidget *ToolbarPanel = nullptr;
    QLabel *TitleLabel = nullptr;
    QLabel *HintLabel = nullptr;
    QPushButton *TodayButton = nullptr;
    QPushButton *PrevButton = nullptr;
    QPushButton *NextButton = nullptr;
    TCalendarViewChoice *ViewChoice = nullptr;
    QPushButton *ChangeRangeButton = nullptr;
    TCalendarGridScrollBox *GridScrollBox = nullptr;
    TCalendarPaintBox *GridPaintBox = nullptr;

    QTimer *ClockTimer = nullptr;

    friend class TZarvoCalendarViewTestPeer;
};

// The status line after a remote write whose cache update failed.
extern const char *const RemoteWriteLagStatus;

// The editor's top left beside a clicked day column (its left and right edges at the clicked
// height, and the clicked point, all in screen coordinates): left of it when that fits in the
// work area, else right of it, else at the work area's left edge; about 100 pixels above the
// point, kept within the work area.
QPoint EditorPlacement(const QPoint &ColumnLeft, const QPoint &ColumnRight, const QPoint &Clicked, const QSize &Size,
                       const QRect &WorkArea);

// Text from outside as a tooltip that Qt never reads as rich text.
QString PlainToolTip(const QString &Text);

// The guest address being typed: the text after the last line break, comma or semicolon, with
// surrounding blanks removed.
std::string LastGuestToken(const std::string &Text);
// The avatar colour of a suggested address.
QColor GuestAvatarColor(const std::string &Address);
