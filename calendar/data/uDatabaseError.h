#pragma once

#include <stdexcept>

// The database layer's exception: SQLite's own message, raised by the SQLite wrapper and by the
// calendar cache above it.
class EDatabaseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
