// The event editor: the modal dialog for a new or changed event, its calendar offer, its Save
// checks and the save to the local store, the provider or (with a Zoom meeting) both.
#include "uZarvoCalendarView.h"

#include "uCalDAVCredentials.h"
#include "uCalendarCapabilities.h"
#include "uEventDatePicker.h"
#include "uEventEditorChecks.h"
#include "uEventEditorDialog.h"
#include "uEventEditorValues.h"
#include "uMicrosoftCalendarAPI.h"
#include "uSettings.h"
#include "uText.h"
#include "uZarvoCalendar.h"
#include "uZarvoCalendarViewGuard.h"
#include "uZoomAPI.h"

#include <QCheckBox>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>

#include <cmath>
#include <cstring>
#include <exception>

namespace {

QString Utf8Text(const std::string &Text) { return QString::fromStdString(Text); }
std::string Std(const QString &Text) { return Text.toStdString(); }

// The provider is read from the identifier's prefix, so no store lookup is needed.
bool IsGoogleCalendar(const std::string &Id) { return Id.starts_with("google-"); }

// Secrets leave memory as soon as they are used.
void WipeSecret(std::string &Secret)
{
    // explicit_bzero is used because a plain memset before clear() may be dropped by the
    // optimiser. clear() alone resets the length and leaves the characters in the buffer.
    if (!Secret.empty())
        explicit_bzero(Secret.data(), Secret.size());
    Secret.clear();
}

// Gives null when the dialog has no child with both this object name and this type, so names set
// while building the editor must match those looked up later.
template <typename T> T *Find(QWidget *Dialog, const char *Name) { return Dialog->findChild<T *>(QString::fromLatin1(Name)); }

} // namespace

// The empty event carries no time or calendar. With IsNew set and FromGrid not set, the editor
// fills in the anchor date, 540 to 600 minutes, and the first visible calendar.
void TZarvoCalendarView::OpenNewEvent() { ShowEventEditor(TZarvoEvent(), true, false, false); }

QLabel *TZarvoCalendarView::AddEditorLabel(QWidget *Dialog, int Left, int Top, int Width, const QString &Caption)
{
    auto *Label = new QLabel(Caption, Dialog);
    Label->setTextFormat(Qt::PlainText);
    Label->setGeometry(Left, Top, Width, 20);
    QPalette Colors = Label->palette();
    Colors.setColor(QPalette::WindowText, FPalette.TextColor);
    Label->setPalette(Colors);
    return Label;
}

TCalendarEventEdit *TZarvoCalendarView::AddEditorEdit(QWidget *Dialog, const QString &Name, int Left, int Top,
                                                      int Width)
{
    auto *Edit = new TCalendarEventEdit(Dialog);
    Edit->setObjectName(Name);
    Edit->setGeometry(Left, Top, Width, 32);
    Edit->SetDarkMode(FDarkMode);
    return Edit;
}

// Offers 48 half-hour steps, from minute 0 to 1410. The box is editable, so other times such as
// minute 555 can be typed, and NoInsert keeps typed text from being added to the list. Start and
// finish share the same row, hence the fixed top.
TCalendarViewChoice *TZarvoCalendarView::AddTimeChoice(QWidget *Dialog, const QString &Name, int Left)
{
    auto *Choice = new TCalendarViewChoice(Dialog);
    Choice->setObjectName(Name);
    Choice->setEditable(true);
    Choice->setInsertPolicy(QComboBox::NoInsert);
    Choice->setGeometry(Left, 104, 150, 32);
    Choice->setMaxVisibleItems(8);
    Choice->SetDarkMode(FDarkMode);
    for (int Minute = 0; Minute < 1440; Minute += 30)
        Choice->addItem(Utf8Text(FormatEventTime(Minute)));
    return Choice;
}

// Handles changes in the editor's fields. A change of calendar first clears both meeting ticks,
// because what they offer depends on the provider, then sets the controls for the new calendar
// before the guest text is handled again. The preview is updated for every sender.
void TZarvoCalendarView::EventEditorChanged(QObject *Sender)
{
    if (Sender && Sender == EditorCalendarChoice) {
        if (OnlineMeetingCheck)
            OnlineMeetingCheck->setChecked(false);
        if (ZoomCheck)
            ZoomCheck->setChecked(false);
        UpdateGuestAvailability();
        GuestInputChanged();
    }
    UpdateEditorPreview();
}

// Shows, hides and enables the repeat controls to suit the two choices. It finds them by object
// name in the sender's window, so it does nothing until the whole repeat section has been built.
void TZarvoCalendarView::RecurrenceChoiceChanged(QObject *Sender)
{
    auto *Owner = Sender ? qobject_cast<QWidget *>(Sender)->window() : nullptr;
    if (!Owner)
        return;
    auto *Frequency = Find<QComboBox>(Owner, "RepeatFrequency");
    auto *Ending = Find<QComboBox>(Owner, "RepeatEnding");
    auto *Interval = Find<QLineEdit>(Owner, "RepeatInterval");
    auto *Count = Find<QLineEdit>(Owner, "RepeatCount");
    auto *EndDate = Find<TEventDateButton>(Owner, "RepeatEndDate");
    auto *Unit = Find<QLabel>(Owner, "RepeatUnit");
    auto *CountLabel = Find<QLabel>(Owner, "RepeatCountLabel");
    if (!Frequency || !Ending || !Interval || !Count || !EndDate || !Unit || !CountLabel)
        return;
    // F and E are list positions, so they depend on the order in which ShowEventEditor adds the
    // entries.
    const int F = Frequency->currentIndex();
    const int E = Ending->currentIndex();
    Interval->setEnabled(F >= 1 && F != rfWeekdays);
    Ending->setEnabled(F >= 1);
    // The end date and the count occupy the same spot in the dialog; the differing conditions on E
    // let at most one of them show.
    EndDate->setVisible(F >= 1 && E == reOnDate);
    Count->setVisible(F >= 1 && E == reAfterCount);
    // isVisibleTo is used because the first call comes before the dialog is shown, when isVisible
    // would be false for each child.
    CountLabel->setVisible(Count->isVisibleTo(Owner));
    // Indexed by frequency: 3 gives "week(s)". Positions 0 and 2 are blank because "Does not
    // repeat" and "Every weekday" take no interval, and an index of -1 gives a blank as well.
    const char *Units[] = {"", "day(s)", "", "week(s)", "month(s)", "year(s)"};
    Unit->setText(QString::fromLatin1(F >= 0 && F <= 5 ? Units[F] : ""));
}

// Keeps at most one of the two meeting boxes ticked. Unticking the other box fires its own toggled
// signal and comes back here, but that sender is then unticked, so neither branch runs and the
// calls end.
void TZarvoCalendarView::ConferenceChoiceChanged(QObject *Sender)
{
    if (Sender == OnlineMeetingCheck && OnlineMeetingCheck && OnlineMeetingCheck->isChecked() && ZoomCheck)
        ZoomCheck->setChecked(false);
    else if (Sender == ZoomCheck && ZoomCheck && ZoomCheck->isChecked() && OnlineMeetingCheck)
        OnlineMeetingCheck->setChecked(false);
}

// Adjusts the meeting boxes and the guest area to the selected calendar. It relies on the choice's
// entries, EditorCalendarIds and InvitationNotes having the same order; an index outside either
// list, including -1 for no selection, changes nothing.
void TZarvoCalendarView::UpdateGuestAvailability()
{
    if (!EditorCalendarChoice || !GuestEdit)
        return;
    const int Index = EditorCalendarChoice->currentIndex();
    if (Index < 0 || Index >= static_cast<int>(InvitationNotes.size()) ||
        Index >= static_cast<int>(EditorCalendarIds.size()))
        return;
    const std::string &Id = EditorCalendarIds[Index];
    const bool Google = IsGoogleCalendar(Id);
    const bool Microsoft = IsMicrosoftCalendar(Id);
    if (OnlineMeetingCheck) {
        OnlineMeetingCheck->setEnabled(Google || Microsoft);
        OnlineMeetingCheck->setText(Google      ? QStringLiteral("Add Google Meet")
                                    : Microsoft ? QStringLiteral("Add Microsoft Teams meeting")
                                                : QStringLiteral("Online meeting available for Google and Microsoft calendars"));
        // A disabled box can still be ticked, and the save reads the tick without looking at the
        // enabled state, so the tick is cleared too.
        if (!OnlineMeetingCheck->isEnabled())
            OnlineMeetingCheck->setChecked(false);
    }
    if (ZoomCheck) {
        // Zoom needs both a connected account and a calendar of one of these three kinds, because
        // the join link travels in the description that only SaveRemoteEvent receives.
        ZoomCheck->setEnabled(ZoomConnected && (Google || Microsoft || Id.starts_with("caldav-")));
        if (!ZoomCheck->isEnabled())
            ZoomCheck->setChecked(false);
    }
    // An empty note means guests may be invited; otherwise the note is the reason they may not.
    // The warning takes the place of the guest label and field, so exactly one of the two is
    // shown.
    const std::string &Note = InvitationNotes[Index];
    const bool Allowed = Note.empty();
    GuestEdit->setVisible(Allowed);
    if (GuestLabel)
        GuestLabel->setVisible(Allowed);
    if (GuestHintLabel)
        GuestHintLabel->setVisible(Allowed);
    if (GuestWarningLabel) {
        GuestWarningLabel->setVisible(!Allowed);
        GuestWarningLabel->setText(Utf8Text(Note));
    }
    if (!Allowed && SuggestionList)
        SuggestionList->hide();
}

// Runs the editor from building the dialog to cleaning up, and returns true only when the event
// was saved. FromGrid applies to new events and keeps the date, times and calendar passed in
// Event. EditSeries selects the whole series of a recurring event. Without a store nothing happens
// and no signal is sent.
bool TZarvoCalendarView::ShowEventEditor(const TZarvoEvent &Event, bool IsNew, bool FromGrid, bool EditSeries)
{
    if (!FStore)
        return false;
    // These are noted before the dialog opens, because a successful save moves FAnchorDate to the
    // date of the event.
    EditorOpeningAnchor = FAnchorDate;
    EditorOpeningScroll = GridScrollBox->verticalScrollBar()->value();
    SavedViewMode = FViewMode;
    PreviewActive = false;
    PreviewViewSwitched = false;
    // The meeting boxes are created for new events only. For an existing event both pointers stay
    // null, which the other methods test before use.
    OnlineMeetingCheck = nullptr;
    ZoomCheck = nullptr;

    auto *Dialog = new TEventEditorDialog(this);
    SuggestionAddresses.clear();
    EditorCalendarIds.clear();
    InvitationNotes.clear();
    GuestEdit = nullptr;
    EditorCalendarChoice = nullptr;
    SuggestionList = nullptr;
    GuestLookupDelay = nullptr;
    GuestLabel = GuestWarningLabel = GuestHintLabel = nullptr;
    // Each opening takes a new request number, so a number handed out for an earlier editor no
    // longer equals the current one.
    ++GuestLookupRequest;
    GuestTextUpdating = false;

    bool Saved = false;
    // Declared outside the save loop so that it survives a failed attempt. A meeting created by
    // the first Save is then reused by the second and not created again.
    TEditorZoomState Zoom;
    // Runs parallel to EditorCalendarIds: one entry per offered calendar, true when it is not a
    // sample calendar.
    std::vector<bool> Connected;
    // Two levels of failure: an exception while building the editor lands in the outer handler and
    // closes it, while one during a save is caught inside the loop and leaves the user's input in
    // place.
    try {
        QFont DialogFont(QStringLiteral("Lato"));
        Dialog->setFont(DialogFont);
        Dialog->setWindowTitle(IsNew        ? QStringLiteral("New Event")
                               : EditSeries ? QStringLiteral("Edit entire series")
                               : Event.Recurring ? QStringLiteral("Edit this occurrence")
                                                 : QStringLiteral("Edit Event"));
        // A new event needs 120 pixels more for the meeting boxes and the repeat section; the
        // hint, the error text and the buttons move down to suit.
        Dialog->setFixedSize(570, IsNew ? 620 : 500);
        SetControlColors(Dialog, FPalette.BackgroundColor, FPalette.TextColor);

        const QColor Muted = FPalette.MutedColor;
        const auto MakeMuted = [&](QLabel *Label, bool Small) {
            QPalette Colors = Label->palette();
            Colors.setColor(QPalette::WindowText, Muted);
            Label->setPalette(Colors);
            if (Small) {
                QFont Font = Label->font();
                Font.setPointSize(9);
                Label->setFont(Font);
            }
        };

        AddEditorLabel(Dialog, 24, 18, 522, QStringLiteral("Title"))
            ->setBuddy(AddEditorEdit(Dialog, QStringLiteral("EventTitle"), 24, 40, 522));
        // The field was created inside the setBuddy call and its pointer not kept, so it is
        // fetched back by name.
        auto *TitleEdit = Find<TCalendarEventEdit>(Dialog, "EventTitle");
        auto *DateLabel = AddEditorLabel(Dialog, 24, 82, 190,
                                         EditSeries ? QStringLiteral("Series date (edit in provider)")
                                                    : QStringLiteral("Date"));
        auto *DateButton = new TEventDateButton(Dialog);
        DateButton->setObjectName(QStringLiteral("EventDate"));
        DateButton->setGeometry(24, 104, 190, 32);
        DateButton->SetDarkMode(FDarkMode);
        // A series keeps its date: the button still shows it but cannot be changed, and the label
        // says where to do so.
        DateButton->setEnabled(!EditSeries);
        DateLabel->setBuddy(DateButton);
        auto *StartChoice = AddTimeChoice(Dialog, QStringLiteral("EventStart"), 226);
        AddEditorLabel(Dialog, 226, 82, 150, QStringLiteral("Start"))->setBuddy(StartChoice);
        auto *EndChoice = AddTimeChoice(Dialog, QStringLiteral("EventEnd"), 396);
        AddEditorLabel(Dialog, 396, 82, 150, QStringLiteral("Finish"))->setBuddy(EndChoice);

        auto *CalendarLabel = AddEditorLabel(Dialog, 24, 148, 522, QStringLiteral("Calendar"));
        EditorCalendarChoice = new TEventCalendarChoice(Dialog);
        EditorCalendarChoice->setObjectName(QStringLiteral("EventCalendar"));
        EditorCalendarChoice->setGeometry(24, 170, 522, 32);
        EditorCalendarChoice->setMaxVisibleItems(12);
        EditorCalendarChoice->setFont(DialogFont);
        EditorCalendarChoice->SetCalendarTheme(FDarkMode);
        CalendarLabel->setBuddy(EditorCalendarChoice);

        GuestLabel = AddEditorLabel(Dialog, 24, 214, 522,
                                    IsNew ? QStringLiteral("Invite people (email addresses)")
                                          : QStringLiteral("Invite additional people (email addresses)"));
        GuestEdit = AddEditorEdit(Dialog, QStringLiteral("EventGuests"), 24, 236, 522);
        GuestLabel->setBuddy(GuestEdit);
        GuestWarningLabel = new QLabel(Dialog);
        GuestWarningLabel->setObjectName(QStringLiteral("EventGuestWarning"));
        GuestWarningLabel->setTextFormat(Qt::PlainText);
        GuestWarningLabel->setGeometry(24, 214, 522, 54);
        GuestWarningLabel->setWordWrap(true);
        GuestWarningLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        MakeMuted(GuestWarningLabel, false);
        GuestWarningLabel->hide();
        // Guests are locked for a whole series, and for one occurrence of a recurring event
        // outside Google and Microsoft. An occurrence in a "caldav-" calendar is therefore locked,
        // while one in a "google-" calendar is not.
        const bool GuestsLocked =
            EditSeries || (!IsNew && Event.Recurring && !IsGoogleCalendar(Event.CalendarId) &&
                           !IsMicrosoftCalendar(Event.CalendarId));
        if (GuestsLocked) {
            // The lock uses the enabled state because UpdateGuestAvailability changes visibility
            // only, so selecting a calendar does not undo it.
            GuestEdit->setEnabled(false);
            GuestLabel->setText(QStringLiteral("Add guests to this recurring event in its provider"));
        }
        SuggestionList = new TCalendarSuggestionList(Dialog);
        SuggestionList->setObjectName(QStringLiteral("EventGuestSuggestions"));
        SuggestionList->setGeometry(24, 272, 522, 170);
        SuggestionList->SetDarkMode(FDarkMode);
        SuggestionList->hide();
        // Fires once, 400 ms after it is started. It belongs to the dialog and is created, like
        // the guest field and the suggestion list, before the handlers are attached.
        GuestLookupDelay = new QTimer(Dialog);
        GuestLookupDelay->setSingleShot(true);
        GuestLookupDelay->setInterval(400);
        AttachGuestHandlers();

        // These stay null for an existing event, and the save loop reads them only when IsNew is
        // set.
        QLineEdit *IntervalEdit = nullptr;
        QLineEdit *CountEdit = nullptr;
        QComboBox *FrequencyChoice = nullptr;
        QComboBox *EndingChoice = nullptr;
        TEventDateButton *RepeatEndButton = nullptr;
        if (IsNew) {
            OnlineMeetingCheck = new QCheckBox(Dialog);
            OnlineMeetingCheck->setObjectName(QStringLiteral("AddOnlineMeeting"));
            OnlineMeetingCheck->setGeometry(24, 315, 240, 28);
            // Read again at each opening for a new event, so a Zoom account connected or removed
            // in the settings since the last time is noticed.
            ZoomConnected = ReadZoomConnected(TIniFile(SettingsPath()));
            ZoomCheck = new QCheckBox(QStringLiteral("Add Zoom meeting"), Dialog);
            ZoomCheck->setObjectName(QStringLiteral("AddZoomMeeting"));
            ZoomCheck->setGeometry(280, 315, 250, 28);
            // The box is captured by value, so the handler passes the pointer it was made for and
            // does not depend on the member, which is cleared when the editor closes.
            connect(OnlineMeetingCheck, &QCheckBox::toggled, this,
                    [this, Box = OnlineMeetingCheck] { ConferenceChoiceChanged(Box); });
            connect(ZoomCheck, &QCheckBox::toggled, this, [this, Box = ZoomCheck] { ConferenceChoiceChanged(Box); });

            FrequencyChoice = new TCalendarViewChoice(Dialog);
            FrequencyChoice->setObjectName(QStringLiteral("RepeatFrequency"));
            FrequencyChoice->setGeometry(24, 382, 180, 32);
            // The order is part of the logic: the position is saved as Input.Frequency, compared
            // with rfWeekdays and used as the index into the unit names. The ending choice below
            // works the same way with reOnDate and reAfterCount.
            FrequencyChoice->addItems({QStringLiteral("Does not repeat"), QStringLiteral("Daily"),
                                       QStringLiteral("Every weekday"), QStringLiteral("Weekly"),
                                       QStringLiteral("Monthly (same date)"), QStringLiteral("Yearly (same date)")});
            AddEditorLabel(Dialog, 24, 360, 175, QStringLiteral("Repeat"))->setBuddy(FrequencyChoice);
            IntervalEdit = AddEditorEdit(Dialog, QStringLiteral("RepeatInterval"), 220, 382, 65);
            IntervalEdit->setText(QStringLiteral("1"));
            AddEditorLabel(Dialog, 220, 360, 140, QStringLiteral("Repeat every"))->setBuddy(IntervalEdit);
            auto *Unit = AddEditorLabel(Dialog, 294, 389, 100, QString());
            Unit->setObjectName(QStringLiteral("RepeatUnit"));
            MakeMuted(Unit, true);
            EndingChoice = new TCalendarViewChoice(Dialog);
            EndingChoice->setObjectName(QStringLiteral("RepeatEnding"));
            EndingChoice->setGeometry(24, 446, 180, 32);
            EndingChoice->addItems(
                {QStringLiteral("Never"), QStringLiteral("On date"), QStringLiteral("After occurrences")});
            AddEditorLabel(Dialog, 24, 424, 180, QStringLiteral("Repeat ends"))->setBuddy(EndingChoice);
            RepeatEndButton = new TEventDateButton(Dialog);
            RepeatEndButton->setObjectName(QStringLiteral("RepeatEndDate"));
            RepeatEndButton->setGeometry(220, 446, 190, 32);
            RepeatEndButton->SetDarkMode(FDarkMode);
            CountEdit = AddEditorEdit(Dialog, QStringLiteral("RepeatCount"), 220, 446, 90);
            CountEdit->setText(QStringLiteral("10"));
            auto *CountLabel = AddEditorLabel(Dialog, 318, 453, 110, QStringLiteral("occurrences"));
            CountLabel->setObjectName(QStringLiteral("RepeatCountLabel"));
            MakeMuted(CountLabel, true);
            for (QComboBox *Choice : {FrequencyChoice, EndingChoice})
                connect(Choice, &QComboBox::currentIndexChanged, this,
                        [this, Choice] { RecurrenceChoiceChanged(Choice); });
            // Sets the starting state by hand, since the entries were added before the signals
            // were connected. It must come after the last named repeat control, or the method
            // would find one missing and return.
            RecurrenceChoiceChanged(FrequencyChoice);
        }
        GuestHintLabel = AddEditorLabel(Dialog, 24, IsNew ? 488 : 360, 522,
                                        QStringLiteral("Separate addresses with commas."));
        MakeMuted(GuestHintLabel, true);
        auto *ErrorLabel = new QLabel(Dialog);
        ErrorLabel->setObjectName(QStringLiteral("EventError"));
        // Plain text, because exception messages are shown here as they come.
        ErrorLabel->setTextFormat(Qt::PlainText);
        ErrorLabel->setGeometry(24, IsNew ? 512 : 386, 522, 42);
        ErrorLabel->setWordWrap(true);
        ErrorLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        {
            QPalette Colors = ErrorLabel->palette();
            Colors.setColor(QPalette::WindowText, QColor(210, 60, 60));
            ErrorLabel->setPalette(Colors);
        }
        auto *SaveButton = new TCalendarPrimaryButton(QStringLiteral("Save"), Dialog);
        SaveButton->setObjectName(QStringLiteral("SaveEvent"));
        SaveButton->setGeometry(360, IsNew ? 562 : 442, 88, 34);
        SaveButton->setDefault(true);
        // Save merely ends the modal run with Accepted. The checks and the save itself are done by
        // the loop below, which shows the same dialog again if they fail.
        connect(SaveButton, &QPushButton::clicked, Dialog, &QDialog::accept);
        auto *CancelButton = new QPushButton(QStringLiteral("Cancel"), Dialog);
        CancelButton->setObjectName(QStringLiteral("CancelEvent"));
        CancelButton->setGeometry(458, IsNew ? 562 : 442, 88, 34);
        SetControlColors(CancelButton, FDarkMode ? CalendarDarkSecondaryColor() : CalendarWhite(), FPalette.TextColor);
        connect(CancelButton, &QPushButton::clicked, Dialog, &QDialog::reject);

        // The calendars on offer.
        FCalendars = FStore->Calendars();
        const TRemoteCalendars Registrations = FStore->RemoteCalendars();
        int Selected = -1;
        for (const TZarvoCalendarInfo &Calendar : FCalendars) {
            // A new event may go to every calendar. An existing local event may move between the
            // sample calendars, and a remote one is offered its own calendar only.
            const bool Offer = IsNew || (!Event.IsRemote ? Calendar.IsSample : Calendar.Id == Event.CalendarId);
            if (!Offer)
                continue;
            // From here on each offered calendar adds one entry to EditorCalendarIds, Connected,
            // InvitationNotes and the choice. Skipping one of them would make the index point at
            // different calendars.
            EditorCalendarIds.push_back(Calendar.Id);
            Connected.push_back(!Calendar.IsSample);
            std::string Note;
            if (Calendar.IsSample)
                Note = "Invitations are available for connected calendars only.";
            else if (Calendar.Id.starts_with("caldav-")) {
                // This cautious text stands when no registration matches. When one does,
                // CalDAVInvitationWarning decides, and an empty answer opens the guest field.
                // Calendars that are neither sample nor "caldav-" keep the empty note.
                Note = "Invitations are unavailable: this calendar's scheduling support could not be verified.";
                for (const TRemoteCalendar &Registration : Registrations)
                    if (Registration.CalendarId == Calendar.Id) {
                        Note = CalDAVInvitationWarning(Registration.ProviderKind, Registration.InvitationSupport,
                                                       Registration.Url);
                        break;
                    }
            }
            InvitationNotes.push_back(Note);
            EditorCalendarChoice->AddCalendar(
                Utf8Text(Calendar.Name + (Calendar.Visible ? "" : " (hidden)")), ParseCalendarColor(Calendar.Color));
            const int Index = static_cast<int>(EditorCalendarIds.size()) - 1;
            // A new event from the grid first takes the first visible calendar, but its own
            // calendar replaces that when reached. With calendars A and B, both visible, and an
            // event for B, Selected goes from 0 to 1. For a new event from elsewhere this match is
            // skipped.
            if (!(IsNew && !FromGrid) && !Event.CalendarId.empty() && Event.CalendarId == Calendar.Id)
                Selected = Index;
            if (IsNew && Selected < 0 && Calendar.Visible)
                Selected = Index;
        }
        // The early exits follow the same order as the normal one: release the members, delete the
        // dialog, then send the signal.
        if (EditorCalendarIds.empty()) {
            ShowCalendarMessage(this, QStringLiteral("There are no available calendars."));
            CloseEventEditor();
            delete Dialog;
            emit OnGuestLookupClosed(this);
            return false;
        }
        if (Selected < 0) {
            // An existing event whose calendar is not on offer is refused, as another preselected
            // calendar would move it unasked. A new event falls back to the first entry, which
            // happens when every calendar is hidden.
            if (!IsNew) {
                ShowCalendarMessage(this, QStringLiteral("This calendar cannot be edited here."));
                CloseEventEditor();
                delete Dialog;
                emit OnGuestLookupClosed(this);
                return false;
            }
            Selected = 0;
        }
        // Set before the signal is connected, so the first selection does not run
        // EventEditorChanged. The guest area is then set up by the direct call below.
        EditorCalendarChoice->setCurrentIndex(Selected);
        connect(EditorCalendarChoice, &QComboBox::currentIndexChanged, this,
                [this, Choice = EditorCalendarChoice] { EventEditorChanged(Choice); });
        UpdateGuestAvailability();

        // Initial values.
        TDateTime Date = Event.EventDate;
        std::int32_t Start = Event.StartMinute;
        std::int32_t End = Event.EndMinute;
        // Times are minutes from midnight, so 540 to 600 is 9:00 to 10:00.
        if (IsNew && !FromGrid) {
            Date = FAnchorDate;
            Start = 540;
            End = 600;
        }
        TitleEdit->setText(IsNew ? QString() : Utf8Text(Event.Title));
        // floor drops the time of day, which a TDateTime keeps in its fraction.
        DateButton->SetSelectedDate(std::floor(Date));
        // 1440 is allowed as the end of the day; an end of 1500 would be shown as 1440. The box is
        // editable, so a time that is not on the half-hour list can be set as well.
        StartChoice->setCurrentText(Utf8Text(FormatEventTime(std::clamp(Start, 0, 1440))));
        EndChoice->setCurrentText(Utf8Text(FormatEventTime(std::clamp(End, 0, 1440))));
        // Proposes an end one month later, shortened to fit the month. From 31 January the loop
        // tries 31, 30 and 29 February and, outside a leap year, stops at 28. December rolls over
        // to January of the next year.
        if (RepeatEndButton) {
            TDateTimeParts Parts = DecodeDateTime(std::floor(Date));
            TDateTime MonthLater = 0;
            const int Month = Parts.Month == 12 ? 1 : Parts.Month + 1;
            const int Year = Parts.Month == 12 ? Parts.Year + 1 : Parts.Year;
            int Day = Parts.Day;
            while (Day > 28 && !TryEncodeDate(Year, Month, Day, MonthLater))
                --Day;
            if (TryEncodeDate(Year, Month, Day, MonthLater))
                RepeatEndButton->SetSelectedDate(MonthLater);
        }

        if (IsNew && FromGrid)
            StartEditorPreview(*Dialog, DateButton, StartChoice, EndChoice, TitleEdit);

        // The save loop.
        while (!Saved && Dialog->ShowEventModal() == QDialog::Accepted) {
            TEventEditorInput Input;
            Input.Title = Std(TitleEdit->text());
            Input.Date = DateButton->SelectedDate();
            Input.StartText = Std(StartChoice->currentText());
            Input.EndText = Std(EndChoice->currentText());
            Input.CalendarIndex = EditorCalendarChoice->currentIndex();
            Input.CalendarCount = static_cast<int>(EditorCalendarIds.size());
            // The range is tested first, because Connected must not be read with the index -1 of
            // an empty selection.
            Input.Connected = Input.CalendarIndex >= 0 && Input.CalendarIndex < Input.CalendarCount &&
                              Connected[Input.CalendarIndex];
            // The dialog has closed by now, so isVisible would be false for the field. isVisibleTo
            // tells whether it would show with the dialog open.
            Input.GuestsVisible = GuestEdit->isVisibleTo(Dialog);
            Input.GuestText = Std(GuestEdit->text());
            Input.IsNew = IsNew;
            Input.EditSeries = EditSeries;
            Input.EventDate = Event.EventDate;
            if (IsNew) {
                Input.Frequency = FrequencyChoice->currentIndex();
                Input.Ending = EndingChoice->currentIndex();
                Input.IntervalText = Std(IntervalEdit->text());
                Input.CountText = Std(CountEdit->text());
                Input.RepeatEndDate = RepeatEndButton->SelectedDate();
            }
            Input.ZoomTicked = ZoomCheck && ZoomCheck->isChecked();
            TEventEditorValues Values;
            // Values is used only after an empty answer. Zoom is passed too, so the check can take
            // account of a meeting left by an earlier attempt.
            std::string Error = CheckEventEditorInput(Input, Zoom, Values);
            if (!Error.empty()) {
                ErrorLabel->setText(Utf8Text(Error));
                continue;
            }
            ErrorLabel->clear();
            const std::string &CalendarId = EditorCalendarIds[Input.CalendarIndex];
            try {
                std::string Description;
                if (Input.ZoomTicked) {
                    // Skipped on a retry once a meeting exists; the join link is then taken from
                    // Zoom.
                    if (!Zoom.Created) {
                        const std::string ClientId = ReadZoomClientId(TIniFile(SettingsPath()));
                        std::string Refresh = LoadCalendarPassword("zoom-oauth");
                        std::string Rotated;
                        std::string Access;
                        try {
                            Access = ZoomRefreshAccessToken(ClientId, Refresh, Rotated);
                            // The exchange gives a new refresh token, stored before the meeting is
                            // requested, so that a failure in the next step does not lose it.
                            SaveCalendarPassword("zoom-oauth", Rotated);
                        } catch (...) {
                            // The tokens are wiped on the failing path too, then the exception
                            // goes on to the save handler, which shows it in the dialog.
                            WipeSecret(Refresh);
                            WipeSecret(Rotated);
                            WipeSecret(Access);
                            throw;
                        }
                        WipeSecret(Refresh);
                        WipeSecret(Rotated);
                        // Set before the request and cleared only after it returns. If the call
                        // throws, the meeting may or may not exist at Zoom, and the flag stays set
                        // to record that.
                        Zoom.Uncertain = true;
                        TZoomMeeting Meeting;
                        try {
                            Meeting = ZoomCreateMeeting(Access, TrimText(Input.Title), Input.Date,
                                                        Values.StartMinute, Values.EndMinute);
                        } catch (...) {
                            WipeSecret(Access);
                            throw;
                        }
                        WipeSecret(Access);
                        Zoom.Uncertain = false;
                        Zoom.Created = true;
                        Zoom.MeetingId = Meeting.Id;
                        Zoom.JoinUrl = Meeting.JoinUrl;
                        // The values the meeting was made with are kept with it, since the fields
                        // can be changed before the next Save.
                        Zoom.Title = TrimText(Input.Title);
                        Zoom.Date = Input.Date;
                        Zoom.StartMinute = Values.StartMinute;
                        Zoom.EndMinute = Values.EndMinute;
                    }
                    Description = "Join Zoom Meeting: " + Zoom.JoinUrl;
                }
                if (Input.Connected) {
                    // Same pattern as for the meeting: set before the calendar save and cleared
                    // after it. An exception leaves it set, meaning a meeting exists and the
                    // event's fate is unknown.
                    if (Zoom.Created)
                        Zoom.CalendarSaveUncertain = true;
                    SaveRemoteEvent(CalendarId, Event, IsNew, Input.Title, Input.Date, Values.StartMinute,
                                    Values.EndMinute, Values.Guests, Values.Spec, EditSeries,
                                    OnlineMeetingCheck && OnlineMeetingCheck->isChecked(), Description);
                    Zoom.CalendarSaveUncertain = false;
                    // SaveRemoteEvent's return is taken as success and its failures arrive as
                    // exceptions, whereas the local store calls below report failure by returning
                    // false.
                    Saved = true;
                } else if (IsNew) {
                    std::string NewId;
                    Saved = FStore->CreateLocalEvent(CalendarId, Input.Title, Input.Date, Values.StartMinute,
                                                     Values.EndMinute, NewId);
                } else {
                    // CalendarId is the calendar now selected, so this call can also move the
                    // event to another sample calendar.
                    Saved = FStore->UpdateLocalEvent(Event.Id, Input.Title, Input.Date, Values.StartMinute,
                                                     Values.EndMinute, CalendarId);
                }
                if (!Saved) {
                    ErrorLabel->setText(QStringLiteral("The event could not be saved to this calendar."));
                    continue;
                }
                // The anchor moves to the event's date before the refresh, so the view loads the
                // period that contains it. Saved is already true, so an exception from RefreshWeek
                // still ends the loop and cannot cause a second save.
                FAnchorDate = Input.Date;
                RefreshWeek();
            } catch (const std::exception &E) {
                // The message is built from the Zoom state as well as the error, since a failure
                // after the meeting was created differs from one before it.
                ErrorLabel->setText(Utf8Text(EventSaveFailure(Zoom, E.what())));
            }
        }
    } catch (const std::exception &E) {
        // The members are released while the dialog still exists, because CloseEventEditor stops a
        // timer that the dialog owns. The message comes last, when the editor and the preview are
        // gone.
        CloseEventEditor();
        delete Dialog;
        EndEditorPreview(false);
        ShowCalendarMessage(this, Utf8Text(std::string("Unable to open the event editor: ") + E.what()));
        emit OnGuestLookupClosed(this);
        return false;
    }
    CloseEventEditor();
    delete Dialog;
    // The preview learns whether the event was saved, and is ended only after the dialog has been
    // deleted.
    EndEditorPreview(Saved);
    // Covers the case where a meeting was requested or created but the user then cancelled; an
    // empty notice means there is nothing to tell.
    if (!Saved) {
        const std::string Notice = ZoomLeftoverNotice(Zoom);
        if (!Notice.empty())
            ShowCalendarMessage(this, Utf8Text(Notice));
    }
    // Sent after the dialog is gone, as on the other paths that created one.
    emit OnGuestLookupClosed(this);
    return Saved;
}

// Drops every pointer into the dialog and the lists that go with it, but does not delete the
// dialog. Callers must run this first and delete afterwards; the null pointers then make late
// calls such as UpdateGuestAvailability return at once.
void TZarvoCalendarView::CloseEventEditor()
{
    // Stopped before the pointers are cleared, so a pending guest lookup does not fire while the
    // editor is being taken down.
    if (GuestLookupDelay)
        GuestLookupDelay->stop();
    InvalidateCalendarGrid();
    GuestEdit = nullptr;
    EditorCalendarChoice = nullptr;
    SuggestionList = nullptr;
    GuestLookupDelay = nullptr;
    GuestLabel = GuestWarningLabel = GuestHintLabel = nullptr;
    OnlineMeetingCheck = nullptr;
    ZoomCheck = nullptr;
    // The three lists are emptied together with the choice they describe, so no index from this
    // editor can reach entries of the next.
    SuggestionAddresses.clear();
    EditorCalendarIds.clear();
    InvitationNotes.clear();
    PreviewActive = false;
}
