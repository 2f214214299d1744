/*
 * Runs HTTP requests on libcurl easy handles and wipes the buffers that may hold secrets. Headers
 * and body go in first, Configure gives libcurl pointers to them and to the reply, and Perform
 * then works on those same buffers, so they must not be replaced in between. libcurl calls back
 * into the functions here to deliver body chunks and header lines and to ask whether to stop. The
 * callbacks signal failure by return value, and Perform turns that into the caller's sentence.
 */
#include "uCurlRuntime.h"

#include "uCurlTransport.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <strings.h>

namespace {

std::once_flag CurlInitOnce;
thread_local const TTransferStopCheck *CurrentStopCheck = nullptr;

// A non-zero return makes libcurl abort the transfer.
int StopCheckProgress(void *UserPointer, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const TTransferStopCheck *>(UserPointer)->ShouldStop() ? 1 : 0;
}
std::atomic<bool> CurlReady{false};

bool IsBlankOrControl(char C)
{
    // The cast matters where char is signed: a byte such as 0xC3 would be negative and count as a
    // control character, which would eat into UTF-8 text.
    return static_cast<unsigned char>(C) <= 0x20 || C == 0x7f;
}

std::string TrimBlanksAndControls(const char *Begin, const char *End)
{
    while (Begin < End && IsBlankOrControl(*Begin))
        ++Begin;
    while (End > Begin && IsBlankOrControl(End[-1]))
        --End;
    return std::string(Begin, End);
}

// curl_slist_append copies each line, so wiping the caller's string does not reach these bytes.
// This has to run before the list is freed.
void WipeHeaderList(curl_slist *List)
{
    for (curl_slist *Node = List; Node; Node = Node->next)
        if (Node->data)
            explicit_bzero(Node->data, std::strlen(Node->data));
}

} // namespace

void LoadQuilloraCurl()
{
    // Threads that arrive together wait for the one set-up. Its result stays in CurlReady, so a
    // failed set-up is reported again by later calls, not retried.
    std::call_once(CurlInitOnce, [] { CurlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    if (!CurlReady)
        throw std::runtime_error("The HTTP library could not be loaded.");
}

void UnloadQuilloraCurl()
{
    // The exchange lets a single caller do the clean-up, and none when set-up failed. The once
    // flag stays spent, so a later LoadQuilloraCurl raises.
    if (CurlReady.exchange(false))
        curl_global_cleanup();
}

TTransferStopCheck::TTransferStopCheck(std::function<bool()> ShouldStop)
    : FShouldStop(std::move(ShouldStop)), FOuter(CurrentStopCheck)
{
    CurrentStopCheck = this;
}

TTransferStopCheck::~TTransferStopCheck()
{
    // Puts the enclosing check back, which is right only when the objects of a thread end in
    // reverse order of creation, as scoped locals do.
    CurrentStopCheck = FOuter;
}

const TTransferStopCheck *TTransferStopCheck::Current()
{
    return CurrentStopCheck;
}

void WipeString(std::string &Text)
{
    // Unlike a plain memset, explicit_bzero is not optimised away when the bytes are not read
    // again.
    explicit_bzero(Text.data(), Text.size());
    // Growing to the capacity zeroes the tail too, where a longer earlier value may still sit.
    Text.resize(Text.capacity());
    Text.clear();
}

std::size_t ReplyWriteCallback(char *Data, std::size_t Size, std::size_t Count, void *UserPointer)
{
    TReply &Reply = *static_cast<TReply *>(UserPointer);
    // The division finds an overflow without causing one; testing Count first avoids dividing by
    // zero.
    if (Count != 0 && Size > std::numeric_limits<std::size_t>::max() / Count)
        return 0;
    const std::size_t Chunk = Size * Count;
    // Checked before anything grows, so no reply ever holds more than the limit.
    if (Chunk > MaxReplyBytes || MaxReplyBytes - Chunk < Reply.Data.size()) {
        Reply.TooLarge = true;
        return 0;
    }
    // An exception must not travel through libcurl's C code; returning 0 for the chunk makes
    // libcurl fail the transfer instead.
    try {
        const std::size_t Needed = Reply.Data.size() + Chunk;
        if (Needed > Reply.Data.capacity()) {
            // Grow by hand so that the old buffer is wiped rather than released with its bytes.
            std::string Grown;
            // Doubles the capacity up to the reply limit: a capacity of 1000 holding 900 bytes
            // that gets 200 more needs 1100 and reserves 2000, while a full 20 MiB buffer grows to
            // 32 MiB, not 40.
            Grown.reserve(std::max(Needed, std::min(MaxReplyBytes, Reply.Data.capacity() * 2)));
            Grown.append(Reply.Data);
            WipeString(Reply.Data);
            Reply.Data.swap(Grown);
        }
        Reply.Data.append(Data, Chunk);
    } catch (...) {
        return 0;
    }
    return Chunk;
}

THttpTransfer::THttpTransfer(THttpSentences Sentences) : FSentences(std::move(Sentences))
{
    // Goes through Fail so that a set-up failure also reaches the caller in its own error class.
    try {
        LoadQuilloraCurl();
    } catch (const std::runtime_error &Error) {
        Fail(Error.what());
    }
    FHandle = curl_easy_init();
    if (!FHandle)
        Fail(FSentences.Start);
}

THttpTransfer::~THttpTransfer()
{
    // The handle goes first because it still points at the header list, the body and the reply.
    if (FHandle)
        curl_easy_cleanup(FHandle);
    WipeHeaderList(FHeaderList);
    curl_slist_free_all(FHeaderList);
    WipeString(FBody);
    WipeString(FReply.Data);
}

void THttpTransfer::Fail(const std::string &Sentence) const
{
    if (FSentences.Raise)
        FSentences.Raise(Sentence);
    // Reached when no Raise is set, or if one returns after all: Fail is declared noreturn and
    // must not fall off its end.
    throw std::runtime_error(Sentence);
}

void THttpTransfer::AddHeader(const std::string &Line)
{
    // On failure the append returns null and leaves the old list as it was. FHeaderList is
    // therefore replaced only on success, and the destructor can still wipe and free it.
    curl_slist *Grown = curl_slist_append(FHeaderList, Line.c_str());
    if (!Grown)
        Fail(FSentences.Prepare);
    FHeaderList = Grown;
}

void THttpTransfer::SetBody(std::string &&Body)
{
    WipeString(FBody);
    FBody = std::move(Body);
}

void THttpTransfer::Configure(const THttpOptions &Options)
{
    const auto Check = [this](CURLcode Result) {
        if (Result != CURLE_OK)
            Fail(FSentences.Configure);
    };
    Check(curl_easy_setopt(FHandle, CURLOPT_CUSTOMREQUEST, Options.Method.c_str()));
    if (!Options.Username.empty()) {
        Check(curl_easy_setopt(FHandle, CURLOPT_USERNAME, Options.Username.c_str()));
        Check(curl_easy_setopt(FHandle, CURLOPT_PASSWORD, Options.Password.c_str()));
    }
    Check(curl_easy_setopt(FHandle, CURLOPT_USERAGENT, Options.UserAgent.c_str()));
    Check(curl_easy_setopt(FHandle, CURLOPT_FOLLOWLOCATION, 0L));
    Check(curl_easy_setopt(FHandle, CURLOPT_SSL_VERIFYPEER, 1L));
    Check(curl_easy_setopt(FHandle, CURLOPT_SSL_VERIFYHOST, 2L));
    Check(curl_easy_setopt(FHandle, CURLOPT_NOSIGNAL, 1L));
    Check(curl_easy_setopt(FHandle, CURLOPT_TIMEOUT_MS, TransferTimeoutMs));
    Check(curl_easy_setopt(FHandle, CURLOPT_CONNECTTIMEOUT_MS, ConnectTimeoutMs));
    if (FHeaderList)
        Check(curl_easy_setopt(FHandle, CURLOPT_HTTPHEADER, FHeaderList));
    if (Options.SendBody) {
        // libcurl reads the body from our buffer (no copy of its own), which we wipe at the end.
        Check(curl_easy_setopt(FHandle, CURLOPT_POSTFIELDS, FBody.c_str()));
        // The explicit size keeps libcurl from measuring the body with strlen, which would stop at
        // a zero byte.
        Check(curl_easy_setopt(FHandle, CURLOPT_POSTFIELDSIZE, static_cast<long>(FBody.size())));
    }
    Check(curl_easy_setopt(FHandle, CURLOPT_WRITEDATA, &FReply));
    Check(curl_easy_setopt(FHandle, CURLOPT_WRITEFUNCTION, &ReplyWriteCallback));
    if (Options.CaptureHeaders) {
        Check(curl_easy_setopt(FHandle, CURLOPT_HEADERDATA, this));
        Check(curl_easy_setopt(FHandle, CURLOPT_HEADERFUNCTION, &THttpTransfer::HeaderCallback));
    }
    // The handle stores this pointer, so the check must outlive the Perform calls; one created
    // after Configure has no effect on this transfer.
    if (const TTransferStopCheck *Stop = TTransferStopCheck::Current()) {
        Check(curl_easy_setopt(FHandle, CURLOPT_XFERINFOFUNCTION, &StopCheckProgress));
        Check(curl_easy_setopt(FHandle, CURLOPT_XFERINFODATA, const_cast<TTransferStopCheck *>(Stop)));
        Check(curl_easy_setopt(FHandle, CURLOPT_NOPROGRESS, 0L));
    }
    // Runs after the options above, so whatever it sets on the handle is not overwritten by them.
    Check(ApplyCurlTransport(FHandle));
}

int32_t THttpTransfer::Perform(const std::string &Url)
{
    WipeString(FReply.Data);
    FReply.TooLarge = false;
    FHeaders.clear();
    FHeaderBytes = 0;
    if (curl_easy_setopt(FHandle, CURLOPT_URL, Url.c_str()) != CURLE_OK)
        Fail(FSentences.Configure);
    const CURLcode Result = curl_easy_perform(FHandle);
    // A refused write also fails the transfer; the size limit is the reason to report.
    if (FReply.TooLarge)
        Fail(FSentences.TooLarge);
    if (Result != CURLE_OK)
        Fail(FSentences.AppendCurlText ? FSentences.Transfer + curl_easy_strerror(Result)
                                       : FSentences.Transfer);
    long Status = 0;
    if (curl_easy_getinfo(FHandle, CURLINFO_RESPONSE_CODE, &Status) != CURLE_OK)
        Fail(FSentences.Configure);
    return static_cast<int32_t>(Status);
}

std::string THttpTransfer::Header(const std::string &Name) const
{
    for (auto It = FHeaders.rbegin(); It != FHeaders.rend(); ++It)
        if (It->first == Name)
            return It->second;
    return {};
}

std::string THttpTransfer::JoinedHeaders(const std::string &Name, const std::string &Separator) const
{
    std::string Result;
    for (const auto &[HeaderName, Value] : FHeaders) {
        if (HeaderName != Name)
            continue;
        // Two values "a" and "b" with the separator ", " give "a, b"; the test keeps a separator
        // from leading the result.
        if (!Result.empty())
            Result += Separator;
        Result += Value;
    }
    return Result;
}

std::size_t THttpTransfer::HeaderCallback(char *Data, std::size_t Size, std::size_t Count, void *UserPointer)
{
    THttpTransfer &Self = *static_cast<THttpTransfer *>(UserPointer);
    if (Count != 0 && Size > std::numeric_limits<std::size_t>::max() / Count)
        return 0;
    const std::size_t Length = Size * Count;
    // This bound also keeps the subtraction below from wrapping round, since Length is then far
    // smaller than MaxReplyBytes.
    if (Length > MaxHeaderLineBytes)
        return 0;
    // The headers of one response share the body's limit, so an endless header stream ends too.
    if (MaxReplyBytes - Length < Self.FHeaderBytes)
        return 0;
    try {
        char *End = Data + Length;
        if (Length >= 5 && strncasecmp(Data, "HTTP/", 5) == 0) {
            // A new response: a redirect hop or an interim 1xx one before the final reply.
            Self.FHeaders.clear();
            Self.FHeaderBytes = 0;
            return Length;
        }
        char *Colon = std::find(Data, End, ':');
        // The blank line that ends a header block has no colon; returning Length accepts it
        // without storing anything.
        if (Colon == End)
            return Length;
        std::string Name(Data, Colon);
        std::transform(Name.begin(), Name.end(), Name.begin(),
                       [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
        // The split is at the first colon, so later colons stay in the value. "Retry-After: 5"
        // with its line ending is stored as "retry-after" and "5".
        Self.FHeaders.emplace_back(std::move(Name), TrimBlanksAndControls(Colon + 1, End));
        Self.FHeaderBytes += Length;
    } catch (...) {
        return 0;
    }
    return Length;
}
