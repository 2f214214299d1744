#include "uGuid.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

bool ReadSystemRandom(void *Buffer, std::size_t Count)
{
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    auto *out = static_cast<unsigned char *>(Buffer);
    std::size_t done = 0;
    while (done < Count) {
        const ssize_t n = ::read(fd, out + done, Count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return true;
}

namespace {

std::optional<std::string> NewGuidText(bool Upper)
{
    std::array<std::uint8_t, 16> b{};
    if (!ReadSystemRandom(b.data(), b.size()))
        return std::nullopt;
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40); // version 4
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text,
                  Upper ? "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X"
                        : "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
                  b[13], b[14], b[15]);
    return std::string(text, 36);
}

} // namespace

std::optional<std::string> NewBracedGuid()
{
    auto text = NewGuidText(true);
    if (!text)
        return std::nullopt;
    return "{" + *text + "}";
}

std::optional<std::string> NewPlainGuid()
{
    return NewGuidText(false);
}
