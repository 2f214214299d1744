// libFuzzer target: a filter list is loaded from the input, then every line after the first
// empty line is asked about, as an address (BlocksURL) and as a host from the engine
// (BlocksHost). A host of plain ASCII letters, digits, dots and hyphens must get the same answer
// both ways. Run with ./fuzz/run.sh fuzz_adblock [seconds].
#include "uAdBlock.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const std::string_view input(reinterpret_cast<const char *>(Data), Size);
    const auto split = input.find("\n\n");
    const std::string_view list = input.substr(0, split);
    std::string_view queries = split == std::string_view::npos ? std::string_view() : input.substr(split + 2);

    // The list goes through the loader's own file reading, from a memory file.
    const int fd = ::memfd_create("filter-list", MFD_CLOEXEC);
    if (fd < 0)
        std::abort();
    if (!list.empty() && ::write(fd, list.data(), list.size()) != static_cast<ssize_t>(list.size()))
        std::abort();
    TAdBlockRules rules;
    rules.AddFile("/proc/self/fd/" + std::to_string(fd));
    ::close(fd);
    rules.FinishLoading();

    while (!queries.empty()) {
        const auto end = queries.find('\n');
        const std::string_view line = queries.substr(0, end);
        queries.remove_prefix(end == std::string_view::npos ? queries.size() : end + 1);
        rules.BlocksURL(line);
        const std::u16string host16(line.begin(), line.end());
        const bool asHost = rules.BlocksHost(u"https", host16);
        bool plain = !line.empty();
        for (const char c : line)
            plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                              c == '.' || c == '-');
        if (plain && rules.BlocksURL("https://" + std::string(line) + "/") != asHost)
            std::abort();
        if (plain && rules.BlocksHost(std::string_view("http"), line) != asHost)
            std::abort();
    }
    return 0;
}
