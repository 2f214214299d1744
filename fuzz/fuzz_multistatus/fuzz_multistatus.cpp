// libFuzzer target: the CalDAV multistatus reader and the resolution of the hrefs it returns.
// Run with ./fuzz/run.sh fuzz_multistatus [seconds].
#include "uCalDAV.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    static TCalDAVClient Client("https://cal.example.com/dav/", "fuzz", "fuzz", false);
    try {
        const TCalDAVResources Found =
            TCalDAVClient::Resources(std::string(reinterpret_cast<const char *>(Data), Size));
        for (const TCalDAVResource &Resource : Found) {
            for (const std::string *Reference : {&Resource.Href, &Resource.CurrentUserPrincipal,
                                                 &Resource.CalendarHomeSet, &Resource.ScheduleOutboxUrl}) {
                try {
                    Client.ResolveUrl("https://cal.example.com/dav/ann/", *Reference);
                } catch (const ECalDAV &) {
                }
            }
        }
    } catch (const ECalDAV &) {
    }
    return 0;
}
