#include "uProcess.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

std::string StartError(const std::string &Program, int Error)
{
    return "Unable to start " + Program + ": " + std::strerror(Error);
}

} // namespace

void StartDetachedProgram(const std::string &Program, const std::vector<std::string> &Arguments)
{
    std::vector<std::string> args;
    args.reserve(Arguments.size() + 1);
    args.push_back(Program);
    args.insert(args.end(), Arguments.begin(), Arguments.end());
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The grandchild runs the program; the child only forks it and exits, so the program is
    // never our child and leaves no zombie. A close-on-exec pipe carries a failed exec's errno.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error(StartError(Program, errno));
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        throw std::runtime_error(StartError(Program, error));
    }
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        ::close(pipeFds[0]);
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::execv(argv[0], argv.data());
            const int error = errno;
            (void)!::write(pipeFds[1], &error, sizeof error);
            ::_exit(127);
        }
        if (grandchild < 0) {
            const int error = errno;
            (void)!::write(pipeFds[1], &error, sizeof error);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int execError = 0;
    ssize_t n;
    do {
        n = ::read(pipeFds[0], &execError, sizeof execError);
    } while (n < 0 && errno == EINTR);
    ::close(pipeFds[0]);
    if (n == static_cast<ssize_t>(sizeof execError))
        throw std::runtime_error(StartError(Program, execError));
}
