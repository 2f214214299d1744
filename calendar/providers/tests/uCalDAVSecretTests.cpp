// The client's copies of the app password are overwritten before their memory is released. The
// global operator delete of this test executable looks into every block it frees while a scan is
// on, so a copy released with the password still in it is found.
#include "uCalDAV.h"
#include "uFixtureServer.h"
#include "uTestFolder.h"
#include "uTestTransport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <new>
#include <string>

namespace
{

std::atomic<bool> ScanOn{false};
const char *ScanNeedle = nullptr;
size_t ScanNeedleSize = 0;
std::atomic<int> ScanHits{0};

void ScanBlock(void *Block, size_t Size)
{
    if (!Block || !ScanOn.load(std::memory_order_acquire) || Size < ScanNeedleSize)
        return;
    const char *Bytes = static_cast<const char *>(Block);
    for (size_t I = 0; I + ScanNeedleSize <= Size; ++I)
        if (std::memcmp(Bytes + I, ScanNeedle, ScanNeedleSize) == 0) {
            ScanHits.fetch_add(1);
            return;
        }
}

void ReleaseBlock(void *Block) noexcept
{
    if (!Block)
        return;
    ScanBlock(Block, malloc_usable_size(Block));
    std::free(Block);
}

} // namespace

// Replacements for the whole executable; they behave as the default ones unless a scan is on.
void *operator new(size_t Size)
{
    if (void *Block = std::malloc(Size ? Size : 1))
        return Block;
    throw std::bad_alloc();
}
void *operator new[](size_t Size)
{
    return operator new(Size);
}
void operator delete(void *Block) noexcept
{
    ReleaseBlock(Block);
}
void operator delete[](void *Block) noexcept
{
    ReleaseBlock(Block);
}
void operator delete(void *Block, size_t) noexcept
{
    ReleaseBlock(Block);
}
void operator delete[](void *Block, size_t) noexcept
{
    ReleaseBlock(Block);
}

namespace
{

TEST(CalDAVSecrets, PasswordCopiesAreWipedBeforeRelease)
{
    TTestFolder Folder("caldav-secret");
    TFixtureServer Server(IssueTestServerCertificate(Folder.Path(), {"cal.example.test"}));
    RouteTestHost("cal.example.test", 443, Server.Port());
    TFixtureReply Options;
    Options.Status = 200;
    Options.Headers = {{"DAV", "1, calendar-access"}};
    Server.On("OPTIONS", "https://cal.example.test/cal/", Options);

    // Long enough to live on the heap, and unlike anything else the process frees.
    const std::string Password = "wipe-me-7f3a9c1e5b2d8460-app-password";
    ScanNeedle = Password.data();
    ScanNeedleSize = Password.size();
    ScanHits = 0;
    ScanOn = true;
    {
        TCalDAVClient Client("https://cal.example.test/cal/", "ann", Password, false);
        // A request copies the password into the transfer's options; discovery of invitation
        // support makes a second client with it.
        EXPECT_EQ(Client.DetectInvitationSupport("https://cal.example.test/cal/"), isNotAdvertised);
    }
    ScanOn = false;
    ClearTestTransport();
    EXPECT_EQ(ScanHits.load(), 0);
    EXPECT_EQ(Server.Requests().size(), 1u);
}

} // namespace
