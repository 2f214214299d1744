/*
 * Trims, compares and changes the case of text byte by byte, for ASCII letters only and without
 * regard to the locale. Bytes of multi-byte UTF-8 characters pass through unchanged.
 */
#include "uCalendarText.h"

namespace
{

char LowerChar(char C)
{
    return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C;
}

char UpperChar(char C)
{
    return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C;
}

bool IsTrimmed(char C)
{
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and would
    // be trimmed as well.
    return static_cast<unsigned char>(C) <= 0x20;
}

} // namespace

std::string TrimText(std::string_view Text)
{
    std::size_t Begin = 0;
    std::size_t End = Text.size();
    while (Begin < End && IsTrimmed(Text[Begin]))
        ++Begin;
    while (End > Begin && IsTrimmed(Text[End - 1]))
        --End;
    return std::string(Text.substr(Begin, End - Begin));
}

std::string LowerAscii(std::string_view Text)
{
    std::string Result(Text);
    for (char &C : Result)
        C = LowerChar(C);
    return Result;
}

std::string UpperAscii(std::string_view Text)
{
    std::string Result(Text);
    for (char &C : Result)
        C = UpperChar(C);
    return Result;
}

bool SameTextAscii(std::string_view A, std::string_view B)
{
    if (A.size() != B.size())
        return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (LowerChar(A[I]) != LowerChar(B[I]))
            return false;
    return true;
}

bool StartsWith(std::string_view Text, std::string_view Prefix)
{
    // substr stops at the end of a shorter Text, so the comparison then simply fails; an empty
    // Prefix matches everything.
    return Text.substr(0, Prefix.size()) == Prefix;
}

bool EndsWith(std::string_view Text, std::string_view Suffix)
{
    return Text.size() >= Suffix.size() && Text.substr(Text.size() - Suffix.size()) == Suffix;
}
