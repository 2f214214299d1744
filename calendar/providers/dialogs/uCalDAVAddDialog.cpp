/*
 * Connects one CalDAV account through a modal dialog, with the network work on a background
 * thread. Input is checked and copied on the main thread, the worker discovers the calendars, and
 * its result comes back as a queued call that stores the password first and the calendars second.
 * FConnectionThread marks the time between a successful start and the returned result; a second
 * start and closing are both refused while it is set. Failures of discovery or storage end as a
 * sentence in the status label, and the inputs are enabled again for another try.
 */
#include "uCalDAVAddDialog.h"

#include "uCalDAVCredentials.h"
#include "uCalendarCapabilities.h"
#include "uText.h"
#include "uCurlRuntime.h"
#include "uGuid.h"
#include "uSystemBrowser.h"
#include "uZarvoCalendar.h"
#include "uZarvoCalendarViewGuard.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <array>
#include <memory>
#include <stdexcept>

namespace
{

constexpr int ClientWidth = 500;
constexpr int ClientHeight = 340;
constexpr int GenericOffset = 63; // the generic preset's extra address row

// Rethrows the stored exception to recover its type, so Error must not be null. Anything not
// derived from std::exception gets the fixed sentence.
std::string ErrorText(const std::exception_ptr &Error)
{
    try {
        std::rethrow_exception(Error);
    } catch (const std::exception &E) {
        return E.what();
    } catch (...) {
        return "An unexpected error occurred.";
    }
}

// The UTF-8 text of an edit; the intermediate copy is overwritten.
std::string EditText(const QLineEdit *Edit)
{
    QByteArray Bytes = Edit->text().toUtf8();
    std::string Text(Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
    Bytes.fill('\0');
    return Text;
}

// Makes one pass over the calendars per support level, so the lines follow the order of the levels
// and not of the calendars. A level nobody has gets no line: one isUnknown and two isAdvertised
// calendars give a line starting with 1, then a line starting with 2.
std::string ConnectedSummary(const TNewRemoteCalendars &Calendars)
{
    std::string Text = "Calendars connected.\n\nAutomatic CalDAV invitations:";
    for (const TInvitationSupport Support : {isUnknown, isNotAdvertised, isAdvertised, isIncomplete}) {
        std::size_t Count = 0;
        for (const TNewRemoteCalendar &Calendar : Calendars)
            Count += Calendar.InvitationSupport == Support;
        if (Count > 0)
            Text += "\n" + std::to_string(Count) + " \u2014 " + InvitationSupportLabel(Support);
    }
    return Text + "\n\nInvitations are available only when scheduling and organizer details are confirmed. "
                  "Test delivery with your provider.";
}

} // namespace

// ---- TConnectionOutcome ----

TConnectionOutcome::~TConnectionOutcome()
{
    WipeString(Password);
}

// ---- TConnectionThread ----

TConnectionThread::TConnectionThread(QPointer<TAddDialog> Dialog)
    : TThread(DefaultThreadStackSize), FDialog(std::move(Dialog))
{
    // Set before any start, so a started thread has no other owner and may be gone at any moment
    // after Start.
    SetFreeOnTerminate(true);
    ++FLiveCount;
}

TConnectionThread::~TConnectionThread()
{
    // HandOver has already wiped this after a normal run; here it covers a thread whose Start
    // failed.
    WipeString(FPassword);
    --FLiveCount;
}

void TConnectionThread::Execute()
{
    try {
        TCalDAVClient Client(FUrl, FUsername, FPassword, false);
        FResources = Client.DiscoverCalendars();
        if (CalDAVPreset(FProvider).ProbeInvitations) {
            for (TCalDAVResource &Resource : FResources) {
                if (!Resource.IsCalendar)
                    continue;
                // The inner try keeps a failed probe from failing the connection: FError stays
                // empty and the discovered list is still handed over.
                try {
                    Resource.InvitationSupport = Client.DetectInvitationSupport(Resource.Href);
                } catch (...) {
                    break; // this calendar and the later ones keep what discovery gave them
                }
            }
        }
    } catch (...) {
        // The exception itself stays on this thread; its text travels in the outcome and Commit
        // throws it again on the main thread.
        FError = ErrorText(std::current_exception());
    }
    // Runs after success and failure alike, because the dialog stays locked until it gets an
    // outcome.
    HandOver();
}

void TConnectionThread::HandOver()
{
    // The outcome lives on the heap, shared with the queued call, because this thread object may
    // be freed before the main thread reads the result. Whoever drops the last reference wipes the
    // password, which also covers the early return below.
    auto Outcome = std::make_shared<TConnectionOutcome>();
    Outcome->Username = FUsername;
    Outcome->Password = FPassword;
    WipeString(FPassword);
    Outcome->Error = std::move(FError);
    Outcome->Provider = FProvider;
    Outcome->Resources = std::move(FResources);
    QCoreApplication *Application = QCoreApplication::instance();
    if (!Application)
        return;
    // The application object outlives every dialog; the weak pointer, read on the main thread,
    // drops the hand-over of a dialog that is gone.
    QMetaObject::invokeMethod(
        Application,
        [Dialog = FDialog, Outcome] {
            if (Dialog)
                GuardWithLog("CalDAV account dialog", [&] { Dialog->ConnectionFinished(*Outcome); });
        },
        Qt::QueuedConnection);
}

// ---- TAddDialog ----

TAddDialog *TAddDialog::CreateForStore(QWidget *Owner, TZarvoCalendarStore &Store, TCalendarProvider Provider)
{
    return new TAddDialog(Owner, Store, Provider);
}

// A Provider other than the three named presets becomes cpGeneric. This keeps one rule the other
// methods rely on: FUrlEdit exists exactly when FProvider is cpGeneric.
TAddDialog::TAddDialog(QWidget *Owner, TZarvoCalendarStore &Store, TCalendarProvider Provider)
    : QDialog(Owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      FStore(&Store),
      FProvider(Provider == cpZoho || Provider == cpFastmail || Provider == cpICloud ? Provider : cpGeneric)
{
    const TCalDAVPreset &Preset = CalDAVPreset(FProvider);
    const bool Generic = FProvider == cpGeneric;
    // Moves the user name and password rows down by one row. With D = 63 the user name label goes
    // from 16 to 79 and the password edit from 102 to 165; that edit is 28 high and ends at 193,
    // above the generic hint at 203.
    const int D = Generic ? GenericOffset : 0;

    setWindowTitle(QString::fromUtf8(Preset.Caption));
    QFont DialogFont = font();
    DialogFont.setFamily(QStringLiteral("Lato"));
    setFont(DialogFont);
    setFixedSize(ClientWidth, ClientHeight);
    setModal(true);

    FServerUrl = Preset.ServerUrl;
    if (Generic) {
        AddLabel(QStringLiteral("Calendar server URL"), 16);
        FUrlEdit = AddEdit(39);
        FUrlEdit->setObjectName(QStringLiteral("UrlEdit"));
    }
    AddLabel(QString::fromUtf8(Preset.UsernameLabel), 16 + D);
    FUsernameEdit = AddEdit(39 + D);
    FUsernameEdit->setObjectName(QStringLiteral("UsernameEdit"));
    AddLabel(QString::fromUtf8(Preset.PasswordLabel), 79 + D);
    FPasswordEdit = AddEdit(102 + D);
    FPasswordEdit->setObjectName(QStringLiteral("PasswordEdit"));
    FPasswordEdit->setEchoMode(QLineEdit::Password);
    // Qt takes the mask character as a Unicode number; 42 is the asterisk.
    FPasswordEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));

    auto *Hint = new QLabel(QString::fromUtf8(Preset.Hint), this);
    Hint->setObjectName(QStringLiteral("HintLabel"));
    Hint->setTextFormat(Qt::PlainText);
    Hint->setWordWrap(true);
    Hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette HintPalette = Hint->palette();
    HintPalette.setColor(QPalette::WindowText, palette().color(QPalette::Disabled, QPalette::WindowText));
    Hint->setPalette(HintPalette);
    Hint->setGeometry(Generic ? QRect(20, 203, 460, 20) : QRect(20, 140, 460, 40));

    if (!Generic) {
        auto *Guide = new QPushButton(QString::fromUtf8(Preset.GuideCaption), this);
        Guide->setObjectName(QStringLiteral("GuideButton"));
        Guide->setGeometry(20, 184, 150, 30);
        // Push buttons in a QDialog are auto-default unless told otherwise; switching it off keeps
        // Enter on Connect.
        Guide->setAutoDefault(false);
        connect(Guide, &QPushButton::clicked, this, [this] { OpenSetupGuide(); });
    }

    FStatusLabel = new QLabel(this);
    FStatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    FStatusLabel->setTextFormat(Qt::PlainText); // it shows server sentences
    FStatusLabel->setWordWrap(true);
    FStatusLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FStatusLabel->setGeometry(20, 230, 460, 55);

    FConnectButton = new QPushButton(QStringLiteral("Connect"), this);
    FConnectButton->setObjectName(QStringLiteral("ConnectButton"));
    FConnectButton->setGeometry(290, 295, 90, 30);
    FConnectButton->setDefault(true);
    connect(FConnectButton, &QPushButton::clicked, this,
            [this] { GuardWithLog("CalDAV account dialog", [this] { StartConnection(); }); });

    FCancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    FCancelButton->setObjectName(QStringLiteral("CancelButton"));
    FCancelButton->setGeometry(390, 295, 90, 30);
    FCancelButton->setAutoDefault(false);
    connect(FCancelButton, &QPushButton::clicked, this, &TAddDialog::reject);

    // Needs the fixed size set above, since rect() supplies half the dialog's size. On a 1920 x
    // 1040 area at the origin the centre is (959, 519), less (249, 169) gives a top left corner of
    // (710, 350).
    if (const QScreen *Screen = Owner ? Owner->screen() : QGuiApplication::primaryScreen())
        move(Screen->availableGeometry().center() - rect().center());
}

TAddDialog::~TAddDialog()
{
    // A thread still running hands over to nobody: its weak pointer to this dialog is cleared.
    FConnectionThread = nullptr;
}

QLabel *TAddDialog::AddLabel(const QString &Text, int Top)
{
    auto *Label = new QLabel(Text, this);
    Label->setTextFormat(Qt::PlainText);
    Label->setForegroundRole(QPalette::WindowText);
    Label->setGeometry(20, Top, 480, 20);
    return Label;
}

QLineEdit *TAddDialog::AddEdit(int Top)
{
    auto *Edit = new QLineEdit(this);
    Edit->setGeometry(20, Top, 460, 28);
    return Edit;
}

// FUrlEdit is null for every preset but the generic one. The guide button is left alone, so the
// guide can still be opened while connecting.
void TAddDialog::SetInputsEnabled(bool Enabled)
{
    FConnectButton->setEnabled(Enabled);
    FCancelButton->setEnabled(Enabled);
    if (FUrlEdit)
        FUrlEdit->setEnabled(Enabled);
    FUsernameEdit->setEnabled(Enabled);
    FPasswordEdit->setEnabled(Enabled);
}

void TAddDialog::OpenSetupGuide()
{
    const TCalDAVPreset &Preset = CalDAVPreset(FProvider);
    // Looks at the first character of the address, so a preset with an empty guide address stops
    // here too.
    if (FProvider == cpGeneric || !*Preset.GuideUrl)
        return;
    GuardWithMessage(this, QStringLiteral("Could not open the setup guide: "),
                     [&Preset] { OpenSystemBrowser(Preset.GuideUrl); });
}

void TAddDialog::StartConnection()
{
    // The method is public, so a disabled Connect button alone would not keep out a second start.
    if (FConnectionThread)
        return;
    const bool Generic = FProvider == cpGeneric;
    const std::string Address = Generic ? TrimText(EditText(FUrlEdit)) : FServerUrl;
    const std::string Username = TrimText(EditText(FUsernameEdit));
    // Unlike the other fields it is not trimmed: a user name of two spaces counts as missing, a
    // password of two spaces does not.
    std::string Password = EditText(FPasswordEdit); // taken as typed
    if (Address.empty() || Username.empty() || Password.empty()) {
        WipeString(Password);
        FStatusLabel->setText(Generic ? QStringLiteral("Enter the server URL, username and password.")
                                      : QStringLiteral("Enter your username and app-specific password."));
        return;
    }

    SetInputsEnabled(false);
    FStatusLabel->setText(Generic ? QStringLiteral("Connecting and checking invitation support...")
                                  : QStringLiteral("Connecting..."));
    auto Thread = std::make_unique<TConnectionThread>(QPointer<TAddDialog>(this));
    // All fields are filled before Start, because Execute reads them without a lock.
    Thread->FUrl = Address;
    Thread->FProvider = FProvider;
    Thread->FUsername = Username;
    Thread->FPassword = Password;
    WipeString(Password);
    try {
        Thread->Start();
    } catch (const std::exception &Error) {
        SetInputsEnabled(true);
        FStatusLabel->setText(QStringLiteral("Could not add calendar: ") + QString::fromUtf8(Error.what()));
        return; // never started: freed here
    }
    // The thread may already have ended here, so the pointer must not be followed. Its hand-over
    // is queued and cannot run before control returns to the event loop, so ConnectionFinished
    // clears the pointer after this line has set it, even when the thread ends at once.
    FConnectionThread = Thread.release(); // from now on it frees itself
}

void TAddDialog::ConnectionFinished(TConnectionOutcome &Outcome)
{
    // Cleared before Commit, so that QueryClose already allows closing when Commit accepts the
    // dialog.
    FConnectionThread = nullptr;
    try {
        Commit(Outcome);
    } catch (...) {
        const std::string Error = ErrorText(std::current_exception());
        GuardWithLog("CalDAV account dialog", [&] {
            FStatusLabel->setText(QStringLiteral("Could not add calendar: ") + QString::fromUtf8(Error));
        });
    }
    // Commit wipes the password only after storing it; when it throws earlier, as for a discovery
    // error, this is the wipe that counts.
    WipeString(Outcome.Password);
    SetInputsEnabled(true);
}

void TAddDialog::Commit(TConnectionOutcome &Outcome)
{
    if (!Outcome.Error.empty())
        throw std::runtime_error(Outcome.Error);
    const std::optional<std::string> AccountGuid = NewBracedGuid();
    if (!AccountGuid)
        throw std::runtime_error("Unable to create an account identifier.");
    const std::string AccountId = *AccountGuid;
    // Stands outside the try below: if the keyring refuses, the cache is untouched and there is
    // nothing to undo.
    SaveCalendarPassword(AccountId, Outcome.Password);
    WipeString(Outcome.Password);

    const TCalDAVPreset &Preset = CalDAVPreset(Outcome.Provider);
    TNewRemoteCalendars Calendars;
    try {
        // The full list is built before the store is called, so a failure halfway through leaves
        // the cache as it was.
        for (const TCalDAVResource &Resource : Outcome.Resources) {
            if (!Resource.IsCalendar)
                continue;
            const std::optional<std::string> CalendarGuid = NewBracedGuid();
            if (!CalendarGuid)
                throw std::runtime_error("Unable to create a calendar identifier.");
            TNewRemoteCalendar Calendar;
            Calendar.Id = "caldav-" + *CalendarGuid;
            Calendar.Name = TrimText(Resource.DisplayName);
            // Trimming comes first, so a name of spaces only also gets the preset's fallback, for
            // example "iCloud Calendar".
            if (Calendar.Name.empty())
                Calendar.Name = Preset.EmptyNameFallback;
            Calendar.Url = Resource.Href;
            Calendar.InvitationSupport = Resource.InvitationSupport;
            Calendar.ProviderKind = Preset.Kind;
            Calendars.push_back(std::move(Calendar));
        }
        // Thrown inside the try on purpose of the cleanup: an account without calendars must not
        // leave its password behind.
        if (Calendars.empty())
            throw std::runtime_error("No calendars were found at this address.");
        FStore->AddRemoteCalendars(AccountId, Outcome.Username, Calendars);
    } catch (...) {
        // Nothing may stay half-registered: the account's password goes again.
        try {
            DeleteCalendarPassword(AccountId);
        } catch (...) {
        }
        // Passes on the original error; a failure to delete the password was swallowed above and
        // does not replace it.
        throw;
    }

    FPasswordEdit->clear();
    // Only the generic preset shows the summary; the others close straight away.
    if (Outcome.Provider == cpGeneric)
        ShowCalendarMessage(this, QString::fromStdString(ConnectedSummary(Calendars)));
    accept();
}

void TAddDialog::reject()
{
    if (!QueryClose())
        return; // Escape, Cancel and the close button all end here while connecting
    QDialog::reject();
}

void TAddDialog::closeEvent(QCloseEvent *Event)
{
    // QDialog::closeEvent calls reject() on a visible dialog; ignoring the event first keeps the
    // window open while connecting.
    if (!QueryClose()) {
        Event->ignore();
        return;
    }
    QDialog::closeEvent(Event);
}

bool AddCalDAVAccount(QWidget *Owner, TZarvoCalendarStore &Store, TCalendarProvider Provider)
{
    std::unique_ptr<TAddDialog> Dialog(TAddDialog::CreateForStore(Owner, Store, Provider));
    // exec() runs the event loop that delivers the queued hand-over. Within this code only Commit
    // calls accept(), after the store has taken the calendars, so true means the account was
    // stored.
    return Dialog->exec() == QDialog::Accepted;
}
