// libFuzzer target: the error-reply readers of the Google, Microsoft and Zoom request routines,
// which read whatever a failing server sends. Run with ./fuzz/run.sh fuzz_provider_errors [seconds].
#include "uGoogleHTTP.h"
#include "uMicrosoftHTTP.h"
#include "uZoomHTTP.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void CheckCode(const std::string &Code)
{
    // A code is empty or 1 to 64 of 0-9, A-Z, a-z and "_": anything else would reach a sentence.
    if (Code.size() > 64)
        std::abort();
    for (const char C : Code)
        if (!((C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_'))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const std::string Body(reinterpret_cast<const char *>(Data), Size);
    CheckCode(GoogleErrorCode(Body));
    CheckCode(MicrosoftErrorCode(Body));
    CheckCode(ZoomErrorCode(Body));
    const std::string Secret = GoogleClientSecretError(Body);
    if (!Secret.empty() && Secret != "Google requires the desktop client secret.")
        std::abort();
    return 0;
}
