/*
 * Answers the providers' authorize, token and listing requests from one shared state, and plays
 * the browser that carries the redirect back to a loopback listener. A table of provider shapes
 * drives common authorize and token handlers: authorize files a code with its redirect, challenge
 * and scope, token checks the form against that entry and issues tokens, and the Google and
 * Microsoft listings accept only access tokens issued there. The request handlers and the fixture
 * methods that touch this state take the same mutex, so a test can switch the failure or read
 * results while requests arrive.
 */
#include "uOAuthFixture.h"

#include "uFixtureForm.h"
#include "uTestCertificates.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <arpa/inet.h>
#include <chrono>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <strings.h>
#include <unistd.h>

namespace
{

using TPairs = TFixturePairs;

// Percent-encodes every byte except letters, digits and - . _ ~, so '/' (0x2F) becomes %2F: its
// high half picks Hex[2], its low half Hex[15]. The loop variable is unsigned because isalnum must
// not get a negative value and a negative shift would index before the table.
std::string Encode(const std::string &Text)
{
    static const char Hex[] = "0123456789ABCDEF";
    std::string Result;
    for (const unsigned char C : Text) {
        if (std::isalnum(C) || C == '-' || C == '.' || C == '_' || C == '~') {
            Result += static_cast<char>(C);
        } else {
            Result += '%';
            Result += Hex[C >> 4];
            Result += Hex[C & 15];
        }
    }
    return Result;
}

// S256 of a verifier, computed here without the program's helpers.
std::string S256(const std::string &Verifier)
{
    unsigned char Digest[32];
    unsigned int Length = 0;
    EVP_Digest(Verifier.data(), Verifier.size(), Digest, &Length, EVP_sha256(), nullptr);
    // 32 bytes encode to 44 base64 characters plus the terminating NUL, which fits 64 and ends the
    // string built below. The last of the 44 is '=' padding, so the URL form has 43 characters,
    // the length IsToken43 asks for.
    unsigned char Text[64] = {};
    EVP_EncodeBlock(Text, Digest, 32);
    std::string Result(reinterpret_cast<char *>(Text));
    for (char &C : Result)
        C = C == '+' ? '-' : C == '/' ? '_' : C;
    while (!Result.empty() && Result.back() == '=')
        Result.pop_back();
    return Result;
}

// 43 characters is what 32 bytes give in URL-safe base64 without padding. Only length and alphabet
// are checked, not that the text decodes.
bool IsToken43(const std::string &Text)
{
    return Text.size() == 43 &&
           Text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
               std::string::npos;
}

bool IsLoopbackRedirect(const std::string &Uri, const std::string &Host, const std::string &Path)
{
    const std::string Head = "http://" + Host + ":";
    if (Uri.compare(0, Head.size(), Head) != 0)
        return false;
    const std::size_t Slash = Uri.find('/', Head.size());
    if (Slash == std::string::npos || Slash == Head.size() || Uri.substr(Slash) != Path)
        return false;
    const std::string Port = Uri.substr(Head.size(), Slash - Head.size());
    // The digit test comes first because stoi would also take a sign or leading blanks and ignore
    // trailing text.
    return Port.find_first_not_of("0123456789") == std::string::npos && std::stoi(Port) > 0 &&
           std::stoi(Port) < 65536;
}

TFixtureReply Json(int Status, const std::string &Body)
{
    return {Status, {{"Content-Type", "application/json"}}, Body};
}

// How one provider's sign-in looks from the server.
struct TProviderShape {
    const char *Name;
    std::vector<std::string> AuthorizeRoutes; // one per tenant
    // The key lists are compared as one string with what FixtureKeys gives for the request, so a
    // missing, extra or reordered key is refused.
    std::string AuthorizeKeys;
    std::string TokenRoute;
    std::string ExchangeKeys;
    std::string RefreshKeys; // empty: no refresh grant here
    std::string RedirectHost;
    std::string RedirectPath;
};

// The entries are filled by position, so they must follow the field order of TProviderShape. The
// list is static and constant, which lets the route handlers keep references to its entries for as
// long as they exist.
const std::vector<TProviderShape> &Shapes()
{
    static const std::vector<TProviderShape> List = {
        {"Google",
         {"https://accounts.google.com/o/oauth2/v2/auth"},
         "client_id,redirect_uri,response_type,scope,access_type,prompt,code_challenge_method,code_challenge,"
         "state",
         "https://oauth2.googleapis.com/token",
         "client_id,client_secret,code,code_verifier,grant_type,redirect_uri",
         "client_id,client_secret,refresh_token,grant_type",
         "127.0.0.1",
         "/oauth2/callback"},
        {"Microsoft",
         {"https://login.microsoftonline.com/organizations/oauth2/v2.0/authorize",
          "https://login.microsoftonline.com/consumers/oauth2/v2.0/authorize"},
         "client_id,response_type,response_mode,redirect_uri,scope,code_challenge_method,code_challenge,"
         "state",
         "https://login.microsoftonline.com/common/oauth2/v2.0/token",
         "client_id,code,code_verifier,scope,grant_type,redirect_uri",
         "",
         "localhost",
         "/"},
        {"Zoom",
         {"https://zoom.us/oauth/authorize"},
         "response_type,client_id,redirect_uri,code_challenge,code_challenge_method,state",
         "https://zoom.us/oauth/token",
         "client_id,code,code_verifier,grant_type,redirect_uri",
         "grant_type,client_id,refresh_token",
         "127.0.0.1",
         "/oauth2/callback"},
    };
    return List;
}

// The two Microsoft tenants differ only in the shared-calendar scope: read and write for
// organizations, read only for consumers. The comparison is on the whole text, so the order of the
// scopes counts as well.
std::string MicrosoftScopeText(bool Work)
{
    return std::string("openid offline_access User.Read Calendars.ReadWrite ") +
           (Work ? "Calendars.ReadWrite.Shared" : "Calendars.Read.Shared");
}

} // namespace

// Everything the handlers remember between requests. Lock is not recursive, so Refuse, NewToken,
// TokenReply and Authorized do not take it themselves and must be called with it held.
struct TOAuthFixture::TState {
    // What the authorize step saw, kept so that the token step can demand the same client,
    // redirect and scope and a verifier that fits the challenge. Authorize fills it by position.
    struct TIssuedCode {
        std::string Provider, ClientId, RedirectUri, Challenge, Scope;
    };

    TFixtureServer Server;
    mutable std::mutex Lock;
    TFailure Failure = TFailure::None;
    std::vector<std::string> Violations;
    std::map<std::string, TIssuedCode> Codes;         // unused codes
    // One entry per provider: a newly issued token overwrites the one before, which is then
    // refused. Access tokens below are kept side by side instead, so earlier ones stay valid.
    std::map<std::string, std::string> RefreshTokens; // provider -> the latest
    std::map<std::string, std::string> AccessTokens;  // token -> provider
    int Counter = 0;
    int Exchanges = 0;

    // Under Lock.
    TFixtureReply Refuse(const std::string &Route, const std::string &What)
    {
        Violations.push_back(Route + ": " + What);
        return Json(400, R"({"error":"invalid_request"})");
    }

    // The counter makes each token unique within the fixture even if rand repeats a number. The
    // third Google token could read Google-access-3-1804.
    std::string NewToken(const std::string &Kind)
    {
        return Kind + "-" + std::to_string(++Counter) + "-" + std::to_string(std::rand());
    }

    std::string ClientIdOf(const TOAuthFixture &Owner, const std::string &Provider) const
    {
        return Provider == "Google"      ? Owner.GoogleClientId
               : Provider == "Microsoft" ? Owner.MicrosoftClientId
                                         : Owner.ZoomClientId;
    }

    // Checks run from the key list to the provider's own parameters, and the first one that fails
    // ends the request with a recorded 400. No code is stored before all of them have passed.
    TFixtureReply Authorize(const TOAuthFixture &Owner, const TProviderShape &Shape, const std::string &Route,
                            const TFixtureRequest &Request)
    {
        std::lock_guard Guard(Lock);
        const TPairs Query = FixturePairs(Request.Query);
        if (FixtureKeys(Query) != Shape.AuthorizeKeys)
            return Refuse(Route, "query keys " + FixtureKeys(Query));
        if (FixtureValue(Query, "client_id") != ClientIdOf(Owner, Shape.Name))
            return Refuse(Route, "client_id " + FixtureValue(Query, "client_id"));
        const std::string Redirect = FixtureValue(Query, "redirect_uri");
        if (!IsLoopbackRedirect(Redirect, Shape.RedirectHost, Shape.RedirectPath))
            return Refuse(Route, "redirect_uri " + Redirect);
        if (FixtureValue(Query, "response_type") != "code" || FixtureValue(Query, "code_challenge_method") != "S256")
            return Refuse(Route, "response_type or code_challenge_method");
        const std::string Challenge = FixtureValue(Query, "code_challenge");
        const std::string State = FixtureValue(Query, "state");
        if (!IsToken43(Challenge) || !IsToken43(State))
            return Refuse(Route, "challenge or state not 43 URL characters");
        std::string Scope = FixtureValue(Query, "scope");
        if (std::string(Shape.Name) == "Google") {
            if (Scope != "https://www.googleapis.com/auth/calendar.calendarlist.readonly "
                         "https://www.googleapis.com/auth/calendar.events" ||
                FixtureValue(Query, "access_type") != "offline" || FixtureValue(Query, "prompt") != "consent")
                return Refuse(Route, "scope, access_type or prompt");
        } else if (std::string(Shape.Name) == "Microsoft") {
            // The tenant is taken from the request path, as both Microsoft authorize routes share
            // one shape.
            const bool Work = Request.Path.find("/organizations/") != std::string::npos;
            if (Scope != MicrosoftScopeText(Work) || FixtureValue(Query, "response_mode") != "query")
                return Refuse(Route, "scope or response_mode");
        }
        std::string Location = Redirect + "?";
        // A denial still returns the state, so the client can match it to its request, but no code
        // is issued.
        if (Failure == TFailure::Deny) {
            Location += "error=access_denied&state=" + Encode(State);
        } else {
            const std::string Code = NewToken(std::string(Shape.Name) + "-code");
            Codes[Code] = {Shape.Name, ClientIdOf(Owner, Shape.Name), Redirect, Challenge, Scope};
            Location += "code=" + Encode(Code) + "&state=" + Encode(State);
        }
        return {302, {{"Location", Location}}, ""};
    }

    // Rotate: a refresh grant that issues a new refresh token too (Zoom's do).
    TFixtureReply TokenReply(const std::string &Provider, bool FromExchange, bool Rotate = false)
    {
        const std::string Access = NewToken(Provider + "-access");
        AccessTokens[Access] = Provider;
        std::string Refresh;
        if (FromExchange || Rotate) {
            Refresh = NewToken(Provider + "-refresh");
            // Stored before the failure is looked at, so under NoRefreshToken LastRefreshToken
            // returns a token that the client was never sent.
            RefreshTokens[Provider] = Refresh;
        }
        std::string Body = "{";
        if (Failure != TFailure::NoAccessToken)
            Body += R"("access_token":")" + Access + R"(",)";
        if ((FromExchange || Rotate) && Failure != TFailure::NoRefreshToken)
            Body += R"("refresh_token":")" + Refresh + R"(",)";
        Body += R"("token_type":"Bearer","expires_in":3599})";
        // The malformed and held replies apply to code exchanges only; a refresh under the same
        // failure gets a normal reply. The two missing-token failures above affect refresh replies
        // too, where those would carry the token.
        if (FromExchange) {
            switch (Failure) {
            case TFailure::OversizeReply:
                // The blanks go in front of the closing brace, so the text stays valid JSON and
                // comes to 65,537 bytes, one more than 64 KiB. A body of 137 bytes gets 65,400
                // blanks.
                Body.insert(Body.size() - 1, std::string(65537 - Body.size(), ' '));
                break;
            case TFailure::NotJson:
                return {200, {{"Content-Type", "text/html"}}, "<html><body>Sign-in service</body></html>"};
            case TFailure::NotObject:
                return Json(200, "[" + Body + "]");
            default:
                break;
            }
        }
        TFixtureReply Reply = Json(200, Body);
        // By now the code is spent, the exchange counted and the tokens recorded; only the sending
        // is held back.
        Reply.Hold = FromExchange && Failure == TFailure::HoldToken;
        return Reply;
    }

    // Serves both grants on the provider's single token route. Content type, client id and
    // Google's secret are checked first, for either grant.
    TFixtureReply Token(const TOAuthFixture &Owner, const TProviderShape &Shape,
                        const TFixtureRequest &Request)
    {
        std::lock_guard Guard(Lock);
        const std::string Route = Shape.TokenRoute;
        const std::string Provider = Shape.Name;
        if (Request.Header("content-type") != "application/x-www-form-urlencoded")
            return Refuse(Route, "content type " + Request.Header("content-type"));
        const TPairs Form = FixturePairs(Request.Body);
        if (FixtureValue(Form, "client_id") != ClientIdOf(Owner, Provider))
            return Refuse(Route, "client_id " + FixtureValue(Form, "client_id"));
        // This refusal, like the invalid_grant one below, answers as a provider would but is not
        // recorded, so tests can provoke it and still expect an empty Violations().
        if (Provider == "Google" && FixtureValue(Form, "client_secret") != Owner.GoogleSecret)
            return Json(400, R"({"error":"invalid_client","error_description":"client_secret is missing."})");
        const std::string Grant = FixtureValue(Form, "grant_type");
        // With empty RefreshKeys, as for Microsoft, a refresh grant falls through to the exchange
        // check and is refused there as a violation.
        if (Grant == "refresh_token" && !Shape.RefreshKeys.empty()) {
            if (FixtureKeys(Form) != Shape.RefreshKeys)
                return Refuse(Route, "refresh form keys " + FixtureKeys(Form));
            if (FixtureValue(Form, "refresh_token") != RefreshTokens[Provider])
                return Json(400, R"({"error":"invalid_grant"})");
            return TokenReply(Provider, false, Provider == "Zoom");
        }
        if (Grant != "authorization_code" || FixtureKeys(Form) != Shape.ExchangeKeys)
            return Refuse(Route, "exchange form keys " + FixtureKeys(Form));
        // Counted before the code is looked up, so an exchange with an unknown or used code counts
        // too, while one with wrong form keys does not.
        ++Exchanges;
        const auto Issued = Codes.find(FixtureValue(Form, "code"));
        if (Issued == Codes.end())
            return Refuse(Route, "code unknown or used before");
        // A copy, because the erase on the next line destroys the map entry that the checks below
        // still need.
        const TIssuedCode Code = Issued->second;
        Codes.erase(Issued); // single use, whatever comes next
        if (Code.Provider != Provider || Code.ClientId != FixtureValue(Form, "client_id"))
            return Refuse(Route, "code issued to another client");
        if (FixtureValue(Form, "redirect_uri") != Code.RedirectUri)
            return Refuse(Route, "redirect_uri differs from the authorization's");
        // The PKCE check: the challenge came with the authorize request, the verifier only now,
        // and hashing the verifier must give the same 43 characters.
        if (S256(FixtureValue(Form, "code_verifier")) != Code.Challenge)
            return Refuse(Route, "verifier does not match the challenge");
        if (Provider == "Microsoft" && FixtureValue(Form, "scope") != Code.Scope)
            return Refuse(Route, "scope differs from the authorization's");
        return TokenReply(Provider, true);
    }

    // Under Lock: the bearer token of Request, when this fixture issued it to Provider.
    bool Authorized(const TFixtureRequest &Request, const std::string &Provider) const
    {
        const std::string Header = Request.Header("authorization");
        const std::string Prefix = "Bearer ";
        if (Header.compare(0, Prefix.size(), Prefix) != 0)
            return false;
        // The rest of the header must equal an issued token exactly, and a token issued for
        // another provider does not count.
        const auto It = AccessTokens.find(Header.substr(Prefix.size()));
        return It != AccessTokens.end() && It->second == Provider;
    }

    // Serves a list of two pages. The limit and showHidden are checked on each request, so a
    // client has to repeat them when it asks for the second page.
    TFixtureReply GoogleCalendarList(const TOAuthFixture &Owner, const TFixtureRequest &Request)
    {
        std::lock_guard Guard(Lock);
        const std::string Route = "Google calendar list";
        if (!Authorized(Request, "Google"))
            return Refuse(Route, "bearer token");
        const TPairs Query = FixturePairs(Request.Query);
        const std::string Page = FixtureValue(Query, "pageToken");
        if (FixtureValue(Query, "maxResults") != "250" || FixtureValue(Query, "showHidden") != "true")
            return Refuse(Route, "query " + Request.Query);
        if (Failure == TFailure::NoCalendars)
            return Json(200, R"({"items":[]})");
        // The page token contains a blank, which cannot stand raw in a request target, so the
        // client has to encode it to reach the second page.
        if (Page.empty())
            return Json(200, R"({"items":[{"id":")" + Owner.GoogleAccount +
                                 R"(","summary":"Ann","primary":true}],"nextPageToken":"page 2/2"})");
        // The second page has no nextPageToken, which ends the listing. Its entry has a
        // summaryOverride of three blanks beside a real summary, so a client meets an override
        // that is present but shows nothing.
        if (Page == "page 2/2")
            return Json(200, R"({"items":[{"id":"team@group.calendar.google.com","summaryOverride":"   ",)"
                             R"("summary":"Team"}]})");
        return Refuse(Route, "page token " + Page);
    }

    // One handler for the whole wildcard route. The raw query is compared, so parameter order and
    // the unescaped '$' matter, and a target that matches no case is recorded as a violation.
    TFixtureReply GraphMe(const TOAuthFixture &Owner, const TFixtureRequest &Request)
    {
        std::lock_guard Guard(Lock);
        const std::string Route = "Graph";
        if (!Authorized(Request, "Microsoft"))
            return Refuse(Route, "bearer token");
        if (Request.Path == "/v1.0/me" && Request.Query == "$select=id")
            return Json(200, R"({"id":")" + Owner.MicrosoftUserId + R"("})");
        if (Request.Path == "/v1.0/me/calendars" && Request.Query == "$top=100")
            return Json(
                200,
                Failure == TFailure::NoCalendars
                    ? std::string(R"({"value":[]})")
                    : R"({"value":[{"id":"cal-1","name":"Calendar","canEdit":true}],)"
                      R"("@odata.nextLink":"https://graph.microsoft.com/v1.0/me/calendars?$top=100&$skip=1"})");
        if (Request.Path == "/v1.0/me/calendars" && Request.Query == "$top=100&$skip=1")
            return Json(200, R"({"value":[{"id":"cal-2","name":"Shared","canEdit":false}]})");
        return Refuse(Route, "target " + Request.Target);
    }
};

// The handlers capture this and reach the state through it, which holds because the fixture cannot
// be copied. Shape is captured by reference into the static list.
TOAuthFixture::TOAuthFixture() : FState(std::make_unique<TState>())
{
    TState &S = *FState;
    for (const TProviderShape &Shape : Shapes()) {
        for (const std::string &Route : Shape.AuthorizeRoutes)
            S.Server.On("GET", Route, [this, &Shape, Route](const TFixtureRequest &Request) {
                return FState->Authorize(*this, Shape, Route, Request);
            });
        S.Server.On("POST", Shape.TokenRoute, [this, &Shape](const TFixtureRequest &Request) {
            return FState->Token(*this, Shape, Request);
        });
    }
    S.Server.On(
        "GET", "https://www.googleapis.com/calendar/v3/users/me/calendarList",
        [this](const TFixtureRequest &Request) { return FState->GoogleCalendarList(*this, Request); });
    S.Server.On("GET", "https://graph.microsoft.com/v1.0/me*",
                [this](const TFixtureRequest &Request) { return FState->GraphMe(*this, Request); });
}

// Defined here because the unique_ptr can delete TState only where the type is complete.
TOAuthFixture::~TOAuthFixture() = default;

uint16_t TOAuthFixture::Port() const
{
    return FState->Server.Port();
}

TFixtureServer &TOAuthFixture::Server()
{
    return FState->Server;
}

// The failure stays in force for later requests until it is set again; replies already built do
// not change.
void TOAuthFixture::SetFailure(TFailure Failure)
{
    std::lock_guard Guard(FState->Lock);
    FState->Failure = Failure;
}

std::vector<std::string> TOAuthFixture::Violations() const
{
    std::lock_guard Guard(FState->Lock);
    return FState->Violations;
}

std::string TOAuthFixture::LastRefreshToken(const std::string &Provider) const
{
    std::lock_guard Guard(FState->Lock);
    const auto It = FState->RefreshTokens.find(Provider);
    return It == FState->RefreshTokens.end() ? std::string() : It->second;
}

int TOAuthFixture::CodeExchanges() const
{
    std::lock_guard Guard(FState->Lock);
    return FState->Exchanges;
}

// Stores the token exactly as TokenReply does, so the next refresh grant accepts it, but counts no
// exchange.
std::string TOAuthFixture::IssueRefreshToken(const std::string &Provider)
{
    std::lock_guard Guard(FState->Lock);
    const std::string Token = FState->NewToken(Provider + "-refresh");
    FState->RefreshTokens[Provider] = Token;
    return Token;
}

bool TOAuthFixture::AcceptsBearer(const TFixtureRequest &Request, const std::string &Provider) const
{
    std::lock_guard Guard(FState->Lock);
    return FState->Authorized(Request, Provider);
}

// ---- The fake browser ----

namespace
{

// curl passes one header line per call, not NUL-terminated, with its line ending still attached.
// The name is compared without regard to case, and a later Location replaces an earlier one.
std::size_t CollectHeader(char *Data, std::size_t Size, std::size_t Count, void *User)
{
    std::string Line(Data, Size * Count);
    const std::string Name = "location:";
    if (Line.size() > Name.size() && strncasecmp(Line.c_str(), Name.c_str(), Name.size()) == 0) {
        std::string Value = Line.substr(Name.size());
        while (!Value.empty() && (Value.front() == ' ' || Value.front() == '\t'))
            Value.erase(0, 1);
        while (!Value.empty() && (Value.back() == '\r' || Value.back() == '\n' || Value.back() == ' '))
            Value.pop_back();
        *static_cast<std::string *>(User) = Value;
    }
    // curl takes any other count than the one it passed as a write error and aborts the transfer.
    return Size * Count;
}

std::size_t CollectBody(char *Data, std::size_t Size, std::size_t Count, void *User)
{
    static_cast<std::string *>(User)->append(Data, Size * Count);
    return Size * Count;
}

} // namespace

std::string FetchAuthorizationRedirect(const std::string &AuthorizationUrl, uint16_t FixturePort)
{
    CURL *Handle = curl_easy_init();
    if (!Handle)
        throw std::runtime_error("fake browser: no curl handle");
    std::string Location, Body;
    curl_slist *Routes = nullptr;
    for (const std::string &Host : ProviderTestHosts())
        Routes = curl_slist_append(Routes, (Host + ":443:127.0.0.1:" + std::to_string(FixturePort)).c_str());
    curl_easy_setopt(Handle, CURLOPT_URL, AuthorizationUrl.c_str());
    curl_easy_setopt(Handle, CURLOPT_CAINFO, SharedTestCA().CaFile().c_str());
    curl_easy_setopt(Handle, CURLOPT_CONNECT_TO, Routes);
    // The redirect must come back to the caller unfollowed, since ReplayRedirect delivers it as a
    // separate step.
    curl_easy_setopt(Handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(Handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(Handle, CURLOPT_TIMEOUT_MS, 20000L);
    curl_easy_setopt(Handle, CURLOPT_HEADERFUNCTION, &CollectHeader);
    curl_easy_setopt(Handle, CURLOPT_HEADERDATA, &Location);
    curl_easy_setopt(Handle, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(Handle, CURLOPT_WRITEDATA, &Body);
    const CURLcode Result = curl_easy_perform(Handle);
    long Status = 0;
    curl_easy_getinfo(Handle, CURLINFO_RESPONSE_CODE, &Status);
    curl_easy_cleanup(Handle);
    // curl does not copy the list, so it has to live until the transfer is over. Both are released
    // before the checks below can throw.
    curl_slist_free_all(Routes);
    if (Result != CURLE_OK)
        throw std::runtime_error(std::string("fake browser: ") + curl_easy_strerror(Result));
    // A refused authorize request ends here, and the message carries the fixture's status and
    // error body.
    if (Status != 302 || Location.empty())
        throw std::runtime_error("fake browser: authorize answered " + std::to_string(Status) + " " + Body);
    return Location;
}

std::string RawLoopbackExchange(uint16_t Port, const std::string &Request, int Family)
{
    const int Socket = ::socket(Family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Socket < 0)
        throw std::runtime_error("raw client: no socket");
    int Connected = -1;
    if (Family == AF_INET6) {
        sockaddr_in6 Address{};
        Address.sin6_family = AF_INET6;
        Address.sin6_addr = in6addr_loopback;
        Address.sin6_port = htons(Port);
        Connected = ::connect(Socket, reinterpret_cast<sockaddr *>(&Address), sizeof Address);
    } else {
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        Address.sin_port = htons(Port);
        Connected = ::connect(Socket, reinterpret_cast<sockaddr *>(&Address), sizeof Address);
    }
    if (Connected != 0) {
        ::close(Socket);
        throw std::runtime_error("raw client: cannot connect to port " + std::to_string(Port));
    }
    std::size_t Sent = 0;
    while (Sent < Request.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the test process.
        const ssize_t N = ::send(Socket, Request.data() + Sent, Request.size() - Sent, MSG_NOSIGNAL);
        if (N <= 0)
            break; // the listener may close early; what it answered still counts
        Sent += static_cast<std::size_t>(N);
    }
    std::string Answer;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < Deadline) {
        pollfd Poll{Socket, POLLIN, 0};
        // The short poll lets the loop look at the deadline ten times a second even when the other
        // side stays silent. The 10 seconds start after sending.
        if (::poll(&Poll, 1, 100) <= 0)
            continue;
        char Buffer[4096];
        const ssize_t N = ::recv(Socket, Buffer, sizeof Buffer, 0);
        // Zero means the other side closed, a negative value an error such as a reset; either way
        // the bytes received so far are returned.
        if (N <= 0)
            break;
        Answer.append(Buffer, static_cast<std::size_t>(N));
    }
    ::close(Socket);
    return Answer;
}

std::string ReplayRedirect(const std::string &Location, int Family)
{
    for (const std::string Host : {"127.0.0.1", "localhost"}) {
        const std::string Head = "http://" + Host + ":";
        if (Location.compare(0, Head.size(), Head) != 0)
            continue;
        const std::size_t Slash = Location.find('/', Head.size());
        if (Slash == std::string::npos)
            break;
        const std::string Port = Location.substr(Head.size(), Slash - Head.size());
        const std::string Request = "GET " + Location.substr(Slash) + " HTTP/1.1\r\nHost: " + Host + ":" +
                                    Port + "\r\nUser-Agent: fake-browser\r\nAccept: text/html\r\n\r\n";
        return RawLoopbackExchange(static_cast<uint16_t>(std::stoi(Port)), Request,
                                   Host == "localhost" ? Family : AF_INET);
    }
    throw std::runtime_error("fake browser: not a loopback redirect: " + Location);
}
