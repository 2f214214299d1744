#pragma once

// The sentence a call raises, for tables of expected failures.

#include <exception>
#include <functional>
#include <string>

// What() of the std::exception that Action raises, or "(no error)" when it returns.
inline std::string SentenceOf(const std::function<void()> &Action)
{
    try {
        Action();
    } catch (const std::exception &Error) {
        return Error.what();
    }
    return "(no error)";
}
