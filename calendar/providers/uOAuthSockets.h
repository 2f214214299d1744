#pragma once

// The loopback listener of a sign-in session and the small socket routines around it. Sockets
// are plain file descriptors, -1 when closed; every one of them is close-on-exec, so the browser
// the sign-in starts never inherits the listener.

#include <cstddef>
#include <cstdint>
#include <string_view>

// Listens on 127.0.0.1, or on 127.0.0.1 and [::1] (IPV6_V6ONLY) on the same port, on a port the
// system picks, with a backlog of 4. Listening on both loopback addresses keeps another local
// program from taking a "localhost" redirect on the address we would leave free (RFC 8252 8.3);
// when both cannot be had on one port, the listener is not made. Raises std::runtime_error:
// "Could not open the local sign-in listener." (no socket), "Could not start the local sign-in
// listener." (bind or listen), "Could not identify the local sign-in port." (getsockname).
class TOAuthListener
{
public:
    explicit TOAuthListener(bool BothLoopbacks);
    ~TOAuthListener() { Close(); }
    TOAuthListener(const TOAuthListener &) = delete;
    TOAuthListener &operator=(const TOAuthListener &) = delete;

    uint16_t Port() const { return FPort; }
    bool IsOpen() const { return FIpv4 >= 0; }
    // Waits up to TimeoutMs for a connection on any of the sockets and accepts it; the accepted
    // socket (blocking, close-on-exec) or -1 when none came or accept failed.
    int Accept(int TimeoutMs);
    void Close();

private:
    int FIpv4 = -1;
    int FIpv6 = -1;
    uint16_t FPort = 0;
};

// Waits up to TimeoutMs for one of Count sockets to become readable; the ready socket, or -1 on
// time-out or error.
int WaitForOAuthSockets(const int *Sockets, std::size_t Count, int TimeoutMs);
// True only when Socket became readable within TimeoutMs.
bool WaitForOAuthSocket(int Socket, int TimeoutMs);
// Sets the receive and send time-outs of Socket to TimeoutMs; failures are ignored.
void SetOAuthSocketTimeout(int Socket, int TimeoutMs);
// Sends all of Data in as few writes as the system allows, without SIGPIPE; false on failure.
bool SendOAuthSocket(int Socket, std::string_view Data);
// Closes Socket when it is open and sets it to -1.
void CloseOAuthSocket(int &Socket);
