// Event details as the view opens them: the details form for connected calendars' events, the
// small dialog for local ones, the recurring-scope question, and the chosen action carried out
// after the dialog has closed (so a failed action never leaves a dialog open).
#include "uZarvoCalendarView.h"

#include "uEventDetailsDialog.h"
#include "uEventEditorValues.h"
#include "uZarvoCalendar.h"
#include "uZarvoCalendarCanvas.h"
#include "uZarvoCalendarViewGuard.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <stdexcept>

namespace
{

// The length is passed along with the data, so the conversion does not stop at a zero byte inside
// the text.
QString Utf8(const std::string &Text)
{
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

const QString UpdateFailedPrefix = QStringLiteral("Unable to update event: ");

// A fixed dialog in the view's palette, font "Lato", without minimize and maximize buttons.
void PrepareViewDialog(QDialog &Dialog, const QString &Caption, int Width, int Height,
                       const TCalendarViewPalette &Palette)
{
    Dialog.setWindowTitle(Caption);
    Dialog.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint);
    Dialog.setFixedSize(Width, Height);
    Dialog.setFont(CalendarFont(13));
    SetControlColors(&Dialog, Palette.BackgroundColor, Palette.TextColor);
}

// Ends the dialog through done(Result), so the number given here is what Dialog.exec() returns to
// the caller. Parent may be a bar inside the dialog; the click closes the dialog either way.
QPushButton *AddResultButton(QDialog &Dialog, QWidget *Parent, const QString &Caption, const QRect &Bounds,
                             int Result, const QColor &Color, const QColor &Text)
{
    auto *Button = new QPushButton(Caption, Parent);
    Button->setGeometry(Bounds);
    // Push buttons in a dialog are auto-default unless told otherwise. Turning that off keeps
    // Enter from pressing one of them, which could be Delete.
    Button->setAutoDefault(false);
    SetControlColors(Button, Color, Text);
    QObject::connect(Button, &QPushButton::clicked, &Dialog, [&Dialog, Result] { Dialog.done(Result); });
    return Button;
}

QLabel *AddFixedLabel(QWidget *Parent, const QString &Text, const QRect &Bounds, int Size, bool Bold,
                      const QColor &Color)
{
    auto *Label = new QLabel(Parent);
    // The format is set before the text so that an event title containing markup is shown letter
    // by letter and not rendered.
    Label->setTextFormat(Qt::PlainText);
    Label->setText(Text);
    Label->setGeometry(Bounds);
    Label->setFont(CalendarFont(Size, Bold ? QFont::Bold : QFont::Normal));
    Label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette P = Label->palette();
    P.setColor(QPalette::WindowText, Color);
    Label->setPalette(P);
    return Label;
}

QColor DialogButtonColor(bool Dark)
{
    return Dark ? CalendarDarkSecondaryColor() : CalendarWhite();
}

} // namespace

void TZarvoCalendarView::ShowEventDetails(std::int32_t Index)
{
    // An index that no longer fits the loaded events is ignored without a message.
    if (Index < 0 || Index >= static_cast<std::int32_t>(FEvents.size()))
        return;
    // A copy: the action's refresh replaces Events.
    const TZarvoEvent Event = FEvents[static_cast<std::size_t>(Index)];
    OpenEventDetails(Event);
}

void TZarvoCalendarView::OpenEventDetails(const TZarvoEvent &Event)
{
    // The local and remote paths are entered through here, and the local one uses FStore without
    // testing it again.
    if (!FStore)
        return;
    // The identifier stands in as the name when no loaded calendar matches, so the dialog still
    // has something to show.
    std::string CalendarName = Event.CalendarId;
    for (const TZarvoCalendarInfo &Calendar : FCalendars) {
        if (Calendar.Id == Event.CalendarId) {
            CalendarName = Calendar.Name;
            break;
        }
    }
    if (Event.IsRemote)
        ShowRemoteEventDetails(Event, CalendarName);
    else
        ShowLocalEventDetails(Event, CalendarName);
}

// Returns true for Yes alone; closing the box another way counts as a refusal. No is the default
// button, so a quick Enter deletes nothing.
bool TZarvoCalendarView::ConfirmDelete(const QString &Text)
{
    QMessageBox Box(QMessageBox::Question, QStringLiteral("Delete event"), Text,
                    QMessageBox::Yes | QMessageBox::No, this);
    // Text carries the event's title, which must not be read as markup.
    Box.setTextFormat(Qt::PlainText);
    Box.setDefaultButton(QMessageBox::No);
    return Box.exec() == QMessageBox::Yes;
}

// The dialog only reports which action was chosen, and the work starts after it has closed. A
// return inside the guarded block leaves just that block, which here also ends the method.
void TZarvoCalendarView::ShowRemoteEventDetails(const TZarvoEvent &Event, const std::string &CalendarName)
{
    const int Action = ShowRemoteEventDialog(this, Event, CalendarName, FDarkMode);
    GuardWithMessage(this, UpdateFailedPrefix, [&] {
        switch (Action) {
        case eaEdit:
            if (Event.Recurring) {
                // The scope answer reuses the action codes: eaEdit means this occurrence and
                // eaDelete means the entire series, even though the question is about editing.
                // Cancel gives eaClose, and then no editor opens.
                const std::int32_t Scope = ChooseRecurringScope("Edit");
                if (Scope == eaEdit || Scope == eaDelete)
                    ShowEventEditor(Event, false, false, Scope == eaDelete);
            } else {
                ShowEventEditor(Event, false, false, false);
            }
            break;
        case eaDelete: {
            bool AllOccurrences = false;
            // For a recurring event the scope question also serves as the confirmation, since it
            // can be cancelled. ConfirmDelete is asked only for a single event.
            if (Event.Recurring) {
                const std::int32_t Scope = ChooseRecurringScope("Delete");
                if (Scope != eaEdit && Scope != eaDelete)
                    return;
                AllOccurrences = Scope == eaDelete;
            } else if (!ConfirmDelete(QStringLiteral("Delete \"") + Utf8(Event.Title) +
                                      QStringLiteral("\" from the connected calendar?"))) {
                return;
            }
            DeleteRemoteEvent(Event, AllOccurrences);
            break;
        }
        // The three answers map to the participation words of the iCalendar standard: yes to
        // ACCEPTED, maybe to TENTATIVE, no to DECLINED.
        case eaYes:
            RespondToRemoteEvent(Event, "ACCEPTED");
            break;
        case eaMaybe:
            RespondToRemoteEvent(Event, "TENTATIVE");
            break;
        case eaNo:
            RespondToRemoteEvent(Event, "DECLINED");
            break;
        default:
            break;
        }
    });
}

// Builds the dialog on the stack, runs it to the end and then acts on its result. exec() has
// hidden it by then, so the delete question or the editor does not open on top of it.
void TZarvoCalendarView::ShowLocalEventDetails(const TZarvoEvent &Event, const std::string &CalendarName)
{
    const TCalendarViewPalette &P = FPalette;
    QDialog Dialog(this);
    Dialog.setObjectName(QStringLiteral("LocalEventDetails"));
    PrepareViewDialog(Dialog, QStringLiteral("Event details"), 480, 245, P);
    auto *Bar = new QWidget(&Dialog);
    Bar->setGeometry(0, 0, 480, 52);
    SetControlColors(Bar, P.BackgroundColor, P.TextColor);
    const QColor ButtonColor = DialogButtonColor(FDarkMode);
    AddResultButton(Dialog, Bar, QStringLiteral("Edit"), QRect(200, 10, 80, 32), eaEdit, ButtonColor,
                    P.TextColor);
    AddResultButton(Dialog, Bar, QStringLiteral("Delete"), QRect(290, 10, 80, 32), eaDelete, ButtonColor,
                    P.TextColor);
    AddResultButton(Dialog, Bar, QStringLiteral("Close"), QRect(380, 10, 80, 32), eaClose, ButtonColor,
                    P.TextColor);
    AddFixedLabel(&Dialog, Utf8(Event.Title), QRect(24, 70, 430, 30), 14, true, P.TextColor);
    std::string When = FormatDateTime("dddd, mmmm d, yyyy", Event.EventDate);
    // The time text is built in full before it is appended, so a time that cannot be formatted
    // leaves When holding the date alone.
    GuardWithLog("event details", [&] {
        When += Event.AllDay
                    ? std::string("   All day")
                    : "   " + FormatEventTime(Event.StartMinute) + " - " + FormatEventTime(Event.EndMinute);
    });
    AddFixedLabel(&Dialog, Utf8(When), QRect(24, 120, 430, 26), 13, false, P.TextColor);
    AddFixedLabel(&Dialog, QStringLiteral("Calendar: ") + Utf8(CalendarName), QRect(24, 164, 430, 26), 13,
                  false, P.TextColor);
    const int Action = Dialog.exec();

    GuardWithMessage(this, UpdateFailedPrefix, [&] {
        if (Action == eaDelete) {
            if (!ConfirmDelete(QStringLiteral("Delete \"") + Utf8(Event.Title) + QStringLiteral("\"?")))
                return;
            // A refusal by the store is turned into an exception, so it takes the same route
            // through the guard as a failure thrown by the store itself.
            if (!FStore->DeleteLocalEvent(Event.Id))
                throw std::runtime_error("This event could not be deleted.");
            // Needed here because the delete goes straight to the store. The edit branch has no
            // such call, as ShowEventEditor refreshes after its own save.
            RefreshWeek();
        } else if (Action == eaEdit) {
            ShowEventEditor(Event, false, false, false);
        }
    });
}

// Asks whether an action applies to one occurrence or the series. Action is the word shown to the
// user, such as "Edit", and does not affect the result: eaEdit stands for the occurrence, eaDelete
// for the series.
std::int32_t TZarvoCalendarView::ChooseRecurringScope(const std::string &Action)
{
    const TCalendarViewPalette &P = FPalette;
    QDialog Dialog(this);
    Dialog.setObjectName(QStringLiteral("RecurringScope"));
    PrepareViewDialog(Dialog, Utf8(Action) + QStringLiteral(" recurring event"), 440, 140, P);
    QLabel *Question =
        AddFixedLabel(&Dialog, Utf8(Action) + QStringLiteral(" only this occurrence, or the entire series?"),
                      QRect(20, 18, 400, 50), 13, false, P.TextColor);
    Question->setWordWrap(true);
    const QColor ButtonColor = DialogButtonColor(FDarkMode);
    AddResultButton(Dialog, &Dialog, QStringLiteral("This occurrence"), QRect(20, 87, 125, 32), eaEdit,
                    ButtonColor, P.TextColor);
    AddResultButton(Dialog, &Dialog, QStringLiteral("Entire series"), QRect(155, 87, 125, 32), eaDelete,
                    ButtonColor, P.TextColor);
    // The cancel button: Escape (the dialog's reject) answers the same.
    AddResultButton(Dialog, &Dialog, QStringLiteral("Cancel"), QRect(300, 87, 120, 32), eaClose, ButtonColor,
                    P.TextColor);
    const int Result = Dialog.exec();
    // Results other than the two scopes, such as the one from Escape, become eaClose, so callers
    // have a single value for "cancelled".
    return Result == eaEdit || Result == eaDelete ? Result : eaClose;
}
