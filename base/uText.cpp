/*
 * Works on text byte by byte without consulting the locale; the string routines for case and
 * comparison build on the single-character ones. The last two routines prepare text for other
 * readers: one escapes markup, the other copies UTF-8 while checking each sequence against the
 * well-formed byte ranges. No state is kept between calls.
 */
#include "uText.h"

char LowerAsciiChar(char C)
{
    return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C;
}

char UpperAsciiChar(char C)
{
    return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C;
}

std::string LowerAscii(std::string_view Text)
{
    std::string Result(Text);
    for (char &C : Result)
        C = LowerAsciiChar(C);
    return Result;
}

std::string UpperAscii(std::string_view Text)
{
    std::string Result(Text);
    for (char &C : Result)
        C = UpperAsciiChar(C);
    return Result;
}

bool SameTextAscii(std::string_view A, std::string_view B)
{
    // Also keeps the index within B below.
    if (A.size() != B.size())
        return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (LowerAsciiChar(A[I]) != LowerAsciiChar(B[I]))
            return false;
    return true;
}

std::string_view TrimmedView(std::string_view Text)
{
    std::size_t Begin = 0;
    std::size_t End = Text.size();
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and be
    // trimmed.
    while (Begin < End && static_cast<unsigned char>(Text[Begin]) <= ' ')
        ++Begin;
    while (End > Begin && static_cast<unsigned char>(Text[End - 1]) <= ' ')
        --End;
    return Text.substr(Begin, End - Begin);
}

std::string TrimText(std::string_view Text)
{
    return std::string(TrimmedView(Text));
}

bool StartsWith(std::string_view Text, std::string_view Prefix)
{
    // substr shortens the count to what Text holds, so a Text shorter than Prefix compares
    // unequal.
    return Text.substr(0, Prefix.size()) == Prefix;
}

bool EndsWith(std::string_view Text, std::string_view Suffix)
{
    return Text.size() >= Suffix.size() && Text.substr(Text.size() - Suffix.size()) == Suffix;
}

int HexDigitValue(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

bool ReadFixedDigits(std::string_view Text, std::size_t From, std::size_t Count, std::int32_t &Value)
{
    Value = 0;
    // Subtracting avoids the wrap-around that From + Count could have.
    if (From > Text.size() || Count > Text.size() - From)
        return false;
    for (std::size_t I = From; I < From + Count; ++I) {
        // Value keeps the digits before the fault: four digits asked of "12x4" leave 12 and false.
        if (Text[I] < '0' || Text[I] > '9')
            return false;
        Value = Value * 10 + (Text[I] - '0');
    }
    return true;
}

std::string EscapeNotificationMarkup(std::string_view Text)
{
    std::string out;
    out.reserve(Text.size());
    for (char c : Text) {
        // One pass over the source, so the ampersands of added entities are not escaped again.
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

namespace {
const char ReplacementCharacter[] = "\xEF\xBF\xBD"; // U+FFFD
}

void AppendValidUtf8(std::string &Out, std::string_view Text)
{
    std::size_t i = 0;
    const std::size_t n = Text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(Text[i]);
        if (c < 0x80) {
            // Runs of ASCII are the common case: copy them at once.
            std::size_t j = i + 1;
            while (j < n && static_cast<unsigned char>(Text[j]) < 0x80)
                ++j;
            Out.append(Text.data() + i, j - i);
            i = j;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        // 0xC0 and 0xC1 could only start overlong forms and bytes above 0xF4 would pass U+10FFFF,
        // so length stays 0 for them, as for stray continuation bytes.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            // After 0xE0 a second byte below 0xA0 would be overlong; after 0xED one above 0x9F
            // would form a surrogate.
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            // Likewise 0xF0 0x8F would be overlong, and 0xF4 0x90 would pass U+10FFFF.
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        }
        if (length == 0) {
            Out += ReplacementCharacter;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool valid = true;
        for (int k = 1; k < length; ++k, ++j) {
            const auto b = j < n ? static_cast<unsigned char>(Text[j]) : 0;
            const unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
            if (j >= n || b < lo || b > hi) {
                valid = false;
                break;
            }
        }
        if (valid)
            Out.append(Text.data() + i, j - i);
        else
            Out += ReplacementCharacter;
        // The byte that failed is examined afresh: E2 82 41 gives one U+FFFD and then "A", while
        // ED A0 80 gives three.
        i = j;
    }
}
