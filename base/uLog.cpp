/*
 * Builds the line with its newline first, then loops over partial writes and gives up silently on
 * an error.
 */
#include "uLog.h"

#include <string>
#include <unistd.h>

void WriteStdErrLine(std::string_view Line)
{
    std::string text(Line);
    text += '\n';
    const char *p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n <= 0)
            return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}
