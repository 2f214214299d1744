#pragma once

// A Microsoft identity platform token endpoint and Microsoft Graph calendar service that keep
// real state, on a loopback TFixtureServer (TProviderRouting sends the Microsoft hosts to it).
//
//   TGraphFixture Graph;
//   TProviderRouting Routing(Graph.Port());
//   SaveCalendarPassword(Account, Graph.IssueRefreshToken());
//   Graph.AddCalendar({.Id = "cal-1", .Name = "Calendar"});
//   const std::string Id = Graph.AddEvent("cal-1", {{"subject", "Standup"}, ...});
//   ... MicrosoftListEvents / MicrosoftSaveEvent ... against it ...
//   EXPECT_EQ(Graph.Violations(), std::vector<std::string>{});
//
// What it checks and keeps:
// - Token: the refresh grant's form keys in order (client_id, grant_type, refresh_token, scope),
//   the client id, one of the two scope texts, and the refresh token: only the latest one it
//   issued is accepted, and every refresh issues a new one, so a client that does not keep the
//   rotated token fails its next refresh.
// - Graph: bearer tokens it issued; the account ("me"), its calendars (paged), each calendar's
//   events with an "@odata.etag" that changes on every change; calendarView over the events
//   (series masters left out) that overlap the asked range, paged with "@odata.nextLink"; GET,
//   POST (new events), PATCH and DELETE with If-Match (a stale or missing version answers 412,
//   a missing event 404), and the three invitation answers.
// A failed check answers 400 and is recorded in Violations(). Requests are logged by the server
// (Server().Requests()).

#include "uFixtureServer.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TGraphCalendar {
    std::string Id;
    std::string Name = "Calendar";
    bool CanEdit = true;
    bool SharedWithMe = false;
    std::vector<std::string> OnlineMeetingProviders = {"teamsForBusiness"};
};

class TGraphFixture
{
public:
    enum class TTokenFailure {
        None,
        NoRefreshToken, // refresh replies lack "refresh_token" (the stored one stays valid)
        NoAccessToken,  // refresh replies lack "access_token"
        OversizeReply,  // refresh replies padded to 65,537 bytes (valid JSON)
        BrokenRefresh,  // the new refresh token holds a line feed (no keyring takes it)
    };

    const std::string ClientId = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    const std::string UserId = "00000000-0000-0000-0000-0000000000a1";

    TGraphFixture();
    ~TGraphFixture();
    TGraphFixture(const TGraphFixture &) = delete;
    TGraphFixture &operator=(const TGraphFixture &) = delete;

    uint16_t Port() const;
    TFixtureServer &Server();

    // A new refresh token for the account; every earlier one stops being accepted.
    std::string IssueRefreshToken();
    // The refresh token the endpoint accepts now.
    std::string CurrentRefreshToken() const;
    // Token refreshes answered so far.
    int Refreshes() const;
    void SetTokenFailure(TTokenFailure Failure);
    // The account's "mail" and "userPrincipalName" (ann@contoso.example and an empty one at first).
    void SetAccount(const std::string &Mail, const std::string &UserPrincipalName);
    // Events (and calendars) per page; 100 at first.
    void SetPageSize(int Size);

    void AddCalendar(const TGraphCalendar &Calendar);
    // Stores Event in the calendar with a new "id" (unless it has one), "@odata.etag" and, unless
    // given, "type" "singleInstance"; returns the id.
    std::string AddEvent(const std::string &CalendarId, nlohmann::json Event);
    // The event as stored now; null when there is none.
    nlohmann::json Event(const std::string &CalendarId, const std::string &EventId) const;
    std::size_t EventCount(const std::string &CalendarId) const;
    // Someone else changes the event: a new version, nothing else.
    void Touch(const std::string &CalendarId, const std::string &EventId);

    std::vector<std::string> Violations() const;

private:
    struct TState;
    std::unique_ptr<TState> FState;
};
