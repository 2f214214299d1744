#pragma once

// A fixture authorization server for the Google, Microsoft and Zoom sign-ins, and the fake
// system browser that drives it. The server is a TFixtureServer (loopback HTTPS, certificate from
// the shared test CA); TProviderRouting (uTestTransport.h) sends the provider hosts to it.
//
//   TOAuthFixture Fixture;                        // authorize, token and calendar-list routes
//   TProviderRouting Routing(Fixture.Port());
//   TGoogleOAuthSession Session(Fixture.GoogleClientId, Fixture.GoogleSecret);
//   Session.Start();
//   const std::string Location = FetchAuthorizationRedirect(Session.AuthorizationUrl(), Fixture.Port());
//   const std::string Answer = ReplayRedirect(Location);   // the listener's reply
//   ... wait for Session.Finished() ...
//   EXPECT_EQ(Fixture.Violations(), std::vector<std::string>{});
//
// The routes check what a correct client sends: the client id, the exact redirect address, the
// query and form keys in their fixed order, S256 with a 43-character challenge and state, the
// scopes, a code used once and only by the client and redirect it was issued to, the verifier
// against the challenge, the Google client secret, and bearer tokens it issued. A failed check
// answers 400 and is recorded in Violations(). Every code exchange issues a new refresh token, and
// so does every Zoom refresh grant (Zoom rotates them; the one before is then refused).

#include "uFixtureServer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <vector>

class TOAuthFixture
{
public:
    // What the fixture is told to do wrong.
    enum class TFailure {
        None,
        Deny,           // the authorize step redirects with error=access_denied
        NoRefreshToken, // token replies lack "refresh_token"
        NoAccessToken,  // token replies lack "access_token"
        OversizeReply,  // token replies of 65,537 bytes (valid JSON)
        NotJson,        // token replies are an HTML page with status 200
        NotObject,      // token replies are a JSON array
        NoCalendars,    // calendar lists are empty
        HoldToken,      // code-exchange replies are held until the server stops
    };

    const std::string GoogleClientId =
        "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com";
    const std::string GoogleSecret = "GOCSPX-fixture-secret";
    const std::string MicrosoftClientId = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    const std::string ZoomClientId = "ZoomFixtureClient";
    // The account the listings describe.
    const std::string GoogleAccount = "ann@example.com";
    const std::string MicrosoftUserId = "00000000-0000-0000-0000-0000000000a1";

    TOAuthFixture();
    ~TOAuthFixture();
    TOAuthFixture(const TOAuthFixture &) = delete;
    TOAuthFixture &operator=(const TOAuthFixture &) = delete;

    uint16_t Port() const;
    TFixtureServer &Server();

    void SetFailure(TFailure Failure);
    // Every check that failed, as "<route>: <what>", in arrival order.
    std::vector<std::string> Violations() const;
    // The refresh token the last code exchange (or Zoom refresh) of Provider ("Google",
    // "Microsoft", "Zoom") issued.
    std::string LastRefreshToken(const std::string &Provider) const;
    // Code exchanges answered so far (held ones included).
    int CodeExchanges() const;
    // A refresh token for Provider as a code exchange issues it (it replaces the last one), for
    // tests that start from an account that is signed in already.
    std::string IssueRefreshToken(const std::string &Provider);
    // True when Request carries a bearer token this fixture issued to Provider.
    bool AcceptsBearer(const TFixtureRequest &Request, const std::string &Provider) const;

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

// What a system browser does with an authorization address, short of following the redirect:
// GET it over HTTPS (trusting the shared test CA, the provider hosts sent to FixturePort) and
// return the Location of the redirect. Raises std::runtime_error with the reply when there is
// none.
std::string FetchAuthorizationRedirect(const std::string &AuthorizationUrl, uint16_t FixturePort);

// Sends Request to 127.0.0.1:Port (or [::1]:Port with AF_INET6) over raw TCP and returns what
// came back until the other side closed: empty when it closed without a reply. Gives up after
// 10 s and returns what it has.
std::string RawLoopbackExchange(uint16_t Port, const std::string &Request, int Family = AF_INET);

// Replays a redirect Location ("http://127.0.0.1:<port>/..." or "http://localhost:<port>/...") to
// the loopback listener the way a browser does, over Family for "localhost"; the listener's reply.
std::string ReplayRedirect(const std::string &Location, int Family = AF_INET);
