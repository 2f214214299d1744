/*
 * Pulls a file through a 64 KiB buffer with plain POSIX reads until a read returns zero, so its
 * size need not be known beforehand.
 */
#include "uFileRead.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

int ReadWholeFile(const std::string &FileName, std::string &Contents)
{
    Contents.clear();
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first, because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            return error;
        }
        if (n == 0)
            break;
        Contents.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return 0;
}
