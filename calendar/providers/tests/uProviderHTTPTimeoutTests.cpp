// A reply held past the fixed 30 s transfer limit ends with the network sentence. The limit is
// not adjustable, so this one test waits it out; it runs as a test program of its own so that
// it overlaps the others.

#include "uCurlRuntime.h"
#include "uGoogleHTTP.h"

#include "uFixtureServer.h"
#include "uTestTransport.h"

#include <gtest/gtest.h>

#include <chrono>

TEST(ProviderHttpTimeout, HeldReplyEndsAtTheTransferLimit)
{
    LoadQuilloraCurl();
    TFixtureServer Server;
    TProviderRouting Routing(Server.Port());
    TFixtureReply Held{200, {}, "late"};
    Held.Hold = true;
    Server.On("GET", GoogleCalendarEndpoint() + "slow", Held);

    const auto Start = std::chrono::steady_clock::now();
    std::string Error;
    try {
        GoogleHttpRequest("GET", GoogleCalendarEndpoint() + "slow", "", "", "", "");
    } catch (const std::exception &E) {
        Error = E.what();
    }
    const auto Elapsed = std::chrono::steady_clock::now() - Start;
    EXPECT_EQ(Error, "Could not securely connect to Google. Check your network connection.");
    EXPECT_GE(Elapsed, std::chrono::milliseconds(TransferTimeoutMs - 100));
    EXPECT_LT(Elapsed, std::chrono::milliseconds(TransferTimeoutMs + 10000));
    EXPECT_EQ(Server.Requests().size(), 1u);
}
