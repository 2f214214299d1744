// The editor of a new event opened from a grid slot: the dialog is placed beside the clicked day
// column, and the grid shows the future event as a block while its date, times, calendar and
// title are edited. A date outside the shown range moves the view there (a weekend day of the
// work week shows as its day); when the editor closes unsaved, the view returns to where it was.
#include "uZarvoCalendarView.h"

#include "uCalendarDateTime.h"
#include "uEventDatePicker.h"
#include "uEventEditorValues.h"
#include "uText.h"
#include "uZarvoCalendarLayout.h"

#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <limits>

// The dialog first tries 12 pixels left of the day column, then 12 pixels right of it, and at last
// the work area's left edge, where it may cover the column. With a work area 0 to 1920 wide, a
// column from 300 to 450 and a dialog 400 wide, the left try gives -112, so Left becomes 462, and
// the right edge at 862 fits.
QPoint EditorPlacement(const QPoint &ColumnLeft, const QPoint &ColumnRight, const QPoint &Clicked,
                       const QSize &Size, const QRect &WorkArea)
{
    // Computed from x and width because QRect::right() gives the last pixel inside, one less than
    // the exclusive edge the tests below compare with.
    const int WorkRight = WorkArea.x() + WorkArea.width();
    const int WorkBottom = WorkArea.y() + WorkArea.height();
    int Left = ColumnLeft.x() - Size.width() - 12;
    if (Left < WorkArea.x()) {
        Left = ColumnRight.x() + 12;
        if (Left + Size.width() > WorkRight)
            Left = WorkArea.x();
    }
    int Top = Clicked.y() - 100;
    if (Top + Size.height() > WorkBottom)
        Top = WorkBottom - Size.height();
    // The top edge is checked last, so a dialog taller than the work area keeps its upper part in
    // view and runs over at the bottom.
    if (Top < WorkArea.y())
        Top = WorkArea.y();
    return {Left, Top};
}

// Needs SlotPane, SlotDay, DownX and DownY as the press on the grid left them, and
// EditorCalendarChoice already set for this dialog. The pointers kept here belong to the dialog's
// controls; EndEditorPreview drops them again.
void TZarvoCalendarView::StartEditorPreview(QDialog &Dialog, TEventDateButton *DateButton,
                                            TCalendarViewChoice *StartChoice, TCalendarViewChoice *EndChoice,
                                            TCalendarEventEdit *TitleEdit)
{
    PreviewDateButton = DateButton;
    PreviewStartChoice = StartChoice;
    PreviewEndChoice = EndChoice;
    PreviewCalendarChoice = EditorCalendarChoice;
    PreviewTitleEdit = TitleEdit;
    PreviewPane = SlotPane;
    PreviewActive = true;
    // The calendar picker already reports its changes to EventEditorChanged.
    connect(DateButton, &TEventDateButton::OnChange, this,
            [this, DateButton] { EventEditorChanged(DateButton); });
    connect(TitleEdit, &QLineEdit::textChanged, this, [this, TitleEdit] { EventEditorChanged(TitleEdit); });
    for (TCalendarViewChoice *Choice : {StartChoice, EndChoice}) {
        // Both signals are needed: one reports a pick from the list, the other text typed into the
        // field. A single pick may report twice, which only repeats the update.
        connect(Choice, &QComboBox::currentIndexChanged, this,
                [this, Choice] { EventEditorChanged(Choice); });
        connect(Choice, &QComboBox::editTextChanged, this, [this, Choice] { EventEditorChanged(Choice); });
    }
    PlaceEditorNearSlot(Dialog);
    EventEditorChanged(nullptr);
}

void TZarvoCalendarView::PlaceEditorNearSlot(QDialog &Dialog)
{
    // The same column arithmetic as DropTarget: a pane of 1000 with a time column of 60 leaves
    // 928, so seven days get 132 pixels each. The lower bound of 1 keeps the division from failing
    // on zero days.
    const std::int32_t DayWidth = (PaneWidth() - TimeColumnWidth() - 12) / std::max(1, TimeGridDays());
    const std::int32_t ColumnX = SlotPane * PaneWidth() + TimeColumnWidth() + SlotDay * DayWidth;
    const QPoint A = GridPaintBox->mapToGlobal(QPoint(ColumnX, DownY));
    const QPoint B = GridPaintBox->mapToGlobal(QPoint(ColumnX + DayWidth, DownY));
    const QPoint P = GridPaintBox->mapToGlobal(QPoint(DownX, DownY));
    QScreen *Nearest = QGuiApplication::screenAt(P);
    // The clicked point can lie on no screen, for example when the window is partly dragged off
    // the desktop; the nearest screen by squared distance then serves.
    if (!Nearest) {
        std::int64_t Best = std::numeric_limits<std::int64_t>::max();
        for (QScreen *Screen : QGuiApplication::screens()) {
            const QRect G = Screen->geometry();
            // Each axis counts 0 while the point lies between the screen's edges. A point 30
            // pixels right of a screen and level with it gives 30 and 0, a squared distance of
            // 900.
            const std::int64_t Dx = std::max({G.left() - P.x(), 0, P.x() - G.right()});
            const std::int64_t Dy = std::max({G.top() - P.y(), 0, P.y() - G.bottom()});
            if (Dx * Dx + Dy * Dy < Best) {
                Best = Dx * Dx + Dy * Dy;
                Nearest = Screen;
            }
        }
    }
    if (!Nearest)
        return; // Qt centres the dialog over its owner
    Dialog.move(EditorPlacement(A, B, P, Dialog.size(), Nearest->availableGeometry()));
}

// Reads the editor's controls afresh on each call instead of tracking single changes, so it
// doesn't matter which control changed or in what order.
void TZarvoCalendarView::UpdateEditorPreview()
{
    if (!PreviewActive || !PreviewDateButton || !PreviewStartChoice || !PreviewEndChoice ||
        !PreviewCalendarChoice)
        return;
    const int Index = PreviewCalendarChoice->currentIndex();
    // The tests stop at the first failure, so the start minute may be new while the end minute is
    // still old. Both minutes count only while PreviewValid is true. An end equal to the start is
    // refused as well.
    PreviewValid =
        Index >= 0 && Index < static_cast<int>(EditorCalendarIds.size()) &&
        ParseEventTime(PreviewStartChoice->currentText().toStdString(), false, PreviewStartMinute) &&
        ParseEventTime(PreviewEndChoice->currentText().toStdString(), true, PreviewEndMinute) &&
        PreviewEndMinute > PreviewStartMinute;
    if (!PreviewValid) {
        InvalidateCalendarGrid();
        return;
    }
    PreviewDate = std::floor(PreviewDateButton->SelectedDate());
    PreviewCalendarId = EditorCalendarIds[static_cast<std::size_t>(Index)];
    PreviewTitle = PreviewTitleEdit ? TrimText(PreviewTitleEdit->text().toStdString()) : std::string();
    // Stays in force when no entry of FCalendars has the chosen id.
    PreviewColor = "#3488d8";
    for (const TZarvoCalendarInfo &Calendar : FCalendars)
        if (Calendar.Id == PreviewCalendarId) {
            PreviewColor = Calendar.Color;
            break;
        }
    const std::int32_t Weekday = DayOfWeek(PreviewDate);
    // DayOfWeek counts from Sunday as 1 to Saturday as 7, days a work week has no column for. The
    // target comes from SavedViewMode, not from the current mode, so a date moved from Saturday
    // back to Monday returns to the work week.
    const TCalendarViewMode Target =
        SavedViewMode == cvWork && (Weekday == 1 || Weekday == 7) ? cvDay : SavedViewMode;
    // FRangeEnd is exclusive. Edits that stay within the shown range skip the mode switch and its
    // refresh.
    if (FViewMode != Target || PreviewDate < FRangeStart || PreviewDate >= FRangeEnd) {
        PreviewViewSwitched = true;
        ShowPreviewMode(Target, PreviewDate);
    }
    std::int32_t Top = 0, Bottom = 0;
    QScrollBar *Bar = GridScrollBox->verticalScrollBar();
    const int Viewport = GridScrollBox->ClientHeight();
    if (TimeGridEventBounds(PreviewStartMinute, PreviewEndMinute, 0, 24, 98, GridPaintBox->height() - 110,
                            Top, Bottom) &&
        Viewport > 0) {
        // Scrolls only when the block sticks out of the visible part, and leaves 20 pixels of
        // margin. With a viewport of 600 scrolled to 100, a block ending at 900 lies below 700, so
        // the bar moves to 320.
        if (Top < Bar->value())
            Bar->setValue(std::max(0, Top - 20));
        else if (Bottom > Bar->value() + Viewport)
            Bar->setValue(std::max(0, Bottom - Viewport + 20));
    }
    InvalidateCalendarGrid();
}

void TZarvoCalendarView::ShowPreviewMode(TCalendarViewMode Mode, TDateTime Anchor)
{
    FViewMode = Mode;
    {
        // Blocked so that setting the index doesn't tell the choice's listeners of a change the
        // user never made; the block ends with this scope.
        const QSignalBlocker Detached(ViewChoice);
        ViewChoice->setCurrentIndex(static_cast<int>(Mode));
    }
    FAnchorDate = Anchor;
    ChangeRangeButton->setVisible(Mode == cvCustom);
    ResizeToolbar();
    SetMiniMonth(FAnchorDate);
    // Comes last, once mode and anchor both hold their new values.
    RefreshWeek();
}

void TZarvoCalendarView::EndEditorPreview(bool Saved)
{
    // Cleared before the view is restored, so an UpdateEditorPreview call arriving during that
    // refresh returns at once instead of moving the view again.
    PreviewActive = false;
    PreviewValid = false;
    PreviewDateButton = nullptr;
    PreviewStartChoice = nullptr;
    PreviewEndChoice = nullptr;
    PreviewCalendarChoice = nullptr;
    PreviewTitleEdit = nullptr;
    // The view never moved, so a repaint without the block is enough.
    if (!PreviewViewSwitched) {
        InvalidateCalendarGrid();
        return;
    }
    PreviewViewSwitched = false;
    // After a save the editor has put the anchor on the event's day already.
    ShowPreviewMode(SavedViewMode, Saved ? FAnchorDate : EditorOpeningAnchor);
    // Set after the refresh, when the grid has its former mode again; after a save the scroll
    // position stays where the preview left it.
    if (!Saved)
        GridScrollBox->verticalScrollBar()->setValue(EditorOpeningScroll);
}
