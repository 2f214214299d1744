#pragma once

// What the Google, Microsoft and Zoom account dialogs share: a loopback sign-in session
// (uOAuthSession.h) started by "Sign in", the authorization address opened in the default
// browser, a 200 ms poll of the session, and a close that never happens while a session runs.
//
// Escape, the window's close button and Cancel while a session runs all stop the session first
// (status "Cancelling sign-in..."); the dialog closes with the Cancel result once the session has
// finished. The session's own outcome decides what follows: a failed or timed-out sign-in shows
// its reason after the dialog's failure prefix and the dialog stays open for another attempt; a
// session stopped because the browser could not be opened leaves the start-failure line; only a
// successful one reaches SessionSucceeded. The timer and the session belong to the dialog, so
// nothing of a sign-in outlives it: destroying the dialog stops and frees a running session.

#include "uOAuthSession.h"

#include <QDialog>
#include <QString>
#include <QTimer>

#include <memory>

class QCloseEvent;
class QLabel;
class QPushButton;

// How often a running session is polled.
inline constexpr int SignInPollMs = 200;

class TSignInDialog : public QDialog
{
    Q_OBJECT
public:
    ~TSignInDialog() override;

    // The "Sign in" button: creates and starts a session and opens the browser; nothing while a
    // session exists.
    void StartConnection();
    // The "Cancel" button: closes at once without a session, else stops it and closes when it
    // has finished.
    void CancelConnection();
    // Closing is allowed only without a session; otherwise it turns into CancelConnection.
    bool QueryClose();
    // The timer: reads a finished session and goes on from its outcome.
    void CheckConnection();

    bool SigningIn() const { return FSession != nullptr; }
    // The running session, for tests (its port and address); null when none.
    const TOAuthSession *Session() const { return FSession.get(); }

public slots:
    void reject() override;

protected:
    struct TTexts {
        QString StartFailure; // "Could not start Google sign-in: "
        QString Failure;      // "Could not add Google calendars: "
        QString Waiting;      // "Waiting for Google sign-in in your browser..."
    };
    // A fixed-size dialog of Width x Height with the status line at StatusRect and the two
    // buttons at ButtonsTop.
    TSignInDialog(QWidget *Owner, const QString &Caption, int Width, int Height, const QRect &StatusRect,
                  int ButtonsTop, TTexts Texts);

    // A new session for this attempt; raises with a sentence, or gives null to stop without any
    // message (the user cancelled a question on the way).
    virtual std::unique_ptr<TOAuthSession> CreateSession() = 0;
    // Goes on with a session that signed in; raises with a sentence to end the attempt. The
    // session is the caller's, so it survives the dialog should that go meanwhile (a nested
    // dialog's loop): after any such loop, check a QPointer to this before touching it.
    virtual void SessionSucceeded(TOAuthSession &Session) = 0;
    // The inputs besides the buttons (the Zoom client id) follow the Sign in button.
    virtual void SetInputsEnabled(bool) {}

    void closeEvent(QCloseEvent *Event) override;
    QLabel *AddWrappedLabel(const QString &Text, const QRect &Rect);
    void SetStatus(const QString &Text);
    // Closes with the Cancel result (no session exists).
    void CloseCancelled() { QDialog::reject(); }

private:
    void AttemptEnded(const QString &Status);

    TTexts FTexts;
    QLabel *FStatusLabel = nullptr;
    QPushButton *FSignInButton = nullptr;
    QPushButton *FCancelButton = nullptr;
    QTimer FTimer;
    std::unique_ptr<TOAuthSession> FSession;
    bool FCancelling = false;
};
