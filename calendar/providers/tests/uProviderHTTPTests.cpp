// The Google, Microsoft and Zoom request routines and the request core under them, against the
// loopback HTTPS fixture (provider hosts routed there, the test CA trusted, verification on).

#include "uCurlRuntime.h"
#include "uGoogleHTTP.h"
#include "uMicrosoftHTTP.h"
#include "uZoomHTTP.h"

#include "uFixtureServer.h"
#include "uTestFolder.h"
#include "uTestTransport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <thread>

namespace {

using TRequestRoutine = std::string (*)(const std::string &, const std::string &, std::string,
                                        const std::string &, const std::string &, const std::string &);

// One row per provider lets the same checks run over all three. The arguments of Request are
// method, address, body, access token, entity tag and content type, and an empty text leaves the
// matching header out.
struct TProvider {
    const char *Word;
    TRequestRoutine Request;
    std::string TokenEndpoint;
    std::string ApiEndpoint;
    const char *UserAgent;
};

// Built on the first call, not during program start, and kept for the whole run. Later calls only
// read it, so the threads of the concurrency test can share it.
const std::vector<TProvider> &Providers()
{
    static const std::vector<TProvider> List{
        {"Google", &GoogleHttpRequest, GoogleTokenEndpoint(), GoogleCalendarEndpoint(),
         "Quillora/GoogleCalendar"},
        {"Microsoft", &MicrosoftHttpRequest, MicrosoftTokenEndpoint(), MicrosoftCalendarEndpoint(),
         "Quillora/MicrosoftCalendar"},
        {"Zoom", &ZoomHttpRequest, ZoomTokenEndpoint(), ZoomApiEndpoint(), "Quillora/ZoomCalendar"},
    };
    return List;
}

// Turns a call into a text that can be compared: the exception's message, or "(no error)" when
// nothing is thrown, which keeps success apart from an exception with an empty message.
std::string ErrorOf(const std::function<void()> &Call)
{
    try {
        Call();
    } catch (const std::exception &Error) {
        return Error.what();
    }
    return "(no error)";
}

std::string UpperHost(std::string Url)
{
    // "https://host/..." with the host in capitals.
    for (std::size_t I = 8; I < Url.size() && Url[I] != '/'; ++I)
        Url[I] = static_cast<char>(std::toupper(static_cast<unsigned char>(Url[I])));
    return Url;
}

// One sentence stands for every kind of broken transfer tested here: a reply cut short, a dropped
// connection, a closed port and a refused certificate.
std::string NetworkSentence(const std::string &Word)
{
    return "Could not securely connect to " + Word + ". Check your network connection.";
}

class ProviderHttp : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite makes a request. The tests outside this class
    // load the library themselves.
    static void SetUpTestSuite() { LoadQuilloraCurl(); }

    // Declared before Routing, which takes its port and therefore has to be built after it and
    // destroyed before it.
    TFixtureServer Server;
    TProviderRouting Routing{Server.Port()};
};

TEST_F(ProviderHttp, AllowListRefusesOtherAddressesBeforeAnyConnection)
{
    for (const TProvider &P : Providers()) {
        SCOPED_TRACE(P.Word);
        const std::string Invalid = std::string("Invalid ") + P.Word + " service address.";
        std::string Base = P.ApiEndpoint;
        // The API address is allowed as a prefix that includes its final slash, so the same
        // address without the slash has to be refused.
        Base.pop_back(); // without its final slash
        const std::string Http = "http://" + P.ApiEndpoint.substr(8);
        // The allowed host appears only inside the path, so a check that merely searched the
        // address for it would wrongly accept this one.
        const std::string OtherHost = "https://example.com/" + P.ApiEndpoint.substr(8);
        const std::string LookAlike = P.ApiEndpoint.substr(0, P.ApiEndpoint.find('/', 8)) + ".example.com/";
        // The token address has to match exactly, so even a query or a further slash is too much.
        // Capitals in the host are refused too, although host names ignore case, because the text
        // is compared as it stands.
        for (const std::string &Url :
             {P.TokenEndpoint + "?client_id=1", P.TokenEndpoint + "/", UpperHost(P.ApiEndpoint),
              UpperHost(P.TokenEndpoint), Http, OtherHost, LookAlike, Base, std::string()})
            EXPECT_EQ(ErrorOf([&] { P.Request("GET", Url, "", "", "", ""); }), Invalid) << Url;

        const std::string BadRequest = std::string("Invalid ") + P.Word + " request.";
        // A line break in the address, the token or the entity tag could begin a header line of
        // its own. CR and LF are refused together and singly, with a sentence different from the
        // one for a wrong address.
        EXPECT_EQ(ErrorOf([&] { P.Request("GET", P.ApiEndpoint + "x\r\nHost: evil", "", "", "", ""); }),
                  BadRequest);
        EXPECT_EQ(ErrorOf([&] { P.Request("GET", P.ApiEndpoint + "x\ny", "", "", "", ""); }), BadRequest);
        EXPECT_EQ(ErrorOf([&] { P.Request("GET", P.ApiEndpoint, "", "token\n", "", ""); }), BadRequest);
        EXPECT_EQ(ErrorOf([&] { P.Request("PATCH", P.ApiEndpoint, "{}", "token", "\"1\"\rX: y", ""); }),
                  BadRequest);
    }
    // Checked once for all providers: the refusals above must come before any connection is
    // opened.
    EXPECT_TRUE(Server.Requests().empty());
}

TEST_F(ProviderHttp, AllowedAddressesReachTheirHost)
{
    for (const TProvider &P : Providers()) {
        SCOPED_TRACE(P.Word);
        Server.ClearRequests();
        // The two replies differ in their bodies, so the returned text shows which of the two
        // addresses the server saw.
        Server.On("*", P.ApiEndpoint + "*", {200, {}, "api"});
        Server.On("*", P.TokenEndpoint, {200, {}, "token"});
        // The base itself, a path under it, and the token address exactly.
        EXPECT_EQ(P.Request("GET", P.ApiEndpoint, "", "", "", ""), "api");
        EXPECT_EQ(P.Request("GET", P.ApiEndpoint + "users/me?a=b%20c", "", "", "", ""), "api");
        EXPECT_EQ(P.Request("POST", P.TokenEndpoint, "grant_type=x", "", "", ""), "token");
        const auto Log = Server.Requests();
        // Stops the test before the entries below are read by position.
        ASSERT_EQ(Log.size(), 3u);
        EXPECT_EQ(Log[1].Target, P.ApiEndpoint.substr(P.ApiEndpoint.find('/', 8)) + "users/me?a=b%20c");
        EXPECT_EQ(Log[2].Host, P.TokenEndpoint.substr(8, P.TokenEndpoint.find('/', 8) - 8));
    }
}

TEST_F(ProviderHttp, RequestCarriesMethodHeadersAndBodyAsGiven)
{
    for (const TProvider &P : Providers()) {
        SCOPED_TRACE(P.Word);
        Server.ClearRequests();
        Server.On("*", P.ApiEndpoint + "*", {200, {}, "{}"});
        const std::string Url = P.ApiEndpoint + "events";
        // A line feed in the body is sent unchanged.
        P.Request("PATCH", Url, "{\"a\":\n1}", "tok-1", "\"etag-7\"", "application/json");
        // An empty body on a POST is still a body; the log check below expects a declared length
        // of 0.
        P.Request("POST", Url, "", "", "", "");
        // DELETE and GET are given a body here that must not be sent.
        P.Request("DELETE", Url, "ignored", "tok-2", "", "");
        P.Request("GET", Url, "ignored", "", "", "");
        const auto Log = Server.Requests();
        ASSERT_EQ(Log.size(), 4u);

        EXPECT_EQ(Log[0].Method, "PATCH");
        EXPECT_EQ(Log[0].Body, "{\"a\":\n1}");
        // The routine adds "Bearer " to the token itself, while the entity tag goes out unchanged,
        // with its quotes.
        EXPECT_EQ(Log[0].Header("Authorization"), "Bearer tok-1");
        EXPECT_EQ(Log[0].Header("If-Match"), "\"etag-7\"");
        EXPECT_EQ(Log[0].Header("Content-Type"), "application/json");
        EXPECT_EQ(Log[0].Header("User-Agent"), P.UserAgent);

        EXPECT_EQ(Log[1].Method, "POST");
        // A server may answer 411 to a POST that declares no length, so the zero has to be sent.
        EXPECT_EQ(Log[1].Header("Content-Length"), "0");
        // An empty token or entity tag means no header at all, not a header with an empty value.
        EXPECT_FALSE(Log[1].HasHeader("Authorization"));
        EXPECT_FALSE(Log[1].HasHeader("If-Match"));

        // The ignored body must leave no trace in the headers either.
        for (const TFixtureRequest *R : {&Log[2], &Log[3]}) {
            EXPECT_TRUE(R->Body.empty());
            EXPECT_FALSE(R->HasHeader("Content-Length"));
        }
        EXPECT_EQ(Log[2].Method, "DELETE");
        EXPECT_EQ(Log[2].Header("Authorization"), "Bearer tok-2");
        EXPECT_EQ(Log[3].Method, "GET");
    }
}

TEST_F(ProviderHttp, LargeBodyArrivesWhole)
{
    // Large enough for libcurl to ask for "100 Continue" first.
    std::string Body(3 << 20, 'b');
    // A zero byte in the middle shows that the length comes from the string's size; reading up to
    // the terminator would send 12,345 of the 3,145,728 bytes.
    Body[12345] = '\0';
    // Copied first, because Body is moved into the call and its content cannot be relied on
    // afterwards.
    const std::string Sent = Body;
    Server.On("POST", GoogleCalendarEndpoint() + "calendars", {200, {}, "{}"});
    GoogleHttpRequest("POST", GoogleCalendarEndpoint() + "calendars", std::move(Body), "t", "", "application/json");
    const auto Log = Server.Requests();
    ASSERT_EQ(Log.size(), 1u);
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of 3 MiB.
    EXPECT_TRUE(Log[0].Body == Sent);
}

TEST_F(ProviderHttp, SuccessStatusesReturnTheBody)
{
    const TProvider &P = Providers().front();
    // Covers both ends of the 2xx range. A 204 has no body, so an empty text is a success there,
    // not an error.
    for (const int Status : {200, 201, 204, 299}) {
        Server.On("GET", P.ApiEndpoint + "s", {Status, {}, Status == 204 ? "" : "body"});
        EXPECT_EQ(P.Request("GET", P.ApiEndpoint + "s", "", "", "", ""), Status == 204 ? "" : "body")
            << Status;
    }
}

// Word picks the provider, and Sentence is the complete text expected from it, not just a part.
struct TStatusCase {
    const char *Word;
    int Status;
    std::string Body;
    std::string Sentence;
};

TEST_F(ProviderHttp, FailureStatusesGiveTheProviderSentence)
{
    // A code of 64 characters is still quoted in the sentence; with 65 the sentence falls back to
    // the bare status.
    const std::string Long65(65, 'A');
    const std::string Long64(64, 'A');
    // Google's code is read from error.status, Microsoft's from error.code, Zoom's from
    // error.status, and a plain text under "error" serves for all three. A code with a blank is
    // dropped. The secret sentence applies to Google alone; its description is compared without
    // outer blanks and without regard to case, so "  Client_Secret Is Missing.  " matches. Status
    // 412 has a sentence of its own for Google and Microsoft, but not for Zoom.
    const std::vector<TStatusCase> Cases{
        {"Google", 404, R"({"error":{"code":404,"status":"NOT_FOUND"}})",
         "Google returned HTTP 404 (NOT_FOUND)."},
        {"Google", 404, R"({"error":{"status":"NOT FOUND"}})", "Google returned HTTP 404."},
        {"Google", 404, R"({"error":{"status":")" + Long65 + R"("}})", "Google returned HTTP 404."},
        {"Google", 404, R"({"error":{"status":")" + Long64 + R"("}})",
         "Google returned HTTP 404 (" + Long64 + ")."},
        {"Google", 400, R"({"error":"invalid_grant","error_description":"Bad Request"})",
         "Google returned HTTP 400 (invalid_grant)."},
        {"Google", 400, R"({"error":"invalid_request","error_description":"  Client_Secret Is Missing.  "})",
         "Google requires the desktop client secret."},
        {"Google", 400,
         R"({"error":"invalid_request","error_description":"Missing required parameter: client_secret"})",
         "Google requires the desktop client secret."},
        {"Google", 400, R"({"error":"invalid_request","error_description":"client_secret is wrong"})",
         "Google returned HTTP 400 (invalid_request)."},
        {"Google", 412, R"({"error":{"status":"FAILED_PRECONDITION"}})",
         "The event changed on Google. Refresh the calendar and try again."},
        {"Google", 500, "<html>oops</html>", "Google returned HTTP 500."},
        {"Google", 403, R"({"error":{"status":7}})", "Google returned HTTP 403."},
        {"Google", 403, R"(["error"])", "Google returned HTTP 403."},
        {"Google", 301, "", "Google returned HTTP 301."},
        {"Microsoft", 404, R"({"error":{"code":"ErrorItemNotFound","message":"x"}})",
         "Microsoft returned HTTP 404 (ErrorItemNotFound)."},
        {"Microsoft", 404, R"({"error":{"status":"NOT_FOUND"}})", "Microsoft returned HTTP 404."},
        {"Microsoft", 400, R"({"error":"invalid_grant"})", "Microsoft returned HTTP 400 (invalid_grant)."},
        {"Microsoft", 400, R"({"error_description":"client_secret is missing."})",
         "Microsoft returned HTTP 400."},
        {"Microsoft", 412, "", "The event changed on Microsoft. Refresh the calendar and try again."},
        {"Zoom", 412, "", "Zoom returned HTTP 412."},
        {"Zoom", 401, R"({"error":"invalid_token"})", "Zoom returned HTTP 401 (invalid_token)."},
        {"Zoom", 404, R"({"error":{"status":"gone_1"}})", "Zoom returned HTTP 404 (gone_1)."},
        {"Zoom", 302, "", "Zoom returned HTTP 302."},
    };
    for (const TStatusCase &Case : Cases) {
        // Converting to std::string compares the words themselves, not the addresses of two
        // literals. The result is dereferenced at once, so a new case has to use a word from the
        // provider list.
        const TProvider &P =
            *std::find_if(Providers().begin(), Providers().end(),
                          [&](const TProvider &Item) { return Case.Word == std::string(Item.Word); });
        // Redirects carry a target that must never be fetched.
        Server.On("GET", P.ApiEndpoint + "item",
                  {Case.Status,
                   {{"Content-Type", "application/json"}, {"Location", P.ApiEndpoint + "moved"}},
                   Case.Body});
        // Emptied for every case, so the count below belongs to this one request.
        Server.ClearRequests();
        EXPECT_EQ(ErrorOf([&] { P.Request("GET", P.ApiEndpoint + "item", "", "t", "", ""); }), Case.Sentence)
            << Case.Word << " " << Case.Status << " " << Case.Body;
        // A second request would mean that the Location of a 301 or 302 had been followed, taking
        // the token along to the new address.
        EXPECT_EQ(Server.Requests().size(), 1u);
    }
}

TEST(ProviderErrorCodes, OnlyShortPlainCodesFromSmallJsonObjects)
{
    // The same kind of error reaches the three readers in different shapes; each picks the field
    // its provider uses.
    EXPECT_EQ(GoogleErrorCode(R"({"error":"invalid_grant"})"), "invalid_grant");
    EXPECT_EQ(MicrosoftErrorCode(R"({"error":{"code":"ErrorItemNotFound"}})"), "ErrorItemNotFound");
    EXPECT_EQ(ZoomErrorCode(R"({"error":{"status":"x"}})"), "x");
    // A padded body over 64 KiB is not read, however plain its code.
    const std::string Padded = R"({"error":"invalid_grant","pad":")" + std::string(65536, 'p') + "\"}";
    EXPECT_EQ(GoogleErrorCode(Padded), "");
    // The description is one that matches in a small body, as the status cases show, so only the
    // size can be the reason for the empty result.
    EXPECT_EQ(GoogleClientSecretError(R"({"error_description":"client_secret is missing.","pad":")" +
                                      std::string(65536, 'p') + "\"}"),
              "");
    // An empty code, a hyphen, a letter outside ASCII, a null, an object left open, a text instead
    // of an object and a byte that is not UTF-8 all give an empty code. None may throw, because an
    // unreadable error body must still lead to the sentence with the status.
    for (const std::string &Body :
         {std::string(R"({"error":""})"), std::string(R"({"error":"a-b"})"),
          std::string(R"({"error":"caf\u00e9"})"), std::string(R"({"error":null})"),
          std::string("{\"error\":\"x\""), std::string("\"error\""), std::string("{\"error\":\"\xff\"}")})
        EXPECT_EQ(GoogleErrorCode(Body), "") << Body;
}

TEST_F(ProviderHttp, ReplyOfExactlyTheLimitIsReturnedAndOneByteMoreIsRefused)
{
    const TProvider &P = Providers().front();
    TFixtureReply Full{200, {}, ""};
    // The server makes the body itself from this count, so the expected content can be checked
    // without holding a second copy.
    Full.StreamBytes = MaxReplyBytes;
    Server.On("GET", P.ApiEndpoint + "full", Full);
    Full.StreamBytes = MaxReplyBytes + 1;
    Server.On("GET", P.ApiEndpoint + "over", Full);

    // The limit is inclusive: a reply of exactly MaxReplyBytes has to come back complete.
    const std::string Body = P.Request("GET", P.ApiEndpoint + "full", "", "", "", "");
    EXPECT_EQ(Body.size(), MaxReplyBytes);
    // Finds the first byte that is not the filler 'x'; npos means that nothing was altered on the
    // way.
    EXPECT_EQ(Body.find_first_not_of('x'), std::string::npos);
    EXPECT_EQ(ErrorOf([&] { P.Request("GET", P.ApiEndpoint + "over", "", "", "", ""); }),
              "Google returned too much data.");
    // On an error status too: the size limit wins over the status.
    Full.Status = 500;
    Server.On("GET", P.ApiEndpoint + "over", Full);
    EXPECT_EQ(ErrorOf([&] { P.Request("GET", P.ApiEndpoint + "over", "", "", "", ""); }),
              "Google returned too much data.");
}

TEST_F(ProviderHttp, CutOffAndDroppedRepliesGiveTheNetworkSentence)
{
    for (const TProvider &P : Providers()) {
        TFixtureReply Cut{200, {}, std::string(10000, 'b')};
        // The reply is 10,000 bytes long but ends after 4,000. Although the status is 200, the
        // part that arrived must not be returned as if it were the body.
        Cut.CutAfterBodyBytes = 4000;
        Server.On("GET", P.ApiEndpoint + "cut", Cut);
        TFixtureReply Drop;
        // Here the connection ends without a reply, so there is not even a status to report.
        Drop.Drop = true;
        Server.On("GET", P.ApiEndpoint + "drop", Drop);
        EXPECT_EQ(ErrorOf([&] { P.Request("GET", P.ApiEndpoint + "cut", "", "", "", ""); }),
                  NetworkSentence(P.Word));
        EXPECT_EQ(ErrorOf([&] { P.Request("GET", P.ApiEndpoint + "drop", "", "", "", ""); }),
                  NetworkSentence(P.Word));
    }
}

TEST_F(ProviderHttp, NothingListeningGivesTheNetworkSentence)
{
    uint16_t ClosedPort = 0;
    {
        // The inner server obtains a port and gives it up at the end of the block. That yields a
        // number which was free a moment ago and on which nothing listens now.
        TFixtureServer Gone;
        ClosedPort = Gone.Port();
    }
    // Replaces the route to the running Server that the fixture had set. The address in the call
    // stays the provider's own, so it passes the allow list and fails only at the connection.
    RouteProviderHostsTo(ClosedPort);
    EXPECT_EQ(
        ErrorOf([] { MicrosoftHttpRequest("GET", MicrosoftCalendarEndpoint() + "me", "", "", "", ""); }),
        NetworkSentence("Microsoft"));
}

// Verification stays on: neither a certificate for another host nor one from a CA the client
// does not trust gets through, although the server answers 200 to anything.
TEST(ProviderHttpTls, CertificateForAnotherHostOrFromAnUnknownCaIsRefused)
{
    LoadQuilloraCurl();
    TTestFolder Folder;
    // Issued by the trusted CA but for another name, so only the host check can refuse it.
    const TTestServerCertificate WrongHost =
        SharedTestCA().Issue(Folder.Path(), "wrong-host", {"calendar.example.org"});
    // The opposite case: its certificate below carries the right names, so only the unknown issuer
    // can be the reason.
    TTestCertificateAuthority Stranger(Folder.Path(), "stranger", "Unknown Test CA");
    std::vector<std::string> Hosts = DefaultTestHosts();
    const TTestServerCertificate Unknown = Stranger.Issue(Folder.Path(), "unknown-ca", Hosts);
    // The control case. Without a certificate that is accepted, a server that could not be reached
    // at all would look like two correct refusals.
    const TTestServerCertificate Good = IssueTestServerCertificate(Folder.Path());

    for (const TTestServerCertificate *Certificate : {&WrongHost, &Unknown, &Good}) {
        // A certificate belongs to a server for its whole life, so every round has its own server
        // and a route to its new port.
        TFixtureServer Server(*Certificate);
        Server.On("*", "*", {200, {}, "reached"});
        TProviderRouting Routing(Server.Port());
        for (const TProvider &P : Providers()) {
            // The body is compared inside the call, which happens only if the request does not
            // throw. A refused connection leaves just the exception's text in Outcome.
            const std::string Outcome =
                ErrorOf([&] { EXPECT_EQ(P.Request("GET", P.ApiEndpoint, "", "", "", ""), "reached"); });
            const std::string Expected = Certificate == &Good ? "(no error)" : NetworkSentence(P.Word);
            EXPECT_EQ(Outcome, Expected) << P.Word << " " << Certificate->CertificateFile;
        }
        // A refused handshake never gets as far as a request.
        EXPECT_EQ(Server.Requests().size(), Certificate == &Good ? Providers().size() : 0u);
    }
}

TEST_F(ProviderHttp, ConcurrentRequestsShareNothing)
{
    for (const TProvider &P : Providers())
        Server.On("GET", P.ApiEndpoint + "*", [](const TFixtureRequest &Request) {
            // The reply repeats the host and path of its request, so a thread can tell whether it
            // received its own answer or that of another.
            return TFixtureReply{200, {}, Request.Host + Request.Target};
        });
    std::atomic<int> Failures{0};
    std::vector<std::thread> Threads;
    for (int T = 0; T < 9; ++T) {
        // T is captured by value because the loop goes on changing it; the rest is captured by
        // reference, which holds because the threads are joined before the test ends.
        Threads.emplace_back([&, T] {
            // Nine threads over three providers put three on each, so requests to the same host
            // and to different hosts overlap.
            const TProvider &P = Providers()[T % 3];
            const std::string Host = P.ApiEndpoint.substr(8, P.ApiEndpoint.find('/', 8) - 8);
            const std::string Path = P.ApiEndpoint.substr(P.ApiEndpoint.find('/', 8));
            for (int I = 0; I < 5; ++I) {
                const std::string Leaf = "t" + std::to_string(T) + "-" + std::to_string(I);
                try {
                    if (P.Request("GET", P.ApiEndpoint + Leaf, "", "", "", "") != Host + Path + Leaf)
                        ++Failures;
                } catch (...) {
                    // An exception that left the thread function would end the whole program, so
                    // it is counted instead.
                    ++Failures;
                }
            }
        });
    }
    for (std::thread &Thread : Threads)
        Thread.join();
    EXPECT_EQ(Failures, 0);
    // 9 threads with 5 requests each make 45, so no request was lost or sent twice.
    EXPECT_EQ(Server.Requests().size(), 45u);
}

TEST(ReplySink, RefusesOverflowAndChunksPastTheLimit)
{
    // One byte is enough even for the huge sizes below, because a refused chunk must not be read.
    char Byte = 'z';
    TReply Reply;
    // size x count overflows: refused without the too-large flag.
    EXPECT_EQ(ReplyWriteCallback(&Byte, std::numeric_limits<std::size_t>::max() / 2 + 1, 2, &Reply), 0u);
    EXPECT_FALSE(Reply.TooLarge);
    // A chunk over the limit on its own.
    EXPECT_EQ(ReplyWriteCallback(&Byte, MaxReplyBytes + 1, 1, &Reply), 0u);
    EXPECT_TRUE(Reply.TooLarge);
    // The chunk is refused whole; the part that would still have fitted is not kept.
    EXPECT_TRUE(Reply.Data.empty());

    TReply Filling;
    const std::string Chunk(1 << 20, 'q');
    // Chunks of 1 MiB fill the reply step by step, so the limit is tested against the running
    // total and not just against a single chunk.
    for (std::size_t I = 0; I < MaxReplyBytes / Chunk.size(); ++I)
        ASSERT_EQ(ReplyWriteCallback(const_cast<char *>(Chunk.data()), 1, Chunk.size(), &Filling),
                  Chunk.size());
    EXPECT_EQ(Filling.Data.size(), MaxReplyBytes);
    EXPECT_FALSE(Filling.TooLarge);
    // At the limit a single further byte is refused and flagged, while the data already held stays
    // as it was.
    EXPECT_EQ(ReplyWriteCallback(&Byte, 1, 1, &Filling), 0u);
    EXPECT_TRUE(Filling.TooLarge);
    EXPECT_EQ(Filling.Data.size(), MaxReplyBytes);

    TReply Small;
    // The return value is the product in bytes, whichever factor carries the length: 3 x 1 gives 3
    // and 1 x 2 gives 2. The second chunk is added after the first.
    EXPECT_EQ(ReplyWriteCallback(const_cast<char *>("abc"), 3, 1, &Small), 3u);
    EXPECT_EQ(ReplyWriteCallback(const_cast<char *>("de"), 1, 2, &Small), 2u);
    EXPECT_EQ(Small.Data, "abcde");
}

// The core as the CalDAV client uses it: own error class, HTTP Basic, several transfers on one
// handle, headers of the final response only, libcurl's text in the transfer sentence.
struct ECoreTest : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Short, distinct texts show in a failed comparison which stage reported it. The core leaves the
// throwing to the function given here, so its errors arrive as ECoreTest.
THttpSentences CoreSentences()
{
    return {"start", "prepare", "configure", "too large", "failed: ", true, [](const std::string &Sentence) {
                throw ECoreTest(Sentence);
            }};
}

TEST(HttpTransferCore, BasicAuthHeadersOfTheFinalResponseAndRepeatedTransfers)
{
    LoadQuilloraCurl();
    TFixtureServer Server;
    // The server is addressed by its loopback address, so no provider routing is needed.
    const std::string Base = "https://127.0.0.1:" + std::to_string(Server.Port());
    // The DAV header comes twice, in different case and with outer blanks, to show that lookup
    // ignores case and that values are trimmed.
    TFixtureReply Interim{
        207, {{"ETag", "\"final\""}, {"DAV", "1, 2"}, {"dav", " calendar-access "}}, "<xml/>"};
    // A 100 response with its own ETag and DAV headers goes out first. If they were kept, they
    // would show up in the lookups below.
    Interim.Interim100 = true;
    Interim.InterimHeaders = {{"ETag", "\"interim\""}, {"DAV", "interim"}};
    Server.On("PROPFIND", "/dav/", Interim);
    Server.On("PROPFIND", "/moved", {301, {{"Location", "/dav/"}}, ""});

    THttpTransfer Transfer(CoreSentences());
    Transfer.AddHeader("Depth: 1");
    Transfer.SetBody("<propfind/>");
    // Configured once for two transfers: method, credentials, body and the added header must all
    // still be in place for the second.
    Transfer.Configure({.Method = "PROPFIND",
                        .UserAgent = "Quillora/CalDAV",
                        .Username = "ann",
                        .Password = "s3cret",
                        .SendBody = true,
                        .CaptureHeaders = true});
    // The redirect is returned as a status and left to the caller, who makes the second request
    // with the address from the Location header.
    EXPECT_EQ(Transfer.Perform(Base + "/moved"), 301);
    EXPECT_EQ(Transfer.Header("location"), "/dav/");
    EXPECT_EQ(Transfer.Perform(Base + "/dav/"), 207);
    EXPECT_EQ(Transfer.Body(), "<xml/>");
    EXPECT_EQ(Transfer.Header("etag"), "\"final\"");
    // The header of the first transfer must be gone, or the caller could take an old redirect for
    // a new one.
    EXPECT_EQ(Transfer.Header("location"), "");
    // The two values are joined in the order received: "1, 2", then the comma, then
    // "calendar-access" without its blanks.
    EXPECT_EQ(Transfer.JoinedHeaders("dav", ","), "1, 2,calendar-access");

    const auto Log = Server.Requests();
    // Two entries for two calls: the credentials went out with the first attempt, without waiting
    // for a 401.
    ASSERT_EQ(Log.size(), 2u);
    for (const TFixtureRequest &Request : Log) {
        EXPECT_EQ(Request.Method, "PROPFIND");
        EXPECT_EQ(Request.Body, "<propfind/>");
        EXPECT_EQ(Request.Header("authorization"), "Basic YW5uOnMzY3JldA==");
        EXPECT_EQ(Request.Header("depth"), "1");
    }
}

TEST(HttpTransferCore, OverlongHeaderLineAndUntrustedPeerFailWithLibcurlText)
{
    LoadQuilloraCurl();
    TFixtureServer Server;
    const std::string Base = "https://127.0.0.1:" + std::to_string(Server.Port());
    // 16,384 bytes with its CRLF is the longest line taken.
    const std::string Fits(MaxHeaderLineBytes - std::string("X-Long: \r\n").size(), 'h');
    Server.On("GET", "/fits", {200, {{"X-Long", Fits}}, "ok"});
    Server.On("GET", "/long", {200, {{"X-Long", Fits + "h"}}, "ok"});
    // Makes a new transfer for each call, so the one that fails leaves nothing behind.
    // CaptureHeaders is needed because the length is read from a response header.
    const auto Get = [&](const std::string &Path) {
        THttpTransfer Transfer(CoreSentences());
        Transfer.Configure({.Method = "GET", .UserAgent = "t", .CaptureHeaders = true});
        Transfer.Perform(Base + Path);
        return Transfer.Header("x-long").size();
    };
    EXPECT_EQ(Get("/fits"), Fits.size());
    try {
        Get("/long");
        // Reached only if nothing was thrown, which would otherwise let the test pass unnoticed.
        ADD_FAILURE() << "an overlong header line was taken";
    } catch (const ECoreTest &Error) {
        // Refusing a header line makes libcurl report a write error, and its text follows the
        // core's own "failed: ".
        EXPECT_EQ(std::string(Error.what()), std::string("failed: ") + curl_easy_strerror(CURLE_WRITE_ERROR));
    }

    TTestFolder Folder;
    TTestCertificateAuthority Stranger(Folder.Path(), "stranger");
    // The certificate names the address that is used, so the unknown issuer is the only thing left
    // to refuse.
    TFixtureServer Untrusted(Stranger.Issue(Folder.Path(), "leaf", {"127.0.0.1"}));
    THttpTransfer Transfer(CoreSentences());
    Transfer.Configure({.Method = "GET", .UserAgent = "t"});
    try {
        Transfer.Perform("https://127.0.0.1:" + std::to_string(Untrusted.Port()) + "/");
        ADD_FAILURE() << "an untrusted certificate was taken";
    } catch (const ECoreTest &Error) {
        // The text has to be the one for a failed peer check, which shows that the connection was
        // refused for its certificate and not because the server was out of reach.
        EXPECT_EQ(std::string(Error.what()),
                  std::string("failed: ") + curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION));
    }
}

} // namespace
