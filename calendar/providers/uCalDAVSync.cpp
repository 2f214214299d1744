#include "uCalDAVSync.h"

#include "uCalDAV.h"
#include "uCalDAVCredentials.h"
#include "uCalendarIcal.h"
#include "uCurlRuntime.h"
#include "uGoogleCalendarAPI.h"
#include "uLibIcal.h"
#include "uLog.h"
#include "uMicrosoftCalendarAPI.h"
#include "uSyncThreadSupport.h"

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace
{

constexpr const char *TooManyEvents = "The calendar contains too many events in this range.";

bool IsGoogleCalendar(const std::string &CalendarId)
{
    return CalendarId.rfind("google-", 0) == 0;
}

} // namespace

TCalDAVSyncThread::TCalDAVSyncThread(TRemoteCalendars Calendars, std::string NativeDir, TDateTime RangeStart,
                                     TDateTime RangeEnd, std::string GoogleClientId,
                                     std::string MicrosoftClientId)
    : TThread(DefaultThreadStackSize), FCalendars(std::move(Calendars)), FNativeDir(std::move(NativeDir)),
      FRangeStart(RangeStart), FRangeEnd(RangeEnd), FGoogleClientId(std::move(GoogleClientId)),
      FMicrosoftClientId(std::move(MicrosoftClientId))
{
}

TCalDAVSyncThread::~TCalDAVSyncThread()
{
    Terminate();
    WaitFor();
}

void TCalDAVSyncThread::Execute()
{
    FResults.assign(FCalendars.size(), TCalendarSyncResult());
    if (FCalendars.empty())
        return;

    std::optional<TIcalLibrary> Library;
    try {
        Library.emplace(FNativeDir);
    } catch (...) {
        // Without the iCalendar library nothing is fetched, cloud calendars included.
        const std::string Error = CurrentErrorText();
        for (std::size_t I = 0; I < FCalendars.size(); ++I) {
            FResults[I].CalendarId = FCalendars[I].CalendarId;
            FResults[I].Error = Error;
        }
        return;
    }

    for (std::size_t I = 0; I < FCalendars.size() && !Terminated(); ++I) {
        const TRemoteCalendar &Calendar = FCalendars[I];
        TCalendarSyncResult &Result = FResults[I];
        Result.CalendarId = Calendar.CalendarId;
        // Every transfer of this calendar is cut short once its budget is spent.
        FDeadline = std::chrono::steady_clock::now() + FFetchBudget;
        const TTransferStopCheck Budget([this] { return OverBudget(); });
        try {
            if (IsMicrosoftCalendar(Calendar.CalendarId)) {
                FetchMicrosoft(I);
            } else {
                std::string Secret = LoadCalendarPassword(Calendar.AccountId);
                TSecretWiper Wipe(Secret);
                if (IsGoogleCalendar(Calendar.CalendarId))
                    FetchGoogle(I, Secret);
                else
                    FetchCalDAV(I, Secret, *Library);
            }
        } catch (...) {
            Result.Occurrences.clear();
            Result.Occurrences.shrink_to_fit();
            // A transfer cut short by the budget fails with the connection's own words.
            Result.Error = OverBudget() ? CalendarFetchTooLong : CurrentErrorText();
        }
    }
}

void TCalDAVSyncThread::FetchMicrosoft(std::size_t Index)
{
    const TRemoteCalendar &Calendar = FCalendars[Index];
    TCalendarSyncResult &Result = FResults[Index];
    const bool IsWork = Calendar.CalendarId.rfind("mswork-", 0) == 0;
    // A new token for every calendar: each request rotates the account's refresh token.
    std::string AccessToken = MicrosoftAccessToken(FMicrosoftClientId, Calendar.AccountId, IsWork);
    TSecretWiper Wipe(AccessToken);
    Result.Occurrences = MicrosoftListEvents(AccessToken, Calendar.Url, FRangeStart, FRangeEnd);

    // An earlier calendar of the same account that succeeded already knows the address.
    for (std::size_t J = 0; J < Index; ++J) {
        if (FCalendars[J].AccountId == Calendar.AccountId && IsMicrosoftCalendar(FCalendars[J].CalendarId) &&
            FResults[J].Error.empty()) {
            Result.AccountEmail = FResults[J].AccountEmail;
            return;
        }
    }
    try {
        Result.AccountEmail = MicrosoftAccountEmail(AccessToken, Calendar.Username);
    } catch (...) {
        Result.AccountEmail.clear(); // the address is optional: no error for the calendar
    }
}

void TCalDAVSyncThread::FetchGoogle(std::size_t Index, std::string &Secret)
{
    const TRemoteCalendar &Calendar = FCalendars[Index];
    std::string AccessToken = GoogleAccessToken(FGoogleClientId, Secret, std::string());
    TSecretWiper Wipe(AccessToken);
    WipeString(Secret);
    FResults[Index].Occurrences = GoogleListEvents(AccessToken, Calendar.Url, FRangeStart, FRangeEnd);
}

void TCalDAVSyncThread::FetchCalDAV(std::size_t Index, std::string &Secret, const TIcalLibrary &Library)
{
    const TRemoteCalendar &Calendar = FCalendars[Index];
    TCalendarSyncResult &Result = FResults[Index];
    // One day more on each side: the server's time-range query writes local bounds as UTC, and
    // the expansion works in UTC too; the host clamps what it stores to its own range.
    const TDateTime First = FRangeStart - 1;
    const TDateTime Last = FRangeEnd + 1;
    TCalDAVResources Resources;
    {
        TCalDAVClient Client(Calendar.Url, Calendar.Username, Secret, false);
        WipeString(Secret);
        Resources = Client.FetchEvents(Calendar.Url, First, Last);
    }
    for (TCalDAVResource &Resource : Resources) {
        if (OverBudget())
            throw std::runtime_error(CalendarFetchTooLong);
        TCalendarOccurrences Parsed;
        try {
            Parsed =
                ParseCalendarOccurrences(&Library, Resource.CalendarData, First, Last, Calendar.Username);
        } catch (const ECalendarObjectRefused &Refused) {
            // A hostile object is left out on its own; the calendar's other objects still load.
            WriteStdErrLine("Quillora: calendar object " + Resource.Href + " skipped: " + Refused.what());
            continue;
        }
        if (Result.Occurrences.size() + Parsed.size() > MaxSyncOccurrencesPerCalendar)
            throw std::runtime_error(TooManyEvents);
        Resource.CalendarData.clear();
        Resource.CalendarData.shrink_to_fit();
        const TSharedText Href = Resource.Href; // one copy for all of the object's occurrences
        for (TCalendarOccurrence &Occurrence : Parsed) {
            Occurrence.ResourceUrl = Href;
            Result.Occurrences.push_back(std::move(Occurrence));
        }
    }
}
