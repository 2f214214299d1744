/*
 * Sends one HTTPS request for a calendar or meeting provider and turns each failure into a
 * finished sentence. ProviderHttpRequest checks the address and header values, fills a
 * THttpTransfer, performs it and sorts the status; the profile supplies the permitted endpoints
 * and the functions that read error replies. PostProviderForm is a thin layer for forms that
 * reaches the same routine through a provider's own function. ProviderErrorCode is a reader that a
 * profile's ErrorCode function can delegate to.
 */
#include "uProviderHTTP.h"

#include "uCurlRuntime.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

namespace {

// Error replies larger than this are not parsed for a code.
constexpr std::size_t MaxErrorBodyBytes = 65536;
constexpr std::size_t MaxErrorCodeChars = 64;

bool HasLineBreak(const std::string &Text)
{
    return Text.find_first_of("\r\n") != std::string::npos;
}

// The accepted text ends up inside an exception sentence, so only a short token gets through:
// "invalid_grant" passes, while "invalid grant" fails on the space. Plain range comparisons keep
// the test independent of the locale.
bool IsErrorCode(const std::string &Candidate)
{
    if (Candidate.empty() || Candidate.size() > MaxErrorCodeChars)
        return false;
    for (const char C : Candidate) {
        const bool Allowed =
            (C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_';
        if (!Allowed)
            return false;
    }
    return true;
}

// Wipes the caller's body on every way out of the request routine.
class TBodyWipe {
public:
    explicit TBodyWipe(std::string &Body) : FBody(Body) {}
    ~TBodyWipe() { WipeString(FBody); }
    TBodyWipe(const TBodyWipe &) = delete;
    TBodyWipe &operator=(const TBodyWipe &) = delete;

private:
    std::string &FBody;
};

} // namespace

std::string ProviderHttpRequest(const TProviderHttpProfile &Profile, const std::string &Method,
                                const std::string &Url, std::string &Body, const std::string &AccessToken,
                                const std::string &IfMatch, const std::string &ContentType)
{
    // Declared before the first check, so that a refused address or header value also wipes the
    // body.
    TBodyWipe Wipe(Body);
    // A std::string copy, because the sentences below join it to literals with +, which two char
    // pointers do not allow.
    const std::string Word = Profile.Word;
    // A Url shorter than ApiEndpoint compares unequal and is refused. How tight the prefix test is
    // depends on the profile's text, so an ApiEndpoint should end with a slash.
    const bool AllowedAddress =
        Url == Profile.TokenEndpoint || Url.compare(0, Profile.ApiEndpoint.size(), Profile.ApiEndpoint) == 0;
    if (!AllowedAddress)
        throw std::runtime_error("Invalid " + Word + " service address.");
    // Method and ContentType are the callers' constants; the body may hold any bytes.
    if (HasLineBreak(Url) || HasLineBreak(AccessToken) || HasLineBreak(IfMatch))
        throw std::runtime_error("Invalid " + Word + " request.");

    THttpTransfer Transfer({
        .Start = "Could not start the " + Word + " connection.",
        .Prepare = "Could not prepare the " + Word + " connection.",
        .Configure = "Could not configure the " + Word + " connection.",
        .TooLarge = Word + " returned too much data.",
        .Transfer = "Could not securely connect to " + Word + ". Check your network connection.",
    });
    if (!AccessToken.empty()) {
        // Line holds a second copy of the token, so it is wiped both when AddHeader throws and
        // when it returns.
        std::string Line = "Authorization: Bearer " + AccessToken;
        try {
            Transfer.AddHeader(Line);
        } catch (...) {
            WipeString(Line);
            throw;
        }
        WipeString(Line);
    }
    if (!IfMatch.empty())
        Transfer.AddHeader("If-Match: " + IfMatch);
    if (!ContentType.empty())
        Transfer.AddHeader("Content-Type: " + ContentType);
    const bool SendBody = Method == "POST" || Method == "PATCH";
    Transfer.SetBody(std::move(Body));
    Transfer.Configure({.Method = Method, .UserAgent = Profile.UserAgent, .SendBody = SendBody});

    const int32_t Status = Transfer.Perform(Url);
    if (Status == 412 && Profile.ChangedOn412)
        throw std::runtime_error("The event changed on " + Word + ". Refresh the calendar and try again.");
    // The most specific sentence wins: first the client-secret test, then the error code, then the
    // bare number. Status 400 with code "invalid_request" reads "Zoom returned HTTP 400
    // (invalid_request)."
    if (Status < 200 || Status > 299) {
        if (Profile.ClientSecretError) {
            const std::string Sentence = Profile.ClientSecretError(Transfer.Body());
            if (!Sentence.empty())
                throw std::runtime_error(Sentence);
        }
        const std::string Code = Profile.ErrorCode(Transfer.Body());
        if (!Code.empty())
            throw std::runtime_error(fmt::format("{} returned HTTP {} ({}).", Word, Status, Code));
        throw std::runtime_error(fmt::format("{} returned HTTP {}.", Word, Status));
    }
    return Transfer.TakeBody();
}

std::string PostProviderForm(TProviderRequest Request, const std::string &Url, std::string &Form)
{
    TBodyWipe Wipe(Form);
    return Request("POST", Url, std::move(Form), {}, {}, "application/x-www-form-urlencoded");
}

std::string ProviderErrorCode(const std::string &Body, const char *Member)
{
    if (Body.size() > MaxErrorBodyBytes)
        return {};
    // The false argument makes the parser return a discarded value instead of throwing on bad
    // JSON, so an HTML error page just yields no code.
    const nlohmann::json Reply = nlohmann::json::parse(Body, nullptr, false);
    if (Reply.is_discarded() || !Reply.is_object())
        return {};
    const auto Error = Reply.find("error");
    if (Error == Reply.end())
        return {};
    // An "error" of another type, such as a number, leaves Candidate empty, and IsErrorCode
    // refuses that. With Member "status", {"error":{"status":"NOT_FOUND"}} gives NOT_FOUND.
    std::string Candidate;
    if (Error->is_string()) {
        Candidate = Error->get<std::string>();
    } else if (Error->is_object()) {
        const auto Inner = Error->find(Member);
        if (Inner != Error->end() && Inner->is_string())
            Candidate = Inner->get<std::string>();
    }
    return IsErrorCode(Candidate) ? Candidate : std::string();
}
