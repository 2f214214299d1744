// The loopback sign-in sessions against the fixture authorization server (loopback HTTPS with
// the test CA), with a fake browser that fetches the authorization address without following the
// redirect and replays it to the listener, and a raw TCP client for what browsers never send.

#include "uCalDAVCredentials.h"
#include "uOAuthSession.h"

#include "uKeyringSuite.h"
#include "uOAuthFixture.h"
#include "uTestTransport.h"

#include "uTestSentences.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{

using TFailure = TOAuthFixture::TFailure;

// Picks the session class in NewSession. The two Microsoft kinds build the same class and differ
// only in the bool passed to it, which shows later in the calendar ID prefixes "mswork-{" and
// "mspersonal-{".
enum class TKind { Google, MicrosoftWork, MicrosoftPersonal, Zoom };

// Both Microsoft kinds fall through to one word, so they share their error sentences, the
// fixture's token lookup and the keyring account name built from it.
const char *Word(TKind Kind)
{
    return Kind == TKind::Google ? "Google" : Kind == TKind::Zoom ? "Zoom" : "Microsoft";
}

// Returns a session that is built but not started; the caller has to call Start. An omitted Limits
// leaves the session's own defaults in place, and only the deadline test passes another value.
std::unique_ptr<TOAuthSession> NewSession(TKind Kind, const TOAuthFixture &Fixture,
                                          TOAuthSessionLimits Limits = {})
{
    switch (Kind) {
    case TKind::Google:
        return std::make_unique<TGoogleOAuthSession>(Fixture.GoogleClientId, Fixture.GoogleSecret, Limits);
    case TKind::MicrosoftWork:
        return std::make_unique<TMicrosoftOAuthSession>(Fixture.MicrosoftClientId, true, Limits);
    case TKind::MicrosoftPersonal:
        return std::make_unique<TMicrosoftOAuthSession>(Fixture.MicrosoftClientId, false, Limits);
    case TKind::Zoom:
        return std::make_unique<TZoomOAuthSession>(Fixture.ZoomClientId, Limits);
    }
    // Reached only for a value outside the enum. Leaving out a default case lets the compiler warn
    // when a new kind is added without a session.
    return nullptr;
}

// A guard against a hung session, not a speed check.
bool WaitFinished(const TOAuthSession &Session, std::chrono::seconds Limit = std::chrono::seconds(30))
{
    // The steady clock keeps a change of the system time from stretching or cutting the wait.
    const auto End = std::chrono::steady_clock::now() + Limit;
    while (!Session.Finished() && std::chrono::steady_clock::now() < End)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Asked once more after the loop, so a session that finished during the last 10 ms sleep still
    // counts.
    return Session.Finished();
}

// The blank line that ends the headers is part of the request, so the listener gets a complete
// one. The malformed rows further down are written by hand instead.
std::string Get(const std::string &Target)
{
    return "GET " + Target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// A connected socket to 127.0.0.1:Port, or -1.
int ConnectLoopback(uint16_t Port)
{
    const int Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port and address go into the structure in network byte order.
    Address.sin_port = htons(Port);
    if (::connect(Socket, reinterpret_cast<sockaddr *>(&Address), sizeof Address) != 0) {
        ::close(Socket);
        // The socket is closed before -1 is returned, so a failed connection leaves no descriptor
        // behind.
        return -1;
    }
    return Socket;
}

// The query of a redirect Location ("...?code=..&state=..").
std::string QueryOf(const std::string &Location)
{
    return Location.substr(Location.find('?') + 1);
}

// The inode of the socket listening on 127.0.0.1:Port, from /proc/net/tcp.
std::string ListenerInode(uint16_t Port)
{
    // The inode is the one name for a socket that another process's descriptor list shows as well,
    // which is what the inheritance test compares.
    std::ifstream Table("/proc/net/tcp");
    std::string Line;
    char Local[32];
    std::snprintf(Local, sizeof Local, "0100007F:%04X", Port);
    // The heading line is parsed like a row, but its second word is no address and so matches
    // nothing.
    while (std::getline(Table, Line)) {
        std::istringstream Fields(Line);
        std::string Slot, LocalAddress, Remote, State, Queues, Timer, Retransmits, Uid, Timeout, Inode;
        // Splitting on blanks works because the two queue sizes, like the timer and its expiry,
        // are joined by a colon into one word. That makes the inode the tenth word.
        Fields >> Slot >> LocalAddress >> Remote >> State >> Queues >> Timer >> Retransmits >> Uid >>
            Timeout >> Inode;
        // State 0A is LISTEN. Connections accepted on the port have the same local address, and
        // without this check one of their inodes could be returned.
        if (LocalAddress == Local && State == "0A")
            return Inode;
    }
    // Empty when nothing listens on the port, which the caller has to check.
    return {};
}

class SignIn : public TKeyringSuite
{
protected:
    // Declared before Routing, which reads its port: members are built in this order and destroyed
    // in reverse, so the routing ends while the server still exists. A new pair is made for every
    // test, so a failure set in one does not reach the next.
    TOAuthFixture Fixture;
    TProviderRouting Routing{Fixture.Port()};
};

} // namespace

TEST_F(SignIn, WholeSignInsStoreTheRefreshTokenAndListTheCalendars)
{
    struct TRow {
        TKind Kind;
        int Family; // how the browser reaches a "localhost" redirect
        std::vector<std::string> Names;
    };
    // The work account replays over IPv6 and the personal one over IPv4, so the Microsoft session
    // has to answer on both loopbacks. Zoom lists no calendars and must still succeed, unlike the
    // other providers, for which an empty list is a failure in the next test.
    const std::vector<TRow> Rows = {
        {TKind::Google, AF_INET, {"Ann", "Google Calendar"}},
        {TKind::MicrosoftWork, AF_INET6, {"Calendar", "Shared (read-only)"}},
        {TKind::MicrosoftPersonal, AF_INET, {"Calendar", "Shared (read-only)"}},
        {TKind::Zoom, AF_INET, {}},
    };
    for (const TRow &Row : Rows) {
        SCOPED_TRACE(Word(Row.Kind));
        std::unique_ptr<TOAuthSession> Session = NewSession(Row.Kind, Fixture);
        Session->Start();
        const std::string Location = FetchAuthorizationRedirect(Session->AuthorizationUrl(), Fixture.Port());
        // With a start position of 0, rfind can match only at the beginning, so this is a prefix
        // check: the code has to be sent to the session's own redirect address.
        EXPECT_EQ(Location.rfind(Session->RedirectUri() + "?code=", 0), 0u) << Location;
        EXPECT_EQ(ReplayRedirect(Location, Row.Family), OAuthAcceptedReply());
        // The browser gets its page before the sign-in is complete, so the results below may be
        // read only once the session has finished.
        ASSERT_TRUE(WaitFinished(*Session));
        EXPECT_EQ(Session->ErrorMessage(), "");
        ASSERT_EQ(Session->Outcome(), TSignInOutcome::Succeeded);

        std::string Token = Session->TakeRefreshToken();
        // Compared before the next row runs, because both Microsoft rows ask under the same word
        // and a later sign-in changes which token is the last.
        EXPECT_EQ(Token, Fixture.LastRefreshToken(Word(Row.Kind)));
        EXPECT_EQ(Session->TakeRefreshToken(), ""); // handed over once, no copy kept
        // The two Microsoft rows share this account name, so the second saves over the entry of
        // the first and must read back its own token.
        const std::string Account = std::string("{account-") + Word(Row.Kind) + "}";
        SaveCalendarPassword(Account, Token);
        EXPECT_EQ(LoadCalendarPassword(Account), Token);

        std::vector<std::string> Names;
        for (const TNewRemoteCalendar &Calendar : Session->Calendars())
            Names.push_back(Calendar.Name);
        // Vectors compare element by element, so the order of the calendars counts as well as
        // their names.
        EXPECT_EQ(Names, Row.Names);
        const bool Microsoft = Row.Kind == TKind::MicrosoftWork || Row.Kind == TKind::MicrosoftPersonal;
        // Only Google yields an account address and only Microsoft a user ID; for the other kinds
        // the value has to stay empty.
        EXPECT_EQ(Session->AccountEmail(), Row.Kind == TKind::Google ? Fixture.GoogleAccount : "");
        EXPECT_EQ(Session->UserId(), Microsoft ? Fixture.MicrosoftUserId : "");
        for (const TNewRemoteCalendar &Calendar : Session->Calendars()) {
            // The last prefix would also be chosen for Zoom, but its calendar list is empty, so
            // the loop body does not run for it.
            const std::string Prefix = Row.Kind == TKind::Google          ? "google-{"
                                       : Row.Kind == TKind::MicrosoftWork ? "mswork-{"
                                                                          : "mspersonal-{";
            EXPECT_EQ(Calendar.Id.rfind(Prefix, 0), 0u) << Calendar.Id;
        }
        EXPECT_TRUE(Session->ListenerOpen()); // until the owner frees the session
    }
    // Checked after all rows, so it covers the four sign-ins together. Comparing with an empty
    // vector makes a failure print the violations themselves.
    EXPECT_EQ(Fixture.Violations(), std::vector<std::string>{});
}

TEST_F(SignIn, FailuresEndWithTheProvidersSentenceAndNoTokens)
{
    struct TRow {
        TKind Kind;
        TFailure Failure;
        std::string Sentence; // after "<Word> sign-in failed: "
    };
    // A missing access token and a missing refresh token share one sentence, and so do a reply
    // that is not JSON and one that is JSON but not an object. An oversized reply has its own.
    const std::vector<TRow> Rows = {
        {TKind::Google, TFailure::Deny, "Google sign-in was cancelled or denied."},
        {TKind::MicrosoftWork, TFailure::Deny, "Microsoft sign-in was cancelled or denied."},
        {TKind::Zoom, TFailure::Deny, "Zoom sign-in was cancelled or denied."},
        {TKind::Google, TFailure::NoRefreshToken,
         "Google did not provide a refresh token. Try connecting again."},
        {TKind::MicrosoftPersonal, TFailure::NoAccessToken,
         "Microsoft did not provide a refresh token. Try connecting again."},
        {TKind::Zoom, TFailure::NoRefreshToken,
         "Zoom did not provide a refresh token. Try connecting again."},
        {TKind::Zoom, TFailure::OversizeReply, "Zoom returned an unexpected sign-in response."},
        {TKind::Google, TFailure::NotJson, "Google returned an invalid sign-in response."},
        {TKind::MicrosoftWork, TFailure::NotObject, "Microsoft returned an invalid sign-in response."},
        // An empty Google list has no primary calendar either, which the listing reports first.
        {TKind::Google, TFailure::NoCalendars,
         "Google did not identify the primary calendar for this account."},
        {TKind::MicrosoftWork, TFailure::NoCalendars, "No Microsoft calendars were found."},
    };
    for (const TRow &Row : Rows) {
        SCOPED_TRACE(Row.Sentence);
        // Set before the session starts, so it is in force for the authorization request as well
        // as for the later token and calendar requests.
        Fixture.SetFailure(Row.Failure);
        std::unique_ptr<TOAuthSession> Session = NewSession(Row.Kind, Fixture);
        Session->Start();
        // The browser shows the success page even where the sign-in then fails.
        EXPECT_EQ(
            ReplayRedirect(FetchAuthorizationRedirect(Session->AuthorizationUrl(), Fixture.Port()), AF_INET),
            OAuthAcceptedReply());
        ASSERT_TRUE(WaitFinished(*Session));
        EXPECT_EQ(Session->Outcome(), TSignInOutcome::Failed);
        // For the denied Zoom row the full text is "Zoom sign-in failed: Zoom sign-in was
        // cancelled or denied.": the prefix is added even where the sentence names the provider
        // itself.
        EXPECT_EQ(Session->ErrorMessage(), std::string(Word(Row.Kind)) + " sign-in failed: " + Row.Sentence);
        // This matters most for the NoCalendars rows, where the tokens have already been issued
        // when the listing fails. A failed session must not hand one out.
        EXPECT_EQ(Session->TakeRefreshToken(), "");
        EXPECT_TRUE(Session->Calendars().empty());
    }
    EXPECT_EQ(Fixture.Violations(), std::vector<std::string>{});
}

TEST_F(SignIn, GoogleWithTheWrongSecretGetsTheSecretSentence)
{
    // The client ID is the right one, so the constructor accepts it. The secret is judged by the
    // server during the code exchange, after the browser's part is over, and the refusal must come
    // out as the sentence about the secret instead of a bare status.
    TGoogleOAuthSession Session(Fixture.GoogleClientId, "GOCSPX-not-this-one");
    Session.Start();
    ReplayRedirect(FetchAuthorizationRedirect(Session.AuthorizationUrl(), Fixture.Port()));
    ASSERT_TRUE(WaitFinished(Session));
    EXPECT_EQ(Session.Outcome(), TSignInOutcome::Failed);
    EXPECT_EQ(Session.ErrorMessage(), "Google sign-in failed: Google requires the desktop client secret.");
}

TEST_F(SignIn, ConstructorsRefuseBadClientIds)
{
    // Wrapping each constructor in a lambda delays it until SentenceOf runs it, so its sentence
    // can be collected. An empty or too short ID and one of the wrong form get different
    // sentences, and the refusal comes before any Start.
    const std::vector<std::pair<std::function<void()>, std::string>> Rows = {
        {[] { TGoogleOAuthSession("", "s"); }, "A Google desktop client ID and loopback port are required."},
        {[] { TGoogleOAuthSession("1234-abc.example.com", "s"); }, "Invalid Google desktop client ID."},
        {[] { TMicrosoftOAuthSession("", true); }, "A Microsoft client ID is required."},
        {[] { TMicrosoftOAuthSession("not-a-guid", false); }, "Invalid Microsoft client ID."},
        {[] { TZoomOAuthSession("short"); }, "Enter the Zoom public client ID."},
        {[] { TZoomOAuthSession("with.dots"); }, "The Zoom public client ID is invalid."},
    };
    for (const auto &[Make, Sentence] : Rows)
        EXPECT_EQ(SentenceOf(Make), Sentence);
}

TEST_F(SignIn, StopWhileListeningEndsStoppedWithoutASentence)
{
    // No browser visits the listener here, so the stop has to wake a session that is waiting for
    // its first connection.
    for (const TKind Kind : {TKind::Google, TKind::MicrosoftWork, TKind::Zoom}) {
        std::unique_ptr<TOAuthSession> Session = NewSession(Kind, Fixture);
        Session->Start();
        Session->Terminate();
        // Five seconds instead of the usual thirty, so a stop that is noticed only late fails the
        // test.
        ASSERT_TRUE(WaitFinished(*Session, std::chrono::seconds(5)));
        // A stop by the owner is an outcome of its own: it is not reported as a failure and leaves
        // the message empty.
        EXPECT_EQ(Session->Outcome(), TSignInOutcome::Stopped);
        EXPECT_EQ(Session->ErrorMessage(), "");
        EXPECT_TRUE(Session->ListenerOpen());
    }
}

TEST_F(SignIn, StopDuringTheCodeExchangeDoesNotWaitForTheTransferTimeOut)
{
    // The server takes the code and then keeps its reply back, which leaves the session inside a
    // running transfer when the stop arrives.
    Fixture.SetFailure(TFailure::HoldToken);
    TMicrosoftOAuthSession Session(Fixture.MicrosoftClientId, true);
    Session.Start();
    EXPECT_EQ(ReplayRedirect(FetchAuthorizationRedirect(Session.AuthorizationUrl(), Fixture.Port())),
              OAuthAcceptedReply());
    // The exchange reached the server, whose reply is held.
    const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Terminating any earlier could hit the session while it still listens or is about to connect,
    // which is the case of the previous test. The server's count is the sign that the request has
    // arrived.
    while (Fixture.CodeExchanges() == 0 && std::chrono::steady_clock::now() < End)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Exactly one: the code has been sent and was not sent again.
    ASSERT_EQ(Fixture.CodeExchanges(), 1);
    Session.Terminate();
    // The transfer's own time-out is 30 s; a stop that waited for it would miss this guard.
    ASSERT_TRUE(WaitFinished(Session, std::chrono::seconds(10)));
    EXPECT_EQ(Session.Outcome(), TSignInOutcome::Stopped);
    EXPECT_EQ(Session.ErrorMessage(), "");
    EXPECT_EQ(Session.TakeRefreshToken(), "");
}

TEST_F(SignIn, DeadlineEndsTimedOutAndTheListenerStaysOpen)
{
    // Nothing visits the listener, so the 300 ms deadline is what ends the session.
    for (const TKind Kind : {TKind::Google, TKind::MicrosoftPersonal, TKind::Zoom}) {
        std::unique_ptr<TOAuthSession> Session = NewSession(Kind, Fixture, {.DeadlineMs = 300});
        Session->Start();
        ASSERT_TRUE(WaitFinished(*Session));
        EXPECT_EQ(Session->Outcome(), TSignInOutcome::TimedOut);
        // A time-out has its own sentence, without the "sign-in failed: " part that failures
        // carry.
        EXPECT_EQ(Session->ErrorMessage(), std::string(Word(Kind)) + " sign-in timed out. Please try again.");
        EXPECT_TRUE(Session->ListenerOpen());
        // Still listening: a connection is taken by the system's backlog.
        const int Socket = ConnectLoopback(Session->Port());
        EXPECT_GE(Socket, 0);
        ::close(Socket);
    }
}

TEST_F(SignIn, ListenerAnswersBadInputAndStillTakesTheRealCallback)
{
    TGoogleOAuthSession Session(Fixture.GoogleClientId, Fixture.GoogleSecret);
    Session.Start();
    // The genuine redirect is fetched first and held back, so the requests below can carry the
    // real code and state and be refused for their form alone.
    const std::string Location = FetchAuthorizationRedirect(Session.AuthorizationUrl(), Fixture.Port());
    const std::string Query = QueryOf(Location); // code=...&state=...
    // With "code=AB&state=XY" the mark is found at 7 and its own 7 characters are skipped, which
    // leaves "XY". For the code, 5 characters are skipped and 7 - 5 = 2 are taken, "AB".
    const std::string State = Query.substr(Query.find("&state=") + 7);
    const std::string Code = Query.substr(5, Query.find('&') - 5);
    const std::string Refused = OAuthRefusedReply();
    const std::string Callback = "/oauth2/callback?" + Query;

    // A readable GET with a wrong path, a repeated or extra parameter or a wrong state gets the
    // refused page; anything that is not a proper GET request line gets no answer, just a closed
    // connection. The last row passes its length because the text starts with a zero byte and
    // would otherwise be empty.
    const std::vector<std::pair<std::string, std::string>> Rows = {
        {Get("/favicon.ico"), Refused},
        {"POST " + Callback + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n", ""},
        {"get " + Callback + " HTTP/1.1\r\n\r\n", ""},
        {Get(Callback + "&error=access_denied"), Refused},
        {Get(Callback + "&code=" + Code), Refused},
        {Get("/oauth2/callback?code=" + Code + "&state=" + State.substr(0, State.size() - 1) + "x"), Refused},
        {Get("/callback?" + Query), Refused},
        {Get("/oauth2/callback/?" + Query), Refused},
        {"GET " + Callback + " HTTP/1.1", ""},                                  // no line end
        {"GET " + Callback + "\r\n\r\n", ""},                                   // no blank after the target
        {"GET " + Callback + std::string(8193, 'x') + " HTTP/1.1\r\n\r\n", ""}, // 8,193 bytes and more
        {"", ""},
        {std::string("\0\xff\r\n\r\n", 6), ""},
    };
    // The rows run one after another against the same session, so none of them may end it. The
    // message is cut to 80 characters because one request is over 8,000 bytes long.
    for (const auto &[Request, Expected] : Rows)
        EXPECT_EQ(RawLoopbackExchange(Session.Port(), Request), Expected) << Request.substr(0, 80);

    // A slow client, one byte a second: the one receive takes what came and the connection ends.
    {
        const int Socket = ConnectLoopback(Session.Port());
        ASSERT_GE(Socket, 0);
        std::string Answer;
        bool Closed = false;
        const std::string Request = Get(Callback);
        // Sends at most "GET /", the first five bytes of a valid request. MSG_NOSIGNAL turns a
        // write to a closed connection into an error return instead of a signal that would end the
        // test program.
        for (std::size_t I = 0; I < 5 && !Closed; ++I) {
            ::send(Socket, Request.data() + I, 1, MSG_NOSIGNAL);
            // The poll sets the pace and watches for the end at once: it waits up to a second, and
            // returns early when the listener closes the connection.
            pollfd Poll{Socket, POLLIN, 0};
            if (::poll(&Poll, 1, 1000) > 0) {
                char Buffer[512];
                const ssize_t N = ::recv(Socket, Buffer, sizeof Buffer, 0);
                if (N > 0)
                    Answer.append(Buffer, static_cast<std::size_t>(N));
                // Zero is an orderly close and a negative value a reset, which can follow when a
                // side closes with bytes still unread. Both count as closed.
                Closed = N <= 0;
            }
        }
        ::close(Socket);
        EXPECT_TRUE(Closed);
        EXPECT_EQ(Answer, "");
    }
    // None of the requests so far may have used up the sign-in.
    EXPECT_FALSE(Session.Finished());

    // A second connection while the first is open and silent: served once the first ends.
    std::string Idle;
    std::thread First([&] { Idle = RawLoopbackExchange(Session.Port(), "GET /"); });
    // Gives the thread time to connect first, so that the real callback below is the one that has
    // to queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(RawLoopbackExchange(Session.Port(), Get(Callback)), OAuthAcceptedReply());
    // The thread writes Idle, so it may be read only after the join.
    First.join();
    EXPECT_EQ(Idle, "");

    ASSERT_TRUE(WaitFinished(Session));
    EXPECT_EQ(Session.ErrorMessage(), "");
    // The code that succeeds here is the one the refused requests carried, so refusing them must
    // not have spent it.
    EXPECT_EQ(Session.Outcome(), TSignInOutcome::Succeeded);
    EXPECT_EQ(Fixture.Violations(), std::vector<std::string>{});
}

TEST_F(SignIn, MicrosoftListensOnBothLoopbacksAndTakesOnlyRootTargets)
{
    TMicrosoftOAuthSession Session(Fixture.MicrosoftClientId, true);
    // The port is already known before Start, because the constructor binds it. The address says
    // localhost, which a browser may resolve to either loopback.
    EXPECT_EQ(Session.RedirectUri(), "http://localhost:" + std::to_string(Session.Port()) + "/");
    // Nobody else can take [::1] on the redirect's port.
    const int Rival = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Keeps the rival to IPv6 alone, so a refused bind speaks about [::1] and not about the
    // listener on 127.0.0.1.
    const int On = 1;
    ::setsockopt(Rival, IPPROTO_IPV6, IPV6_V6ONLY, &On, sizeof On);
    sockaddr_in6 V6{};
    V6.sin6_family = AF_INET6;
    V6.sin6_addr = in6addr_loopback;
    V6.sin6_port = htons(Session.Port());
    EXPECT_NE(::bind(Rival, reinterpret_cast<sockaddr *>(&V6), sizeof V6), 0);
    // Tells an occupied port from other reasons, such as a system without IPv6. It is read before
    // the close, which could change errno.
    EXPECT_EQ(errno, EADDRINUSE);
    ::close(Rival);

    Session.Start();
    const std::string Query = QueryOf(FetchAuthorizationRedirect(Session.AuthorizationUrl(), Fixture.Port()));
    // The real query under a foreign path is refused on either family without ending the session.
    // The same query under "/" is then accepted, so the path alone made the difference.
    EXPECT_EQ(RawLoopbackExchange(Session.Port(), Get("/oauth2/callback?" + Query), AF_INET6),
              OAuthRefusedReply());
    EXPECT_EQ(RawLoopbackExchange(Session.Port(), Get("/favicon.ico"), AF_INET), OAuthRefusedReply());
    EXPECT_EQ(RawLoopbackExchange(Session.Port(), Get("/x?" + Query), AF_INET6), OAuthRefusedReply());
    EXPECT_EQ(RawLoopbackExchange(Session.Port(), Get("/?" + Query), AF_INET6), OAuthAcceptedReply());
    ASSERT_TRUE(WaitFinished(Session));
    EXPECT_EQ(Session.Outcome(), TSignInOutcome::Succeeded);
    EXPECT_EQ(Fixture.Violations(), std::vector<std::string>{});
}

TEST_F(SignIn, TheBrowserStartedForTheSignInDoesNotInheritTheListener)
{
    TZoomOAuthSession Session(Fixture.ZoomClientId);
    // The listener exists from construction on, so the session need not be started for this check.
    const std::string Inode = ListenerInode(Session.Port());
    // With an empty inode the search below would look for "socket:[]", find nothing and pass
    // without having checked anything.
    ASSERT_FALSE(Inode.empty());
    // A child started the way the browser is (fork and exec) lists its open descriptors.
    FILE *Child = ::popen("for f in /proc/$$/fd/*; do readlink \"$f\"; done", "r");
    ASSERT_NE(Child, nullptr);
    std::string Listing;
    char Buffer[256];
    // fgets may return a line in pieces of up to 255 bytes; appending them restores it. Reading to
    // the end also lets the child finish before it is closed.
    while (std::fgets(Buffer, sizeof Buffer, Child))
        Listing += Buffer;
    ::pclose(Child);
    EXPECT_NE(Listing.find("pipe:["), std::string::npos) << Listing; // the listing itself worked
    EXPECT_EQ(Listing.find("socket:[" + Inode + "]"), std::string::npos) << Listing;
}
