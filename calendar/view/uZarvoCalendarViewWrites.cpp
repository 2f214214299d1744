// The view's writes to connected calendars: the registration lookup, the choice of provider by
// calendar id, the CalDAV read-modify-write under the strong ETag, the Google and Microsoft calls,
// and what follows a write (the cache update, OnCalendarWritten, or OnCalendarReloadNeeded).
#include "uZarvoCalendarView.h"

#include "uCalDAV.h"
#include "uCalDAVCredentials.h"
#include "uCalendarChange.h"
#include "uCalendarRecurrence.h"
#include "uCalendarRecurringChange.h"
#include "uCalendarTimeZone.h"
#include "uCalendarWrite.h"
#include "uCurlRuntime.h"
#include "uGoogleCalendarAPI.h"
#include "uGuid.h"
#include "uLibIcal.h"
#include "uMicrosoftCalendarAPI.h"
#include "uOAuthClients.h"
#include "uPaths.h"
#include "uText.h"
#include "uZarvoCalendar.h"

#include <cmath>
#include <memory>
#include <stdexcept>

// Carries the user's saves, deletions, moves and invitation responses to the connected calendar's
// server. The four methods that do this share one shape: check the request, look up the
// registration, then pass a closure to RunRemoteWrite, which runs it and emits the signals. Inside
// the closure ProviderOf selects the path: the Microsoft and Google cases make their call and
// return, while CalDAV breaks out of the switch and edits the iCalendar text in the code after it.
// Refusals and failures travel as exceptions. One thrown before RunRemoteWrite reaches the caller
// without a reload signal, one thrown inside the write closure causes that signal first.
const char *const RemoteWriteLagStatus =
    "The change was saved, but the calendar may show it late, until its next refresh.";

namespace
{

// The switches on this type have no default branch and treat the code after them as the CalDAV
// path. A value added here without its own case in each switch would therefore run as CalDAV.
enum class TWriteProvider { Microsoft, Google, CalDAV };

// Decides by the calendar id alone, not by URL or account. An id such as "google-7" gives Google,
// and an id that neither test recognises counts as CalDAV, so a further provider needs its test
// before the last return.
TWriteProvider ProviderOf(const std::string &CalendarId)
{
    if (IsMicrosoftCalendar(CalendarId))
        return TWriteProvider::Microsoft;
    if (StartsWith(CalendarId, "google-"))
        return TWriteProvider::Google;
    return TWriteProvider::CalDAV;
}

// Since it never returns, it can stand alone as a guard's body, and RemoteRegistration can end
// with it instead of a return value.
[[noreturn]] void Refuse(const char *Sentence)
{
    throw std::runtime_error(Sentence);
}

// A keychain secret that lives only as long as the call needs it and is wiped on every path.
struct TLocalSecret {
    std::string Text;
    explicit TLocalSecret(const std::string &Account) : Text(LoadCalendarPassword(Account)) {}
    ~TLocalSecret() { WipeString(Text); }
    // Not copyable, so that the secret is not multiplied by accident; callers hand on Text by
    // reference while the object is in scope.
    TLocalSecret(const TLocalSecret &) = delete;
    TLocalSecret &operator=(const TLocalSecret &) = delete;
};

// The client of a CalDAV registration: https only (no plain http even to loopback); the local
// password copy is wiped as soon as the client holds its own, also when the client refuses.
std::unique_ptr<TCalDAVClient> OpenCalDAV(const TRemoteCalendar &Registration)
{
    TLocalSecret Password(Registration.AccountId);
    return std::make_unique<TCalDAVClient>(Registration.Url, Registration.Username, Password.Text, false);
}

std::string NativeDir()
{
    return QuilloraNativeLibDir();
}

// The object that one change rewrites: read with its strong ETag, changed by Change (given the
// library and the text), written back only if the server still has that version.
void RewriteCalDAVObject(TCalDAVClient &Client, const std::string &Url,
                         const std::function<std::string(const TIcalLibrary &, const std::string &)> &Change)
{
    std::string ETag;
    // Fills ETag together with the text. Both must come from the same read, because the later
    // write is tied to this ETag.
    const std::string Text = Client.GetEvent(Url, ETag);
    std::string Changed;
    {
        // The block ends the library object's life before the network write starts; Changed is
        // declared outside so that the result outlives it. If Change throws, PutEvent is not
        // reached and the server's object stays as it was.
        TIcalLibrary Lib(NativeDir());
        Changed = Change(Lib, Text);
    }
    // The last argument is false because an existing object is replaced; the creation in
    // SaveRemoteEvent passes true with an empty ETag.
    Client.PutEvent(Url, Changed, ETag, false);
}

// The OAuth client ids of the writes: the ones a test chose, else the build's.
const std::string &GoogleWriteClientId(const std::string &Chosen)
{
    // The result may refer to Chosen itself, so the argument must outlive it; do not pass a
    // temporary.
    return Chosen.empty() ? GoogleDesktopClientId() : Chosen;
}

const std::string &MicrosoftWriteClientId(const std::string &Chosen)
{
    return Chosen.empty() ? MicrosoftPublicClientId() : Chosen;
}

// Tells work accounts from the other Microsoft calendars by prefix: "mswork-3" gives true. The
// Microsoft calls take the answer as an argument, so it matters only after ProviderOf has chosen
// Microsoft.
bool IsWorkAccount(const std::string &CalendarId)
{
    return StartsWith(CalendarId, "mswork-");
}

} // namespace

// Searches for an exact id and returns the registration by value, so the write closures do not
// depend on the store keeping its list. A null store and an unknown id end in the same refusal.
// The move empties the list element, which is right only as long as RemoteCalendars hands out a
// list that nobody else reads.
TRemoteCalendar TZarvoCalendarView::RemoteRegistration(const std::string &CalendarId) const
{
    if (FStore)
        for (TRemoteCalendar &Registration : FStore->RemoteCalendars())
            if (Registration.CalendarId == CalendarId)
                return std::move(Registration);
    Refuse("The connected calendar was not found.");
}

// Runs Write synchronously, so closures may capture the caller's locals by reference. If Write
// throws, the reload signal goes out and the same exception continues to the caller; AfterSuccess
// and OnCalendarWritten are then skipped. If Write succeeds, an exception from AfterSuccess is
// turned into a status text.
void TZarvoCalendarView::RunRemoteWrite(const TRemoteCalendar &Registration,
                                        const std::function<void()> &Write,
                                        const std::function<void()> &AfterSuccess)
{
    try {
        Write();
    } catch (...) {
        // What the server has may differ from the cache now (a conflict, a changed event, a part
        // of the write done): reload instead of retrying.
        emit OnCalendarReloadNeeded(this, QString::fromStdString(Registration.CalendarId));
        throw;
    }
    // The write is on the server from here on: nothing below may report it as failed.
    bool Lagging = false;
    // Empty for saves, deletions and responses, which pass only the write; a move uses it to
    // update the cache and the grid.
    if (AfterSuccess) {
        try {
            AfterSuccess();
        } catch (...) {
            Lagging = true;
        }
    }
    emit OnCalendarWritten(this);
    // Set after the signal, so that a status text written by a directly connected handler does not
    // replace this one.
    if (Lagging)
        SetConnectionStatus(RemoteWriteLagStatus);
}

// Removes the occurrence from the shown list only, not from the cache. The calendar and resource
// alone would also match the other occurrences kept in the same object, hence the recurrence id.
// Event must not refer to an element of FEvents: erasing moves elements while the comparison still
// reads it.
void TZarvoCalendarView::DropShownOccurrence(const TZarvoEvent &Event)
{
    std::erase_if(FEvents, [&Event](const TZarvoEvent &Shown) {
        return Shown.CalendarId == Event.CalendarId && Shown.ResourceUrl == Event.ResourceUrl &&
               Shown.RecurrenceId == Event.RecurrenceId;
    });
    // Erasing shifts the later entries, so a drag index or hit areas made for the old list could
    // point to the wrong event. They are reset before the repaint is requested.
    Dragging = false;
    DragIndex = -1;
    FEventHits.clear();
    InvalidateCalendarGrid();
}

// Does three jobs: creates an event (IsNew), changes one event or occurrence, or changes title and
// times of a whole series (EditSeries). Event supplies the identity and old times of what is
// edited. The checks at the top run before any network access.
void TZarvoCalendarView::SaveRemoteEvent(const std::string &CalendarId, const TZarvoEvent &Event, bool IsNew,
                                         const std::string &Title, TDateTime Date, std::int32_t StartMinute,
                                         std::int32_t EndMinute, const TGuestAddresses &Guests,
                                         const TRecurrenceSpec &Spec, bool EditSeries, bool AddOnlineMeeting,
                                         const std::string &Description)
{
    std::string LocalTimeZone;
    // Stays empty unless a new event repeats; the branches below use that emptiness as the sign of
    // a single event.
    std::string RuleLine;
    if (EditSeries) {
        // A series edit starts from an existing occurrence that names its series.
        if (IsNew || !Event.Recurring || Event.SeriesId.empty())
            Refuse("The recurring series cannot be identified.");
        // Compares whole days, since floor drops the time of day: 45000.25 and 45000.75 count as
        // the same date. The series calls below rely on this and receive new minutes but no new
        // date.
        if (std::floor(Date) != std::floor(Event.EventDate))
            Refuse("Change the date of individual occurrences, or edit the series in its calendar provider.");
        if (!Guests.empty())
            Refuse("Add guests to this series in its calendar provider.");
        LocalTimeZone = LocalIanaTimeZone(NativeDir());
    }
    if (Spec.Frequency != rfNone) {
        // A series edit is never new, so combining it with a repeat rule is also refused here. At
        // most one of the two blocks therefore completes and sets LocalTimeZone.
        if (!IsNew)
            Refuse("Changing the repeat pattern is not supported for this event.");
        ValidateRecurrence(Spec, Date);
        LocalTimeZone = LocalIanaTimeZone(NativeDir());
        // Only a rule that ends on a date gets an until value; other end kinds pass an empty
        // string.
        RuleLine =
            RecurrenceIcalRule(Spec, Date, Spec.EndKind == reOnDate ? RecurrenceUntilUtc(Spec.EndDate) : "");
    }
    // Looked up outside RunRemoteWrite, so an unknown calendar is refused without a reload signal.
    const TRemoteCalendar Registration = RemoteRegistration(CalendarId);
    RunRemoteWrite(Registration, [&] {
        switch (ProviderOf(Registration.CalendarId)) {
        case TWriteProvider::Microsoft: {
            const std::string &ClientId = MicrosoftWriteClientId(MicrosoftClientId);
            const bool IsWork = IsWorkAccount(Registration.CalendarId);
            if (EditSeries) {
                MicrosoftSaveSeriesEvent(ClientId, Registration.AccountId, Registration.Url,
                                         Event.ResourceUrl, Event.SeriesId, Title, IsWork,
                                         Event.OccurrenceStart, Event.OccurrenceEnd, StartMinute, EndMinute,
                                         MicrosoftTimeZone(LocalTimeZone, NativeDir()));
                return;
            }
            // Without a repeat rule the zone stays empty and is passed that way to both calls
            // below, as no local zone was determined.
            const std::string WindowsTimeZone =
                RuleLine.empty() ? std::string() : MicrosoftTimeZone(LocalTimeZone, NativeDir());
            MicrosoftSaveEvent(ClientId, Registration.AccountId, Registration.Url, Event.ResourceUrl, Title,
                               IsWork, Date, StartMinute, EndMinute, IsNew, Guests,
                               RecurrenceMicrosoftJson(Spec, Date, WindowsTimeZone), WindowsTimeZone,
                               Event.SeriesId, Event.OccurrenceStart, Event.OccurrenceEnd, AddOnlineMeeting,
                               Description);
            return;
        }
        case TWriteProvider::Google: {
            // For Google, AccountId names the keychain entry and the secret itself is passed on;
            // the Microsoft calls receive the AccountId instead.
            const TLocalSecret Token(Registration.AccountId);
            const std::string &ClientId = GoogleWriteClientId(GoogleClientId);
            if (EditSeries)
                GoogleSaveSeriesEvent(ClientId, Token.Text, Registration.Url, Event.ResourceUrl,
                                      Event.SeriesId, Title, Event.OccurrenceStart, Event.OccurrenceEnd,
                                      StartMinute, EndMinute, LocalTimeZone);
            else
                GoogleSaveEvent(ClientId, Token.Text, Registration.Url, Event.ResourceUrl, Title, Date,
                                StartMinute, EndMinute, IsNew, Guests, RuleLine, LocalTimeZone,
                                Event.SeriesId, Event.OccurrenceStart, Event.OccurrenceEnd, AddOnlineMeeting,
                                Description);
            return;
        }
        case TWriteProvider::CalDAV:
            break;
        }
        const std::unique_ptr<TCalDAVClient> Client = OpenCalDAV(Registration);
        if (IsNew) {
            // One identifier serves as both the file name and the base of the event's UID.
            const std::optional<std::string> Uid = NewPlainGuid();
            if (!Uid)
                Refuse("Unable to create an event identifier.");
            // Adds a slash only where it is missing: collections ending in "cal" and "cal/" both
            // give "cal/<id>.ics".
            const std::string Address =
                Registration.Url + (EndsWith(Registration.Url, "/") ? "" : "/") + *Uid + ".ics";
            const std::string IcalUid = *Uid + "@quillora";
            std::string Text = RuleLine.empty()
                                   ? ::NewCalendarEvent(IcalUid, Title, Date, StartMinute, EndMinute)
                                   : NewRecurringCalendarEvent(IcalUid, Title, Date, StartMinute, EndMinute,
                                                               RuleLine, LocalTimeZone, NativeDir());
            if (!Description.empty())
                Text = AddNewEventDescription(Text, Description);
            if (!Guests.empty()) {
                // The scheduling addresses are requested only when there are guests to add.
                const TCalDAVAddresses Addresses = Client->SchedulingAddresses();
                TIcalLibrary Lib(NativeDir());
                Text = AddCalendarGuests(Lib, Text, Registration.Username, Addresses, Guests, true);
            }
            Client->PutEvent(Address, Text, "", true);
            return;
        }
        // The client is opened with the login of CalendarId, while ResourceUrl belongs to the
        // event's own calendar, so the two must be the same. This refusal happens inside the write
        // closure and so also triggers the reload signal.
        if (Event.ResourceUrl.empty() || Event.CalendarId != CalendarId)
            Refuse("Refresh this calendar before editing the event.");
        // Series edits with guests were refused at the top, so after this check guests can only
        // belong to a non-recurring event.
        if (Event.Recurring && !EditSeries && !Guests.empty())
            Refuse("Adding guests to a single CalDAV occurrence is not supported yet.");
        RewriteCalDAVObject(
            *Client, Event.ResourceUrl, [&](const TIcalLibrary &Lib, const std::string &Text) {
                std::string Changed;
                // The recurring calls receive the occurrence's old date and minutes beside the new
                // values; the simple update gets only new ones. The false near the end of
                // ChangeRecurringOccurrence means the occurrence is kept, where DeleteRemoteEvent
                // passes true.
                if (EditSeries)
                    Changed = UpdateRecurringCalendarSeries(
                        Lib, Text, Event.SeriesId, Event.RecurrenceId, Event.EventDate, Event.StartMinute,
                        Event.EndMinute, Title, StartMinute, EndMinute, LocalTimeZone);
                else if (Event.Recurring)
                    Changed = ChangeRecurringOccurrence(Lib, Text, Event.SeriesId, Event.RecurrenceId,
                                                        Event.EventDate, Event.StartMinute, Event.EndMinute,
                                                        Title, Date, StartMinute, EndMinute, false, true);
                else
                    Changed = UpdateSimpleCalendarEvent(Lib, Text, Title, Date, StartMinute, EndMinute);
                // Works on Changed, not on Text, so the edit and the new guests reach the server
                // in one write.
                if (!Guests.empty())
                    Changed = AddCalendarGuests(Lib, Changed, Registration.Username,
                                                Client->SchedulingAddresses(), Guests, false);
                return Changed;
            });
    });
}

// Removes an event, a whole series or one occurrence. For CalDAV the first two delete the object,
// while a single occurrence is cancelled by rewriting the object that holds its series.
void TZarvoCalendarView::DeleteRemoteEvent(const TZarvoEvent &Event, bool AllOccurrences)
{
    if (Event.ResourceUrl.empty())
        Refuse("Refresh this calendar before deleting the event.");
    const TRemoteCalendar Registration = RemoteRegistration(Event.CalendarId);
    RunRemoteWrite(Registration, [&] {
        switch (ProviderOf(Registration.CalendarId)) {
        case TWriteProvider::Microsoft:
            MicrosoftDeleteEvent(MicrosoftWriteClientId(MicrosoftClientId), Registration.AccountId,
                                 Registration.Url, Event.ResourceUrl, IsWorkAccount(Registration.CalendarId),
                                 Event.SeriesId, AllOccurrences, Event.OccurrenceStart, Event.OccurrenceEnd);
            return;
        case TWriteProvider::Google: {
            const TLocalSecret Token(Registration.AccountId);
            GoogleDeleteEvent(GoogleWriteClientId(GoogleClientId), Token.Text, Registration.Url,
                              Event.ResourceUrl, Event.SeriesId, AllOccurrences, Event.OccurrenceStart,
                              Event.OccurrenceEnd);
            return;
        }
        case TWriteProvider::CalDAV:
            break;
        }
        const std::unique_ptr<TCalDAVClient> Client = OpenCalDAV(Registration);
        std::string ETag;
        // Read even when the object will be deleted: the checks need the text, and both the
        // rewrite and the deletion pass the ETag.
        std::string Text = Client->GetEvent(Event.ResourceUrl, ETag);
        bool Cancel = false;
        {
            TIcalLibrary Lib(NativeDir());
            if (Event.Recurring && AllOccurrences) {
                // This check and the one for simple events leave Text unchanged; their effect is
                // that an exception keeps the deletion below from running.
                CheckRecurringOccurrence(Lib, Text, Event.SeriesId, Event.RecurrenceId, Event.EventDate,
                                         Event.StartMinute, Event.EndMinute);
            } else if (Event.Recurring) {
                // Passes the occurrence's own title, date and minutes as the new values, because
                // only the cancellation, the first true, is meant to change.
                Text = ChangeRecurringOccurrence(Lib, Text, Event.SeriesId, Event.RecurrenceId,
                                                 Event.EventDate, Event.StartMinute, Event.EndMinute,
                                                 Event.Title, Event.EventDate, Event.StartMinute,
                                                 Event.EndMinute, true, true);
                Cancel = true;
            } else {
                CheckSimpleCalendarEvent(Lib, Text);
            }
        }
        // Deleting the resource here would remove every occurrence stored in it, so a single
        // cancellation is written back instead.
        if (Cancel)
            Client->PutEvent(Event.ResourceUrl, Text, ETag, false);
        else
            Client->DeleteEvent(Event.ResourceUrl, ETag);
    });
}

// Moves an event or one occurrence to NewDate at minute NewStart and keeps its length. The
// provider calls get the old start and end but no new end.
void TZarvoCalendarView::MoveRemoteEvent(const TZarvoEvent &Event, TDateTime NewDate, std::int32_t NewStart)
{
    if (Event.ResourceUrl.empty())
        Refuse("Refresh this calendar before moving the event.");
    const TRemoteCalendar Registration = RemoteRegistration(Event.CalendarId);
    RunRemoteWrite(
        Registration,
        [&] {
            switch (ProviderOf(Registration.CalendarId)) {
            case TWriteProvider::Microsoft:
                MicrosoftMoveEvent(MicrosoftWriteClientId(MicrosoftClientId), Registration.AccountId,
                                   Registration.Url, Event.ResourceUrl,
                                   IsWorkAccount(Registration.CalendarId), Event.EventDate, Event.StartMinute,
                                   Event.EndMinute, NewDate, NewStart, Event.SeriesId);
                return;
            case TWriteProvider::Google: {
                const TLocalSecret Token(Registration.AccountId);
                GoogleMoveEvent(GoogleWriteClientId(GoogleClientId), Token.Text, Registration.Url,
                                Event.ResourceUrl, Event.EventDate, Event.StartMinute, Event.EndMinute,
                                NewDate, NewStart, Event.SeriesId);
                return;
            }
            case TWriteProvider::CalDAV:
                break;
            }
            const std::unique_ptr<TCalDAVClient> Client = OpenCalDAV(Registration);
            RewriteCalDAVObject(
                *Client, Event.ResourceUrl, [&](const TIcalLibrary &Lib, const std::string &Text) {
                    // The new end is the new start plus the old length: an event from 540 to 630
                    // moved to 840 ends at 840 + 630 - 540 = 930.
                    if (Event.Recurring)
                        return ChangeRecurringOccurrence(
                            Lib, Text, Event.SeriesId, Event.RecurrenceId, Event.EventDate, Event.StartMinute,
                            Event.EndMinute, Event.Title, NewDate, NewStart,
                            NewStart + Event.EndMinute - Event.StartMinute, false, true);
                    return MoveSimpleCalendarEvent(Lib, Text, Event.EventDate, Event.StartMinute,
                                                   Event.EndMinute, NewDate, NewStart);
                });
        },
        [&] {
            try {
                // The store was open when the registration was found; this covers its being closed
                // while the write ran.
                if (!FStore)
                    Refuse("The calendar cache is closed.");
                FStore->MoveCachedRemoteEvent(Event, NewDate, NewStart);
                RefreshWeek();
            } catch (...) {
                // The grid would show the event where it no longer is.
                DropShownOccurrence(Event);
                // Goes to RunRemoteWrite, which shows the lag status; the caller still sees a
                // successful move.
                throw;
            }
        });
}

// Sends the user's answer to an invitation. The Microsoft and Google calls take Response directly,
// whereas for CalDAV the answer is a change to the event's object, written back under its ETag.
void TZarvoCalendarView::RespondToRemoteEvent(const TZarvoEvent &Event, const std::string &Response)
{
    if (Event.ResourceUrl.empty())
        Refuse("Refresh the calendar before responding.");
    const TRemoteCalendar Registration = RemoteRegistration(Event.CalendarId);
    RunRemoteWrite(Registration, [&] {
        switch (ProviderOf(Registration.CalendarId)) {
        case TWriteProvider::Microsoft:
            MicrosoftRespondToEvent(MicrosoftWriteClientId(MicrosoftClientId), Registration.AccountId,
                                    Registration.Url, Event.ResourceUrl, Response,
                                    IsWorkAccount(Registration.CalendarId), Event.SeriesId);
            return;
        case TWriteProvider::Google: {
            const TLocalSecret Token(Registration.AccountId);
            GoogleRespondToEvent(GoogleWriteClientId(GoogleClientId), Token.Text, Registration.Url,
                                 Event.ResourceUrl, Response, Event.SeriesId);
            return;
        }
        case TWriteProvider::CalDAV:
            break;
        }
        const std::unique_ptr<TCalDAVClient> Client = OpenCalDAV(Registration);
        RewriteCalDAVObject(
            *Client, Event.ResourceUrl, [&](const TIcalLibrary &Lib, const std::string &Text) {
                // An answer to a recurring event concerns the shown occurrence, so its recurrence
                // id, date and minutes go along; a simple event needs only the user name and the
                // response.
                if (Event.Recurring)
                    return SetRecurringCalendarResponse(Lib, Text, Event.SeriesId, Event.RecurrenceId,
                                                        Event.EventDate, Event.StartMinute, Event.EndMinute,
                                                        Event.Title, Registration.Username, Response);
                return SetCalendarResponse(Lib, Text, Registration.Username, Response);
            });
    });
}
