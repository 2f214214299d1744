// The sign-in helpers: encodings, the authorization addresses and their client-id checks, the
// state comparison and the callback parser.

#include "uGoogleCalendarOAuth.h"
#include "uOAuthClients.h"
#include "uZoomOAuth.h"

#include "uTestSentences.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{

// Checks the sign-in helpers in the order in which a sign-in uses them. Preparing an authorization
// yields a random verifier and state together with the address that carries the verifier's
// challenge and the state. The callback parser then needs that same state before it hands out a
// code or an error. Because the random parts differ on each run, the expected addresses are put
// together from the values the call returned. This client ID is the valid one that the Google
// tests share.
const std::string GoogleId = "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com";

} // namespace

TEST(OAuthEncoding, Base64UrlHasNoPaddingAndTheUrlAlphabet)
{
    // The bytes FB FF BF split into the six-bit values 62, 63, 62, 63, the two places where the
    // URL alphabet differs from the standard one. One byte gives two characters and two bytes give
    // three, with no "=" added. The zero bytes need an explicit length, since a string built from
    // a plain literal would end at the first of them.
    const std::vector<std::pair<std::string, std::string>> Rows = {
        {"", ""},
        {"\xFB\xFF\xBF", "-_-_"}, // standard Base64 gives "+/+/"
        {"f", "Zg"},
        {"fo", "Zm8"},
        {"foo", "Zm9v"},
        {"foobar", "Zm9vYmFy"},
        {std::string("\x00\x00", 2), "AAA"},
    };
    for (const auto &[Data, Expected] : Rows)
        EXPECT_EQ(Base64UrlEncode(Data), Expected) << Expected;
}

TEST(OAuthEncoding, ChallengeOfTheRfc7636Example)
{
    // The challenge is the SHA-256 hash of the verifier's characters as they stand, not of the
    // bytes they would decode to, written in the same unpadded Base64.
    EXPECT_EQ(GooglePKCEChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(OAuthEncoding, TokensAreFortyThreeUrlCharactersAndFresh)
{
    // Unpadded Base64 of 32 bytes has 43 characters. The set merges equal tokens, so a single
    // repeat among the 64 would leave it smaller.
    std::set<std::string> Seen;
    for (int I = 0; I < 64; ++I) {
        const std::string Token = SecureRandomToken();
        ASSERT_EQ(Token.size(), 43u);
        EXPECT_EQ(Token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << Token;
        Seen.insert(Token);
    }
    EXPECT_EQ(Seen.size(), 64u);
}

TEST(OAuthEncoding, PercentEncoderKeepsOnlyTheUnreservedCharacters)
{
    // A space becomes %20 and not "+", and the hexadecimal digits are capitals. The address tests
    // compare whole strings and depend on both.
    const std::vector<std::pair<std::string, std::string>> Rows = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b/c", "a%20b%2Fc"},
        {"\xC3\xA9", "%C3%A9"}, // one group per UTF-8 byte
        {"+&=?#%", "%2B%26%3D%3F%23%25"},
        {std::string("\x00\x7F\xFF", 3), "%00%7F%FF"},
        {"", ""},
    };
    for (const auto &[Value, Expected] : Rows)
        EXPECT_EQ(GoogleOAuthPercentEncode(Value), Expected) << Expected;
}

TEST(OAuthClientIds, GoogleIdsNeedTheirCharactersAndTheInstalledAppSuffix)
{
    // A forbidden character and a wrong ending have different sentences. The rows with a space or
    // a slash end correctly, so it is the character check that refuses them.
    const std::vector<std::pair<std::string, std::string>> Rows = {
        {GoogleId, "(no error)"},
        {"1-x.APPS.GoogleUserContent.COM", "(no error)"},                    // the suffix in any case
        {".apps.googleusercontent.com", "(no error)"},                       // exactly the suffix
        {"apps.googleusercontent.com", "Invalid Google desktop client ID."}, // 26 characters
        {"123-abc.apps.googleusercontent.org", "Invalid Google desktop client ID."},
        {"123 abc.apps.googleusercontent.com", "Invalid Google client ID."},
        {"../x.apps.googleusercontent.com", "Invalid Google client ID."},
        {"", "A Google desktop client ID is required."},
    };
    for (const auto &[Id, Expected] : Rows)
        EXPECT_EQ(SentenceOf([&] { CheckGoogleClientId(Id); }), Expected) << Id;
}

TEST(OAuthClientIds, MicrosoftIdsMustBeGuids)
{
    // Digits and hyphens must each be in their places. The row with "04b5a" and the path row both
    // have the right length of 36 characters, so a length check alone would let them through.
    const std::vector<std::pair<std::string, std::string>> Rows = {
        {"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", "(no error)"},
        {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", "(no error)"},
        {"{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}", "Invalid Microsoft client ID."},
        {"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f", "Invalid Microsoft client ID."},
        {"0f1e2d3c04b5a-6978-8796-a5b4c3d2e1f0", "Invalid Microsoft client ID."},
        {"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1g0", "Invalid Microsoft client ID."},
        {"../../../../etc/passwd/../../../../x", "Invalid Microsoft client ID."},
        {"", "A Microsoft client ID is required."},
    };
    for (const auto &[Id, Expected] : Rows)
        EXPECT_EQ(SentenceOf([&] { CheckMicrosoftClientId(Id); }), Expected) << Id;
}

TEST(OAuthAuthorization, GoogleAddressInItsFixedOrder)
{
    const TOAuthAuthorization A = PrepareGoogleCalendarAuthorization(GoogleId, 50123);
    ASSERT_EQ(A.Verifier.size(), 43u);
    ASSERT_EQ(A.State.size(), 43u);
    EXPECT_NE(A.Verifier, A.State);
    // Built only after the call, because the challenge and the state come from its random values.
    // The redirect address is encoded as one parameter, so its colons and slashes appear as %3A
    // and %2F, and the two scopes are joined by %20.
    const std::string Expected =
        "https://accounts.google.com/o/oauth2/v2/auth?client_id=" + GoogleId +
        "&redirect_uri=http%3A%2F%2F127.0.0.1%3A50123%2Foauth2%2Fcallback&response_type=code&scope="
        "https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fcalendar.calendarlist.readonly%20"
        "https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fcalendar.events"
        "&access_type=offline&prompt=consent&code_challenge_method=S256&code_challenge=" +
        GooglePKCEChallenge(A.Verifier) + "&state=" + A.State;
    EXPECT_EQ(A.Url, Expected);
    EXPECT_EQ(A.Url.find(A.Verifier), std::string::npos); // only its challenge leaves the program
}

TEST(OAuthAuthorization, GoogleRefusals)
{
    // A missing ID and port 0 share one sentence here, while CheckGoogleClientId has its own for
    // an empty ID. The "&" in the third row would start another parameter in the address.
    const std::vector<std::tuple<std::string, uint16_t, std::string>> Rows = {
        {"", 50123, "A Google desktop client ID and loopback port are required."},
        {GoogleId, 0, "A Google desktop client ID and loopback port are required."},
        {"abc&x=1.apps.googleusercontent.com", 50123, "Invalid Google client ID."},
        {"short.com", 50123, "Invalid Google desktop client ID."},
    };
    for (const auto &[Id, Port, Expected] : Rows)
        EXPECT_EQ(SentenceOf([&] { PrepareGoogleCalendarAuthorization(Id, Port); }), Expected) << Id;
}

TEST(OAuthAuthorization, ZoomAddressAndItsClientIds)
{
    // Zoom's order differs from Google's: the challenge comes before its method, and no scope is
    // sent.
    const TOAuthAuthorization A = PrepareZoomAuthorization("Zoom_Client-1", 4000);
    EXPECT_EQ(A.Url, "https://zoom.us/oauth/authorize?response_type=code&client_id=Zoom_Client-1"
                     "&redirect_uri=http%3A%2F%2F127.0.0.1%3A4000%2Foauth2%2Fcallback&code_challenge=" +
                         GooglePKCEChallenge(A.Verifier) + "&code_challenge_method=S256&state=" + A.State);

    // Lengths from 8 to 128 are accepted, both ends included. A wrong length and a wrong character
    // have different sentences.
    const std::vector<std::tuple<std::string, uint16_t, std::string>> Rows = {
        {std::string(8, 'a'), 4000, "(no error)"},
        {std::string(128, 'a'), 4000, "(no error)"},
        {std::string(7, 'a'), 4000, "Enter the Zoom public client ID."},
        {std::string(129, 'a'), 4000, "Enter the Zoom public client ID."},
        {"abcd.efgh", 4000, "The Zoom public client ID is invalid."},
        {"abcd efgh", 4000, "The Zoom public client ID is invalid."},
        {std::string(8, 'a'), 0, "A local sign-in port is required."},
    };
    for (const auto &[Id, Port, Expected] : Rows)
        EXPECT_EQ(SentenceOf([&] { PrepareZoomAuthorization(Id, Port); }), Expected) << Id;
    EXPECT_EQ(SentenceOf([] { ZoomRedirectUri(0); }), "A local sign-in port is required.");
}

TEST(OAuthState, ComparisonNeedsTheWholeExpectedState)
{
    // 43 characters, the length of a real token. Cutting at 42 removes only the final "E", so the
    // second row differs in nothing but the last character.
    const std::string S = "abcdefghijklmnopqrstuvwxyz0123456789-_ABCDE";
    const std::vector<std::tuple<std::string, std::string, bool>> Rows = {
        {S, S, true},
        {S, S.substr(0, 42) + "F", false}, // the last character
        {S, S.substr(0, 42), false},       // one shorter
        {S, S + "x", false},
        {S, "", false},
        {"", "", false}, // an empty expected state never matches
    };
    for (const auto &[Expected, Received, Match] : Rows)
        EXPECT_EQ(GoogleOAuthStateMatches(Expected, Received), Match) << Received;
}

TEST(OAuthCallback, ParserRows)
{
    const std::string S = "state-43-characters-long-abcdefghijklmnopqr";
    struct TRow {
        std::string Target;
        // True means that the callback belongs to this sign-in and carries one clear answer. That
        // answer may be a refusal, as in the access_denied row.
        bool Result;
        std::string Code;
        std::string Error;
    };
    const std::string P = "/oauth2/callback?";
    // Exactly one matching state and exactly one of code and error, not empty, are required. Each
    // piece is split at its first "=" before decoding, so "C%3D=D" becomes "C==D". A "+" stays a
    // plus. A broken escape loses only its percent sign: "a%zzb" gives "azzb".
    const std::vector<TRow> Rows = {
        {P + "state=" + S + "&code=C", true, "C", ""},
        {P + "code=C&state=" + S, true, "C", ""},
        {P + "state=" + S + "&code=C&code=C", false, "", ""},              // the code pair twice
        {P + "state=" + S + "&code=C&error=access_denied", false, "", ""}, // both
        {P + "state=" + S + "&code=", false, "", ""},                      // empty code, no error
        {P + "state=" + S + "&error=access_denied", true, "", "access_denied"},
        {P + "state=" + S + "&error=", false, "", ""},
        {P + "code=C", false, "", ""},                                 // no state
        {P + "state=" + S + "&state=" + S + "&code=C", false, "", ""}, // state twice
        {P + "state=" + S.substr(0, 42) + "X&code=C", false, "", ""},  // wrong state
        {"/OAUTH2/CALLBACK?state=" + S + "&code=C", false, "", ""},    // path in capitals
        {"/oauth2/callback?", false, "", ""},
        {"/oauth2/callback", false, "", ""},
        {"/favicon.ico", false, "", ""},
        {P + "state=" + S + "&code=a%2Fb", true, "a/b", ""},
        {P + "state=" + S + "&code=a+b", true, "a+b", ""},
        {P + "state=" + S + "&code=a%zzb", true, "azzb", ""},
        {P + "state=" + S + "&code=ab%4", true, "ab4", ""},
        {P + "state=" + S + "&code=ab%", true, "ab", ""},
        {P + "&&state=" + S + "&&flag&scope=x&code=C&", true, "C", ""}, // empty and bare pieces
        {P + "st%61te=" + S + "&code=C", true, "C", ""},                // names are decoded too
        {P + "state=" + S + "&code=C%3D=D", true, "C==D", ""},          // value after the first "="
    };
    for (const TRow &Row : Rows) {
        // The old contents show that both outputs are cleared, even when the callback is refused.
        std::string Code = "stale", Error = "stale";
        EXPECT_EQ(ParseGoogleOAuthCallback(Row.Target, S, Code, Error), Row.Result) << Row.Target;
        EXPECT_EQ(Code, Row.Code) << Row.Target;
        EXPECT_EQ(Error, Row.Error) << Row.Target;
    }
    std::string Code, Error;
    // Two empty states are equal but must still be refused, or a sign-in without a state would
    // accept a callback from anywhere.
    EXPECT_FALSE(ParseGoogleOAuthCallback(P + "state=&code=C", "", Code, Error));
    EXPECT_TRUE(ParseZoomCallback(P + "state=" + S + "&code=Z", S, Code, Error));
    EXPECT_EQ(Code, "Z");
}

TEST(OAuthCallback, TargetsOverEightKibibytesAreRefused)
{
    const std::string S = "s";
    const std::string Head = "/oauth2/callback?state=s&code=";
    // Fills the code so that the whole target has exactly the permitted length, which is still
    // accepted. The limit covers path and query together, not the code alone.
    const std::string Exact = Head + std::string(MaxOAuthCallbackTarget - Head.size(), 'c');
    std::string Code, Error;
    EXPECT_TRUE(ParseGoogleOAuthCallback(Exact, S, Code, Error));
    EXPECT_EQ(Code.size(), MaxOAuthCallbackTarget - Head.size());
    EXPECT_FALSE(ParseGoogleOAuthCallback(Exact + "c", S, Code, Error));
    // Code still held the long value from the accepted call, so this also shows that a refusal for
    // length clears it.
    EXPECT_TRUE(Code.empty());
}
