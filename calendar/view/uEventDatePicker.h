#pragma once

// The date picker of the event editor: TEventDateButton, a push button that shows its day and,
// when clicked, opens TDatePopup, a Sunday-first month grid of six weeks shown as a panel inside
// the same dialog (not a window of its own). A day clicked in the grid becomes the button's date
// and closes the grid; at most one grid of a dialog is open at a time. Both follow the calendar's
// dark or light palette.
//
// Keyboard: the button opens the grid with Space; the grid then has the focus, the arrow keys
// move the marked day by a day or a week and Page Up and Page Down by a month, Enter or Space
// takes the marked day and Escape closes the grid; the focus then returns to the button.

#include "uCalendarDateTime.h"

#include <QFrame>
#include <QPointer>
#include <QPushButton>

class QKeyEvent;
class QLabel;
class QMouseEvent;
class QPainter;
class TCalendarPaintBox;
class TDatePopup;

// The grid's navigation buttons: push buttons that only keep a dark-mode flag.
class TDateNavigationButton : public QPushButton
{
    Q_OBJECT
public:
    TDateNavigationButton(const QString &Caption, QWidget *Parent);

    int Tag = 0;
    bool DarkMode = false;
    void SetDarkMode(bool Dark);
    // Hook run after a dark-mode change; nothing yet.
    void ApplyTheme() {}
};

class TEventDateButton : public QPushButton
{
    Q_OBJECT
public:
    // Shows today.
    explicit TEventDateButton(QWidget *Owner = nullptr);
    ~TEventDateButton() override;

    // Always a whole day.
    TDateTime SelectedDate() const { return FSelectedDate; }
    // The whole day of Date; the caption becomes "mmm d, yyyy  ▾". OnChange fires when the day
    // differs from the one before.
    void SetSelectedDate(TDateTime Date);
    bool DarkMode() const { return FDarkMode; }
    // Stored for the grid, which takes it when it opens.
    void SetDarkMode(bool Dark);
    // Hook run after a dark-mode change; nothing yet.
    void ApplyTheme() {}

    // The grid, created on the first click; null before.
    TDatePopup *Popup() const { return FPopup; }

signals:
    void OnChange(TEventDateButton *Sender);

private:
    // Opens the grid below the button (above it, or shifted left, where the dialog ends), or
    // closes it when it is open already.
    void ChooseDate();

    TDateTime FSelectedDate = 0;
    bool FDarkMode = false;
    // Owned by the button, shown as a child of the button's dialog.
    QPointer<TDatePopup> FPopup;
};

class TDatePopup : public QFrame
{
    Q_OBJECT
public:
    // A grid of Button's, placed on ParentControl (the dialog), showing Date's month.
    TDatePopup(TEventDateButton *Button, QWidget *ParentControl, TDateTime Date, bool Dark);

    // Marks Date's day, shows its month in the palette of Dark.
    void SetDate(TDateTime Date, bool Dark);
    // Shows the month Tag months away (-1 or 1); the marked day stays.
    void Navigate(int Tag);
    // Hides the grid without changing the button's date.
    void ClosePopup();

    TDateTime MonthStart() const { return FMonthStart; }
    TDateTime SelectedDay() const { return FSelectedDay; }
    bool DarkMode() const { return FDarkMode; }
    // The first of the 42 days shown: the Sunday on or before the month's first day.
    TDateTime FirstShownDay() const;
    QLabel *MonthLabel() const { return FMonthLabel; }
    QWidget *Grid() const;

    // The grid's palette.
    static QColor BackgroundColor(bool Dark);
    static QColor TextColor(bool Dark);
    static QColor MutedColor(bool Dark);

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;

private:
    void PaintGrid(QPainter &Painter);
    void GridMouseDown(QMouseEvent &Event);
    // Marks Day, showing its month when it lies outside the one shown.
    void MarkDay(TDateTime Day);
    // Hides the grid and makes Day the button's date.
    void Choose(TDateTime Day);
    void HideGrid();
    void ShowMonth(TDateTime Month);

    TEventDateButton *Button;
    TDateTime FMonthStart = 0;
    TDateTime FSelectedDay = 0;
    bool FDarkMode = false;
    QLabel *FMonthLabel = nullptr;
    TCalendarPaintBox *FGrid = nullptr;
    TDateNavigationButton *PrevButton = nullptr;
    TDateNavigationButton *NextButton = nullptr;
    TDateNavigationButton *CloseButton = nullptr;
};
