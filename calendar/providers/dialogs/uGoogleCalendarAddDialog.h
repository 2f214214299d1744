#pragma once

// The Google account dialog. Before the sign-in it needs the client secret of the program's
// Google desktop client (uGoogleClientCredentials.h): the stored one, else the credentials file
// "client_secret_<client id>.json" in the user's download folder, else a file the user chooses
// (cancelling that question ends the attempt without a message). The secret is stored at once
// and stays stored whatever the sign-in's outcome.
//
//   if (AddGoogleCalendarAccount(this, Store))
//       ... synchronise and reload the calendar list ...

#include "uCalendarAccountDialog.h"

#include <functional>
#include <string>

class TGoogleAddDialog : public TCalendarAccountDialog
{
    Q_OBJECT
public:
    // With the build's Google desktop client.
    static TGoogleAddDialog *CreateForStore(QWidget *Owner, TZarvoCalendarStore &Store);
    // Store is not owned and must outlive the dialog; tests pass a client of their own.
    TGoogleAddDialog(QWidget *Owner, TZarvoCalendarStore &Store, std::string ClientId,
                     TOAuthSessionLimits Limits = {});

protected:
    std::unique_ptr<TOAuthSession> CreateSession() override;
    std::string KnownAccountId(const TRemoteCalendars &Registrations,
                               const TOAuthSession &Session) const override;
    std::string AccountUsername(const TOAuthSession &Session) const override;

private:
    // The file-open question for the credentials file; empty when the user cancelled.
    std::string ChooseCredentialsFile();
    // The stored secret, or the one of the credentials file (then stored); empty when the user
    // cancelled the file question.
    std::string ClientSecret();

    std::string FClientId;
    TOAuthSessionLimits FLimits;
};

// Shows the dialog modally; True when calendars were added.
bool AddGoogleCalendarAccount(QWidget *Owner, TZarvoCalendarStore &Store);
