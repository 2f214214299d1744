#pragma once

// The test side of the transport hook (calendar/providers/uCurlTransport.h). Linking the library
// quillora_test_transport into a test executable makes every request of the request core:
//
// - trust the test CA (CURLOPT_CAINFO): SharedTestCA() unless SetTestTransportCA chose another
//   file. Verification of peer and host stays on, so a certificate for another host or from an
//   unknown CA still fails;
// - connect to 127.0.0.1 for the host:port pairs routed below (CURLOPT_CONNECT_TO). The address,
//   the Host header and the name checked against the certificate stay those of the request, so
//   "https://www.googleapis.com/calendar/v3/..." reaches the fixture as that host.
//
//   TFixtureServer Server;
//   TProviderRouting Routing(Server.Port()); // provider hosts -> the fixture, until scope end
//
// Settings are process-wide and guarded by a lock; requests read them when they start.

#include <cstdint>
#include <functional>
#include <string>

// Sends Host:Port (the port of the address, 443 for https without one) to 127.0.0.1:LoopbackPort.
void RouteTestHost(const std::string &Host, uint16_t Port, uint16_t LoopbackPort);
// Routes every host of ProviderTestHosts() on port 443 to 127.0.0.1:LoopbackPort.
void RouteProviderHostsTo(uint16_t LoopbackPort);
// The CA file requests trust; empty goes back to SharedTestCA().
void SetTestTransportCA(const std::string &CaFile);
// Removes every route and goes back to SharedTestCA().
void ClearTestTransport();
// Runs Action on the requesting thread just before the Nth request from now (1: the next one) is
// sent, for a change that must land between two requests of one operation (another client's
// write between a read and its conditional write). Requests that Action makes itself are not
// counted; an empty Action cancels the one waiting.
void RunBeforeRequest(int Nth, std::function<void()> Action);

// Routes the provider hosts to a loopback port for its lifetime, then clears every setting.
class TProviderRouting
{
public:
    explicit TProviderRouting(uint16_t LoopbackPort) { RouteProviderHostsTo(LoopbackPort); }
    ~TProviderRouting() { ClearTestTransport(); }
    TProviderRouting(const TProviderRouting &) = delete;
    TProviderRouting &operator=(const TProviderRouting &) = delete;
};
