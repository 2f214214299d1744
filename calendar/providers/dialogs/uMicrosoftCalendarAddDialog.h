#pragma once

// The Microsoft account dialog, for a work or school account (Work) or a personal one. A known
// account is one of the same kind with the same Graph user id: a personal and a work account
// with the same id are two accounts.
//
//   if (AddMicrosoftCalendarAccount(this, Store, true))
//       ... synchronise and reload the calendar list ...

#include "uCalendarAccountDialog.h"

#include <string>

class TMicrosoftAddDialog : public TCalendarAccountDialog
{
    Q_OBJECT
public:
    // With the build's Microsoft public client.
    static TMicrosoftAddDialog *CreateForStore(QWidget *Owner, TZarvoCalendarStore &Store, bool Work);
    // Store is not owned and must outlive the dialog; tests pass a client of their own.
    TMicrosoftAddDialog(QWidget *Owner, TZarvoCalendarStore &Store, bool Work, std::string ClientId,
                        TOAuthSessionLimits Limits = {});

protected:
    std::unique_ptr<TOAuthSession> CreateSession() override;
    std::string KnownAccountId(const TRemoteCalendars &Registrations,
                               const TOAuthSession &Session) const override;
    std::string AccountUsername(const TOAuthSession &Session) const override;

private:
    bool FWork;
    std::string FClientId;
    TOAuthSessionLimits FLimits;
};

// Shows the dialog modally; True when calendars were added.
bool AddMicrosoftCalendarAccount(QWidget *Owner, TZarvoCalendarStore &Store, bool Work);
