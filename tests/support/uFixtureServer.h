#pragma once

// A scriptable HTTPS server on loopback for services that cannot run here (Google, Microsoft,
// Zoom). It runs in-process on its own threads (one accepting, one per connection), speaks
// HTTP/1.1 over OpenSSL and closes every connection after one reply.
//
//   TFixtureServer Server;                      // certificate from the shared test CA
//   TProviderRouting Routing(Server.Port());    // uTestTransport.h
//   Server.On("GET", "https://www.googleapis.com/calendar/v3/users/me/calendarList",
//             {200, {{"Content-Type", "application/json"}}, R"({"items": []})"});
//   ... run the code under test ...
//   EXPECT_EQ(Server.Requests().at(0).Header("authorization"), "Bearer token");
//
// A request that no route matches gets 404 with the body "no fixture route" and is logged too.

#include "uTestCertificates.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using TFixtureHeaders = std::vector<std::pair<std::string, std::string>>;

// One request as received.
struct TFixtureRequest {
    std::string Method;
    std::string Target;      // the request target as sent: path and query
    std::string Path;        // Target up to "?"
    std::string Query;       // after "?", without it; empty when none
    std::string Host;        // the Host header without ":443"
    TFixtureHeaders Headers; // names lower-cased, values trimmed, in arrival order
    std::string Body;

    // The value of the first header named Name (any case), or empty.
    std::string Header(const std::string &Name) const;
    bool HasHeader(const std::string &Name) const;
};

// One scripted reply.
struct TFixtureReply {
    int Status = 200;
    TFixtureHeaders Headers; // sent as given; Content-Length and Connection are added
    std::string Body;
    // When not 0: the body is this many filler bytes ('x') streamed in 64 KiB pieces; Body is
    // ignored.
    uint64_t StreamBytes = 0;
    // Wait this long before the status line (the connection stays open meanwhile).
    std::chrono::milliseconds Delay{0};
    // Hold the reply until ReleaseHeld() or the server stops; then it is sent (or, when the
    // server stops, the connection is closed).
    bool Hold = false;
    // Send "HTTP/1.1 100 Continue" with these headers before the final reply.
    bool Interim100 = false;
    TFixtureHeaders InterimHeaders;
    // Cut the connection after this many body bytes, although Content-Length announced the
    // whole body. -1: send everything.
    int64_t CutAfterBodyBytes = -1;
    // Close the connection without sending anything.
    bool Drop = false;
};

using TFixtureHandler = std::function<TFixtureReply(const TFixtureRequest &)>;

class TFixtureServer {
public:
    // Listens on 127.0.0.1 on a free port with a certificate from IssueTestServerCertificate.
    TFixtureServer();
    // Listens with the given certificate (a wrong-host one, or one from another CA).
    explicit TFixtureServer(const TTestServerCertificate &Certificate);
    // Stops: held replies are dropped, open connections are closed, threads are joined.
    ~TFixtureServer();
    TFixtureServer(const TFixtureServer &) = delete;
    TFixtureServer &operator=(const TFixtureServer &) = delete;

    uint16_t Port() const;
    // The certificate the server presents.
    const TTestServerCertificate &Certificate() const;

    // Adds a route. Target is "https://host/path" (the Host header must match too) or "/path";
    // a "?" in it makes the query part of the match, otherwise any query matches; a final "*"
    // matches any rest. Method "*" matches any method. The route added last wins.
    void On(const std::string &Method, const std::string &Target, TFixtureReply Reply);
    // The same with a reply computed per request (called on the connection's thread).
    void On(const std::string &Method, const std::string &Target, TFixtureHandler Handler);
    // Removes every route.
    void ClearRoutes();

    // Every request received so far, in arrival order (logged before its reply is sent).
    std::vector<TFixtureRequest> Requests() const;
    void ClearRequests();
    // Waits until at least Count requests were received; false after Timeout.
    bool WaitForRequests(std::size_t Count, std::chrono::milliseconds Timeout) const;
    // Lets every reply that is held now go; replies held later wait for the next call.
    void ReleaseHeld();

private:
    struct TState;
    std::unique_ptr<TState> FState;
};
