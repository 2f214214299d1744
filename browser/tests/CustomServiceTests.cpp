/*
 * Checks how the address of a custom service is handled as text: cleaning up what was typed,
 * comparing two origins and deriving a favicon address. Cleaning up yields either a canonical http
 * or https address or an empty string for a refusal. The other two functions expect that canonical
 * form and do not repair their input, so callers have to normalize first. The tests are tables of
 * plain strings with no shared state.
 */
#include "uCustomService.h"

#include <gtest/gtest.h>

namespace {

TEST(CustomService, NormalizeCustomServiceURL)
{
    struct TCase
    {
        std::string Url;
        std::string Expected; // empty: not acceptable
    };
    // Accepted addresses keep their spelling, including the case of scheme and host; only outer
    // white space goes and a missing scheme is added. Ports run from 1 to 65535, and a colon needs
    // a number after it. The literal with \xBC is split because the following "c" is a hex digit
    // and would be read as part of the escape.
    const TCase cases[] = {
        {"example.com", "https://example.com"},
        {"example.com/mail?x=1", "https://example.com/mail?x=1"},
        {"  https://Example.com/Path?Q=1#F \t\r\n", "https://Example.com/Path?Q=1#F"},
        {"HTTP://example.com", "HTTP://example.com"},
        {"http://localhost:8080/app", "http://localhost:8080/app"},
        {"https://example.com:65535", "https://example.com:65535"},
        {"https://example.com:1/", "https://example.com:1/"},
        {"https://[::1]:8080/", "https://[::1]:8080/"},
        {"https://[::1]", "https://[::1]"},
        {"https://127.0.0.1:9/x", "https://127.0.0.1:9/x"},
        {"https://example.com?x", "https://example.com?x"},
        {"https://example.com#x", "https://example.com#x"},
        {"https://example.com/a|b{c}", "https://example.com/a|b{c}"},            // only the authority is judged so
        {"https://example.com/K\xC3\xB6ln", "https://example.com/K\xC3\xB6ln"},    // as typed
        {"https://%65xample.com", "https://%65xample.com"},
        {"ftp://example.com", ""},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"mailto:me@example.com", ""},
        {"https://user@example.com", ""},
        {"https://user:pw@example.com/", ""},
        {"https://@example.com", ""},
        {"https://exa mple.com", ""},
        {"https://example.com/a b", ""},
        {"https://exa\x01mple.com", ""},
        {"https://example.com\\path", ""},
        {"https://exa|mple.com", ""},
        {"https://exa\"mple.com", ""},
        {"https://exa'mple.com", ""},
        {"https://exa<mple.com", ""},
        {"https://exa^mple.com", ""},
        {"https://exa`mple.com", ""},
        {"https://exa{mple.com", ""},
        {"https://example.com:0", ""},
        {"https://example.com:65536", ""},
        {"https://example.com:", ""},
        {"https://example.com:8a", ""},
        {"https://example.com:-1", ""},
        {"https://example.com:80:90", ""},
        {"https://[]", ""},
        {"https://[::1", ""},
        {"https://[::1]x", ""},
        {"https://[::1]:", ""},
        {"https://ex[ample.com", ""},
        {"https://example.com]", ""},
        {"https://[not-an-address]", ""},
        {"https://b\xC3\xBC" "cher.de", ""}, // hosts only in their ASCII (punycode) form
        {"https://", ""},
        {"https:///path", ""},
        {"https://?q", ""},
        {"", ""},
        {" \t ", ""},
        {"https://example.com/" + std::string(4096 - 20, 'a'), "https://example.com/" + std::string(4096 - 20, 'a')},
        {"https://example.com/" + std::string(4096 - 19, 'a'), ""},
        {"example.com/" + std::string(4096 - 12, 'a'), ""}, // too long once "https://" is put in front
    };
    for (const auto &c : cases)
        EXPECT_EQ(NormalizeCustomServiceURL(c.Url), c.Expected) << c.Url.substr(0, 80);
}

TEST(CustomService, CustomServiceSameOrigin)
{
    struct TCase
    {
        const char *A, *B;
        bool Same;
    };
    // Scheme, host and port must all agree, with 443 or 80 standing in for a port left out and
    // letter case ignored. Port 443 on both sides is not enough if one scheme is http. An address
    // that is not acceptable has no origin, so it does not even match itself, as the pairs of
    // equal strings show.
    const TCase cases[] = {
        {"https://example.com", "https://example.com:443/path", true},
        {"https://EXAMPLE.com/a", "HTTPS://example.COM/b?c", true},
        {"http://example.com", "http://example.com:80/", true},
        {"http://example.com", "https://example.com", false},
        {"http://example.com:443", "https://example.com", false},
        {"https://example.com:8443", "https://example.com", false},
        {"https://a.example.com", "https://b.example.com", false},
        {"https://[::1]:443/", "https://[::1]", true},
        {"example.com", "https://example.com", false},   // not canonical
        {"https://example.com ", "https://example.com", false},
        {"https://user@example.com", "https://user@example.com", false},
        {"", "", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CustomServiceSameOrigin(c.A, c.B), c.Same) << c.A << " / " << c.B;
        // Swapping the arguments must not change the answer; it also puts each unacceptable
        // address on both sides once.
        EXPECT_EQ(CustomServiceSameOrigin(c.B, c.A), c.Same) << c.B << " / " << c.A;
    }
}

} // namespace

namespace {
TEST(CustomService, DefaultFaviconIsTheOriginsFaviconIco)
{
    const std::pair<std::string, std::string> Cases[] = {
        {"https://example.com", "https://example.com/favicon.ico"},
        {"https://example.com/app/inbox?x=1#top", "https://example.com/favicon.ico"},
        {"http://127.0.0.1:8080/a|b", "http://127.0.0.1:8080/favicon.ico"},
        {"https://[::1]:9/", "https://[::1]:9/favicon.ico"},
        {"example.com", ""}, // not canonical
        {"ftp://example.com/", ""},
        {"", ""},
    };
    for (const auto &[Url, Expected] : Cases)
        EXPECT_EQ(CustomServiceDefaultFavicon(Url), Expected) << Url;
}
} // namespace
