#pragma once

// ASCII text helpers shared by every subsystem. Case changes and comparisons touch the 26 ASCII
// letters only; every other byte, UTF-8 included, is left as it is.
//
// Two trimming rules exist on purpose: TrimText and TrimmedView remove every byte up to and
// including the blank (controls, tab, CR, LF, space), as the user-facing trim of the system does;
// files whose format trims only spaces and tabs keep their own helper for that.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

char LowerAsciiChar(char C);
char UpperAsciiChar(char C);
std::string LowerAscii(std::string_view Text);
std::string UpperAscii(std::string_view Text);
// Equal without regard to ASCII letter case.
bool SameTextAscii(std::string_view A, std::string_view B);

// Text without the bytes <= ' ' at both ends; TrimmedView returns a view into Text.
std::string_view TrimmedView(std::string_view Text);
std::string TrimText(std::string_view Text);

bool StartsWith(std::string_view Text, std::string_view Prefix);
bool EndsWith(std::string_view Text, std::string_view Suffix);

// The value of one hexadecimal digit (either case), or -1 for any other character.
int HexDigitValue(char C);

// Reads exactly Count decimal digits of Text from From into Value; false when any of them is not
// a digit or when they would pass the end of Text.
bool ReadFixedDigits(std::string_view Text, std::size_t From, std::size_t Count, std::int32_t &Value);

// Text for a notification server, which may read it as markup: "&", "<" and ">" as entities.
std::string EscapeNotificationMarkup(std::string_view Text);

// Appends Text with every ill-formed UTF-8 sequence (a stray continuation byte, an overlong or
// surrogate form, a sequence cut short) replaced by one U+FFFD per maximal ill-formed part.
void AppendValidUtf8(std::string &Out, std::string_view Text);
