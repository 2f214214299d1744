#pragma once

// One sign-in with Google, Microsoft or Zoom (OAuth 2.0 authorization code with PKCE through a
// loopback redirect, RFC 7636 and RFC 8252): a thread that owns a listener on the loopback
// address, waits for the one browser redirect that carries the code, answers the browser with a
// short page, exchanges the code with its verifier at the provider's token endpoint and, for
// Google and Microsoft, lists the account's calendars with the new tokens. The three providers
// are one class, TOAuthSession, with a small policy each; TGoogleOAuthSession,
// TMicrosoftOAuthSession and TZoomOAuthSession only choose the policy.
//
// How an account dialog drives one (on the main thread):
//
//   auto Session = std::make_unique<TGoogleOAuthSession>(GoogleDesktopClientId(), Secret);
//   // (raises with a finished sentence when the listener or the address cannot be made)
//   Session->Start();
//   OpenSystemBrowser(Session->AuthorizationUrl());   // a failure: Terminate, WaitFor, report
//   ... poll Session->Finished() every 200 ms; Session->Terminate() to cancel ...
//   switch (Session->Outcome()) {
//   case TSignInOutcome::Succeeded: {
//       std::string Token = Session->TakeRefreshToken(); // store it, then wipe your copy
//       ... Session->Calendars(), AccountEmail() (Google) or UserId() (Microsoft) ...
//   }
//   case TSignInOutcome::Failed:
//   case TSignInOutcome::TimedOut: show Session->ErrorMessage();
//   case TSignInOutcome::Stopped: nothing to show (the user cancelled)
//   }
//
// Only Outcome() tells success: a session that failed, timed out or was stopped has no tokens
// and no calendars. The session never calls back and never touches user-interface objects; the
// owner writes nothing into it but Terminate and reads its results only after Finished. The
// listener stays open until the session is destroyed; destroying a running session stops it and
// waits for it (within a second, a running exchange or listing included).
//
// Secrets (client secret, verifier, state, the exchange form, token replies, a refresh token not
// handed over) are wiped as soon as they are used and on every way out.

#include "uCalendarRecords.h"
#include "uOAuthSockets.h"
#include "uThread.h"

#include <cstdint>
#include <string>
#include <string_view>

// Limits of the listener and the code exchange.
inline constexpr int OAuthSessionDeadlineMs = 300000;     // from the start of the thread
inline constexpr int OAuthListenerWaitMs = 250;           // one readiness wait per loop round
inline constexpr int OAuthReceiveTimeoutMs = 2000;        // on an accepted connection
inline constexpr std::size_t OAuthMaxRequestBytes = 8192; // one receive per connection
inline constexpr std::size_t OAuthMaxTokenReplyBytes = 65536;

enum class TSignInOutcome {
    Running,   // not finished yet
    Succeeded, // tokens (and calendars) are there
    Failed,    // ErrorMessage says why
    TimedOut,  // no correct callback before the deadline; ErrorMessage says so
    Stopped,   // Terminate was asked; ErrorMessage is empty
};

// Test seam: the deadline of the listener loop.
struct TOAuthSessionLimits {
    int DeadlineMs = OAuthSessionDeadlineMs;
};

struct TOAuthProvider;

class TOAuthSession : public TThread
{
public:
    // Stops a running session and waits for it, then closes the listener.
    ~TOAuthSession() override;

    // Right after construction.
    uint16_t Port() const { return FListener.Port(); }
    const std::string &AuthorizationUrl() const { return FAuthorizationUrl; }
    // The redirect address the browser is sent back to.
    const std::string &RedirectUri() const { return FRedirectUri; }
    bool ListenerOpen() const { return FListener.IsOpen(); }

    // After Finished.
    TSignInOutcome Outcome() const { return FOutcome; }
    // Empty on success and when stopped; else one sentence.
    const std::string &ErrorMessage() const { return FErrorMessage; }
    // The refresh token of a successful sign-in, moved out: the session keeps no copy.
    std::string TakeRefreshToken();
    // Google: the primary calendar's id, the account's address.
    const std::string &AccountEmail() const { return FAccountEmail; }
    // Microsoft: the Graph user id.
    const std::string &UserId() const { return FUserId; }
    // Google and Microsoft: the account's calendars.
    const TNewRemoteCalendars &Calendars() const { return FCalendars; }

protected:
    // Opens the listener and prepares the authorization address; raises with the listener's or
    // the client-id checks' sentence (the listener is then closed again).
    TOAuthSession(const TOAuthProvider &Provider, const std::string &ClientId,
                  const std::string &ClientSecret, bool Work, TOAuthSessionLimits Limits);

    void Execute() override;

private:
    // The code exchange and, for Google and Microsoft, the calendar list: fills FRefreshToken and
    // the account fields, or raises.
    void ExchangeCode(const std::string &Code);
    void Serve();
    void WipeSecrets();

    const TOAuthProvider &FProvider;
    TOAuthSessionLimits FLimits;
    TOAuthListener FListener;
    std::string FCodeVerifier;
    std::string FState;
    std::string FClientId;
    std::string FClientSecret;
    bool FWork = false;
    std::string FRedirectUri;
    std::string FAuthorizationUrl;
    std::string FRefreshToken;
    std::string FErrorMessage;
    std::string FAccountEmail;
    std::string FUserId;
    TNewRemoteCalendars FCalendars;
    TSignInOutcome FOutcome = TSignInOutcome::Running;
};

// Google, with the build's desktop client and the secret from its credentials file (both
// required: the constructor checks the id, Execute's exchange sends the secret).
class TGoogleOAuthSession final : public TOAuthSession
{
public:
    TGoogleOAuthSession(const std::string &ClientId, const std::string &ClientSecret,
                        TOAuthSessionLimits Limits = {});
};

// Microsoft work or school (Work) or personal account, with the build's public client (a GUID).
// The redirect is "http://localhost:<port>/", so the listener holds 127.0.0.1 and [::1].
class TMicrosoftOAuthSession final : public TOAuthSession
{
public:
    TMicrosoftOAuthSession(const std::string &ClientId, bool Work, TOAuthSessionLimits Limits = {});
};

// Zoom, with the public client id the user typed; only a refresh token comes back.
class TZoomOAuthSession final : public TOAuthSession
{
public:
    explicit TZoomOAuthSession(const std::string &ClientId, TOAuthSessionLimits Limits = {});
};

// ---- The pieces of the listener and the exchange, for tests and fuzzing ----

// What the listener does with what one connection sent.
enum class TCallbackAnswer {
    Ignore, // close without a reply: nothing usable, no line end, not "GET <target> ..."
    Refuse, // the 400 reply: not a callback for this session
    Accept, // the 200 reply: Code or Error holds what the provider sent
};

// Reads one received request. RootPath: the Microsoft redirect, whose targets are "/?" + query;
// otherwise "/oauth2/callback?" + query. Never raises.
TCallbackAnswer ReadOAuthCallbackRequest(std::string_view Received, bool RootPath,
                                         std::string_view ExpectedState, std::string &Code,
                                         std::string &Error);

// The two replies to the browser, whole.
std::string OAuthAcceptedReply();
std::string OAuthRefusedReply();

// Tokens from a token endpoint's reply; both are wiped when the object ends.
struct TOAuthTokens {
    std::string AccessToken;
    std::string RefreshToken;
    TOAuthTokens() = default;
    TOAuthTokens(const TOAuthTokens &) = delete;
    TOAuthTokens &operator=(const TOAuthTokens &) = delete;
    ~TOAuthTokens();
};

// Reads a code-exchange reply (wiped here, also its parsed copy) into Tokens. Word names the
// provider in the sentences: over 64 KiB "<Word> returned an unexpected sign-in response.", not a
// JSON object "<Word> returned an invalid sign-in response.", no refresh token (with
// NeedAccessToken also no access token) "<Word> did not provide a refresh token. Try connecting
// again.".
void ReadOAuthTokenReply(std::string_view Word, std::string &Reply, bool NeedAccessToken,
                         TOAuthTokens &Tokens);
