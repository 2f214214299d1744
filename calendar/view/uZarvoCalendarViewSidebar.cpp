// The calendar view's sidebar: layout of the header, mini calendar and calendar list.
#include "uZarvoCalendarView.h"

#include "uZarvoCalendarViewRanges.h"

#include <QLabel>

#include <algorithm>

void TZarvoCalendarView::ResizeSidebarContent()
{
    if (!SidebarScrollBox || !SidebarContent)
        return;
    const int W = SidebarScrollBox->ClientWidth() - 20;
    // Also catches a sidebar not laid out yet, whose width less the margins would be negative.
    if (W < 40)
        return;
    const int MiniH = FMiniExpanded ? 448 : 248;
    // Each calendar takes 36 pixels: three give 120, while one gives 48 and is raised to 50.
    const int ListH = std::max<int>(50, static_cast<int>(FCalendars.size()) * 36 + 12);

    // The 138 is the header's 96 plus the 42 of the list's heading; the offsets below must add up
    // to the same sum.
    SidebarContent->setGeometry(10, 12, W, ListH + MiniH + 138);
    SidebarHeader->setGeometry(0, 0, W, 96);
    NewEventButton->setGeometry(18, 48, W - 36, 34);

    MiniPanel->setGeometry(0, 96, W, MiniH);
    MiniMonthLabel->setText(QString::fromStdString(FormatDateTime("mmmm yyyy", FMiniMonth)));
    MiniMonthLabel->resize(W - 90, MiniMonthLabel->height());
    MiniPrevButton->move(W - 70, MiniPrevButton->y());
    MiniNextButton->move(W - 38, MiniNextButton->y());
    MiniPaintBox->setGeometry(0, 38, W, MiniH - 76);

    const int ExpandLeft = (W - 30) / 2;
    MiniExpandButton->setGeometry(ExpandLeft, MiniH - 34, 30, 26);
    MiniExpandButton->SetExpanded(FMiniExpanded);
    const QString ExpandHint =
        FMiniExpanded ? QStringLiteral("Collapse mini-calendar") : QStringLiteral("Expand mini-calendar");
    MiniExpandButton->setToolTip(ExpandHint);
    MiniExpandButton->setAccessibleName(ExpandHint);
    // Both lines stop 7 pixels short of the centred button and 10 short of the sidebar's edges.
    MiniSeparatorLeft->setGeometry(10, MiniH - 21, ExpandLeft - 17, 1);
    MiniSeparatorRight->setGeometry(ExpandLeft + 37, MiniH - 21, W - ExpandLeft - 47, 1);

    CalendarsHeaderPanel->setGeometry(0, MiniH + 96, W, 42);
    CalendarListBox->setGeometry(0, MiniH + 138, W, ListH);
    // A QPointer turns null when its box is deleted, so stale entries are skipped.
    for (const QPointer<TCalendarCheckBox> &Box : CheckBoxes)
        if (Box)
            Box->setGeometry(Box->x(), Box->y(), W - 18 - 8, Box->height());
    // Both ranges are measured from the children's geometry, so this must follow the placing
    // above.
    CalendarListBox->UpdateScrollRange();
    SidebarScrollBox->UpdateScrollRange();
    MiniPaintBox->update();
}
