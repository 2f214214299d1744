/*
 * Supplies the Microsoft side of the shared account dialog, for work and personal accounts alike.
 * FWork is fixed at construction and used twice: it selects the kind of session, and it limits
 * which registrations count as the same account. No secret is involved, so CreateSession asks the
 * user nothing and does not return null.
 */
#include "uMicrosoftCalendarAddDialog.h"

#include "uMicrosoftCalendarAPI.h"
#include "uOAuthClients.h"
#include "uText.h"

#include <memory>

TMicrosoftAddDialog *TMicrosoftAddDialog::CreateForStore(QWidget *Owner, TZarvoCalendarStore &Store,
                                                         bool Work)
{
    return new TMicrosoftAddDialog(Owner, Store, Work, MicrosoftPublicClientId());
}

TMicrosoftAddDialog::TMicrosoftAddDialog(QWidget *Owner, TZarvoCalendarStore &Store, bool Work,
                                         std::string ClientId, TOAuthSessionLimits Limits)
    : TCalendarAccountDialog(Owner, Store, QStringLiteral("Microsoft")), FWork(Work),
      FClientId(std::move(ClientId)), FLimits(Limits)
{
}

std::unique_ptr<TOAuthSession> TMicrosoftAddDialog::CreateSession()
{
    return std::make_unique<TMicrosoftOAuthSession>(FClientId, FWork, FLimits);
}

std::string TMicrosoftAddDialog::KnownAccountId(const TRemoteCalendars &Registrations,
                                                const TOAuthSession &Session) const
{
    // Comparing the prefix test with FWork handles both kinds in one line: a work dialog accepts
    // only "mswork-" ids, a personal one only Microsoft ids without that prefix.
    for (const TRemoteCalendar &Registration : Registrations)
        if (IsMicrosoftCalendar(Registration.CalendarId) &&
            StartsWith(Registration.CalendarId, "mswork-") == FWork &&
            SameTextAscii(Registration.Username, Session.UserId()))
            return Registration.AccountId;
    return {};
}

std::string TMicrosoftAddDialog::AccountUsername(const TOAuthSession &Session) const
{
    // KnownAccountId compares Username with this same user id, so the two must change together.
    return Session.UserId();
}

bool AddMicrosoftCalendarAccount(QWidget *Owner, TZarvoCalendarStore &Store, bool Work)
{
    const std::unique_ptr<TMicrosoftAddDialog> Dialog(
        TMicrosoftAddDialog::CreateForStore(Owner, Store, Work));
    return Dialog->exec() == QDialog::Accepted;
}
