#pragma once

// Small text helpers shared by the calendar data units. Trimming removes every character up to
// and including the blank (controls, CR, LF, tab) at both ends; case changes touch ASCII only.

#include <string>
#include <string_view>

std::string TrimText(std::string_view Text);
std::string LowerAscii(std::string_view Text);
std::string UpperAscii(std::string_view Text);
// Equal without regard to ASCII letter case.
bool SameTextAscii(std::string_view A, std::string_view B);
bool StartsWith(std::string_view Text, std::string_view Prefix);
bool EndsWith(std::string_view Text, std::string_view Suffix);
