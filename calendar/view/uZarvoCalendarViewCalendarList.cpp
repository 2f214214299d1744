// The calendar view's calendar list: one check box per calendar that shows or hides it, and on
// each box a menu to change the calendar's colour or rename it. The same three operations serve
// the settings section's calendar rows.
//
// Every change is written to the store first; the list follows from the refresh after it, so a
// failed write leaves the list as it was. The list is rebuilt from inside the handlers of its
// own boxes (a rename reorders it), so replaced boxes are only hidden there and freed once
// control is back in the event loop.
#include "uZarvoCalendarView.h"

#include "uText.h"
#include "uZarvoCalendar.h"
#include "uZarvoCalendarViewGuard.h"

#include <QColorDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace
{

constexpr const char *ThreeCalendarsMessage =
    "Up to three calendars can be shown side by side. Deselect one or turn on Overlay calendars.";

// A tooltip holds at most this many characters of a name; the caption is clipped by its box.
constexpr qsizetype MaxToolTipName = 300;

QString NameToolTip(const QString &Name)
{
    if (Name.size() <= MaxToolTipName)
        return PlainToolTip(Name);
    return PlainToolTip(Name.left(MaxToolTipName) + QChar(0x2026));
}

bool AskCalendarColor(QWidget *Owner, const QColor &Initial, QColor &Chosen)
{
    QColorDialog Dialog(Initial, Owner);
    Dialog.setObjectName(QStringLiteral("CalendarColorDialog"));
    Dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (Dialog.exec() != QDialog::Accepted)
        return false;
    Chosen = Dialog.selectedColor();
    return Chosen.isValid();
}

bool AskCalendarName(QWidget *Owner, const QString &Current, QString &Name)
{
    QInputDialog Dialog(Owner);
    Dialog.setObjectName(QStringLiteral("RenameCalendarDialog"));
    Dialog.setInputMode(QInputDialog::TextInput);
    Dialog.setWindowTitle(QStringLiteral("Rename calendar"));
    Dialog.setLabelText(QStringLiteral("Calendar name:"));
    Dialog.setTextValue(Current);
    // A line edit cuts its text at its maximum length: a long name from a server would be
    // stored shortened when the user only confirms it.
    if (auto *Edit = Dialog.findChild<QLineEdit *>()) {
        Edit->setMaxLength(std::max<int>(Edit->maxLength(), static_cast<int>(Current.size())));
        Edit->setText(Current);
    }
    if (Dialog.exec() != QDialog::Accepted)
        return false;
    Name = Dialog.textValue();
    return true;
}

} // namespace

void TZarvoCalendarView::SetColorChooser(TCalendarColorChooser Chooser)
{
    ColorChooser = Chooser ? std::move(Chooser) : TCalendarColorChooser(AskCalendarColor);
}

void TZarvoCalendarView::SetNameChooser(TCalendarNameChooser Chooser)
{
    NameChooser = Chooser ? std::move(Chooser) : TCalendarNameChooser(AskCalendarName);
}

void TZarvoCalendarView::UpdateCalendarList()
{
    bool Rebuild = ListIds.size() != FCalendars.size();
    for (std::size_t I = 0; !Rebuild && I < FCalendars.size(); ++I)
        Rebuild = ListIds[I] != FCalendars[I].Id;
    if (Rebuild)
        BuildCalendarList();

    const TCalendarViewPalette &P = FPalette;
    for (std::size_t I = 0; I < CheckBoxes.size() && I < FCalendars.size(); ++I) {
        TCalendarCheckBox *Box = CheckBoxes[I];
        if (!Box)
            continue;
        const TZarvoCalendarInfo &Calendar = FCalendars[I];
        SetControlColors(Box, P.SidebarColor, P.TextColor);
        Box->SetCalendarColors(ParseCalendarColor(Calendar.Color), P.SidebarColor, P.TextColor);
        const QString Name = QString::fromStdString(Calendar.Name);
        Box->SetCaption(Name);
        Box->setToolTip(NameToolTip(Name));
        const QSignalBlocker Detached(Box);
        Box->SetChecked(Calendar.Visible);
    }
    ResizeSidebarContent();
}

void TZarvoCalendarView::BuildCalendarList()
{
    QWidget *List = CalendarListBox->Client();
    for (QObject *Child : List->children()) {
        auto *Old = qobject_cast<QWidget *>(Child);
        if (!Old)
            continue;
        // The old box may be the one whose handler runs now: out of sight and unheard, and
        // freed later.
        Old->hide();
        Old->disconnect(this);
        for (QObject *Inner : Old->findChildren<QObject *>())
            Inner->disconnect(this);
        Old->deleteLater();
    }

    const std::size_t Count = FCalendars.size();
    ListIds.resize(Count);
    CheckBoxes.assign(Count, nullptr);
    for (std::size_t I = 0; I < Count; ++I) {
        const int Tag = static_cast<int>(I);
        ListIds[I] = FCalendars[I].Id;
        auto *Box = new TCalendarCheckBox(List);
        Box->setObjectName(QStringLiteral("CalendarCheckBox"));
        Box->setGeometry(18, Tag * 36 + 4, 190, 32);
        Box->Tag = Tag;
        Box->setFont(font());
        connect(Box, &TCalendarCheckBox::OnChange, this,
                [this, Tag] { GuardWithMessage(this, QString(), [this, Tag] { ToggleCalendar(Tag); }); });

        auto *Menu = new QMenu(Box);
        Menu->setObjectName(QStringLiteral("CalendarMenu"));
        QAction *Color = Menu->addAction(QStringLiteral("Change calendar color..."));
        Color->setData(Tag);
        connect(Color, &QAction::triggered, this,
                [this, Tag] { GuardWithMessage(this, QString(), [this, Tag] { CalendarColorMenu(Tag); }); });
        QAction *Rename = Menu->addAction(QStringLiteral("Rename calendar..."));
        Rename->setData(Tag);
        connect(Rename, &QAction::triggered, this,
                [this, Tag] { GuardWithMessage(this, QString(), [this, Tag] { CalendarRenameMenu(Tag); }); });
        // Right click, the menu key or Shift+F10.
        Box->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(Box, &QWidget::customContextMenuRequested, Menu,
                [Box, Menu](const QPoint &At) { Menu->popup(Box->mapToGlobal(At)); });

        Box->show();
        CheckBoxes[I] = Box;
    }
}

void TZarvoCalendarView::ToggleCalendar(std::int32_t Tag)
{
    if (!FStore || Tag < 0 || Tag >= static_cast<std::int32_t>(FCalendars.size()) ||
        Tag >= static_cast<std::int32_t>(CheckBoxes.size()) || !CheckBoxes[Tag])
        return;
    SetCalendarVisibility(FCalendars[Tag].Id, CheckBoxes[Tag]->Checked);
    // Also after a refusal: the refresh puts the box back to the stored state.
    RefreshWeek();
}

bool TZarvoCalendarView::SetCalendarVisibility(const std::string &Id, bool Visible)
{
    if (!FStore)
        return false;
    QString Message;
    try {
        const TZarvoCalendarInfos Rows = FStore->Calendars();
        const auto Found = std::find_if(Rows.begin(), Rows.end(),
                                        [&](const TZarvoCalendarInfo &Row) { return Row.Id == Id; });
        if (Found == Rows.end())
            throw std::runtime_error("The calendar could not be found.");
        const auto VisibleCount = std::count_if(Rows.begin(), Rows.end(),
                                                [](const TZarvoCalendarInfo &Row) { return Row.Visible; });
        if (Visible && !Found->Visible && !FOverlay && VisibleCount >= 3) {
            Message = QString::fromLatin1(ThreeCalendarsMessage);
        } else {
            FStore->SetCalendarVisible(Id, Visible);
            return true;
        }
    } catch (...) {
        Message = QStringLiteral("Unable to update calendar visibility: ") +
                  CurrentExceptionMessage(std::current_exception());
    }
    ShowCalendarMessage(this, Message);
    return false;
}

void TZarvoCalendarView::CalendarColorMenu(std::int32_t Tag)
{
    if (Tag >= 0 && Tag < static_cast<std::int32_t>(FCalendars.size()))
        ChooseCalendarColor(FCalendars[Tag].Id);
}

void TZarvoCalendarView::ChooseCalendarColor(const std::string &Id)
{
    if (!FStore)
        return;
    GuardWithMessage(this, QStringLiteral("Unable to update calendar color: "), [&] {
        QColor Initial = DefaultCalendarColor();
        for (const TZarvoCalendarInfo &Calendar : FCalendars)
            if (Calendar.Id == Id)
                Initial = ParseCalendarColor(Calendar.Color);
        QColor Chosen;
        if (!ColorChooser(this, Initial, Chosen) || !Chosen.isValid())
            return;
        char Text[8];
        std::snprintf(Text, sizeof Text, "#%.2x%.2x%.2x", Chosen.red(), Chosen.green(), Chosen.blue());
        FStore->SetCalendarColor(Id, Text);
        RefreshWeek();
        emit OnCalendarColorChanged(this);
    });
}

void TZarvoCalendarView::CalendarRenameMenu(std::int32_t Tag)
{
    if (FStore && Tag >= 0 && Tag < static_cast<std::int32_t>(FCalendars.size()))
        RenameCalendar(FCalendars[Tag].Id);
}

void TZarvoCalendarView::RenameCalendar(const std::string &Id)
{
    if (!FStore)
        return;
    GuardWithMessage(this, QStringLiteral("Unable to rename calendar: "), [&] {
        // The current name from the store itself; Calendars keeps matching the list's boxes
        // until the refresh below.
        const TZarvoCalendarInfos Rows = FStore->Calendars();
        const auto Found = std::find_if(Rows.begin(), Rows.end(),
                                        [&](const TZarvoCalendarInfo &Row) { return Row.Id == Id; });
        if (Found == Rows.end())
            return;
        QString Name;
        if (!NameChooser(this, QString::fromStdString(Found->Name), Name))
            return;
        const std::string Text = Name.toStdString();
        if (TrimText(Text).empty())
            return;
        FStore->SetCalendarName(Id, Text);
        RefreshWeek();
    });
}
