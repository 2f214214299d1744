// Guest suggestions from the mail services hosted in the window: which mail view answers for a
// calendar, the lookups forwarded to its page, the replies handed to the calendar view (only from
// the view that was asked), and the clean-up of the page's temporary draft when the editor
// closes.
#include "uContainer.h"

#include "uCalendarProviderIcons.h"
#include "uCalendarRecords.h"
#include "uContactSourceMatching.h"
#include "uIniFile.h"
#include "uMainForm.h"
#include "uMicrosoftCalendarAPI.h"
#include "uSettings.h"
#include "uZarvoCalendar.h"
#include "uZarvoCalendarHosting.h"
#include "uZarvoCalendarView.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

// Time the mail pages get to discard their temporary drafts, in milliseconds.
// GmailGuestLookupClosed adds it to TickCount() to set DraftDeadline.
constexpr std::int64_t DraftCleanupMs = 15000;

// Work and personal Microsoft calendars are kept apart because they are answered by different
// provider ids. None means that no hosted mail view can answer.
enum class TMailKind { None, Zoho, MicrosoftWork, MicrosoftPersonal, Google };

// The strings must equal TServiceAccount::Provider exactly, since MatchingGmailView compares them
// to pick its candidates.
const char *MailProvider(TMailKind Kind)
{
    switch (Kind) {
    case TMailKind::Zoho:
        return "zoho";
    case TMailKind::MicrosoftWork:
        return "outlook";
    case TMailKind::MicrosoftPersonal:
        return "outlookcom";
    case TMailKind::Google:
        return "gmail";
    default:
        return "";
    }
}

} // namespace

// The section holds one switch for each calendar id. The caller passes IsZoho because that test
// needs the store; an id that is neither Zoho nor Microsoft falls through to the Gmail section.
std::string ContactSuggestionSection(const std::string &CalendarId, bool IsZoho)
{
    if (IsZoho)
        return "calendar-zoho-contacts";
    if (IsMicrosoftCalendar(CalendarId))
        return "calendar-outlook-contacts";
    return "calendar-gmail-contacts";
}

// Zoho calendars are recognised by the icon chosen from the stored id and URL. Without a store, or
// for an id not in it, the answer is false.
bool TContainerForm::IsZohoCalendar(const std::string &CalendarId)
{
    if (!Store)
        return false;
    for (const TRemoteCalendar &Calendar : Store->RemoteCalendars())
        if (Calendar.CalendarId == CalendarId)
            return CalendarProviderIcon(Calendar.CalendarId, Calendar.Url) == "zoho.png";
    return false;
}

// Returns a view only when exactly one service matches (cmUnique). Otherwise the result is null
// and Match holds the matcher's verdict, or cmUnavailable if no matching took place.
TMainForm *TContainerForm::MatchingGmailView(const std::string &CalendarId, TContactMatch &Match)
{
    Match = cmUnavailable;
    if (!Store)
        return nullptr;
    const bool Work = CalendarId.starts_with("mswork-");
    TMailKind Kind = TMailKind::None;
    // Zoho is tested first because it is decided from the stored calendar and not from an id
    // prefix like the others.
    if (IsZohoCalendar(CalendarId))
        Kind = TMailKind::Zoho;
    else if (Work)
        Kind = TMailKind::MicrosoftWork;
    else if (CalendarId.starts_with("mspersonal-"))
        Kind = TMailKind::MicrosoftPersonal;
    else if (CalendarId.starts_with("google-"))
        Kind = TMailKind::Google;
    if (Kind == TMailKind::None)
        return nullptr;

    std::string Account;
    for (const TRemoteCalendar &Calendar : Store->RemoteCalendars())
        if (Calendar.CalendarId == CalendarId) {
            Account = Calendar.Username;
            break;
        }
    if (Kind == TMailKind::MicrosoftWork || Kind == TMailKind::MicrosoftPersonal) {
        // For Microsoft the stored user name is dropped and the address comes from "id=address"
        // pairs. The "=" belongs to the prefix, so "mswork-1" does not pick up the pair of
        // "mswork-12". With no pair the account stays empty.
        Account.clear();
        const std::string Prefix = CalendarId + "=";
        for (const std::string &Pair : MicrosoftAccountEmails)
            if (Pair.starts_with(Prefix)) {
                Account = Pair.substr(Prefix.size());
                break;
            }
    }

    const std::string Provider = MailProvider(Kind);
    TContactServices Candidates;
    for (std::size_t i = 0; i < Accounts.size(); ++i) {
        // The arrays run in parallel but are checked one by one. A removed service keeps its view
        // and has a null button, which excludes it here.
        if (Accounts[i].Provider != Provider || i >= Views.size() || !Views[i] || i >= SidebarButtons.size() ||
            !SidebarButtons[i])
            continue;
        TContactService Service;
        Service.ServiceId = Accounts[i].Id;
        Service.Provider = Provider;
        Service.AccountEmail = Views[i]->GetGmailEmail();
        // A service that is inactive, hibernated, waiting for a restart or without a browser still
        // becomes a candidate, marked as not signed in, so the matcher can take it into account.
        Service.SignedIn = i < ActiveFlags.size() && ActiveFlags[i] && !(i < HibernatedFlags.size() && HibernatedFlags[i]) &&
                           !(i < RestartPending.size() && RestartPending[i]) && Views[i]->BrowserCreated;
        Candidates.push_back(Service);
    }
    std::string ServiceId;
    if (Kind == TMailKind::Zoho)
        Match = MatchZohoService(Account, Candidates, ServiceId);
    else if (Kind == TMailKind::Google)
        Match = MatchGmailService(Account, Candidates, ServiceId);
    else
        Match = MatchMicrosoftService(Account, Work, Candidates, ServiceId);
    if (Match != cmUnique)
        return nullptr;
    for (std::size_t i = 0; i < Accounts.size() && i < Views.size(); ++i)
        if (Accounts[i].Id == ServiceId)
            return Views[i];
    return nullptr;
}

void TContainerForm::GmailGuestLookup(const QString &CalendarIdText, const QString &Query, std::int32_t Request)
{
    if (ShuttingDown)
        return;
    const std::string CalendarId = CalendarIdText.toStdString();
    const TIniFile Ini(SettingsPath());
    // Lookups are off unless the calendar's switch is on: a missing entry reads as false.
    if (!Ini.ReadBool(ContactSuggestionSection(CalendarId, IsZohoCalendar(CalendarId)), CalendarId, false))
        return;
    TContactMatch Match = cmUnavailable;
    TMainForm *View = MatchingGmailView(CalendarId, Match);
    if (!View)
        return;
    // Remembered so that a failed command takes back only an entry added by this call. An entry
    // left by an earlier lookup must stay, because its draft still has to be discarded.
    const bool WasPending =
        std::find(PendingContactLookups.begin(), PendingContactLookups.end(), View) != PendingContactLookups.end();
    if (!WasPending)
        PendingContactLookups.push_back(View);
    // A successful lookup replaces the asked view and number, so late replies to the previous one
    // no longer match in GmailContactsReceived.
    if (View->GmailContactCommand(Request, Query.toStdString(), View->GetGmailEmail(), false)) {
        AskedContactRequest = Request;
        AskedContactView = View;
    } else if (!WasPending) {
        PendingContactLookups.erase(std::find(PendingContactLookups.begin(), PendingContactLookups.end(), View));
    }
}

void TContainerForm::GmailGuestLookupClosed()
{
    // Forgetting the asked view first makes suggestions that arrive after closing fail the sender
    // check.
    AskedContactView = nullptr;
    AskedContactRequest = 0;
    if (!PendingContactLookups.empty())
        DraftDeadline = TickCount() + DraftCleanupMs;
    // Runs backwards because an entry may be erased on the way. Views that accept the discard
    // command stay listed until their reply with request 0 arrives.
    for (std::size_t i = PendingContactLookups.size(); i > 0; --i) {
        TMainForm *View = PendingContactLookups[i - 1];
        if (!View->GmailContactCommand(0, "", "", true)) {
            PendingContactLookups.erase(PendingContactLookups.begin() + static_cast<std::ptrdiff_t>(i - 1));
            ShowMessageText("Quillora could not reach the mail service to discard its temporary draft. Please check "
                            "that service.");
        }
    }
}

void TContainerForm::GmailIdentityChanged(TMainForm *)
{
    if (ShuttingDown || !Store)
        return;
    Calendar->SyncGmailContactChecks();
}

void TContainerForm::GmailContactsReceived(TMainForm *Sender, const std::string &Payload)
{
    if (ShuttingDown)
        return;
    // Stays -1 when the number is missing, not numeric or out of range, so such a reply is not
    // taken for the clean-up reply, which is 0.
    std::int64_t Request = -1;
    std::string Status;
    try {
        const nlohmann::json Reply = nlohmann::json::parse(Payload);
        if (!Reply.is_object())
            return;
        const auto RequestValue = Reply.find("request");
        if (RequestValue != Reply.end() && RequestValue->is_number()) {
            const double Number = RequestValue->get<double>();
            // The range is checked before the conversion: 7.0 becomes 7, while 3000000000 is above
            // the 32-bit limit and leaves -1.
            if (Number >= std::numeric_limits<std::int32_t>::min() && Number <= std::numeric_limits<std::int32_t>::max())
                Request = static_cast<std::int64_t>(Number);
        }
        const auto StatusValue = Reply.find("status");
        if (StatusValue != Reply.end() && StatusValue->is_string())
            Status = StatusValue->get<std::string>();
    } catch (const std::exception &) {
        std::fputs("Quillora: invalid contact response.\n", stderr);
        return;
    }
    // Request 0 answers the discard command. It takes the sender off the pending list, which lets
    // RemoveService accept that service again, and the last one clears the deadline.
    if (Request == 0) {
        const auto Pending = std::find(PendingContactLookups.begin(), PendingContactLookups.end(), Sender);
        if (Pending != PendingContactLookups.end())
            PendingContactLookups.erase(Pending);
        if (PendingContactLookups.empty())
            DraftDeadline = 0;
        if (Status == "cleanup-required")
            ShowMessageText("Quillora could not discard its temporary draft. Please open the mail service and discard "
                            "that draft.");
        return;
    }
    // Only the view asked for this lookup may answer it.
    if (!CalendarView || !Sender || Sender != AskedContactView || Request != AskedContactRequest)
        return;
    CalendarView->AcceptGuestSuggestions(static_cast<std::int32_t>(Request), Payload);
}
