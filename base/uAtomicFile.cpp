#include "uAtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void Fail(const std::string &Path, int Error)
{
    throw EFileWrite("Unable to write " + Path + ": " + std::strerror(Error) + ".");
}

std::string FolderOf(const std::string &Path)
{
    const auto slash = Path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : Path.substr(0, slash);
}

} // namespace

void WriteFileAtomically(const std::string &Path, std::string_view Contents)
{
    std::string temp = Path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        Fail(Path, errno);

    // Keep the mode of the file being replaced; a new file gets 0600 from mkstemp, widened to
    // what the umask allows for ordinary files.
    struct stat st {};
    if (::stat(Path.c_str(), &st) == 0) {
        ::fchmod(fd, st.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }

    const char *data = Contents.data();
    std::size_t left = Contents.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(temp.c_str());
            Fail(Path, error);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        Fail(Path, error);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        Fail(Path, error);
    }
    if (::rename(temp.c_str(), Path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        Fail(Path, error);
    }
    // Make the rename itself durable.
    const int dir = ::open(FolderOf(Path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}
