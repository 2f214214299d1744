/*
 * Supplies the client identifiers compiled into the build and checks the text form of a Microsoft
 * one.
 */
#include "uOAuthClients.h"

#include "uText.h"

#include <stdexcept>

#ifndef QUILLORA_GOOGLE_CLIENT_ID
#define QUILLORA_GOOGLE_CLIENT_ID ""
#endif
#ifndef QUILLORA_MICROSOFT_CLIENT_ID
#define QUILLORA_MICROSOFT_CLIENT_ID ""
#endif

const std::string &GoogleDesktopClientId()
{
    static const std::string Id = QUILLORA_GOOGLE_CLIENT_ID;
    return Id;
}

const std::string &MicrosoftPublicClientId()
{
    static const std::string Id = QUILLORA_MICROSOFT_CLIENT_ID;
    return Id;
}

void CheckMicrosoftClientId(const std::string &ClientId)
{
    if (ClientId.empty())
        throw std::runtime_error("A Microsoft client ID is required.");
    bool Valid = ClientId.size() == 36;
    for (std::size_t I = 0; Valid && I < ClientId.size(); ++I) {
        // Zero-based dash positions of the 8-4-4-4-12 layout: 8, then 8+5 = 13, 13+5 = 18 and 18+5
        // = 23; the last 12 digits fill 24 to 35.
        const bool Dash = I == 8 || I == 13 || I == 18 || I == 23;
        Valid = Dash ? ClientId[I] == '-' : HexDigitValue(ClientId[I]) >= 0;
    }
    if (!Valid)
        throw std::runtime_error("Invalid Microsoft client ID.");
}
