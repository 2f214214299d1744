/*
 * Opens the loopback port that a browser sign-in redirects to, takes connections on it and moves
 * bytes over them. The constructor binds and listens, Accept waits through WaitForOAuthSockets and
 * hands out a blocking socket, and the free routines can then wait on, send over and close that
 * socket. The listener's two descriptors are the shared state: CloseOAuthSocket resets them to -1,
 * so Close may run again from the destructor.
 */
#include "uOAuthSockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

constexpr int ListenBacklog = 4;
// A port free on 127.0.0.1 may be taken on [::1]; a few fresh ports settle it.
constexpr int PortAttempts = 16;

const char *const NoSocket = "Could not open the local sign-in listener.";
const char *const NotStarted = "Could not start the local sign-in listener.";
const char *const NoPort = "Could not identify the local sign-in port.";

// Non-blocking mode matters to Accept: a connection can vanish between poll and accept4, and the
// call then fails at once instead of hanging.
int NewListeningSocket(int Family)
{
    return ::socket(Family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

} // namespace

TOAuthListener::TOAuthListener(bool BothLoopbacks)
{
    // A constructor that throws gets no destructor call, so every throw below that leaves a
    // descriptor open is preceded by Close. A retry likewise begins with both descriptors at -1.
    for (int Attempt = 0; Attempt < PortAttempts; ++Attempt) {
        FIpv4 = NewListeningSocket(AF_INET);
        if (FIpv4 < 0)
            throw std::runtime_error(NoSocket);
        sockaddr_in V4{};
        V4.sin_family = AF_INET;
        V4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        V4.sin_port = 0;
        if (::bind(FIpv4, reinterpret_cast<const sockaddr *>(&V4), sizeof V4) != 0) {
            Close();
            throw std::runtime_error(NotStarted);
        }
        socklen_t Length = sizeof V4;
        if (::getsockname(FIpv4, reinterpret_cast<sockaddr *>(&V4), &Length) != 0 || V4.sin_port == 0) {
            Close();
            throw std::runtime_error(NoPort);
        }
        // getsockname gives the port in network byte order; FPort keeps host order, and htons
        // turns it back for the IPv6 bind.
        FPort = ntohs(V4.sin_port);
        if (BothLoopbacks) {
            FIpv6 = NewListeningSocket(AF_INET6);
            if (FIpv6 < 0) {
                Close();
                throw std::runtime_error(NoSocket);
            }
            const int On = 1;
            sockaddr_in6 V6{};
            V6.sin6_family = AF_INET6;
            V6.sin6_addr = in6addr_loopback;
            V6.sin6_port = htons(FPort);
            if (::setsockopt(FIpv6, IPPROTO_IPV6, IPV6_V6ONLY, &On, sizeof On) != 0) {
                Close();
                throw std::runtime_error(NotStarted);
            }
            if (::bind(FIpv6, reinterpret_cast<const sockaddr *>(&V6), sizeof V6) != 0) {
                // Close may change errno, so the cause is saved first. Only a taken port leads to
                // another round.
                const int Error = errno;
                Close();
                if (Error == EADDRINUSE)
                    continue;
                throw std::runtime_error(NotStarted);
            }
        }
        // Listening starts once every wanted address is bound, so no client can connect while half
        // of the pair is missing.
        if (::listen(FIpv4, ListenBacklog) != 0 || (FIpv6 >= 0 && ::listen(FIpv6, ListenBacklog) != 0)) {
            Close();
            throw std::runtime_error(NotStarted);
        }
        return;
    }
    throw std::runtime_error(NotStarted);
}

int TOAuthListener::Accept(int TimeoutMs)
{
    const int Sockets[2] = {FIpv4, FIpv6};
    const int Ready = WaitForOAuthSockets(Sockets, FIpv6 >= 0 ? 2 : 1, TimeoutMs);
    if (Ready < 0)
        return -1;
    // The accepted socket does not inherit the listener's non-blocking mode.
    return ::accept4(Ready, nullptr, nullptr, SOCK_CLOEXEC);
}

void TOAuthListener::Close()
{
    CloseOAuthSocket(FIpv4);
    CloseOAuthSocket(FIpv6);
}

int WaitForOAuthSockets(const int *Sockets, std::size_t Count, int TimeoutMs)
{
    pollfd Poll[2]{};
    if (Count == 0 || Count > 2)
        return -1;
    for (std::size_t I = 0; I < Count; ++I)
        Poll[I] = {Sockets[I], POLLIN, 0};
    if (::poll(Poll, Count, TimeoutMs) <= 0)
        return -1;
    // Array order decides when both are ready: Accept lists IPv4 first, and the IPv6 connection
    // stays queued for a later call.
    for (std::size_t I = 0; I < Count; ++I)
        if (Poll[I].revents & POLLIN)
            return Poll[I].fd;
    return -1;
}

bool WaitForOAuthSocket(int Socket, int TimeoutMs)
{
    return WaitForOAuthSockets(&Socket, 1, TimeoutMs) == Socket;
}

void SetOAuthSocketTimeout(int Socket, int TimeoutMs)
{
    timeval Value{};
    // 1500 ms becomes 1 second and 500000 microseconds.
    Value.tv_sec = TimeoutMs / 1000;
    Value.tv_usec = (TimeoutMs % 1000) * 1000;
    ::setsockopt(Socket, SOL_SOCKET, SO_RCVTIMEO, &Value, sizeof Value);
    ::setsockopt(Socket, SOL_SOCKET, SO_SNDTIMEO, &Value, sizeof Value);
}

bool SendOAuthSocket(int Socket, std::string_view Data)
{
    while (!Data.empty()) {
        const ssize_t Sent = ::send(Socket, Data.data(), Data.size(), MSG_NOSIGNAL);
        if (Sent < 0 && errno == EINTR)
            continue;
        if (Sent <= 0)
            return false;
        // send may take only part: after 600 of 1000 bytes the view shrinks to the last 400 and
        // the loop goes on. An interrupted call repeats with the view unchanged.
        Data.remove_prefix(static_cast<std::size_t>(Sent));
    }
    return true;
}

void CloseOAuthSocket(int &Socket)
{
    if (Socket >= 0)
        ::close(Socket);
    Socket = -1;
}
