#pragma once

// A Google Calendar API v3 fixture that keeps real state: calendars with events, each event with
// an "etag" that every change renews. It stands on a TOAuthFixture (loopback HTTPS, the token
// endpoint with its refresh grant, the calendar list) and adds the event routes:
//
//   GET    calendars/{calendar}/events?singleEvents=true&maxResults=2500&timeMin=..&timeMax=..
//   GET    calendars/{calendar}/events/{event}
//   POST   calendars/{calendar}/events          (new id, etag, link; a Meet request is honoured
//                                                with conferenceDataVersion=1)
//   PATCH  calendars/{calendar}/events/{event}  (If-Match required; a stale one gets 412)
//   DELETE calendars/{calendar}/events/{event}  (If-Match required; an instance of a series is
//                                                marked cancelled, a series goes with its
//                                                instances)
//   GET    users/me/calendarList/{calendar}     (its conferenceProperties)
//
// A listing returns the single events and the instances of series (never a series itself), in
// the order they were added, PageSize per page with a page token that needs encoding. A request
// that breaks the client's rules (no bearer token the fixture issued, another user agent, a
// write without the JSON content type or without If-Match, a listing with another query) is
// answered 400 and recorded in Violations().
//
//   TGoogleCalendarFixture Google;
//   TProviderRouting Routing(Google.Port());
//   const std::string Id = Google.Add(Google.Calendar, R"({"summary": "Review", ...})");
//   GoogleSaveEvent(Google.ClientId(), Google.RefreshToken(), Google.Calendar, Id, ...);
//   EXPECT_EQ(Google.Event(Google.Calendar, Id)["summary"], "New title");

#include "uFixtureServer.h"
#include "uOAuthFixture.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TGoogleCalendarFixture
{
public:
    using TJson = nlohmann::ordered_json;

    // The account's primary calendar (the account's address), created with the fixture.
    const std::string Calendar = "ann@example.com";

    TGoogleCalendarFixture();
    ~TGoogleCalendarFixture();
    TGoogleCalendarFixture(const TGoogleCalendarFixture &) = delete;
    TGoogleCalendarFixture &operator=(const TGoogleCalendarFixture &) = delete;

    uint16_t Port() const;
    TFixtureServer &Server();
    TOAuthFixture &OAuth();
    const std::string &ClientId() const;
    const std::string &ClientSecret() const;
    // The signed-in account's refresh token (issued when the fixture starts).
    const std::string &RefreshToken() const;

    // Adds an empty calendar; MeetAllowed decides its allowed conference solution types.
    void AddCalendar(const std::string &CalendarId, bool MeetAllowed = true);
    // Events per listing page (2,500 unless set).
    void SetPageSize(std::size_t Size);
    // The page's "defaultReminders" (none unless set).
    void SetDefaultReminders(const std::string &CalendarId, const TJson &Reminders);

    // Stores an event as if someone had created it on Google: EventJson is an event object;
    // "id" and "etag" are made when it has none. Returns the id.
    std::string Add(const std::string &CalendarId, const std::string &EventJson);
    // The event as the server has it now; null when there is none.
    TJson Event(const std::string &CalendarId, const std::string &EventId) const;
    // Every event of the calendar, series included, in the order they were added.
    std::vector<TJson> Events(const std::string &CalendarId) const;
    // A change made by someone else: Patch's members replace the event's, the etag is renewed.
    void Change(const std::string &CalendarId, const std::string &EventId, const TJson &Patch);
    // The same change, made right after the next read of that one event has been answered: it
    // lands between a write's check and its request.
    void ChangeAfterNextRead(const std::string &CalendarId, const std::string &EventId, const TJson &Patch);

    // Every broken rule, as "<route>: <what>", the sign-in fixture's included.
    std::vector<std::string> Violations() const;

private:
    struct TState;
    std::unique_ptr<TState> FState;
};
