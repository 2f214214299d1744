/*
 * Runs one browser sign-in on its own thread, with a table of functions per provider for what
 * differs. The constructor opens the listener first, because its port is part of the redirect and
 * authorization addresses. Execute wraps Serve, which accepts connections until
 * ReadOAuthCallbackRequest recognises the callback; ExchangeCode then trades the code for tokens,
 * lists calendars where the provider has a function for it, and stores the refresh token last.
 * Execute settles the outcome and clears results that belong to no success. The result fields have
 * no lock, so the owner must wait for the thread to finish.
 */
#include "uOAuthSession.h"

#include "uCurlRuntime.h"
#include "uGoogleCalendarAPI.h"
#include "uGoogleCalendarOAuth.h"
#include "uGoogleHTTP.h"
#include "uMicrosoftCalendarAPI.h"
#include "uMicrosoftHTTP.h"
#include "uOAuthClients.h"
#include "uProviderHTTP.h"
#include "uProviderJson.h"
#include "uText.h"
#include "uZoomHTTP.h"
#include "uZoomOAuth.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

// What a provider's policy functions see of a session.
struct TOAuthExchange {
    // These are references to the session's own fields, not copies, so an exchange object must not
    // outlive the session and leaves no second copy of the secret to wipe.
    const std::string &ClientId;
    const std::string &ClientSecret;
    bool Work;
    const std::string &RedirectUri;
};

// Where the three providers differ.
struct TOAuthProvider {
    const char *Word; // in every sentence
    // The Microsoft redirect: "localhost" (so both loopback addresses listen) and the path "/".
    bool LocalhostRoot;
    TOAuthAuthorization (*Prepare)(const std::string &ClientId, uint16_t Port, bool Work);
    std::string (*RedirectUri)(uint16_t Port);
    TProviderRequest Request;
    std::string (*TokenEndpoint)();
    std::string (*Form)(const TOAuthExchange &Session, const std::string &Code, const std::string &Verifier);
    // The exchange must bring an access token too (it is used at once or dropped).
    bool NeedAccessToken;
    // After the exchange, with its tokens: the account's calendars; null when nothing is fetched.
    void (*ListCalendars)(const TOAuthExchange &Session, TOAuthTokens &Tokens, std::string &AccountEmail,
                          std::string &UserId, TNewRemoteCalendars &Calendars);
};

namespace
{

using Clock = std::chrono::steady_clock;

// Every value placed in a form or address goes through this; a raw "&" or "+" inside a code or
// secret would otherwise change how the fields are split or decoded.
std::string E(std::string_view Value)
{
    return GoogleOAuthPercentEncode(Value);
}

// ---- Google ----

TOAuthAuthorization GooglePrepare(const std::string &ClientId, uint16_t Port, bool)
{
    return PrepareGoogleCalendarAuthorization(ClientId, Port);
}

std::string GoogleForm(const TOAuthExchange &Session, const std::string &Code, const std::string &Verifier)
{
    return "client_id=" + E(Session.ClientId) + "&client_secret=" + E(Session.ClientSecret) +
           "&code=" + E(Code) + "&code_verifier=" + E(Verifier) +
           "&grant_type=authorization_code&redirect_uri=" + E(Session.RedirectUri);
}

void GoogleCalendars(const TOAuthExchange &Session, TOAuthTokens &Tokens, std::string &AccountEmail,
                     std::string &, TNewRemoteCalendars &Calendars)
{
    // The code exchange may leave the access token empty for this provider (NeedAccessToken is
    // false), so the listing gets one of its own from the new refresh token.
    std::string AccessToken = GoogleAccessToken(Session.ClientId, Tokens.RefreshToken, Session.ClientSecret);
    try {
        Calendars = GoogleListCalendars(AccessToken, AccountEmail);
    } catch (...) {
        // The string's destructor would free the token without overwriting it, so both the failing
        // and the normal way out wipe it explicitly.
        WipeString(AccessToken);
        throw;
    }
    WipeString(AccessToken);
    if (Calendars.empty())
        throw std::runtime_error("No Google calendars were found.");
}

// ---- Microsoft ----

constexpr std::string_view MicrosoftAuthorizationHost = "https://login.microsoftonline.com/";

std::string MicrosoftRedirectUri(uint16_t Port)
{
    return "http://localhost:" + std::to_string(Port) + "/";
}

TOAuthAuthorization MicrosoftPrepare(const std::string &ClientId, uint16_t Port, bool Work)
{
    CheckMicrosoftClientId(ClientId);
    TOAuthAuthorization Result;
    // The verifier stays in the session and only its challenge goes into the address; the token
    // endpoint later compares the two, so the verifier sent by MicrosoftForm must be this same
    // one.
    Result.Verifier = SecureRandomToken();
    Result.State = SecureRandomToken();
    Result.Url = std::string(MicrosoftAuthorizationHost) + (Work ? "organizations" : "consumers") +
                 "/oauth2/v2.0/authorize?client_id=" + E(ClientId) +
                 "&response_type=code&response_mode=query&redirect_uri=" + E(MicrosoftRedirectUri(Port)) +
                 "&scope=" + E(MicrosoftScopes(Work)) +
                 "&code_challenge_method=S256&code_challenge=" + E(GooglePKCEChallenge(Result.Verifier)) +
                 "&state=" + E(Result.State);
    return Result;
}

std::string MicrosoftForm(const TOAuthExchange &Session, const std::string &Code, const std::string &Verifier)
{
    return "client_id=" + E(Session.ClientId) + "&code=" + E(Code) + "&code_verifier=" + E(Verifier) +
           "&scope=" + E(MicrosoftScopes(Session.Work)) +
           "&grant_type=authorization_code&redirect_uri=" + E(Session.RedirectUri);
}

void MicrosoftCalendars(const TOAuthExchange &Session, TOAuthTokens &Tokens, std::string &,
                        std::string &UserId, TNewRemoteCalendars &Calendars)
{
    // Uses the access token straight from the exchange, which is why this provider sets
    // NeedAccessToken, and wipes it as soon as the listing ends either way.
    try {
        Calendars = MicrosoftListCalendars(Tokens.AccessToken, Session.Work, UserId);
    } catch (...) {
        WipeString(Tokens.AccessToken);
        throw;
    }
    WipeString(Tokens.AccessToken);
    if (Calendars.empty())
        throw std::runtime_error("No Microsoft calendars were found.");
}

// ---- Zoom ----

TOAuthAuthorization ZoomPrepare(const std::string &ClientId, uint16_t Port, bool)
{
    return PrepareZoomAuthorization(ClientId, Port);
}

std::string ZoomForm(const TOAuthExchange &Session, const std::string &Code, const std::string &Verifier)
{
    return "client_id=" + E(Session.ClientId) + "&code=" + E(Code) + "&code_verifier=" + E(Verifier) +
           "&grant_type=authorization_code&redirect_uri=" + E(Session.RedirectUri);
}

const TOAuthProvider GoogleProvider{.Word = "Google",
                                    .LocalhostRoot = false,
                                    .Prepare = &GooglePrepare,
                                    .RedirectUri = &LoopbackRedirectUri,
                                    .Request = &GoogleHttpRequest,
                                    .TokenEndpoint = &GoogleTokenEndpoint,
                                    .Form = &GoogleForm,
                                    .NeedAccessToken = false,
                                    .ListCalendars = &GoogleCalendars};
const TOAuthProvider MicrosoftProvider{.Word = "Microsoft",
                                       .LocalhostRoot = true,
                                       .Prepare = &MicrosoftPrepare,
                                       .RedirectUri = &MicrosoftRedirectUri,
                                       .Request = &MicrosoftHttpRequest,
                                       .TokenEndpoint = &MicrosoftTokenEndpoint,
                                       .Form = &MicrosoftForm,
                                       .NeedAccessToken = true,
                                       .ListCalendars = &MicrosoftCalendars};
// With no listing function, the access token is required in the reply but not used; it is wiped
// when the TOAuthTokens object in ExchangeCode ends.
const TOAuthProvider ZoomProvider{.Word = "Zoom",
                                  .LocalhostRoot = false,
                                  .Prepare = &ZoomPrepare,
                                  .RedirectUri = &ZoomRedirectUri,
                                  .Request = &ZoomHttpRequest,
                                  .TokenEndpoint = &ZoomTokenEndpoint,
                                  .Form = &ZoomForm,
                                  .NeedAccessToken = true,
                                  .ListCalendars = nullptr};

constexpr std::string_view AcceptedBody = "Sign-in received. Return to Quillora to finish connecting.";

// An accepted connection, closed on every way out of one loop round.
struct TConnection {
    int Socket;
    ~TConnection() { Close(); }
    void Close()
    {
        // Our side ends first, so that the browser reads the whole reply before the close.
        if (Socket >= 0)
            ::shutdown(Socket, SHUT_WR);
        CloseOAuthSocket(Socket);
    }
};

} // namespace

// ---- The pieces ----

TCallbackAnswer ReadOAuthCallbackRequest(std::string_view Received, bool RootPath,
                                         std::string_view ExpectedState, std::string &Code,
                                         std::string &Error)
{
    // Cleared before any test, so an ignored request cannot leave values from an earlier one in
    // the caller's strings.
    Code.clear();
    Error.clear();
    // The whole request line must be in the text received; a line cut off before its line end is
    // ignored, not parsed in part.
    const std::size_t LineEnd = Received.find("\r\n");
    if (LineEnd == std::string_view::npos)
        return TCallbackAnswer::Ignore;
    const std::string_view Line = Received.substr(0, LineEnd);
    if (!StartsWith(Line, "GET "))
        return TCallbackAnswer::Ignore;
    // The search starts after the four characters of "GET ". In "GET /?code=a&state=b HTTP/1.1"
    // the next space is at 20, so the target is the 16 characters from index 4.
    const std::size_t TargetEnd = Line.find(' ', 4);
    if (TargetEnd == std::string_view::npos)
        return TCallbackAnswer::Ignore;
    const std::string_view Target = Line.substr(4, TargetEnd - 4);
    bool Parsed = false;
    if (RootPath) {
        // "/?" + query is read as the callback path with the same query; "/oauth2/callback" is not
        // this redirect's path.
        if (StartsWith(Target, "/?"))
            Parsed = ParseGoogleOAuthCallback(
                std::string(OAuthCallbackPrefix) + std::string(Target.substr(2)), ExpectedState, Code, Error);
    } else {
        Parsed = ParseGoogleOAuthCallback(Target, ExpectedState, Code, Error);
    }
    // Accept also covers a callback that reports a provider error: Error is then not empty, and
    // Serve raises after the browser has had its reply.
    return Parsed ? TCallbackAnswer::Accept : TCallbackAnswer::Refuse;
}

std::string OAuthAcceptedReply()
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n"
           "Content-Length: " +
           std::to_string(AcceptedBody.size()) + "\r\nConnection: close\r\n\r\n" + std::string(AcceptedBody);
}

std::string OAuthRefusedReply()
{
    return "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

TOAuthTokens::~TOAuthTokens()
{
    WipeString(AccessToken);
    WipeString(RefreshToken);
}

void ReadOAuthTokenReply(std::string_view Word, std::string &Reply, bool NeedAccessToken,
                         TOAuthTokens &Tokens)
{
    const std::string Name(Word);
    // Declared before Wipe on purpose: locals are destroyed in reverse order, so Wipe can still
    // overwrite the parsed strings, also when one of the checks below throws.
    nlohmann::json Document;
    struct TWipe {
        std::string &Reply;
        nlohmann::json &Document;
        ~TWipe()
        {
            WipeString(Reply);
            WipeJsonStrings(Document);
        }
    } Wipe{Reply, Document};
    if (Reply.size() > OAuthMaxTokenReplyBytes)
        throw std::runtime_error(Name + " returned an unexpected sign-in response.");
    // With exceptions switched off, a syntax error gives a discarded value, so it ends in the
    // finished sentence below and not in the parser's own message.
    Document = nlohmann::json::parse(Reply, nullptr, false);
    if (Document.is_discarded() || !Document.is_object())
        throw std::runtime_error(Name + " returned an invalid sign-in response.");
    Tokens.RefreshToken = JsonString(Document, "refresh_token");
    Tokens.AccessToken = JsonString(Document, "access_token");
    if (Tokens.RefreshToken.empty() || (NeedAccessToken && Tokens.AccessToken.empty()))
        throw std::runtime_error(Name + " did not provide a refresh token. Try connecting again.");
}

// ---- The session ----

TOAuthSession::TOAuthSession(const TOAuthProvider &Provider, const std::string &ClientId,
                             const std::string &ClientSecret, bool Work, TOAuthSessionLimits Limits)
    : TThread(DefaultThreadStackSize), FProvider(Provider), FLimits(Limits),
      FListener(Provider.LocalhostRoot), FClientId(ClientId), FClientSecret(ClientSecret), FWork(Work)
{
    try {
        // FListener is already open here, since members are initialised before the constructor
        // body, so its port is final when the addresses are built.
        TOAuthAuthorization Authorization = FProvider.Prepare(FClientId, FListener.Port(), FWork);
        FRedirectUri = FProvider.RedirectUri(FListener.Port());
        FCodeVerifier = std::move(Authorization.Verifier);
        FState = std::move(Authorization.State);
        FAuthorizationUrl = std::move(Authorization.Url);
    } catch (...) {
        // A constructor that throws does not run its own class's destructor, so the secrets copied
        // so far must be wiped here.
        WipeSecrets();
        throw;
    }
}

TOAuthSession::~TOAuthSession()
{
    // The thread must be stopped and joined before anything is wiped, and here rather than in the
    // base class: Execute uses members of this class, which are gone by the time the base
    // destructor runs.
    Terminate();
    WaitFor();
    WipeSecrets();
    WipeString(FRefreshToken);
}

std::string TOAuthSession::TakeRefreshToken()
{
    // Leaves an empty string behind, so a second call returns an empty token and the destructor
    // has nothing left to wipe.
    return std::exchange(FRefreshToken, std::string());
}

// Leaves out FRefreshToken, because Execute calls this after a success too and the owner still has
// to take that token.
void TOAuthSession::WipeSecrets()
{
    WipeString(FCodeVerifier);
    WipeString(FState);
    WipeString(FClientSecret);
}

void TOAuthSession::ExchangeCode(const std::string &Code)
{
    const TOAuthExchange Session{FClientId, FClientSecret, FWork, FRedirectUri};
    std::string Form = FProvider.Form(Session, Code, FCodeVerifier);
    std::string Reply = PostProviderForm(FProvider.Request, FProvider.TokenEndpoint(), Form);
    // If the reply is rejected or the listing throws, this object's destructor wipes whatever
    // tokens were already read.
    TOAuthTokens Tokens;
    ReadOAuthTokenReply(FProvider.Word, Reply, FProvider.NeedAccessToken, Tokens);
    if (FProvider.ListCalendars)
        FProvider.ListCalendars(Session, Tokens, FAccountEmail, FUserId, FCalendars);
    // Done last, so that a failed listing never leaves a refresh token in the session.
    FRefreshToken = std::exchange(Tokens.RefreshToken, std::string());
}

void TOAuthSession::Serve()
{
    const std::string Word = FProvider.Word;
    // A steady clock keeps the limit independent of changes to the system time. The deadline is
    // tested only between connections, so it does not cut short an exchange already running.
    const auto Deadline = Clock::now() + std::chrono::milliseconds(FLimits.DeadlineMs);
    while (!Terminated()) {
        const auto Left =
            std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
        if (Left <= 0) {
            FErrorMessage = Word + " sign-in timed out. Please try again.";
            FOutcome = TSignInOutcome::TimedOut;
            return;
        }
        // Waits for the shorter of the time left and one round: with 5000 ms left it waits 250 ms,
        // with 100 ms left only 100. The short rounds let the loop notice Terminate.
        TConnection Connection{
            FListener.Accept(static_cast<int>(std::min<long long>(Left, OAuthListenerWaitMs)))};
        if (Connection.Socket < 0)
            continue;
        SetOAuthSocketTimeout(Connection.Socket, OAuthReceiveTimeoutMs);
        std::string Received(OAuthMaxRequestBytes, '\0');
        const ssize_t Length = ::recv(Connection.Socket, Received.data(), Received.size(), 0);
        // recv gives 0 for a closed connection and -1 for an error or time-out; both become an
        // empty request, which is then ignored.
        Received.resize(Length > 0 ? static_cast<std::size_t>(Length) : 0);
        std::string Code, Error;
        const TCallbackAnswer Answer =
            ReadOAuthCallbackRequest(Received, FProvider.LocalhostRoot, FState, Code, Error);
        // The raw request contains the authorization code, so it is wiped once Code has been taken
        // from it.
        WipeString(Received);
        if (Answer == TCallbackAnswer::Ignore)
            continue;
        // A wrong path or state does not end the sign-in: a stray browser request gets the 400
        // reply and the loop goes on waiting for the real callback.
        if (Answer == TCallbackAnswer::Refuse) {
            SendOAuthSocket(Connection.Socket, OAuthRefusedReply());
            continue;
        }
        // The browser is answered and released before the exchange, so the page does not hang on
        // the network requests that follow. It therefore says only that the sign-in was received,
        // not that it succeeded.
        SendOAuthSocket(Connection.Socket, OAuthAcceptedReply());
        Connection.Close();
        if (!Error.empty())
            throw std::runtime_error(Word + " sign-in was cancelled or denied.");
        try {
            ExchangeCode(Code);
        } catch (...) {
            WipeString(Code);
            throw;
        }
        WipeString(Code);
        FOutcome = TSignInOutcome::Succeeded;
        return;
    }
    // Reached only when Terminated ended the loop; the other ways out return or throw.
    FOutcome = TSignInOutcome::Stopped;
}

void TOAuthSession::Execute()
{
    // A stop request cuts the exchange and the calendar listing short too, not only the wait.
    TTransferStopCheck Stop([this] { return Terminated(); });
    // No exception may leave the thread function, so each becomes an outcome and a sentence, such
    // as "Google sign-in failed: No Google calendars were found."
    try {
        Serve();
    } catch (const std::exception &Error) {
        FOutcome = TSignInOutcome::Failed;
        FErrorMessage = std::string(FProvider.Word) + " sign-in failed: " + Error.what();
    } catch (...) {
        FOutcome = TSignInOutcome::Failed;
        FErrorMessage = std::string(FProvider.Word) + " sign-in failed.";
    }
    // A stop asked while the exchange ran wins over what the exchange made of it: the owner
    // cancelled and takes nothing.
    if (Terminated() && FOutcome != TSignInOutcome::TimedOut) {
        FOutcome = TSignInOutcome::Stopped;
        FErrorMessage.clear();
    }
    // A listing can fill the e-mail address or user id and still fail afterwards, so partial
    // results are removed here.
    if (FOutcome != TSignInOutcome::Succeeded) {
        WipeString(FRefreshToken);
        FCalendars.clear();
        FAccountEmail.clear();
        FUserId.clear();
    }
    WipeSecrets();
}

TGoogleOAuthSession::TGoogleOAuthSession(const std::string &ClientId, const std::string &ClientSecret,
                                         TOAuthSessionLimits Limits)
    : TOAuthSession(GoogleProvider, ClientId, ClientSecret, false, Limits)
{
}

// The empty secret is never sent, because MicrosoftForm has no client_secret field.
TMicrosoftOAuthSession::TMicrosoftOAuthSession(const std::string &ClientId, bool Work,
                                               TOAuthSessionLimits Limits)
    : TOAuthSession(MicrosoftProvider, ClientId, {}, Work, Limits)
{
}

TZoomOAuthSession::TZoomOAuthSession(const std::string &ClientId, TOAuthSessionLimits Limits)
    : TOAuthSession(ZoomProvider, ClientId, {}, false, Limits)
{
}
