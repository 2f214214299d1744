/*
 * Splits query and form text at the raw "&" and "=" and only then percent-decodes each part, so an
 * encoded "%26" or "%3D" stays inside its key or value.
 */
#include "uFixtureForm.h"

#include "uText.h"

#include <algorithm>

std::string FixtureDecode(const std::string &Text)
{
    std::string Result;
    for (std::size_t I = 0; I < Text.size(); ++I) {
        // The bound demands two characters after the "%", so a cut-off "%4" at the end of the text
        // is copied unchanged.
        if (Text[I] == '%' && I + 2 < Text.size() && HexDigitValue(Text[I + 1]) >= 0 &&
            HexDigitValue(Text[I + 2]) >= 0) {
            Result += static_cast<char>(HexDigitValue(Text[I + 1]) * 16 + HexDigitValue(Text[I + 2]));
            I += 2;
        } else {
            Result += Text[I];
        }
    }
    return Result;
}

TFixturePairs FixturePairs(const std::string &Text)
{
    TFixturePairs Result;
    std::size_t Start = 0;
    // A Start equal to the size still runs once, so "a=1&" gives a second pair with empty key and
    // value, while empty text gives none.
    while (Start <= Text.size() && !Text.empty()) {
        const std::size_t End = std::min(Text.find('&', Start), Text.size());
        const std::string Piece = Text.substr(Start, End - Start);
        const std::size_t Equals = Piece.find('=');
        Result.emplace_back(FixtureDecode(Piece.substr(0, Equals)),
                            Equals == std::string::npos ? std::string()
                                                        : FixtureDecode(Piece.substr(Equals + 1)));
        Start = End + 1;
    }
    return Result;
}

std::string FixtureKeys(const TFixturePairs &List)
{
    std::string Result;
    for (const auto &[Key, Value] : List)
        Result += (Result.empty() ? "" : ",") + Key;
    return Result;
}

std::string FixtureValue(const TFixturePairs &List, const std::string &Key)
{
    for (const auto &[Name, Text] : List)
        if (Name == Key)
            return Text;
    return {};
}
