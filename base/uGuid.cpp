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
        // Zero bytes count as failure too; carrying on would loop without progress.
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return true;
}

namespace
{

// Stamps the version 4 and RFC 4122 variant bits into b and writes the 36-character text form.
void FormatGuid(std::uint8_t *b, bool Upper, char *Text)
{
    // A byte of 0xFF becomes 0x4F here and 0xBF on the next line; the other bits stay random.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    const char *Digits = Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::size_t Out = 0;
    for (std::size_t I = 0; I < 16; ++I) {
        // 32 digits and four dashes fill exactly 36 characters; no terminator is written.
        if (I == 4 || I == 6 || I == 8 || I == 10)
            Text[Out++] = '-';
        Text[Out++] = Digits[b[I] >> 4];
        Text[Out++] = Digits[b[I] & 0x0F];
    }
}

std::optional<std::string> NewGuidText(bool Upper)
{
    std::array<std::uint8_t, 16> b{};
    if (!ReadSystemRandom(b.data(), b.size()))
        return std::nullopt;
    char text[36];
    FormatGuid(b.data(), Upper, text);
    return std::string(text, 36);
}

// K must lie within 1 to 63, since shifting by 64 is undefined.
std::uint64_t RotateLeft(std::uint64_t X, int K)
{
    return (X << K) | (X >> (64 - K));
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

bool TGuidGenerator::NextBraced(char *Text)
{
    if (!FSeeded) {
        if (!ReadSystemRandom(FState, sizeof FState))
            return false;
        // An all-zero state would stay zero for ever.
        FSeeded = (FState[0] | FState[1] | FState[2] | FState[3]) != 0;
        if (!FSeeded)
            return false;
    }
    std::uint8_t b[16];
    for (std::size_t Half = 0; Half < 2; ++Half) {
        const std::uint64_t Value = RotateLeft(FState[1] * 5, 7) * 9;
        // Taken before FState[1] changes below; the order of these updates is part of the
        // generator.
        const std::uint64_t T = FState[1] << 17;
        FState[2] ^= FState[0];
        FState[3] ^= FState[1];
        FState[1] ^= FState[2];
        FState[0] ^= FState[3];
        FState[2] ^= T;
        FState[3] = RotateLeft(FState[3], 45);
        // Low byte first, whatever the machine's byte order.
        for (std::size_t I = 0; I < 8; ++I)
            b[Half * 8 + I] = static_cast<std::uint8_t>(Value >> (8 * I));
    }
    Text[0] = '{';
    FormatGuid(b, true, Text + 1);
    Text[37] = '}';
    return true;
}
