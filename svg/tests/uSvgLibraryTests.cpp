// The built libquillora_svg.so as the program loads it: its export list, the libraries it needs,
// no writable state of its own, and concurrent calls through dlopen.
#include "uPaths.h"
#include "uSvgTestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using TRenderFunction = int (*)(const char *, size_t, unsigned char *, int);

std::string LibraryPath()
{
    // The folder and the file name are joined with no separator, so QuilloraNativeLibDir() has to
    // end in a slash.
    return QuilloraNativeLibDir() + "libquillora_svg.so";
}

// Runs a command (arguments are our own fixed paths) and returns its standard output.
std::string CommandOutput(const std::string &Command)
{
    std::string out;
    FILE *pipe = ::popen(Command.c_str(), "r");
    // Without a pipe the result is empty and nothing fails here. The tests below still notice: the
    // export set differs, libc.so.6 is missing, or the object count stays 0.
    if (pipe == nullptr)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    // pclose waits for the command and returns its exit status, so a tool that is missing or
    // reports an error fails the test even if it printed something.
    EXPECT_EQ(::pclose(pipe), 0) << Command;
    return out;
}

// Splits the text into lines and each line into whitespace-separated fields. Blank lines are
// dropped, so a returned line has at least one field and back() is valid on it.
std::vector<std::vector<std::string>> Lines(const std::string &Text)
{
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(Text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        std::string w;
        while (words >> w)
            fields.push_back(w);
        if (!fields.empty())
            lines.push_back(fields);
    }
    return lines;
}

TEST(SvgLibrary, IsInstalledInTheNativeLibraryFolder)
{
    FILE *f = std::fopen(LibraryPath().c_str(), "rb");
    ASSERT_NE(f, nullptr) << LibraryPath();
    std::fclose(f);
}

TEST(SvgLibrary, ExportsOnlyTheRenderFunction)
{
    std::set<std::string> exported;
    for (const auto &f : Lines(CommandOutput("nm -D --defined-only '" + LibraryPath() + "'")))
        exported.insert(f.back());
    EXPECT_EQ(exported, (std::set<std::string>{"quillora_svg_render"}));
}

TEST(SvgLibrary, NeedsOnlyTheCLibraryAndLibm)
{
    std::set<std::string> needed;
    // In a line such as 0x0000000000000001 (NEEDED) Shared library: [libc.so.6] the tag is field 1
    // and the name, still in its brackets, is the last field.
    for (const auto &f : Lines(CommandOutput("readelf -d '" + LibraryPath() + "'")))
        if (f.size() >= 3 && f[1] == "(NEEDED)")
            needed.insert(f.back());
    EXPECT_TRUE(needed.count("[libc.so.6]")) << "libc missing";
    for (const auto &lib : needed)
        EXPECT_TRUE(lib == "[libc.so.6]" || lib == "[libm.so.6]") << "needs " << lib;
}

TEST(SvgLibrary, HasNoWritableStateOfItsOwn)
{
    // Objects in writable data, bss or thread-local sections; what remains besides the tool
    // chain's start-up objects would be mutable state of the library itself. (Read-only tables
    // live in .rodata.)
    const std::set<std::string> writable = {".data", ".bss", ".tdata", ".tbss"};
    const std::set<std::string> toolChain = {"completed.0", "__dso_handle", "__TMC_END__"};
    // Counts the objects looked at. With the symbol table stripped the loop would have nothing to
    // check and would pass, so a count of 0 has to fail.
    int objects = 0;
    // The flags take a varying number of words, so the section is found by counting from the end
    // of the line.
    for (const auto &f : Lines(CommandOutput("objdump -t '" + LibraryPath() + "'"))) {
        // address, flags..., section, size, name
        if (f.size() < 5 || !writable.count(f[f.size() - 3]))
            continue;
        objects++;
        EXPECT_TRUE(toolChain.count(f.back())) << "writable object " << f.back() << " in " << f[f.size() - 3];
    }
    EXPECT_GT(objects, 0) << "no symbol table to check";
}

TEST(SvgLibrary, RendersThroughDlopenFromSeveralThreads)
{
    void *handle = ::dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    auto render = reinterpret_cast<TRenderFunction>(::dlsym(handle, "quillora_svg_render"));
    ASSERT_NE(render, nullptr);

    const std::vector<std::string> icons = {"illustrator-mail.svg", "figma-calendar.svg", "inkscape-chat.svg",
                                            "sketch-tasks.svg",     "stroke-dashes.svg",  "radial-badge.svg"};
    const std::vector<int> sizes = {16, 48, 100};
    struct TJob {
        std::string Svg;
        int Size;
        std::vector<uint8_t> Expected;
    };
    // Six icons at three sizes give 18 jobs. Their expected pixels are drawn on this one thread
    // before the others start; after that the list is only read.
    std::vector<TJob> jobs;
    for (const auto &icon : icons) {
        const std::string svg = ReadFileBytes(SvgIconDir() + icon);
        for (int size : sizes) {
            TJob job{svg, size, std::vector<uint8_t>(static_cast<size_t>(size) * size * 4)};
            ASSERT_EQ(render(svg.data(), svg.size(), job.Expected.data(), size), 1) << icon;
            jobs.push_back(std::move(job));
        }
    }

    constexpr int kThreads = 8;
    // One counter per thread, written by that thread alone, so no lock is needed. The main thread
    // reads them after the joins.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; round++) {
                for (size_t j = 0; j < jobs.size(); j++) {
                    // The offset keeps the threads on different icons and sizes at the same time:
                    // in round 0 thread 1 starts at job 5, and in round 3 thread 7 starts at 38 %
                    // 18 = 2.
                    const TJob &job = jobs[(j + t * 5 + round) % jobs.size()];
                    std::vector<uint8_t> out(job.Expected.size(), 0x33);
                    if (render(job.Svg.data(), job.Svg.size(), out.data(), job.Size) != 1 ||
                        out != job.Expected)
                        mismatches[t]++;
                    // A rejected call in between changes nothing for the others.
                    if (render(job.Svg.data(), job.Svg.size(), out.data(), 0) != 0)
                        mismatches[t]++;
                }
            }
        });
    }
    for (auto &th : threads)
        th.join();
    for (int t = 0; t < kThreads; t++)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    // Unloading has to follow the joins, because a thread still inside render would lose the code
    // it runs.
    EXPECT_EQ(::dlclose(handle), 0);
}

} // namespace
