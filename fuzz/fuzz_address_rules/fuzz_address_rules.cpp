// libFuzzer target: the address rules. The input is an address (and, after a line feed, a
// reference to resolve against it). Besides the sanitizers' checks it holds the rules to their
// own promises: a canonical custom-service address is canonical again and of its own origin, and
// an address valid for CalDAV without local hosts is valid with them and has its own origin. Run with ./fuzz/run.sh fuzz_address_rules [seconds].
#include "uCalDAV.h"
#include "uCustomService.h"
#include "uUri.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const std::string input(reinterpret_cast<const char *>(Data), Size);
    const auto split = input.find('\n');
    const std::string url = input.substr(0, split);
    const std::string reference = split == std::string::npos ? std::string() : input.substr(split + 1);

    ParseUri(input);
    ParseUri(url);
    ResolveUriReference(url, reference);

    const std::string custom = NormalizeCustomServiceURL(url);
    if (!custom.empty()) {
        if (NormalizeCustomServiceURL(custom) != custom)
            std::abort();
        if (!CustomServiceSameOrigin(custom, custom))
            std::abort();
    }
    CustomServiceSameOrigin(url, reference);

    const bool strict = IsValidCalDAVUrl(url, false);
    const bool local = IsValidCalDAVUrl(url, true);
    if (strict && !local)
        std::abort();
    if (strict && !SameOrigin(url, url))
        std::abort();
    IsICloudCalDAVHost(url);
    SameOrigin(url, reference);
    CalDAVOriginAllowed(url, reference);
    return 0;
}
