#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// A real Radicale CalDAV server for tests: HTTPS on a free loopback port with a certificate from
// the test CA, htpasswd users and a storage folder of its own under the build tree. The server is
// started by the constructor and stopped (and its folder removed) by Stop or the destructor.
//
//   TRadicaleServer Server({{{"ann", "secret"}}, {{"ann", "work", "Work", "#3366ccff"}}});
//   TCalDAVClient Client(Server.BaseUrl(), "ann", "secret", false);
//
// Radicale answers PROPFIND "/" with the user's principal "/<user>/", which is also the calendar
// home; "/.well-known/caldav" redirects (301) to "/". Items are stored as <collection>/<file>.
//
// The test executable must link quillora_test_transport so that libcurl trusts the test CA.

struct TRadicaleUser {
    std::string Name;
    std::string Password;
};

// One calendar object stored before the server starts; FileName is the last path segment.
struct TRadicaleItem {
    std::string FileName; // such as "standup.ics"
    std::string Data;     // one VCALENDAR with one UID
};

struct TRadicaleCalendar {
    std::string Owner;       // a user name
    std::string Name;        // the collection's path segment
    std::string DisplayName; // empty: no display name
    std::string Color;       // "#rrggbb" or "#rrggbbaa", empty: none
    std::string Components = "VEVENT,VTODO";
    std::vector<TRadicaleItem> Items;
};

struct TRadicaleSetup {
    std::vector<TRadicaleUser> Users;
    std::vector<TRadicaleCalendar> Calendars;
    // Host names the certificate names besides the loopback ones and the fixed provider hosts,
    // for tests that route a provider's CalDAV host here (RouteTestHost in uTestTransport.h).
    std::vector<std::string> ExtraHosts;
};

class TRadicaleServer
{
public:
    // Starts the server and waits until it accepts requests; throws std::runtime_error with
    // Radicale's log when it does not start.
    explicit TRadicaleServer(const TRadicaleSetup &Setup);
    ~TRadicaleServer();
    TRadicaleServer(const TRadicaleServer &) = delete;
    TRadicaleServer &operator=(const TRadicaleServer &) = delete;

    // Stops the server and removes its folder; safe to call twice.
    void Stop();

    int Port() const { return FPort; }
    // "https://127.0.0.1:<port>/"
    std::string BaseUrl() const;
    // BaseUrl + owner + "/" + name + "/"
    std::string CalendarUrl(const std::string &Owner, const std::string &Name) const;
    // The test CA certificate (PEM) that signed the server's certificate.
    std::string CaFile() const { return FCaFile; }
    // The folder of one collection on disk, to check what a request stored.
    std::string CollectionFolder(const std::string &Owner, const std::string &Name) const;
    // What Radicale wrote to standard output and standard error so far.
    std::string LogText() const;

private:
    void WriteFiles(const TRadicaleSetup &Setup);
    void Launch();

    std::string FFolder;
    std::string FCaFile;
    pid_t FPid = -1;
    int FPort = 0;
};
