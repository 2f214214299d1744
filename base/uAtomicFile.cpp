/*
 * Replaces a file by writing a temporary sibling, flushing it and renaming it over the target, so
 * a reader finds either the old contents or the new. Failures before the rename completes remove
 * the temporary file and throw EFileWrite. A crash can still leave one behind;
 * RemoveStaleTemporaryFiles recognises it by its name pattern and deletes it if older than a given
 * time, for which ProcessStartTime supplies a value.
 */
#include "uAtomicFile.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The error is passed by value because the close and unlink calls made before this may overwrite
// errno.
[[noreturn]] void Fail(const std::string &Path, int Error)
{
    throw EFileWrite("Unable to write " + Path + ": " + std::strerror(Error) + ".");
}

// "a.ini" gives ".", "/a.ini" gives "/" and "/x/a.ini" gives "/x".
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
    // The temporary file must share the target's folder, because rename cannot cross file systems.
    std::string temp = Path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        Fail(Path, errno);

    // Keep the mode of the file being replaced; a new file gets 0600 from mkstemp, widened to
    // what the umask allows for ordinary files.
    struct stat st {
    };
    if (::stat(Path.c_str(), &st) == 0) {
        ::fchmod(fd, st.st_mode & 07777);
    } else {
        // The umask can be read only by setting it, so it is put back at once. A umask of 022
        // gives a new file 0666 & ~022 = 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }

    const char *data = Contents.data();
    std::size_t left = Contents.size();
    // One write may take only part of the data, so the loop advances by what was accepted.
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so EIO stands in.
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(temp.c_str());
            Fail(Path, error);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    // Flush before the rename; otherwise a power loss could leave the final name on incomplete
    // data.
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
    // Failures from here on are ignored, since the new contents are already in place.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void RemoveStaleTemporaryFiles(const std::string &Path, std::time_t Before)
{
    const auto slash = Path.find_last_of('/');
    const std::string folder = FolderOf(Path);
    const std::string name = slash == std::string::npos ? Path : Path.substr(slash + 1);
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string_view candidate(entry->d_name);
        // Seven is the dot plus the six characters filled in by mkstemp: for "a.ini" only names of
        // 12 characters qualify.
        if (candidate.size() != name.size() + 7 || candidate.substr(0, name.size()) != name ||
            candidate[name.size()] != '.')
            continue;
        bool suffix = true;
        for (const char c : candidate.substr(name.size() + 1))
            suffix = suffix && std::isalnum(static_cast<unsigned char>(c));
        if (!suffix)
            continue;
        const std::string full = folder + "/" + std::string(candidate);
        struct stat st {
        };
        // lstat does not follow symbolic links, so a link is not a regular file and stays. A file
        // modified in the very second of Before stays too.
        if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime < Before)
            ::unlink(full.c_str());
    }
    ::closedir(dir);
}

std::time_t ProcessStartTime()
{
    // Field 22 of /proc/self/stat is the start in clock ticks after boot; "btime" of /proc/stat
    // is the boot time. The command name (field 2) may hold blanks, so count after its ")".
    std::ifstream statFile("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    // The last ")" is taken because the command name may itself contain one.
    const auto close = text.rfind(')');
    std::ifstream bootFile("/proc/stat");
    std::string line;
    long long boot = -1;
    while (std::getline(bootFile, line))
        if (line.rfind("btime ", 0) == 0)
            boot = std::atoll(line.c_str() + 6);
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (close == std::string::npos || boot < 0 || ticks <= 0)
        return std::time(nullptr);
    // The rest begins with field 3, so nineteen reads pass field 21 and the next number is the
    // start time.
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    // Fields 3 .. 21, then 22.
    for (int i = 3; i <= 21 && fields >> field; ++i) {
    }
    unsigned long long start = 0;
    if (!(fields >> start))
        return std::time(nullptr);
    // Whole seconds only: 12345 ticks at 100 per second add 123 to the boot time.
    return static_cast<std::time_t>(boot +
                                    static_cast<long long>(start / static_cast<unsigned long long>(ticks)));
}
