#include "uSignInDialog.h"

#include "uCurlRuntime.h"
#include "uSystemBrowser.h"
#include "uZarvoCalendarViewGuard.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

TSignInDialog::TSignInDialog(QWidget *Owner, const QString &Caption, int Width, int Height,
                             const QRect &StatusRect, int ButtonsTop, TTexts Texts)
    : QDialog(Owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      FTexts(std::move(Texts))
{
    setWindowTitle(Caption);
    QFont DialogFont = font();
    DialogFont.setFamily(QStringLiteral("Lato"));
    setFont(DialogFont);
    setFixedSize(Width, Height);
    setModal(true);

    FStatusLabel = AddWrappedLabel(QString(), StatusRect);
    FStatusLabel->setObjectName(QStringLiteral("StatusLabel"));

    FSignInButton = new QPushButton(QStringLiteral("Sign in"), this);
    FSignInButton->setObjectName(QStringLiteral("SignInButton"));
    FSignInButton->setGeometry(286, ButtonsTop, 104, 30);
    FSignInButton->setDefault(true);
    connect(FSignInButton, &QPushButton::clicked, this,
            [this] { GuardWithLog("sign-in dialog", [this] { StartConnection(); }); });

    FCancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    FCancelButton->setObjectName(QStringLiteral("CancelButton"));
    FCancelButton->setGeometry(400, ButtonsTop, 90, 30);
    FCancelButton->setAutoDefault(false);
    connect(FCancelButton, &QPushButton::clicked, this,
            [this] { GuardWithLog("sign-in dialog", [this] { CancelConnection(); }); });

    FTimer.setInterval(SignInPollMs);
    connect(&FTimer, &QTimer::timeout, this,
            [this] { GuardWithLog("sign-in dialog", [this] { CheckConnection(); }); });

    if (const QScreen *Screen = Owner ? Owner->screen() : QGuiApplication::primaryScreen())
        move(Screen->availableGeometry().center() - rect().center());
}

// A running session is stopped and waited for by its own destructor.
TSignInDialog::~TSignInDialog() = default;

QLabel *TSignInDialog::AddWrappedLabel(const QString &Text, const QRect &Rect)
{
    auto *Label = new QLabel(Text, this);
    Label->setTextFormat(Qt::PlainText); // the status line shows provider sentences
    Label->setWordWrap(true);
    Label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label->setGeometry(Rect);
    return Label;
}

void TSignInDialog::SetStatus(const QString &Text)
{
    FStatusLabel->setText(Text);
}

void TSignInDialog::StartConnection()
{
    if (FSession)
        return;
    FCancelling = false;
    try {
        std::unique_ptr<TOAuthSession> Session = CreateSession();
        if (!Session)
            return;
        Session->Start(); // a session that cannot start is freed here, never polled
        FSession = std::move(Session);
        FSignInButton->setEnabled(false);
        SetInputsEnabled(false);
        try {
            OpenSystemBrowser(FSession->AuthorizationUrl());
        } catch (...) {
            FSession->Terminate();
            throw;
        }
        SetStatus(FTexts.Waiting);
        FTimer.start();
    } catch (const std::exception &Error) {
        SetStatus(FTexts.StartFailure + QString::fromUtf8(Error.what()));
        if (FSession) {
            // It ends within one listener round; the next tick finds it stopped.
            FSession->Terminate();
            FTimer.start();
        }
    }
}

void TSignInDialog::CancelConnection()
{
    FCancelling = true;
    if (!FSession) {
        CloseCancelled();
        return;
    }
    FSession->Terminate();
    SetStatus(QStringLiteral("Cancelling sign-in..."));
    FCancelButton->setEnabled(false);
}

bool TSignInDialog::QueryClose()
{
    if (!FSession)
        return true;
    CancelConnection();
    return false;
}

void TSignInDialog::reject()
{
    // Escape reaches here without a close event.
    if (QueryClose())
        QDialog::reject();
}

void TSignInDialog::closeEvent(QCloseEvent *Event)
{
    if (!QueryClose()) {
        Event->ignore();
        return;
    }
    QDialog::closeEvent(Event);
}

void TSignInDialog::AttemptEnded(const QString &Status)
{
    if (!Status.isEmpty())
        SetStatus(Status);
    FSignInButton->setEnabled(true);
    FCancelButton->setEnabled(true);
    SetInputsEnabled(true);
}

void TSignInDialog::CheckConnection()
{
    if (!FSession || !FSession->Finished())
        return;
    FTimer.stop();
    // From here on the session is this call's: nothing else may see it, and it outlives the
    // dialog should a nested loop below end with the dialog gone.
    const std::unique_ptr<TOAuthSession> Session = std::move(FSession);
    if (FCancelling) {
        CloseCancelled();
        return;
    }
    switch (Session->Outcome()) {
    case TSignInOutcome::Running: // Finished says otherwise; treat as stopped
    case TSignInOutcome::Stopped:
        // Only a session told to stop because the browser did not open: its line stays.
        AttemptEnded(QString());
        return;
    case TSignInOutcome::Failed:
    case TSignInOutcome::TimedOut:
        AttemptEnded(FTexts.Failure + QString::fromStdString(Session->ErrorMessage()));
        return;
    case TSignInOutcome::Succeeded:
        break;
    }
    const QPointer<TSignInDialog> Self(this);
    QString Failure;
    try {
        SessionSucceeded(*Session);
    } catch (...) {
        Failure = FTexts.Failure + CurrentExceptionMessage(std::current_exception());
    }
    // What SessionSucceeded did not take is wiped with the session.
    std::string Unused = Session->TakeRefreshToken();
    WipeString(Unused);
    if (Self && !Failure.isEmpty())
        AttemptEnded(Failure);
}
