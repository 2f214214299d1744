#pragma once

// The CalDAV account dialog: the user enters a user name and an app password (and, for a generic
// server, its address); a self-freeing background thread discovers the account's calendars and,
// for generic and iCloud servers, probes each one's support for automatic invitations. Back on
// the main thread the dialog stores the password in the keyring under a new account id and
// registers every discovered calendar in the cache; when the cache refuses, the keyring item is
// removed again.
//
// While the thread runs every input is disabled and the dialog refuses to close (Escape and the
// window's close button included). Should the dialog be destroyed anyway (its owner going
// away), the thread's hand-over is dropped and its password wiped.
//
//   if (AddCalDAVAccount(this, Store, cpFastmail))
//       ... reload the calendar list ...

#include "uCalDAV.h"
#include "uCalDAVPresets.h"
#include "uThread.h"

#include <QDialog>
#include <QPointer>

#include <atomic>
#include <string>

class QCloseEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class TZarvoCalendarStore;
class TAddDialog;

// What the connection thread hands to the dialog on the main thread. Wipes the password when it
// goes, also when the hand-over is dropped.
struct TConnectionOutcome {
    std::string Username;
    std::string Password;
    std::string Error;
    TCalendarProvider Provider = cpGeneric;
    TCalDAVResources Resources;

    TConnectionOutcome() = default;
    ~TConnectionOutcome();
    TConnectionOutcome(const TConnectionOutcome &) = delete;
    TConnectionOutcome &operator=(const TConnectionOutcome &) = delete;
};

// Discovers the calendars of one account. Created suspended with a 4 MiB stack, frees itself
// when it ends; its end handler (TAddDialog::ConnectionFinished) runs on the main thread.
class TConnectionThread : public TThread
{
public:
    explicit TConnectionThread(QPointer<TAddDialog> Dialog);
    ~TConnectionThread() override;

    // How many connection threads exist now. Nobody holds a self-freeing thread, so this is how
    // callers (the tests, a shutdown) wait for them to end; a started thread leaves the count only
    // after its hand-over has been queued.
    static int LiveCount() { return FLiveCount.load(); }

    std::string FUrl;
    std::string FUsername;
    std::string FPassword;
    std::string FError;
    TCalendarProvider FProvider = cpGeneric;
    TCalDAVResources FResources;

protected:
    void Execute() override;

private:
    void HandOver();

    QPointer<TAddDialog> FDialog;
    static inline std::atomic<int> FLiveCount{0};
};

class TAddDialog : public QDialog
{
    Q_OBJECT
public:
    // The dialog of one preset; Store is not owned and must outlive the dialog.
    static TAddDialog *CreateForStore(QWidget *Owner, TZarvoCalendarStore &Store, TCalendarProvider Provider);
    TAddDialog(QWidget *Owner, TZarvoCalendarStore &Store, TCalendarProvider Provider);
    ~TAddDialog() override;

    // The Connect button: checks the input and starts the connection thread.
    void StartConnection();
    // The guide button: opens the preset's setup guide in the default browser.
    void OpenSetupGuide();
    // Closing is allowed only while no connection thread runs.
    bool QueryClose() const { return FConnectionThread == nullptr; }
    // The connection thread's end handler, on the main thread: commits the account or shows why
    // it could not.
    void ConnectionFinished(TConnectionOutcome &Outcome);

    bool Connecting() const { return FConnectionThread != nullptr; }
    TCalendarProvider Provider() const { return FProvider; }

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *Event) override;

private:
    QLabel *AddLabel(const QString &Text, int Top);
    QLineEdit *AddEdit(int Top);
    void SetInputsEnabled(bool Enabled);
    void Commit(TConnectionOutcome &Outcome);

    TZarvoCalendarStore *FStore;
    TCalendarProvider FProvider;
    QLineEdit *FUrlEdit = nullptr;
    QLineEdit *FUsernameEdit = nullptr;
    QLineEdit *FPasswordEdit = nullptr;
    std::string FServerUrl;
    QLabel *FStatusLabel = nullptr;
    QPushButton *FConnectButton = nullptr;
    QPushButton *FCancelButton = nullptr;
    // Only a flag once started: the thread frees itself and is never touched again.
    TConnectionThread *FConnectionThread = nullptr;
};

// Shows the dialog of Provider modally; True when an account was connected.
bool AddCalDAVAccount(QWidget *Owner, TZarvoCalendarStore &Store, TCalendarProvider Provider);
