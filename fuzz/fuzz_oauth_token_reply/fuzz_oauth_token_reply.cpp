// libFuzzer target: the reader of a token endpoint's reply to the sign-in's code exchange,
// which reads whatever the provider (or whoever answers in its place) sends. Run with
// ./fuzz/run.sh fuzz_oauth_token_reply [seconds].
#include "uOAuthSession.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    for (const bool NeedAccessToken : {false, true}) {
        std::string Reply(reinterpret_cast<const char *>(Data), Size);
        TOAuthTokens Tokens;
        bool Read = true;
        try {
            ReadOAuthTokenReply("Zoom", Reply, NeedAccessToken, Tokens);
        } catch (const std::runtime_error &) {
            Read = false;
        }
        // The reply text is wiped on every way out.
        if (!Reply.empty())
            std::abort();
        if (Read && (Tokens.RefreshToken.empty() || (NeedAccessToken && Tokens.AccessToken.empty())))
            std::abort();
    }
    return 0;
}
