#pragma once

#include "uCalendarCapabilities.h"
#include "uCalendarDateTime.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Every failure of the CalDAV client carries one finished sentence for the user.
class ECalDAV : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Calendar-user addresses of an account, normally "mailto:" values.
using TCalDAVAddresses = std::vector<std::string>;

// One "response" element of a multistatus reply.
struct TCalDAVResource {
    std::string Href; // absolute once the operation that asked has resolved it
    std::string DisplayName;
    std::string CalendarData;
    std::string ETag; // verbatim
    std::string CurrentUserPrincipal;
    std::string CalendarHomeSet;
    std::string ScheduleOutboxUrl;
    TCalDAVAddresses CalendarUserAddresses;
    bool IsCalendar = false;
    bool HasComponentSet = false;
    bool SupportsTodo = false;
    TInvitationSupport InvitationSupport = isUnknown; // left for the caller to set
};
using TCalDAVResources = std::vector<TCalDAVResource>;

// The address rule of every CalDAV request: non-empty, no CR or LF, an absolute address with a
// host and neither credentials nor a fragment; https, or (only with AllowLocal) plain http to a
// loopback host.
bool IsValidCalDAVUrl(const std::string &Url, bool AllowLocal);
// Scheme, host (both ignoring case) and port, where no port means 443 for https and 80 otherwise.
bool SameOrigin(const std::string &A, const std::string &B);
// The iCloud CalDAV host or one of its partition hosts ("p" digits "-" host), https on port 443.
bool IsICloudCalDAVHost(const std::string &Url);
// Whether B may be reached from an account whose base address is A: the same origin, or both on
// iCloud's CalDAV hosts (which count as one server).
bool CalDAVOriginAllowed(const std::string &A, const std::string &B);

// The connection to one CalDAV account. A client keeps no connection between requests and is
// used by one thread at a time; callers make one per task and free it afterwards.
class TCalDAVClient
{
public:
    // Raises ECalDAV when Url fails the address rule (as given, before trimming) or the user name
    // (trimmed) or the password is empty.
    TCalDAVClient(const std::string &Url, const std::string &Username, const std::string &Password,
                  bool AllowLocalHttp);
    // Overwrites the password before its memory is released.
    ~TCalDAVClient();
    TCalDAVClient(const TCalDAVClient &) = delete;
    TCalDAVClient &operator=(const TCalDAVClient &) = delete;

    const std::string &BaseUrl() const { return FBaseUrl; }
    const std::string &Username() const { return FUsername; }
    bool AllowLocalHttp() const { return FAllowLocalHttp; }
    // Final address, ETag header (verbatim) and joined DAV headers of the last successful Request.
    const std::string &LastUrl() const { return FLastUrl; }
    const std::string &LastETag() const { return FLastETag; }
    const std::string &LastDAV() const { return FLastDAV; }

    // One request, following up to five 301/302/307/308 redirects on the account's server.
    // Returns the final body and sets Status; judges no other status. ExtraHeader, when not
    // empty, is one whole header line such as "If-Match: <etag>".
    std::string Request(const std::string &Method, const std::string &Url, const std::string &Body,
                        const std::string &Depth, int32_t &Status, const std::string &ExtraHeader = "");
    // Reference resolved against Base; the result must be a valid address on the account's server.
    std::string ResolveUrl(const std::string &Base, const std::string &Reference) const;

    // One calendar object and its strong ETag.
    std::string GetEvent(const std::string &Url, std::string &ETag);
    // Creates (IsNew, "If-None-Match: *") or replaces (If-Match the strong ETag) one object.
    void PutEvent(const std::string &Url, const std::string &Data, const std::string &ETag, bool IsNew);
    // Deletes one calendar object if it still has the strong ETag.
    void DeleteEvent(const std::string &Url, const std::string &ETag);

    // The calendar collections reached from BaseUrl, hrefs absolute.
    TCalDAVResources DiscoverCalendars();
    // The calendar objects of one collection with events in the range; each with an absolute
    // Href, its ETag and CalendarData. Bounds are local date-times sent as they are, with a "Z".
    TCalDAVResources FetchEvents(const std::string &Url, TDateTime RangeStart, TDateTime RangeEnd);
    // The same for every VTODO object of a collection.
    TCalDAVResources FetchTasks(const std::string &Url);
    // The multistatus reader: namespace-blind, refuses document type and entity declarations.
    static TCalDAVResources Resources(const std::string &Xml);
    // What the collection's OPTIONS reply advertises about automatic scheduling.
    TInvitationSupport InvitationSupport(const std::string &Url);
    // InvitationSupport confirmed by the account's scheduling addresses; isIncomplete when the
    // server advertises scheduling but the addresses cannot be had.
    TInvitationSupport DetectInvitationSupport(const std::string &Url);
    // The account's calendar-user addresses; requires a schedule outbox.
    TCalDAVAddresses SchedulingAddresses();

private:
    TCalDAVResources PropfindResources(const std::string &Url, const std::string &Depth, bool AllowWellKnown);
    TCalDAVResources FetchObjects(const std::string &Url, const std::string &Body, bool Tasks);

    std::string FBaseUrl;
    std::string FUsername;
    std::string FPassword;
    std::string FLastUrl;
    std::string FLastETag;
    std::string FLastDAV;
    bool FAllowLocalHttp = false;
};
