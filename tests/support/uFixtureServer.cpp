/*
 * Runs a TLS server on the loopback address that answers HTTP/1.1 requests from routes the test
 * registers. An acceptor thread gives each accepted connection its own thread, which reads one
 * request, logs it, picks a reply, waits if the reply asks for it, writes the answer and closes.
 * Routes, log, release counter and open descriptors are shared between those threads and the test
 * under one mutex, and one condition variable announces new requests, releases and the stop.
 * Stopping wakes blocked threads and joins them before the listening socket and TLS context they
 * use are released.
 */
#include "uFixtureServer.h"

#include "uTestFolder.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <list>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Checked before each further read while the blank line that ends the head is still missing; going
// past it drops the connection without a reply.
constexpr std::size_t MaxRequestHeadBytes = 1 << 20;
constexpr std::size_t MaxRequestBodyBytes = 64u << 20;
constexpr std::size_t StreamPieceBytes = 64 * 1024;

std::string Lower(std::string Text)
{
    std::transform(Text.begin(), Text.end(), Text.begin(),
                   [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    return Text;
}

// Text made only of blanks gives an empty string, so past that test a last non-blank character
// must exist and the length cannot underflow.
std::string Trim(const std::string &Text)
{
    const auto First = Text.find_first_not_of(" \t\r\n");
    if (First == std::string::npos)
        return {};
    return Text.substr(First, Text.find_last_not_of(" \t\r\n") - First + 1);
}

const char *ReasonPhrase(int Status)
{
    switch (Status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 207: return "Multi-Status";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 412: return "Precondition Failed";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// A parsed route target. An absent Host accepts every host, and an absent Query accepts a request
// with or without one.
struct TRoute {
    std::string Method;               // "*" for any
    std::optional<std::string> Host;  // lower case, from an "https://host/..." target
    std::string Path;                 // without a final "*"
    std::optional<std::string> Query; // set when the target had a "?"
    bool Prefix = false;              // the target ended in "*"
    TFixtureHandler Handler;

    bool Matches(const TFixtureRequest &Request) const
    {
        if (Method != "*" && Method != Request.Method)
            return false;
        if (Host && *Host != Lower(Request.Host))
            return false;
        // With a query the raw target is compared as a whole, so parameter order and
        // percent-encoding count: "/a?x=1&y=2" does not match "/a?y=2&x=1". Without one only the
        // path is compared, and "/a" also matches "/a?x=1".
        if (Query) {
            const std::string Target = Path + "?" + *Query;
            return Prefix ? Request.Target.compare(0, Target.size(), Target) == 0 : Request.Target == Target;
        }
        return Prefix ? Request.Path.compare(0, Path.size(), Path) == 0 : Request.Path == Path;
    }
};

TRoute ParseRoute(const std::string &Method, std::string Target)
{
    TRoute Route;
    Route.Method = Method;
    if (!Target.empty() && Target.back() == '*') {
        Route.Prefix = true;
        Target.pop_back();
    }
    if (Target.rfind("https://", 0) == 0) {
        const std::size_t Slash = Target.find('/', 8);
        std::string Host = Target.substr(8, Slash == std::string::npos ? std::string::npos : Slash - 8);
        if (Host.size() > 4 && Host.compare(Host.size() - 4, 4, ":443") == 0)
            Host.resize(Host.size() - 4);
        Route.Host = Lower(Host);
        Target = Slash == std::string::npos ? "/" : Target.substr(Slash);
    }
    const std::size_t Question = Target.find('?');
    if (Question != std::string::npos) {
        Route.Query = Target.substr(Question + 1);
        Target.resize(Question);
    }
    Route.Path = Target;
    return Route;
}

struct TSslFree {
    void operator()(SSL *Ssl) const { SSL_free(Ssl); }
};

} // namespace

// Finds names in any letter case because ReadRequest stores them in lower case. The first of
// several equal headers wins, and an absent header looks the same as an empty one; HasHeader tells
// them apart.
std::string TFixtureRequest::Header(const std::string &Name) const
{
    const std::string Wanted = Lower(Name);
    for (const auto &[Key, Value] : Headers)
        if (Key == Wanted)
            return Value;
    return {};
}

bool TFixtureRequest::HasHeader(const std::string &Name) const
{
    const std::string Wanted = Lower(Name);
    return std::any_of(Headers.begin(), Headers.end(),
                       [&](const auto &Pair) { return Pair.first == Wanted; });
}

// Everything the threads share. Lock guards Routes, Log, ReleaseGeneration and OpenFds;
// Certificate, Context, ListenFd and Port are set before the acceptor starts and need no lock
// while it runs.
struct TFixtureServer::TState {
    std::unique_ptr<TTestFolder> OwnFolder;
    TTestServerCertificate Certificate;
    SSL_CTX *Context = nullptr;
    int ListenFd = -1;
    uint16_t Port = 0;
    std::thread Acceptor;
    std::atomic<bool> Stopping{false};

    mutable std::mutex Lock;
    mutable std::condition_variable Changed;
    std::vector<TRoute> Routes;
    std::vector<TFixtureRequest> Log;
    // Counts releases rather than holding a flag, so one release wakes every reply held at that
    // moment and nothing has to be reset for later ones.
    uint64_t ReleaseGeneration = 0;
    std::set<int> OpenFds;

    struct TConnection {
        std::thread Thread;
        std::atomic<bool> Done{false};
    };
    // A list keeps its elements in place, which matters because each connection thread holds a
    // reference to its own entry while others are added and erased.
    std::list<TConnection> Connections; // touched by the acceptor thread and the destructor only

    void Start();
    void Stop();
    void AcceptLoop();
    void Serve(int Fd);
    bool ReadRequest(SSL *Ssl, TFixtureRequest &Request);
    TFixtureReply ReplyFor(const TFixtureRequest &Request);
    // Waits for a release (Hold) or for Delay; false when the server stops first.
    bool Wait(const TFixtureReply &Reply);
};

namespace {

// Sends everything or returns false. SSL_write takes an int length, hence the pieces of at most 1
// MiB, and a zero size returns true without calling it.
bool WriteAll(SSL *Ssl, const char *Data, std::size_t Size)
{
    while (Size > 0) {
        const int Piece = static_cast<int>(std::min<std::size_t>(Size, 1 << 20));
        const int Written = SSL_write(Ssl, Data, Piece);
        if (Written <= 0)
            return false;
        Data += Written;
        Size -= static_cast<std::size_t>(Written);
    }
    return true;
}

bool WriteAll(SSL *Ssl, const std::string &Text)
{
    return WriteAll(Ssl, Text.data(), Text.size());
}

// Leaves out the blank line that ends a head, so the caller can add more headers and must finish
// with an empty line itself.
std::string HeadText(int Status, const TFixtureHeaders &Headers)
{
    std::string Head = "HTTP/1.1 " + std::to_string(Status) + " " + ReasonPhrase(Status) + "\r\n";
    for (const auto &[Name, Value] : Headers)
        Head += Name + ": " + Value + "\r\n";
    return Head;
}

} // namespace

void TFixtureServer::TState::Start()
{
    // A client that hangs up mid-reply must not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    Context = SSL_CTX_new(TLS_server_method());
    if (!Context)
        throw std::runtime_error("Fixture server: no TLS context");
    if (SSL_CTX_use_certificate_chain_file(Context, Certificate.CertificateFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(Context, Certificate.KeyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("Fixture server: cannot load " + Certificate.CertificateFile);

    ListenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ListenFd < 0)
        throw std::runtime_error("Fixture server: socket: " + std::string(std::strerror(errno)));
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, and getsockname reads the choice back, so several
    // servers can run side by side.
    Address.sin_port = 0;
    socklen_t Length = sizeof Address;
    if (bind(ListenFd, reinterpret_cast<sockaddr *>(&Address), sizeof Address) != 0 ||
        listen(ListenFd, 64) != 0 ||
        getsockname(ListenFd, reinterpret_cast<sockaddr *>(&Address), &Length) != 0)
        throw std::runtime_error("Fixture server: bind: " + std::string(std::strerror(errno)));
    Port = ntohs(Address.sin_port);
    // Started last, because the new thread uses the listening socket and its connections use the
    // TLS context at once.
    Acceptor = std::thread([this] { AcceptLoop(); });
}

// Wakes and joins all threads first, then frees what they were using. The flag is set before the
// lock is taken, so a thread in Wait either sees it when it tests its condition or is already
// waiting when the notification comes.
void TFixtureServer::TState::Stop()
{
    Stopping = true;
    {
        std::lock_guard Guard(Lock);
        Changed.notify_all();
        // Wakes connections blocked in a read or write; each closes its own descriptor.
        for (const int Fd : OpenFds)
            shutdown(Fd, SHUT_RDWR);
    }
    if (Acceptor.joinable())
        Acceptor.join();
    {
        // The acceptor may have added a connection after the first pass. Once it is joined no more
        // can appear, so this second pass reaches every one still open, and the joins below need
        // not sit out a client's silence.
        std::lock_guard Guard(Lock);
        for (const int Fd : OpenFds)
            shutdown(Fd, SHUT_RDWR);
    }
    for (TConnection &Connection : Connections)
        if (Connection.Thread.joinable())
            Connection.Thread.join();
    if (ListenFd >= 0)
        close(ListenFd);
    if (Context)
        SSL_CTX_free(Context);
}

void TFixtureServer::TState::AcceptLoop()
{
    while (!Stopping) {
        pollfd Poll{ListenFd, POLLIN, 0};
        // The 50 ms limit lets the loop notice Stopping even when no client connects.
        if (poll(&Poll, 1, 50) <= 0)
            continue;
        const int Fd = accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (Fd < 0)
            continue;
        {
            std::lock_guard Guard(Lock);
            OpenFds.insert(Fd);
        }
        // Finished connections are joined here, so a long test does not pile up threads.
        for (auto It = Connections.begin(); It != Connections.end();) {
            // Done is the last thing a connection thread sets, so this join returns almost at once
            // and does not hold up new clients.
            if (It->Done) {
                It->Thread.join();
                It = Connections.erase(It);
            } else {
                ++It;
            }
        }
        TConnection &Connection = Connections.emplace_back();
        Connection.Thread = std::thread([this, Fd, &Connection] {
            Serve(Fd);
            {
                // Erasing and closing happen under one lock. Otherwise the kernel could give the
                // number to a new descriptor while it was still listed, and Stop would shut down
                // the wrong one.
                std::lock_guard Guard(Lock);
                OpenFds.erase(Fd);
                close(Fd);
            }
            Connection.Done = true;
        });
    }
}

// Fills Request from one HTTP message, or returns false when the client hangs up, stays silent
// past the receive timeout, exceeds a limit or sends a malformed request line or length. The body
// is measured by Content-Length alone; without that header it is empty.
bool TFixtureServer::TState::ReadRequest(SSL *Ssl, TFixtureRequest &Request)
{
    std::string Data;
    char Buffer[16384];
    std::size_t HeadEnd;
    while ((HeadEnd = Data.find("\r\n\r\n")) == std::string::npos) {
        if (Data.size() > MaxRequestHeadBytes)
            return false;
        const int Read = SSL_read(Ssl, Buffer, sizeof Buffer);
        if (Read <= 0)
            return false;
        Data.append(Buffer, static_cast<std::size_t>(Read));
    }
    const std::string Head = Data.substr(0, HeadEnd);
    // A read can run past the blank line, so the body's first bytes may already be here. The body
    // loop below only fetches what is still missing.
    std::string Rest = Data.substr(HeadEnd + 4);

    std::size_t LineEnd = Head.find("\r\n");
    const std::string RequestLine = Head.substr(0, LineEnd);
    const std::size_t Space1 = RequestLine.find(' ');
    const std::size_t Space2 = RequestLine.find(' ', Space1 + 1);
    if (Space1 == std::string::npos || Space2 == std::string::npos)
        return false;
    Request.Method = RequestLine.substr(0, Space1);
    Request.Target = RequestLine.substr(Space1 + 1, Space2 - Space1 - 1);
    const std::size_t Question = Request.Target.find('?');
    Request.Path = Request.Target.substr(0, Question);
    if (Question != std::string::npos)
        Request.Query = Request.Target.substr(Question + 1);

    // LineEnd is the break before the next header line. For "GET / HTTP/1.1\r\nHost: a" it is 14,
    // the line starts at 16 and no further break is found, so this pass is the last.
    while (LineEnd != std::string::npos) {
        const std::size_t Next = Head.find("\r\n", LineEnd + 2);
        const std::string Line =
            Head.substr(LineEnd + 2, Next == std::string::npos ? std::string::npos : Next - LineEnd - 2);
        LineEnd = Next;
        const std::size_t Colon = Line.find(':');
        if (Colon == std::string::npos)
            continue;
        Request.Headers.emplace_back(Lower(Trim(Line.substr(0, Colon))), Trim(Line.substr(Colon + 1)));
    }
    // Dropping ":443" mirrors ParseRoute, so "example.test" and "example.test:443" meet the same
    // route.
    Request.Host = Request.Header("host");
    if (Request.Host.size() > 4 && Request.Host.compare(Request.Host.size() - 4, 4, ":443") == 0)
        Request.Host.resize(Request.Host.size() - 4);

    // Must come before the body is read: a client that sent this header may hold its body back
    // until it gets the go-ahead.
    if (Lower(Request.Header("expect")) == "100-continue" && !WriteAll(Ssl, "HTTP/1.1 100 Continue\r\n\r\n"))
        return false;
    std::size_t Length = 0;
    const std::string LengthText = Request.Header("content-length");
    if (!LengthText.empty()) {
        try {
            Length = std::stoull(LengthText);
        } catch (...) {
            return false;
        }
    }
    if (Length > MaxRequestBodyBytes)
        return false;
    while (Rest.size() < Length) {
        const int Read = SSL_read(Ssl, Buffer, sizeof Buffer);
        if (Read <= 0)
            return false;
        Rest.append(Buffer, static_cast<std::size_t>(Read));
    }
    // Cuts off bytes received beyond the declared length, since a connection serves one request
    // only.
    Rest.resize(Length);
    Request.Body = std::move(Rest);
    return true;
}

TFixtureReply TFixtureServer::TState::ReplyFor(const TFixtureRequest &Request)
{
    TFixtureHandler Handler;
    {
        std::lock_guard Guard(Lock);
        // Searches from the newest route back, so a test can override an earlier route by adding
        // another that matches the same request.
        for (auto It = Routes.rbegin(); It != Routes.rend(); ++It) {
            if (It->Matches(Request)) {
                Handler = It->Handler;
                break;
            }
        }
    }
    if (!Handler)
        return TFixtureReply{404, {{"Content-Type", "text/plain"}}, "no fixture route"};
    try {
        // Runs on the copied handler after the lock is gone, so a slow handler does not block
        // other connections, and one that calls On or Requests does not deadlock.
        return Handler(Request);
    } catch (const std::exception &Error) {
        return TFixtureReply{
            500, {{"Content-Type", "text/plain"}}, std::string("fixture handler failed: ") + Error.what()};
    }
}

bool TFixtureServer::TState::Wait(const TFixtureReply &Reply)
{
    std::unique_lock Guard(Lock);
    if (Reply.Hold) {
        // Only a release made after this point counts: with 3 remembered here, the reply goes on
        // when ReleaseHeld raises the counter to 4. A Delay, if also set, starts after the
        // release.
        const uint64_t Generation = ReleaseGeneration;
        Changed.wait(Guard, [&] { return Stopping || ReleaseGeneration != Generation; });
    }
    if (Reply.Delay.count() > 0)
        Changed.wait_for(Guard, Reply.Delay, [&] { return Stopping.load(); });
    return !Stopping;
}

void TFixtureServer::TState::Serve(int Fd)
{
    timeval Timeout{10, 0};
    // Bounds each blocking receive to ten seconds, during the handshake as well, so a silent
    // client cannot keep the thread forever.
    setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &Timeout, sizeof Timeout);
    std::unique_ptr<SSL, TSslFree> Ssl(SSL_new(Context));
    if (!Ssl || SSL_set_fd(Ssl.get(), Fd) != 1 || SSL_accept(Ssl.get()) != 1) {
        ERR_clear_error(); // a client that refuses our certificate ends here
        return;
    }
    TFixtureRequest Request;
    if (!ReadRequest(Ssl.get(), Request))
        return;
    {
        // Logged before the reply is chosen or held, so WaitForRequests can return while the
        // client is still waiting for its answer.
        std::lock_guard Guard(Lock);
        Log.push_back(Request);
        Changed.notify_all();
    }
    const TFixtureReply Reply = ReplyFor(Request);
    if (!Wait(Reply) || Reply.Drop)
        return;

    if (Reply.Interim100 && !WriteAll(Ssl.get(), HeadText(100, Reply.InterimHeaders) + "\r\n"))
        return;
    const uint64_t BodySize = Reply.StreamBytes > 0 ? Reply.StreamBytes : Reply.Body.size();
    std::string Head = HeadText(Reply.Status, Reply.Headers);
    const bool NoBody =
        Reply.Status == 204 || Reply.Status == 304 || (Reply.Status >= 100 && Reply.Status < 200);
    // Announces the full size even when the body will be cut. With 100 bytes and a cut after 40,
    // the client is promised 100, gets 40 and can tell that the transfer broke.
    if (!NoBody)
        Head += "Content-Length: " + std::to_string(BodySize) + "\r\n";
    Head += "Connection: close\r\n\r\n";
    if (!WriteAll(Ssl.get(), Head))
        return;
    if (!NoBody) {
        const uint64_t Limit =
            Reply.CutAfterBodyBytes >= 0
                ? std::min<uint64_t>(BodySize, static_cast<uint64_t>(Reply.CutAfterBodyBytes))
                : BodySize;
        // Sends generated filler piece by piece instead of building the whole body in memory:
        // 150000 bytes go out as 65536, 65536 and 18928.
        if (Reply.StreamBytes > 0) {
            const std::string Piece(StreamPieceBytes, 'x');
            for (uint64_t Sent = 0; Sent < Limit;) {
                const std::size_t Size =
                    static_cast<std::size_t>(std::min<uint64_t>(Piece.size(), Limit - Sent));
                if (!WriteAll(Ssl.get(), Piece.data(), Size))
                    return;
                Sent += Size;
            }
        } else if (!WriteAll(Ssl.get(), Reply.Body.data(), static_cast<std::size_t>(Limit))) {
            return;
        }
        if (Limit < BodySize)
            return; // cut off: no close_notify, the socket just closes
    }
    SSL_shutdown(Ssl.get());
}

TFixtureServer::TFixtureServer() : FState(std::make_unique<TState>())
{
    // The folder belongs to the state, so it lasts as long as the server and the certificate paths
    // handed out by Certificate() do not outlive their use here.
    FState->OwnFolder = std::make_unique<TTestFolder>("quillora-fixture");
    FState->Certificate = IssueTestServerCertificate(FState->OwnFolder->Path());
    FState->Start();
}

TFixtureServer::TFixtureServer(const TTestServerCertificate &Certificate) : FState(std::make_unique<TState>())
{
    FState->Certificate = Certificate;
    FState->Start();
}

TFixtureServer::~TFixtureServer()
{
    FState->Stop();
}

uint16_t TFixtureServer::Port() const
{
    return FState->Port;
}

const TTestServerCertificate &TFixtureServer::Certificate() const
{
    return FState->Certificate;
}

void TFixtureServer::On(const std::string &Method, const std::string &Target, TFixtureReply Reply)
{
    On(Method, Target,
       TFixtureHandler([Reply = std::move(Reply)](const TFixtureRequest &) { return Reply; }));
}

// Takes effect for requests matched from now on, also while the server runs; the target is parsed
// before the lock is taken.
void TFixtureServer::On(const std::string &Method, const std::string &Target, TFixtureHandler Handler)
{
    TRoute Route = ParseRoute(Method, Target);
    Route.Handler = std::move(Handler);
    std::lock_guard Guard(FState->Lock);
    FState->Routes.push_back(std::move(Route));
}

void TFixtureServer::ClearRoutes()
{
    std::lock_guard Guard(FState->Lock);
    FState->Routes.clear();
}

// Returns a copy, so the caller can inspect it while connections go on logging.
std::vector<TFixtureRequest> TFixtureServer::Requests() const
{
    std::lock_guard Guard(FState->Lock);
    return FState->Log;
}

void TFixtureServer::ClearRequests()
{
    std::lock_guard Guard(FState->Lock);
    FState->Log.clear();
}

// Counts what the log holds now, including earlier requests, so ClearRequests restarts the count.
// Returns false if the timeout passes first.
bool TFixtureServer::WaitForRequests(std::size_t Count, std::chrono::milliseconds Timeout) const
{
    std::unique_lock Guard(FState->Lock);
    return FState->Changed.wait_for(Guard, Timeout, [&] { return FState->Log.size() >= Count; });
}

void TFixtureServer::ReleaseHeld()
{
    std::lock_guard Guard(FState->Lock);
    ++FState->ReleaseGeneration;
    FState->Changed.notify_all();
}
