#pragma once

// Shared by the CalDAV client's tests.

#include "uCalDAV.h"

#include <functional>
#include <string>

// The sentence of the ECalDAV that Action raises, or "(no error)"; any other exception escapes
// and fails the test.
inline std::string ErrorOf(const std::function<void()> &Action)
{
    try {
        Action();
    } catch (const ECalDAV &Error) {
        return Error.what();
    }
    return "(no error)";
}

// Text as UTF-16 with a byte-order mark (little- or big-endian); the input is ASCII or UTF-8 of
// the Basic Multilingual Plane.
inline std::string Utf16(const std::string &Text, bool BigEndian)
{
    std::string Result = BigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (std::size_t I = 0; I < Text.size();) {
        unsigned Code = static_cast<unsigned char>(Text[I]);
        std::size_t Length = 1;
        if (Code >= 0xE0) {
            Code = ((Code & 0x0F) << 12) | ((Text[I + 1] & 0x3F) << 6) | (Text[I + 2] & 0x3F);
            Length = 3;
        } else if (Code >= 0xC0) {
            Code = ((Code & 0x1F) << 6) | (Text[I + 1] & 0x3F);
            Length = 2;
        }
        const char High = static_cast<char>(Code >> 8), Low = static_cast<char>(Code & 0xFF);
        Result += BigEndian ? std::string{High, Low} : std::string{Low, High};
        I += Length;
    }
    return Result;
}

// Ten levels of ten-fold entities: a billion copies of one word if they were ever expanded.
inline std::string Laughs()
{
    std::string Xml = "<?xml version='1.0' encoding='UTF-16'?><!DOCTYPE multistatus [<!ENTITY l0 'lol'>";
    for (int I = 1; I <= 10; ++I) {
        Xml += "<!ENTITY l" + std::to_string(I) + " '";
        for (int J = 0; J < 10; ++J)
            Xml += "&l" + std::to_string(I - 1) + ";";
        Xml += "'>";
    }
    return Xml + "]><multistatus xmlns='DAV:'><response><href a='&l10;'>&l10;</href></response></multistatus>";
}
