// Prints the time to take a 32 MiB reply into the reply sink in 16 KiB chunks (the chunk size
// libcurl hands over), and the median time and peak memory of whole Google requests over
// loopback TLS: small replies (handshake-bound, one connection per request) and 32 MiB ones.
#include "uCurlRuntime.h"
#include "uGoogleHTTP.h"

#include "uFixtureServer.h"
#include "uTestTransport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace
{

using TClock = std::chrono::steady_clock;

double Milliseconds(TClock::duration Span)
{
    return std::chrono::duration<double, std::milli>(Span).count();
}

double Median(std::vector<double> Values)
{
    // Values is a copy, so the caller's order stays as it was. It must not be empty. For an even
    // count this picks the upper of the two middle values: index 5 of 10.
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

// On Linux ru_maxrss is in KiB and is the highest resident size the process has reached so far. It
// does not fall when memory is freed.
long PeakKiB()
{
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return Usage.ru_maxrss;
}

} // namespace

int main()
{
    LoadQuilloraCurl();
    const std::string Chunk(16384, 'c');
    std::vector<double> Fill;
    for (int Round = 0; Round < 10; ++Round) {
        // A new reply for each round, so that filling starts from empty.
        TReply Reply;
        const auto Start = TClock::now();
        // The sink ends the loop by returning a count other than the one it was handed, which is
        // how a libcurl write callback refuses data. 32 MiB make 2,048 chunks, and the refused
        // call is timed too.
        while (ReplyWriteCallback(const_cast<char *>(Chunk.data()), 1, Chunk.size(), &Reply) ==
               Chunk.size()) {
        }
        Fill.push_back(Milliseconds(TClock::now() - Start));
    }
    std::printf("reply sink, 32 MiB in 16 KiB chunks: median %.2f ms\n", Median(Fill));

    TFixtureServer Server;
    TProviderRouting Routing(Server.Port());
    Server.On("GET", GoogleCalendarEndpoint() + "small", {200, {}, std::string(2048, 's')});
    TFixtureReply Large;
    Large.StreamBytes = MaxReplyBytes;
    Server.On("GET", GoogleCalendarEndpoint() + "large", Large);

    std::vector<double> Small;
    for (int Round = 0; Round < 50; ++Round) {
        const auto Start = TClock::now();
        GoogleHttpRequest("GET", GoogleCalendarEndpoint() + "small", "", "token", "", "");
        Small.push_back(Milliseconds(TClock::now() - Start));
    }
    std::printf("Google request, 2 KiB reply over loopback TLS: median %.2f ms\n", Median(Small));

    // Read before the large requests, since the mark taken afterwards also covers everything that
    // ran earlier.
    const long BeforeKiB = PeakKiB();
    std::vector<double> Big;
    for (int Round = 0; Round < 5; ++Round) {
        const auto Start = TClock::now();
        GoogleHttpRequest("GET", GoogleCalendarEndpoint() + "large", "", "token", "", "");
        Big.push_back(Milliseconds(TClock::now() - Start));
    }
    std::printf("Google request, 32 MiB reply over loopback TLS: median %.2f ms, peak memory %ld KiB "
                "(%ld KiB before)\n",
                Median(Big), PeakKiB(), BeforeKiB);
    return 0;
}
