/*
 * Turns a finished sign-in into stored calendars. The fetched calendars are merged with what the
 * store knows of the account, the user picks from the result, and then the refresh token goes to
 * the keyring before the selection goes to the store. Until the selection is accepted nothing is
 * written. Subclasses supply the account lookup and the user name.
 */
#include "uCalendarAccountDialog.h"

#include "uCalDAVCredentials.h"
#include "uCurlRuntime.h"
#include "uGoogleCalendarSelectionDialog.h"
#include "uGuid.h"
#include "uZarvoCalendar.h"

#include <QLabel>
#include <QPointer>

#include <memory>
#include <optional>
#include <stdexcept>

// Visibilities, Names and Checked grow together, one entry per fetched calendar, so one index fits
// all three; NewCalendars is shorter when some are known.
TCalendarMerge MergeFetchedCalendars(const TNewRemoteCalendars &Fetched, const std::string &AccountId,
                                     const TRemoteCalendars &Registrations, const TZarvoCalendarInfos &Rows)
{
    TCalendarMerge Merge;
    for (const TNewRemoteCalendar &Calendar : Fetched) {
        TCalendarVisibility Visibility{Calendar.Id, true};
        std::string Name = Calendar.Name;
        bool Checked = true;
        const TRemoteCalendar *Known = nullptr;
        // Both account and address must match, so the same calendar registered under another
        // account counts as new here. The first match wins.
        for (const TRemoteCalendar &Registration : Registrations)
            if (Registration.AccountId == AccountId && Registration.Url == Calendar.Url) {
                Known = &Registration;
                break;
            }
        if (Known) {
            Visibility.Id = Known->CalendarId;
            // A registration without a row keeps the fetched name and stays checked.
            for (const TZarvoCalendarInfo &Row : Rows)
                if (Row.Id == Known->CalendarId) {
                    Name = Row.Name;
                    Checked = Row.Visible;
                    break;
                }
        } else {
            Merge.NewCalendars.push_back(Calendar);
        }
        Merge.Visibilities.push_back(std::move(Visibility));
        Merge.Names.push_back(std::move(Name));
        Merge.Checked.push_back(Checked);
    }
    return Merge;
}

TCalendarAccountDialog::TCalendarAccountDialog(QWidget *Owner, TZarvoCalendarStore &Store,
                                               const QString &Word)
    : TSignInDialog(Owner, QStringLiteral("Add %1 calendars").arg(Word), 510, 200, QRect(20, 65, 470, 65),
                    150,
                    {QStringLiteral("Could not start %1 sign-in: ").arg(Word),
                     QStringLiteral("Could not add %1 calendars: ").arg(Word),
                     QStringLiteral("Waiting for %1 sign-in in your browser...").arg(Word)}),
      FStore(Store), FWord(Word)
{
    QLabel *Intro = AddWrappedLabel(
        QStringLiteral("Sign in with %1 in your browser to connect your calendars to ZarvoCalendar.")
            .arg(Word),
        QRect(20, 16, 470, 45));
    Intro->setObjectName(QStringLiteral("IntroLabel"));
}

void TCalendarAccountDialog::SessionSucceeded(TOAuthSession &Session)
{
    const TRemoteCalendars Registrations = FStore.RemoteCalendars();
    std::string AccountId = KnownAccountId(Registrations, Session);
    const bool Known = !AccountId.empty();
    if (!Known) {
        const std::optional<std::string> Guid = NewBracedGuid();
        if (!Guid)
            throw std::runtime_error("Could not create a " + FWord.toStdString() + " account identifier.");
        AccountId = *Guid;
    }
    TCalendarMerge Merge =
        MergeFetchedCalendars(Session.Calendars(), AccountId, Registrations, FStore.Calendars());

    // exec() runs a nested event loop in which this dialog can be destroyed; the weak pointer is
    // what may be tested afterwards, before any member is touched.
    const QPointer<TCalendarAccountDialog> Self(this);
    const QPointer<TGoogleCalendarSelectionDialog> Shown =
        TGoogleCalendarSelectionDialog::CreateForCalendars(this, Merge.Names, Merge.Checked);
    Shown->setWindowTitle(QStringLiteral("Choose %1 calendars").arg(FWord));
    const int Answer = Shown->exec();
    if (!Self)
        return; // gone meanwhile, and the selection with it (its child): nothing is stored
    const std::unique_ptr<TGoogleCalendarSelectionDialog> Selection(Shown.data());
    if (Answer != QDialog::Accepted) {
        CloseCancelled();
        return;
    }
    for (std::size_t I = 0; I < Merge.Visibilities.size(); ++I)
        Merge.Visibilities[I].Visible = Selection->IsSelected(static_cast<int>(I));

    // An account whose item was lost has no previous token; any other keyring failure ends here,
    // before anything changed.
    std::optional<std::string> Previous;
    // Read before the save below overwrites it, because the rollback needs the old token.
    if (Known)
        Previous = FindCalendarPassword(AccountId);
    std::string Token = Session.TakeRefreshToken();
    try {
        SaveCalendarPassword(AccountId, Token);
    } catch (...) {
        WipeString(Token);
        if (Previous)
            WipeString(*Previous);
        // The store has not been called yet, so there is nothing to roll back here.
        throw;
    }
    WipeString(Token);
    try {
        FStore.ApplyRemoteCalendarSelection(AccountId, AccountUsername(Session), Merge.NewCalendars,
                                            Merge.Visibilities);
    } catch (...) {
        try {
            // A known account gets its old token back. Without one, the item just saved is
            // deleted.
            if (Previous)
                SaveCalendarPassword(AccountId, *Previous);
            else
                DeleteCalendarPassword(AccountId);
        } catch (...) {
            // The cache's sentence is the one to show.
        }
        if (Previous)
            WipeString(*Previous);
        // Rethrows the store's error, even if restoring the keyring failed as well.
        throw;
    }
    if (Previous)
        WipeString(*Previous);
    accept();
}
