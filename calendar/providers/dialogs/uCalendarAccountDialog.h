#pragma once

// What the Google and the Microsoft account dialogs share once a sign-in has succeeded: the
// account's id (the one a known account already has, else a new braced GUID), the merge of the
// fetched calendars with what the cache knows of that account, the selection, and the commit:
// the refresh token into the keyring under the account id, then the calendars into the cache
// in one step. When the cache refuses, the keyring is put back as it was (the previous token of
// a known account, or no item for a new one).

#include "uSignInDialog.h"

#include "uCalendarRecords.h"

#include <string>
#include <vector>

class TZarvoCalendarStore;

// The lists the selection is built from, one entry per fetched calendar in the session's order.
struct TCalendarMerge {
    TCalendarVisibilities Visibilities; // the cache's id (known) or the fetched id (new)
    std::vector<std::string> Names;
    std::vector<bool> Checked;
    TNewRemoteCalendars NewCalendars; // only those the cache does not know yet
};

// Fetched against the cache's registrations of AccountId (matched by the provider's calendar id)
// and its calendar rows (their names and visibility).
TCalendarMerge MergeFetchedCalendars(const TNewRemoteCalendars &Fetched, const std::string &AccountId,
                                     const TRemoteCalendars &Registrations, const TZarvoCalendarInfos &Rows);

class TCalendarAccountDialog : public TSignInDialog
{
    Q_OBJECT
protected:
    // Word: "Google" or "Microsoft", in every line of the dialog.
    TCalendarAccountDialog(QWidget *Owner, TZarvoCalendarStore &Store, const QString &Word);

    // The account id of the first registration of the signed-in account, or empty.
    virtual std::string KnownAccountId(const TRemoteCalendars &Registrations,
                                       const TOAuthSession &Session) const = 0;
    // The user name the account's calendars are registered with.
    virtual std::string AccountUsername(const TOAuthSession &Session) const = 0;

    void SessionSucceeded(TOAuthSession &Session) override;

    TZarvoCalendarStore &FStore;

private:
    QString FWord;
};
