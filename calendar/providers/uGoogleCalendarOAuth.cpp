/*
 * Builds the browser address that starts a Google sign-in and checks the callback that ends it.
 * PrepareGoogleCalendarAuthorization draws two random tokens, puts the hash of one and the text of
 * the other into the address, and returns both tokens, because the caller needs them again after
 * the browser comes back. ParseGoogleOAuthCallback later takes the kept state, compares it with
 * the one in the request and hands out either a code or an error. The encoding routines serve both
 * tokens and address, and temporary copies of secrets are wiped along the way.
 */
#include "uGoogleCalendarOAuth.h"

#include "uCurlRuntime.h"
#include "uGuid.h"
#include "uText.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

namespace
{

constexpr std::string_view GoogleAuthorizationEndpoint = "https://accounts.google.com/o/oauth2/v2/auth";
constexpr std::string_view GoogleScopes = "https://www.googleapis.com/auth/calendar.calendarlist.readonly "
                                          "https://www.googleapis.com/auth/calendar.events";
// Google's domain suffix of installed-application client ids.
constexpr std::string_view GoogleClientIdSuffix = ".apps.googleusercontent.com";
// 32 bytes encode to 43 characters, which is also the shortest verifier PKCE permits, so a smaller
// value would break the sign-in.
constexpr std::size_t TokenBytes = 32;

// Compares ranges directly, so the locale has no influence and the bytes of a multi-byte UTF-8
// character never count as letters.
bool IsAsciiAlnum(char C)
{
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9');
}

// Appends "&name=" + E(value) style pieces; the separators are the callers'.
void AppendEncoded(std::string &Url, std::string_view Key, std::string_view Value)
{
    Url += Key;
    Url += GoogleOAuthPercentEncode(Value);
}

// "%" with two hex digits is that byte; a "%" without them is dropped and what follows is kept.
std::string PercentDecode(std::string_view Text)
{
    std::string Result;
    Result.reserve(Text.size());
    for (std::size_t I = 0; I < Text.size(); ++I) {
        if (Text[I] != '%') {
            Result += Text[I];
            continue;
        }
        // Both digits must lie inside the text before they are read. "%41" gives "A" and skips two
        // characters, while "%4" at the end gives "4" and "%zz" gives "zz".
        if (I + 2 < Text.size() && HexDigitValue(Text[I + 1]) >= 0 && HexDigitValue(Text[I + 2]) >= 0) {
            Result += static_cast<char>(HexDigitValue(Text[I + 1]) * 16 + HexDigitValue(Text[I + 2]));
            I += 2;
        }
    }
    return Result;
}

} // namespace

// Also runs when preparing the address fails halfway, for example when the second token cannot be
// drawn, so the first one does not stay in memory.
TOAuthAuthorization::~TOAuthAuthorization()
{
    WipeString(Verifier);
    WipeString(State);
}

std::string Base64UrlEncode(std::string_view Data)
{
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string Result;
    Result.reserve((Data.size() + 2) / 3 * 4);
    std::size_t I = 0;
    for (; I + 3 <= Data.size(); I += 3) {
        // The casts to uint8_t keep bytes above 127 from being sign-extended into their
        // neighbours' bits. "Man" becomes 0x4D616E, split into 19, 22, 5 and 46, which gives
        // "TWFu".
        const uint32_t Group = static_cast<uint8_t>(Data[I]) << 16 | static_cast<uint8_t>(Data[I + 1]) << 8 |
                               static_cast<uint8_t>(Data[I + 2]);
        Result += Alphabet[Group >> 18 & 63];
        Result += Alphabet[Group >> 12 & 63];
        Result += Alphabet[Group >> 6 & 63];
        Result += Alphabet[Group & 63];
    }
    const std::size_t Rest = Data.size() - I;
    // One left-over byte needs two characters and two need three, with the unused low bits zero:
    // "M" gives "TQ" and "Ma" gives "TWE". No padding follows.
    if (Rest > 0) {
        uint32_t Group = static_cast<uint8_t>(Data[I]) << 16;
        if (Rest == 2)
            Group |= static_cast<uint8_t>(Data[I + 1]) << 8;
        Result += Alphabet[Group >> 18 & 63];
        Result += Alphabet[Group >> 12 & 63];
        if (Rest == 2)
            Result += Alphabet[Group >> 6 & 63];
    }
    return Result;
}

std::string SecureRandomToken()
{
    std::string Bytes(TokenBytes, '\0');
    if (!ReadSystemRandom(Bytes.data(), Bytes.size()))
        throw std::runtime_error("Could not read random bytes from /dev/urandom.");
    std::string Token = Base64UrlEncode(Bytes);
    // The raw bytes are as secret as the token made from them. Wiping the returned token is left
    // to its owner.
    WipeString(Bytes);
    return Token;
}

std::string GooglePKCEChallenge(const std::string &Verifier)
{
    std::array<unsigned char, 32> Digest{};
    unsigned int Length = 0;
    if (EVP_Digest(Verifier.data(), Verifier.size(), Digest.data(), &Length, EVP_sha256(), nullptr) != 1 ||
        Length != Digest.size())
        throw std::runtime_error("Could not compute the sign-in code challenge.");
    return Base64UrlEncode(std::string_view(reinterpret_cast<const char *>(Digest.data()), Digest.size()));
}

std::string GoogleOAuthPercentEncode(std::string_view Value)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string Result;
    Result.reserve(Value.size());
    for (const char C : Value) {
        if (IsAsciiAlnum(C) || C == '-' || C == '.' || C == '_' || C == '~') {
            Result += C;
        } else {
            // Unsigned, so that the shift gives an index from 0 to 15 for bytes above 127 too. The
            // two UTF-8 bytes C3 A9 become "%C3%A9".
            const auto Byte = static_cast<unsigned char>(C);
            Result += '%';
            Result += Hex[Byte >> 4];
            Result += Hex[Byte & 15];
        }
    }
    return Result;
}

void CheckGoogleClientId(const std::string &ClientId)
{
    if (ClientId.empty())
        throw std::runtime_error("A Google desktop client ID is required.");
    for (const char C : ClientId)
        if (!IsAsciiAlnum(C) && C != '-' && C != '.' && C != '_')
            throw std::runtime_error("Invalid Google client ID.");
    // The length is compared first because the subtraction below would wrap around for an id
    // shorter than the suffix.
    if (ClientId.size() < GoogleClientIdSuffix.size() ||
        !SameTextAscii(std::string_view(ClientId).substr(ClientId.size() - GoogleClientIdSuffix.size()),
                       GoogleClientIdSuffix))
        throw std::runtime_error("Invalid Google desktop client ID.");
}

std::string LoopbackRedirectUri(uint16_t Port)
{
    return "http://127.0.0.1:" + std::to_string(Port) + "/oauth2/callback";
}

TOAuthAuthorization PrepareGoogleCalendarAuthorization(const std::string &ClientId, uint16_t Port)
{
    if (ClientId.empty() || Port == 0)
        throw std::runtime_error("A Google desktop client ID and loopback port are required.");
    CheckGoogleClientId(ClientId);
    TOAuthAuthorization Result;
    Result.Verifier = SecureRandomToken();
    Result.State = SecureRandomToken();
    std::string &Url = Result.Url;
    // The fixed parameters travel inside the key pieces and are appended as they stand; only the
    // values are encoded. The first piece has to open the query with "?".
    Url = GoogleAuthorizationEndpoint;
    AppendEncoded(Url, "?client_id=", ClientId);
    AppendEncoded(Url, "&redirect_uri=", LoopbackRedirectUri(Port));
    AppendEncoded(Url, "&response_type=code&scope=", GoogleScopes);
    // Only the challenge goes into the address; the verifier stays in Result for the later token
    // exchange. Offline access with forced consent makes Google issue a refresh token even to a
    // user who agreed before.
    AppendEncoded(Url, "&access_type=offline&prompt=consent&code_challenge_method=S256&code_challenge=",
                  GooglePKCEChallenge(Result.Verifier));
    AppendEncoded(Url, "&state=", Result.State);
    return Result;
}

bool GoogleOAuthStateMatches(std::string_view Expected, std::string_view Received)
{
    if (Expected.empty() || Expected.size() != Received.size())
        return false;
    unsigned char Difference = 0;
    // Collects the differing bits of all characters instead of stopping at the first mismatch, so
    // the duration does not tell how much matched.
    for (std::size_t I = 0; I < Expected.size(); ++I)
        Difference |= static_cast<unsigned char>(Expected[I] ^ Received[I]);
    return Difference == 0;
}

bool ParseGoogleOAuthCallback(std::string_view Target, std::string_view ExpectedState, std::string &Code,
                              std::string &Error)
{
    Code.clear();
    Error.clear();
    if (Target.size() > MaxOAuthCallbackTarget || !StartsWith(Target, OAuthCallbackPrefix))
        return false;
    std::string State;
    int States = 0, Codes = 0, Errors = 0;
    std::string_view Query = Target.substr(OAuthCallbackPrefix.size());
    while (!Query.empty()) {
        const std::size_t Amp = Query.find('&');
        const std::string_view Piece = Query.substr(0, Amp);
        Query = Amp == std::string_view::npos ? std::string_view() : Query.substr(Amp + 1);
        const std::size_t Equals = Piece.find('=');
        // A piece without "=" is skipped and not counted, so a bare "code" is the same as no code
        // at all.
        if (Piece.empty() || Equals == std::string_view::npos)
            continue;
        // Names are decoded before they are compared, so "%73tate=x" counts as a "state" and makes
        // a second one a duplicate.
        const std::string Name = PercentDecode(Piece.substr(0, Equals));
        std::string *Slot = nullptr;
        if (Name == "state") {
            ++States;
            Slot = &State;
        } else if (Name == "code") {
            ++Codes;
            Slot = &Code;
        } else if (Name == "error") {
            ++Errors;
            Slot = &Error;
        }
        if (Slot) {
            // A repeated name overwrites the earlier value, which is wiped first; the counters
            // then cause the whole callback to be refused.
            WipeString(*Slot);
            *Slot = PercentDecode(Piece.substr(Equals + 1));
        }
    }
    const bool Accepted =
        States == 1 && GoogleOAuthStateMatches(ExpectedState, State) &&
        ((Codes == 1 && !Code.empty() && Errors == 0) || (Errors == 1 && !Error.empty() && Codes == 0));
    WipeString(State);
    // The outputs were filled during the loop, before the state was checked, so a refused callback
    // must empty them again.
    if (!Accepted) {
        WipeString(Code);
        Error.clear();
    }
    return Accepted;
}
