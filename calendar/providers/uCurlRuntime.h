#pragma once

// The one HTTP client under every provider request: one libcurl easy handle per request, no
// state kept between requests, so requests may run on several threads at once.
//
// A caller (the Google, Microsoft and Zoom request routines, the CalDAV client) makes one
// THttpTransfer per request with the finished sentences it raises, adds its header lines and
// body, sets the fixed options with Configure and runs one or more transfers with Perform (the
// CalDAV client runs one per redirect hop on the same handle). Everything the transfer holds
// that may carry a secret (header lines, the body, the reply) is overwritten before its memory is
// released, on success and on every failure. (libcurl keeps its own copy of the user name and
// password options; it frees that copy with the handle.)
//
//   THttpTransfer Transfer(Sentences);
//   Transfer.AddHeader("Authorization: Bearer " + Token);
//   Transfer.SetBody(std::move(Form));
//   Transfer.Configure({.Method = "POST", .UserAgent = "Quillora/GoogleCalendar", .SendBody = true});
//   const int32_t Status = Transfer.Perform(Url);
//   std::string Body = Transfer.TakeBody();

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Largest reply body accepted, the whole body, not one chunk: 32 MiB.
inline constexpr std::size_t MaxReplyBytes = 33554432;
// Total time of one transfer and its connection phase.
inline constexpr long TransferTimeoutMs = 30000;
inline constexpr long ConnectTimeoutMs = 10000;
// Header lines longer than this fail the transfer when headers are captured.
inline constexpr std::size_t MaxHeaderLineBytes = 16384;

// Sets up libcurl for the whole process, once: the program's start-up calls it before any thread
// runs; later calls (every request makes one) return at once. Raises std::runtime_error with
// "The HTTP library could not be loaded." when libcurl cannot be set up.
void LoadQuilloraCurl();
// Releases libcurl's process-wide state at shut-down, after every request has ended.
void UnloadQuilloraCurl();

// Overwrites the bytes of Text, then empties it. For secrets in flight.
void WipeString(std::string &Text);

// A stop request for the transfers of one thread. While an object lives, every transfer that its
// thread configures asks ShouldStop from libcurl's progress callback (about once a second, and
// more often while data flows) and is aborted when it answers true; the transfer then fails with
// its Transfer sentence, and the caller, who asked to stop, knows why. Objects nest; the innermost
// one counts.
//
//   TTransferStopCheck Stop([this] { return Terminated(); });
//   ... requests that a stop request should cut short ...
class TTransferStopCheck {
public:
    explicit TTransferStopCheck(std::function<bool()> ShouldStop);
    ~TTransferStopCheck();
    TTransferStopCheck(const TTransferStopCheck &) = delete;
    TTransferStopCheck &operator=(const TTransferStopCheck &) = delete;

    // The innermost object of the calling thread, or null.
    static const TTransferStopCheck *Current();
    bool ShouldStop() const { return FShouldStop(); }

private:
    std::function<bool()> FShouldStop;
    const TTransferStopCheck *FOuter;
};

// The reply sink of one transfer.
struct TReply {
    std::string Data;      // the body as received, bytes appended in arrival order
    bool TooLarge = false; // set when the body would pass MaxReplyBytes
};

// The libcurl write function over a TReply (the user pointer). Refuses (returns 0) a chunk whose
// size overflows, and one that would take the body past MaxReplyBytes (setting TooLarge); a body
// of exactly MaxReplyBytes is accepted. When the buffer has to grow, the old buffer is wiped
// before it is released, so a reply that carries a token leaves no stray copies.
std::size_t ReplyWriteCallback(char *Data, std::size_t Size, std::size_t Count, void *UserPointer);

// The finished sentences one caller raises at each step that can fail, and how it raises them.
struct THttpSentences {
    std::string Start;     // no easy handle
    std::string Prepare;   // the header list cannot grow
    std::string Configure; // an option or the status query fails
    std::string TooLarge;  // the reply body passed MaxReplyBytes
    std::string Transfer;  // the transfer failed (DNS, TCP, TLS, time-out, refused write)
    // Append libcurl's text for the failing result code to Transfer ("... failed: " + text).
    bool AppendCurlText = false;
    // Throws the caller's error class with the sentence; must not return. Null: std::runtime_error.
    void (*Raise)(const std::string &Sentence) = nullptr;
};

// The fixed options of one request.
struct THttpOptions {
    std::string Method; // sent as the custom request for every method, "GET" included
    std::string UserAgent;
    // HTTP Basic credentials when Username is not empty (libcurl picks Basic, no scheme is set).
    std::string Username;
    std::string Password;
    // Send the body set with SetBody (an empty body has size 0); otherwise no body is sent.
    bool SendBody = false;
    // Keep the header lines of the last response of every transfer (see Header, Headers).
    bool CaptureHeaders = false;
};

class THttpTransfer {
public:
    // Makes the easy handle; raises Sentences.Start when it cannot.
    explicit THttpTransfer(THttpSentences Sentences);
    // Wipes and frees the header list, the body and the reply; frees the handle.
    ~THttpTransfer();
    THttpTransfer(const THttpTransfer &) = delete;
    THttpTransfer &operator=(const THttpTransfer &) = delete;

    // Appends one whole header line ("Name: value"); raises Sentences.Prepare when the list
    // cannot grow. The caller checks values for CR and LF first.
    void AddHeader(const std::string &Line);
    // The request body; libcurl reads it from this object's own buffer (never a copy of its
    // own), and it is wiped when the transfer object ends. Pass a secret form with std::move.
    void SetBody(std::string &&Body);
    // Sets the fixed options in this order: custom request, user name and password, user agent,
    // no redirects, peer and host verification, no signals, the two time-outs, the header list
    // (when it holds a line), body and its size (SendBody), write function and, with
    // CaptureHeaders, header function; the progress callback when the thread has a
    // TTransferStopCheck; then calls the transport hook (uCurlTransport.h). Any
    // failure raises Sentences.Configure. Call once, after AddHeader and SetBody.
    void Configure(const THttpOptions &Options);
    // One transfer to Url: resets the reply and the captured headers, sets the address and
    // performs. Raises Sentences.TooLarge when the body passed the limit (this wins over the
    // transfer's own result), Sentences.Transfer when the transfer failed, Sentences.Configure
    // when an option or the status query fails. Returns the HTTP status (3xx is never followed).
    int32_t Perform(const std::string &Url);

    // The reply body of the last Perform.
    const std::string &Body() const { return FReply.Data; }
    std::string TakeBody() { return std::exchange(FReply.Data, std::string()); }

    // Captured header lines of the final response of the last Perform (an interim 1xx response
    // or a redirect hop starts a new list): names lower-cased, values trimmed of blanks and
    // control characters at both ends, in arrival order.
    const std::vector<std::pair<std::string, std::string>> &Headers() const { return FHeaders; }
    // The value of the last line named Name (lower case), or empty.
    std::string Header(const std::string &Name) const;
    // The values of every line named Name joined with Separator, or empty.
    std::string JoinedHeaders(const std::string &Name, const std::string &Separator) const;

private:
    [[noreturn]] void Fail(const std::string &Sentence) const;
    static std::size_t HeaderCallback(char *Data, std::size_t Size, std::size_t Count, void *UserPointer);

    THttpSentences FSentences;
    CURL *FHandle = nullptr;
    curl_slist *FHeaderList = nullptr;
    std::string FBody;
    TReply FReply;
    std::vector<std::pair<std::string, std::string>> FHeaders;
    std::size_t FHeaderBytes = 0;
};
