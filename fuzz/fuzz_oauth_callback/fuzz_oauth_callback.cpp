// libFuzzer target: what the sign-in listener makes of one received request (the request line,
// the target, the callback query), for both redirect shapes. Run with
// ./fuzz/run.sh fuzz_oauth_callback [seconds].
#include "uOAuthSession.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace
{

// The state the seeds carry.
constexpr std::string_view State = "S0123456789abcdefghijklmnopqrstuvwxyzABCDE";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    if (Size > OAuthMaxRequestBytes)
        return 0; // the listener never receives more in one go
    const std::string_view Received(reinterpret_cast<const char *>(Data), Size);
    for (const bool RootPath : {false, true}) {
        std::string Code = "stale", Error = "stale";
        const TCallbackAnswer Answer = ReadOAuthCallbackRequest(Received, RootPath, State, Code, Error);
        if (Answer == TCallbackAnswer::Accept) {
            // Exactly one of the two, never both, never neither.
            if (Code.empty() == Error.empty())
                std::abort();
        } else if (!Code.empty() || !Error.empty()) {
            std::abort();
        }
    }
    return 0;
}
