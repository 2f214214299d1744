/*
 * Draws SVG files into square images through a shared library that is loaded at run time. Both
 * Load functions load the library on first use and pass its render function to DrawSvgFile, which
 * reads the file, has it drawn into a buffer and copies that into a QImage. The library handle and
 * the flag for the one load attempt are shared by the whole process. UnloadSvgRenderer has to
 * follow the last drawing, since the render function lives in the library it closes.
 */
#include "uSvgIconRenderer.h"

#include "uIconImages.h"
#include "uPaths.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;
using namespace SvgRendererDetail;

namespace
{
constexpr const char *SvgLibraryName = "libquillora_svg.so";
constexpr const char *SvgRenderExport = "quillora_svg_render";
constexpr int MaxSvgSize = 1024;
constexpr off_t MaxSvgBytes = 1024 * 1024;

// Main thread only; the one load is tried once per process.
bool SvgRendererTried = false;
TLoadedRenderer SvgRenderer;

void EnsureSvgRendererLoaded()
{
    if (SvgRendererTried)
        return;
    // Set before the attempt, so a failed load is remembered too and later icons do not try the
    // disk again.
    SvgRendererTried = true;
    const std::string Path = SvgRendererLibraryPath();
    if (!Path.empty())
        SvgRenderer = OpenSvgRenderer(Path);
}

// Closes the descriptor however the read ends.
struct TFileDescriptor {
    // Negative when open failed; the destructor then has nothing to close.
    int Fd;
    ~TFileDescriptor()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
};
} // namespace

std::string SvgRendererLibraryPath()
{
    std::error_code Error;
    const fs::path Exe = fs::read_symlink("/proc/self/exe", Error);
    if (Error || !Exe.is_absolute())
        return {};
    // Dropping the file name and then its folder leads from /opt/app/bin/program to /opt/app,
    // where the assets folder is expected beside bin.
    return (Exe.parent_path().parent_path() / "assets" / "native" / "linux-x86_64" / "lib" / SvgLibraryName)
        .lexically_normal()
        .string();
}

TLoadedRenderer SvgRendererDetail::OpenSvgRenderer(const std::string &LibraryPath)
{
    // Only an absolute path to an existing file: dlopen would search the library path for a bare
    // name.
    std::error_code Error;
    if (LibraryPath.empty() || LibraryPath.front() != '/' || !fs::is_regular_file(LibraryPath, Error))
        return {};
    // RTLD_NOW resolves the library's undefined symbols here, so a library with missing
    // dependencies fails at loading and not in the middle of a drawing. RTLD_LOCAL keeps its
    // symbols from being used by libraries loaded later.
    void *Library = ::dlopen(LibraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!Library)
        return {};
    auto Render = reinterpret_cast<TSvgRender>(::dlsym(Library, SvgRenderExport));
    if (!Render) {
        ::dlclose(Library);
        return {};
    }
    return {Library, Render};
}

QImage SvgRendererDetail::DrawSvgFile(TSvgRender Render, const std::string &SvgFile, int Size)
{
    // The upper limit also bounds the pixel buffer: 1024 x 1024 x 4 bytes is 4 MiB.
    if (!Render || Size < 1 || Size > MaxSvgSize)
        return {};
    try {
        const TFileDescriptor File{::open(SvgFile.c_str(), O_RDONLY | O_CLOEXEC)};
        struct stat Info {};
        // The size of the open file, so that a file replaced meanwhile cannot slip past the limit.
        if (File.Fd < 0 || ::fstat(File.Fd, &Info) != 0 || !S_ISREG(Info.st_mode) || Info.st_size < 1 ||
            Info.st_size > MaxSvgBytes)
            return {};
        std::vector<char> Text(static_cast<std::size_t>(Info.st_size));
        std::size_t Read = 0;
        // read may deliver less than was asked for, so it repeats until the size taken from fstat
        // is reached. A signal only causes another try; an end of file before that size means the
        // file shrank, and nothing is drawn from the partial text.
        while (Read < Text.size()) {
            const ssize_t Got = ::read(File.Fd, Text.data() + Read, Text.size() - Read);
            if (Got < 0 && errno == EINTR)
                continue;
            if (Got <= 0)
                return {};
            Read += static_cast<std::size_t>(Got);
        }
        QImage Image(Size, Size, QImage::Format_RGBA8888);
        if (Image.isNull())
            return {};
        // Straight alpha, rows of exactly Size x 4 bytes, as the library delivers them.
        std::vector<unsigned char> Pixels(static_cast<std::size_t>(Size) * Size * 4, 0);
        if (Render(Text.data(), Text.size(), Pixels.data(), Size) != 1)
            return {};
        // Copied row by row through scanLine, so the result does not depend on how QImage lays out
        // its rows.
        for (int y = 0; y < Size; ++y)
            std::memcpy(Image.scanLine(y), Pixels.data() + static_cast<std::size_t>(y) * Size * 4,
                        static_cast<std::size_t>(Size) * 4);
        return Image;
    } catch (const std::exception &) {
        return {};
    }
}

QImage LoadPrototypeSvgIcon(const std::string &FileName, int Size)
{
    if (Size < 1 || Size > MaxSvgSize || !IsPrototypeSvgIcon(FileName))
        return {};
    std::error_code Error;
    const fs::path Svg = fs::absolute(fs::path(FileName).replace_extension(".svg"), Error).lexically_normal();
    if (Error)
        return {};
    // The path is rebuilt from the bare stem, and fs::equivalent compares the files themselves, so
    // another spelling of the same path still matches while a file of the same name in another
    // folder does not.
    const fs::path AssetSvg =
        (fs::path(QuilloraAssetDir()) / "services" / fs::path(FileName).stem()).replace_extension(".svg");
    // Only the asset folder's own file goes to the library.
    if (!fs::exists(Svg, Error) || !fs::equivalent(Svg, AssetSvg, Error) || Error)
        return {};
    EnsureSvgRendererLoaded();
    if (!SvgRenderer.Render)
        return {};
    return DrawSvgFile(SvgRenderer.Render, Svg.string(), Size);
}

QImage LoadAssetSvgImage(const std::string &AssetName, int Size)
{
    EnsureSvgRendererLoaded();
    // A library that did not load leaves Render null, which DrawSvgFile answers with a null image.
    return DrawSvgFile(SvgRenderer.Render, QuilloraAssetDir() + AssetName, Size);
}

void UnloadSvgRenderer()
{
    if (SvgRenderer.Library)
        ::dlclose(SvgRenderer.Library);
    SvgRenderer = {};
    // Stays set so that a later icon request does not load the library again; with Render null it
    // gets a null image.
    SvgRendererTried = true;
}
