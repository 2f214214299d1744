#pragma once

// The request routine that the Google, Microsoft and Zoom units share: one design with the
// provider's word in every sentence, differing only as a TProviderHttpProfile says.

#include <string>

struct TProviderHttpProfile {
    const char *Word;          // "Google", "Microsoft", "Zoom"
    const char *UserAgent;     // "Quillora/GoogleCalendar" ...
    std::string TokenEndpoint; // allowed exactly
    std::string ApiEndpoint;   // allowed as a prefix (itself included)
    bool ChangedOn412;         // 412 gets "The event changed on <Word>. ..."
    std::string (*ErrorCode)(const std::string &Body);
    // Asked before ErrorCode on a failure status; null when the provider has no such test.
    std::string (*ClientSecretError)(const std::string &Body);
};

// Raises std::runtime_error with the provider's sentences; Body is wiped before returning.
std::string ProviderHttpRequest(const TProviderHttpProfile &Profile, const std::string &Method,
                                const std::string &Url, std::string &Body, const std::string &AccessToken,
                                const std::string &IfMatch, const std::string &ContentType);

// The signature of GoogleHttpRequest, MicrosoftHttpRequest and ZoomHttpRequest.
using TProviderRequest = std::string (*)(const std::string &Method, const std::string &Url, std::string Body,
                                         const std::string &AccessToken, const std::string &IfMatch,
                                         const std::string &ContentType);

// POSTs a form that carries a secret ("application/x-www-form-urlencoded") through Request;
// Form is wiped on every way out.
std::string PostProviderForm(TProviderRequest Request, const std::string &Url, std::string &Form);

// The error-code reader of all three providers: "error" as a string, or the string member Member
// of an "error" object; empty unless 1 to 64 of 0-9, A-Z, a-z and "_". Bodies over 64 KiB,
// unparsable ones and non-objects give empty.
std::string ProviderErrorCode(const std::string &Body, const char *Member);
