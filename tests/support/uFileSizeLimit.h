#pragma once

// Makes writes past Bytes fail with EFBIG in this process while the object lives: the kernel
// enforces the file-size limit for root too, so a test can make a write fail whoever runs it.
// SIGXFSZ, which would end the process, is ignored meanwhile.

#include <csignal>
#include <stdexcept>
#include <sys/resource.h>

class TFileSizeLimit
{
public:
    explicit TFileSizeLimit(rlim_t Bytes)
    {
        if (::getrlimit(RLIMIT_FSIZE, &FOld) != 0)
            throw std::runtime_error("getrlimit failed");
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit Limit = FOld;
        Limit.rlim_cur = Bytes;
        if (::setrlimit(RLIMIT_FSIZE, &Limit) != 0)
            throw std::runtime_error("setrlimit failed");
    }
    ~TFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit &) = delete;
    TFileSizeLimit &operator=(const TFileSizeLimit &) = delete;

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};
