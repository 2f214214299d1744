/*
 * Collects the tasks of the connected Zoho accounts on a worker thread. Execute picks the first
 * registration of an account, signs in at the server root, walks its collections and parses each
 * returned object into FTasks. An exception that reaches the outer handler replaces the gathered
 * tasks with one error sentence. The results carry no lock, so the owner must wait for the thread
 * to finish before reading them.
 */
#include "uZohoTaskSync.h"

#include "uCalDAV.h"
#include "uCalDAVCredentials.h"
#include "uCalendarProviderIcons.h"
#include "uCalendarIcalText.h"
#include "uLibIcal.h"
#include "uLog.h"
#include "uSyncThreadSupport.h"
#include "uTaskData.h"
#include "uUri.h"

#include <optional>
#include <stdexcept>

TZohoTaskSync::TZohoTaskSync(TRemoteCalendars Calendars, std::string NativeDir)
    : TThread(DefaultThreadStackSize), FCalendars(std::move(Calendars)), FNativeDir(std::move(NativeDir))
{
}

TZohoTaskSync::~TZohoTaskSync()
{
    // The wait must happen here: Execute uses the members, and they are destroyed before the base
    // class destructor runs.
    Terminate();
    WaitFor();
}

std::string TZohoTaskSync::RootAddress(const std::string &Url)
{
    const std::optional<TUriParts> Parts = ParseUri(Url);
    if (!Parts || !Parts->HasScheme || Parts->Host.empty())
        return Url;
    std::string Root = Parts->Scheme + "://" + Parts->Host;
    // Port 8443 stays in the root and 443 is dropped; path and query go in both cases. An address
    // that does not parse comes back unchanged.
    if (!Parts->Port.empty() && Parts->Port != "443")
        Root += ":" + Parts->Port;
    return Root + "/";
}

void TZohoTaskSync::Execute()
{
    try {
        const TIcalLibrary Library(FNativeDir);
        for (std::size_t i = 0; i < FCalendars.size() && !Terminated(); ++i) {
            const TRemoteCalendar &Calendar = FCalendars[i];
            if (CalendarProviderIcon(Calendar.CalendarId, Calendar.Url) != "zoho.png")
                continue;
            // Registrations with accounts A, A, B lead to two rounds: the second A finds the first
            // one earlier in the list.
            bool Seen = false;
            for (std::size_t j = 0; j < i && !Seen; ++j)
                Seen = FCalendars[j].AccountId == Calendar.AccountId;
            if (Seen)
                continue;
            // Counted before the password is loaded, so an account that then fails is included.
            ++FAccountCount;

            std::string Secret = LoadCalendarPassword(Calendar.AccountId);
            // The optional lets the client be built inside the wiping block and outlive it.
            std::optional<TCalDAVClient> Client;
            {
                TSecretWiper Wipe(Secret);
                Client.emplace(RootAddress(Calendar.Url), Calendar.Username, Secret, false);
            }
            for (const TCalDAVResource &Collection : Client->DiscoverCalendars()) {
                if (Terminated())
                    return;
                // A collection that does not state its component types is still asked for tasks.
                if (Collection.HasComponentSet && !Collection.SupportsTodo)
                    continue;
                for (const TCalDAVResource &Resource : Client->FetchTasks(Collection.Href)) {
                    TTaskItems Items;
                    try {
                        Items = ParseIcalTasks(Resource.CalendarData, Collection.Href, Collection.DisplayName,
                                               Calendar.Username, &Library);
                    } catch (const ECalendarObjectRefused &Refused) {
                        // A hostile object is left out on its own; the list's other tasks still load.
                        WriteStdErrLine("Quillora: task object " + Resource.Href + " skipped: " + Refused.what());
                        continue;
                    }
                    // Checked before appending: 49990 tasks plus 20 more raise the error, while
                    // exactly 50000 fit.
                    if (FTasks.size() + Items.size() > MaxSyncTasks)
                        throw std::runtime_error("The account has too many tasks.");
                    for (TTaskItem &Item : Items)
                        FTasks.push_back(std::move(Item));
                }
            }
        }
    } catch (...) {
        FTasks.clear();
        FTasks.shrink_to_fit();
        // CurrentErrorText rethrows the active exception to read it, so this call must stay inside
        // the handler.
        FError = CurrentErrorText();
    }
}
