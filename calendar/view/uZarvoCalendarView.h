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
#include "uZarvoCalendarViewColors.h"
#include "uZarvoCalendarViewWidgets.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTimer;
class TZarvoCalendarStore;

class TZarvoCalendarView : public QWidget {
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

    // Opens the event editor for a new event (the editor is not built yet: see the seams).
    void OpenNewEvent();
    // Opens the details of an event (details dialog: seam).
    void OpenEventDetails(const TZarvoEvent &Event);
    // The mail service's answer to guest lookup Request (guest suggestions: seam).
    void AcceptGuestSuggestions(std::int32_t Request, const std::string &Json);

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

signals:
    // Each host event carries the view as its sender.
    void OnRangeChanged(TZarvoCalendarView *Sender);
    // The user chose a mode, accepted a new custom range or opened a day from a date; always
    // before the refresh that follows.
    void OnViewModeChanged(TZarvoCalendarView *Sender);
    void OnDarkModeChanged(TZarvoCalendarView *Sender);
    void OnOverlayChanged(TZarvoCalendarView *Sender);
    void OnCalendarWritten(TZarvoCalendarView *Sender);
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
    // Seams of the mini calendar and calendar list (uZarvoCalendarViewSeams.cpp).
    void UpdateCalendarList();
    void PaintMiniCalendar(QPainter &Canvas);
    void MiniCalendarMouseDown(QMouseEvent &Event);
    void MiniNavigate(std::int32_t Tag);
    void ToggleMiniExpanded();

    // ---- The grid (uZarvoCalendarViewPaint.cpp and the pointer seams) ----
    void PaintCalendar(QPainter &Canvas);
    void CalendarMouseDown(QMouseEvent &Event);
    void CalendarMouseMove(QMouseEvent &Event);
    void CalendarMouseUp(QMouseEvent &Event);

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
    bool MiniExpanded = false;
    std::vector<QPointer<TCalendarCheckBox>> CheckBoxes;
    std::vector<std::string> ListIds;

    // Pointer state: cleared by every refresh and overlay change.
    bool Dragging = false;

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
};

// Text from outside as a tooltip that Qt never reads as rich text.
QString PlainToolTip(const QString &Text);
