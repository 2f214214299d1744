/*
 * Supplies the Google side of the shared account dialog: a session made from the client id and its
 * secret, and known accounts recognised by e-mail address. CreateSession gets the secret from
 * ClientSecret before any session exists, so a cancelled file question travels back as an empty
 * string and then as a null session. Each function that holds the secret in a local string wipes
 * it when it fails with that string filled.
 */
#include "uGoogleCalendarAddDialog.h"

#include "uCurlRuntime.h"
#include "uGoogleClientCredentials.h"
#include "uOAuthClients.h"
#include "uText.h"

#include <QFileDialog>
#include <QStandardPaths>

#include <filesystem>
#include <memory>

TGoogleAddDialog *TGoogleAddDialog::CreateForStore(QWidget *Owner, TZarvoCalendarStore &Store)
{
    return new TGoogleAddDialog(Owner, Store, GoogleDesktopClientId());
}

TGoogleAddDialog::TGoogleAddDialog(QWidget *Owner, TZarvoCalendarStore &Store, std::string ClientId,
                                   TOAuthSessionLimits Limits)
    : TCalendarAccountDialog(Owner, Store, QStringLiteral("Google")), FClientId(std::move(ClientId)),
      FLimits(Limits)
{
}

std::string TGoogleAddDialog::ChooseCredentialsFile()
{
    QFileDialog Chooser(this, QStringLiteral("Choose Google Desktop app credentials"));
    Chooser.setObjectName(QStringLiteral("CredentialsFileDialog"));
    Chooser.setOption(QFileDialog::DontUseNativeDialog); // the same dialog on every desktop
    Chooser.setFileMode(QFileDialog::ExistingFile);
    Chooser.setNameFilters({QStringLiteral("Google credentials (*.json)"), QStringLiteral("All files (*)")});
    if (Chooser.exec() != QDialog::Accepted || Chooser.selectedFiles().isEmpty())
        return {};
    return Chooser.selectedFiles().constFirst().toStdString();
}

std::string TGoogleAddDialog::ClientSecret()
{
    std::string Secret = FindStoredGoogleClientSecret(FClientId);
    if (!Secret.empty())
        return Secret;
    // The client id is checked before it names a file.
    const std::string Downloads =
        QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString();
    std::string FileName = GoogleCredentialsFileName(Downloads, FClientId);
    std::error_code Error;
    // With an error_code, exists returns false instead of throwing, so a path that cannot be
    // examined leads to the file question just as a missing file does.
    if (!std::filesystem::exists(FileName, Error)) {
        FileName = ChooseCredentialsFile();
        if (FileName.empty())
            return {};
    }
    Secret = ReadGoogleClientSecret(FileName, FClientId);
    try {
        // Saving comes before the secret is returned, so a failed save ends the attempt; the local
        // copy is wiped before the error goes on.
        SaveGoogleClientSecret(FClientId, Secret);
    } catch (...) {
        WipeString(Secret);
        throw;
    }
    return Secret;
}

std::unique_ptr<TOAuthSession> TGoogleAddDialog::CreateSession()
{
    std::string Secret = ClientSecret();
    if (Secret.empty())
        return nullptr;
    try {
        auto Session = std::make_unique<TGoogleOAuthSession>(FClientId, Secret, FLimits);
        WipeString(Secret);
        return Session;
    } catch (...) {
        WipeString(Secret);
        throw;
    }
}

std::string TGoogleAddDialog::KnownAccountId(const TRemoteCalendars &Registrations,
                                             const TOAuthSession &Session) const
{
    // The "google-" prefix keeps out registrations of other providers that have the same address
    // as user name. The first match gives the account id; an empty result means that no
    // registration matched.
    for (const TRemoteCalendar &Registration : Registrations)
        if (StartsWith(Registration.CalendarId, "google-") &&
            SameTextAscii(Registration.Username, Session.AccountEmail()))
            return Registration.AccountId;
    return {};
}

std::string TGoogleAddDialog::AccountUsername(const TOAuthSession &Session) const
{
    return Session.AccountEmail();
}

bool AddGoogleCalendarAccount(QWidget *Owner, TZarvoCalendarStore &Store)
{
    // The unique_ptr destroys the dialog as soon as exec has returned, although Owner is its Qt
    // parent; otherwise each call would leave a hidden dialog behind until Owner goes.
    const std::unique_ptr<TGoogleAddDialog> Dialog(TGoogleAddDialog::CreateForStore(Owner, Store));
    return Dialog->exec() == QDialog::Accepted;
}
