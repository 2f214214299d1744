// Benchmark of the SVG icon library.
//
// 1. For each test icon and the sizes 16, 64, 256 and 1024: parse time and rasterize time of the
//    library and of librsvg, measured in this process, median of 50 runs after warm-up. The
//    library's and librsvg's runs take turns, so that the machine's changing speed falls on both.
// 2. For hostile documents of up to 1 MiB: result, time and peak memory of one
//    quillora_svg_render call at size 1024, each in a fresh child process so that the peaks do
//    not mix.
#include "uSvgParser.h"
#include "uSvgRaster.h"
#include "uSvgRender.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// The median below averages the two middle values, which is right only for an even number of runs.
constexpr int kRuns = 50;
constexpr int kWarmUp = 5;

// The median time of each piece of work, the pieces run in turn.
std::vector<double> MedianMicroseconds(const std::vector<std::function<void()>> &Works)
{
    // The warm-up goes through the pieces in the same turns as the timed runs, and its times are
    // dropped.
    for (int i = 0; i < kWarmUp; i++)
        for (const auto &work : Works)
            work();
    std::vector<std::vector<double>> times(Works.size());
    for (int i = 0; i < kRuns; i++) {
        for (size_t k = 0; k < Works.size(); k++) {
            const auto start = std::chrono::steady_clock::now();
            Works[k]();
            times[k].push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
    }
    std::vector<double> medians;
    for (auto &t : times) {
        std::sort(t.begin(), t.end());
        // With 50 runs these are the sorted values at index 24 and 25.
        medians.push_back((t[kRuns / 2 - 1] + t[kRuns / 2]) / 2);
    }
    return medians;
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::string &Path)
{
    std::ifstream in(Path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

NSVGimage *ParseOurs(const std::string &Svg)
{
    // The parser works in the text it is given and needs a closing zero, so each call gets its own
    // copy and Svg can be parsed again in the next run. The copying counts towards the parse time.
    // The caller frees the image with nsvgDelete.
    std::vector<char> text(Svg.begin(), Svg.end());
    text.push_back('\0');
    return nsvgParse(text.data(), "px", 96.0f);
}

// Into a buffer of the caller's (the rasterizer clears it itself).
void RasterizeOurs(const NSVGimage *Image, int Size, std::vector<unsigned char> &Pixels)
{
    // The smaller ratio makes the whole image fit, and the offsets below centre it. An image of 20
    // by 10 at size 64 gets s = 3.2, is drawn 64 by 32, and starts at x = 0, y = 16. Width and
    // height must not be 0.
    const float s = std::min(Size / Image->width, Size / Image->height);
    NSVGrasterizer *r = nsvgCreateRasterizer();
    // Four bytes per pixel. Only the first call with a new size allocates, and that falls into the
    // warm-up.
    Pixels.resize(static_cast<size_t>(Size) * Size * 4);
    nsvgRasterize(r, Image, (Size - Image->width * s) * 0.5f, (Size - Image->height * s) * 0.5f, s,
                  Pixels.data(), Size, Size, Size * 4);
    nsvgDeleteRasterizer(r);
}

RsvgHandle *ParseRsvg(const std::string &Svg)
{
    // The caller owns the handle and releases it with g_object_unref.
    return rsvg_handle_new_from_data(reinterpret_cast<const guint8 *>(Svg.data()), Svg.size(), nullptr);
}

// Width and Height come from our parser's image, so both libraries fit the icon into the same
// rectangle.
void RasterizeRsvg(RsvgHandle *Handle, float Width, float Height, int Size)
{
    const float s = std::min(Size / Width, Size / Height);
    const RsvgRectangle viewport = {(Size - Width * s) * 0.5f, (Size - Height * s) * 0.5f, Width * s,
                                    Height * s};
    // Creating and freeing the surface is part of the time measured for drawing.
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Size, Size);
    cairo_t *cr = cairo_create(surface);
    rsvg_handle_render_document(Handle, cr, &viewport, nullptr);
    cairo_surface_flush(surface);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

void IconTimes()
{
    const char *icons[] = {"illustrator-mail.svg", "figma-calendar.svg", "inkscape-chat.svg",
                           "sketch-tasks.svg",     "stroke-dashes.svg",  "radial-badge.svg"};
    std::printf("Icon times in microseconds, median of %d runs after %d warm-up runs\n", kRuns, kWarmUp);
    std::printf("(export: the whole quillora_svg_render call, with its own copy of the text)\n");
    std::printf("%-22s %5s | %10s %10s %10s | %10s %10s | %8s %8s\n", "icon", "size", "parse", "rasterize",
                "export", "rsvg parse", "rsvg draw", "raster x", "whole x");
    for (const char *icon : icons) {
        const std::string svg = ReadFile(std::string(QUILLORA_SVG_ICON_DIR) + "/" + icon);
        // Each piece frees what it parsed, so the parse times include the release. Parsing does
        // not depend on the size and is timed once per icon.
        const std::vector<double> parses = MedianMicroseconds(
            {[&] { nsvgDelete(ParseOurs(svg)); }, [&] { g_object_unref(ParseRsvg(svg)); }});
        const double parse = parses[0], rsvgParse = parses[1];
        // Parsed once more, outside the timing, and shared by the four sizes. Both are released
        // after the last size.
        NSVGimage *image = ParseOurs(svg);
        RsvgHandle *handle = ParseRsvg(svg);
        for (int size : {16, 64, 256, 1024}) {
            std::vector<unsigned char> pixels;
            std::vector<unsigned char> out(static_cast<size_t>(size) * size * 4);
            const std::vector<double> times =
                MedianMicroseconds({[&] { RasterizeOurs(image, size, pixels); },
                                    [&] { quillora_svg_render(svg.data(), svg.size(), out.data(), size); },
                                    [&] { RasterizeRsvg(handle, image->width, image->height, size); },
                                    [&] {
                                        // Parses and draws in one go, to stand against the whole
                                        // quillora_svg_render call, which also starts from the
                                        // text.
                                        RsvgHandle *fresh = ParseRsvg(svg);
                                        RasterizeRsvg(fresh, image->width, image->height, size);
                                        g_object_unref(fresh);
                                    }});
            // The times come back in the order of the pieces above, so a change there must be made
            // here too. The ratios printed below are librsvg's time over ours: 300 against 150
            // microseconds gives 2.00, and above 1 means ours is faster.
            const double raster = times[0], whole = times[1], rsvgRaster = times[2], rsvgWhole = times[3];
            std::printf("%-22s %5d | %10.1f %10.1f %10.1f | %10.1f %10.1f | %8.2f %8.2f\n", icon, size, parse,
                        raster, whole, rsvgParse, rsvgRaster, rsvgRaster / raster, rsvgWhole / whole);
        }
        g_object_unref(handle);
        nsvgDelete(image);
    }
    std::printf("(raster x: librsvg's drawing time divided by ours; whole x: librsvg parsing and drawing the text,\n"
                " timed in turn with our whole call, divided by that call, which also converts to straight alpha)\n\n");
}

// ------------------------------------------------------------------------------------------------
// Hostile documents

std::string Repeat(const std::string &Piece, size_t Bytes)
{
    // Adds whole pieces only and stays within Bytes: "<g>" with 10 bytes gives three pieces, 9
    // bytes. Piece must not be empty, or the loop would not end.
    std::string out;
    while (out.size() + Piece.size() <= Bytes)
        out += Piece;
    return out;
}

// Make builds the document on demand, so the parent process can list the names without holding
// megabytes of text, and a child builds just its own case.
struct THostile {
    const char *Name;
    std::function<std::string()> Make;
};

// The view is 10 units wide, so at size 1024 one unit is 102.4 pixels.
const std::string kHead = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">";
// The 512 bytes below 1 MiB leave room for the head and the closing tags around the repeated part.
constexpr size_t kBudget = 1048576 - 512;

// The position in this list is the number passed to the child on its command line. Both processes
// run the same program, so the number means the same case in each.
const std::vector<THostile> &HostileCases()
{
    static const std::vector<THostile> cases = {
        {"long path of curves, stroked",
         [] {
             return kHead + "<path stroke=\"#000\" stroke-width=\"0.05\" d=\"M5 5" +
                    Repeat("c1 -3 -1 3 .01 .01", kBudget) + "\"/></svg>";
         }},
        {"curves far outside the view",
         [] {
             return kHead + "<path d=\"M0 0" + Repeat("C1e6 -1e6 -1e6 1e6 1e5 1e5", kBudget) + "\"/></svg>";
         }},
        {"arcs",
         [] {
             return kHead + "<path fill=\"none\" stroke=\"#000\" d=\"M5 5" +
                    Repeat("a4 4 0 1 1 .1 0", kBudget) + "\"/></svg>";
         }},
        {"crossing edges",
         [] {
             std::string pts;
             // x switches between 10 and 0 while y jumps about: the points start 10 0, 0 7.919, 10
             // 5.838. Each edge thus spans the full width and crosses many others.
             for (int i = 0; pts.size() < kBudget; i++)
                 pts += (i % 2 ? "0 " : "10 ") + std::to_string((i * 7919) % 10000 / 1000.0) + " ";
             return kHead + "<polygon points=\"" + pts + "\"/></svg>";
         }},
        {"full-size shapes",
         [] { return kHead + Repeat("<rect width=\"10\" height=\"10\"/>", kBudget) + "</svg>"; }},
        {"tiny dashes",
         [] {
             // A short document with much work in it: one diagonal is about 14.14 units long,
             // which is some 141,000 steps of 0.0001, and the 400 repeats draw 800 diagonals.
             return kHead + "<path stroke=\"#000\" stroke-dasharray=\"0.0001\" d=\"M0 0" +
                    Repeat("L10 10L0 0", 4000) + "\"/></svg>";
         }},
        {"deep nesting",
         [] { return kHead + Repeat("<g>", kBudget - 100) + "<rect width=\"9\" height=\"9\"/></svg>"; }},
        {"class rules x class tokens",
         [] {
             // The budget is split between rules and tokens so that their product is large: 43,669
             // rules of 12 bytes against 261,984 tokens of 2 bytes, over 11 billion pairs if each
             // is compared with each.
             return kHead + "<style>" + Repeat(".a{fill:red}", kBudget / 2) + "</style><rect class=\"" +
                    Repeat("a ", kBudget / 2 - 64) + "\" width=\"9\" height=\"9\"/></svg>";
         }},
        {"32-class blocks of long rules",
         [] {
             // The 32 classes share one block of 222 declarations. A block takes 2,150 bytes, so
             // 487 of them fit.
             std::string sel;
             for (int i = 0; i < 32; i++)
                 sel += ".c" + std::to_string(i) + ",";
             return kHead + "<style>" + Repeat(sel + "{" + Repeat("fill:red;", 2000) + "}", kBudget - 200) +
                    "</style><rect class=\"c1\" width=\"9\" height=\"9\"/></svg>";
         }},
        {"gradient stops",
         [] {
             // The offsets alternate between .9 and .1, so the stops are not in ascending order.
             return kHead + "<linearGradient id=\"g\">" +
                    Repeat("<stop offset=\".9\"/><stop offset=\".1\" stop-color=\"#f00\"/>", kBudget - 200) +
                    "</linearGradient><rect width=\"9\" height=\"9\" fill=\"url(#g)\"/></svg>";
         }},
        {"small shapes",
         [] { return kHead + Repeat("<circle cx=\"5\" cy=\"5\" r=\"1\"/>", kBudget) + "</svg>"; }},
    };
    return cases;
}

// The highest resident size so far, in KiB on Linux. It does not fall, so only a difference of two
// readings says something about the work between them.
long MaxRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Child process: one call, then "result bytes ms peak-growth-KiB".
int RunHostile(size_t Index)
{
    // A number past the end of the list makes at() throw, which ends the child without a result
    // line.
    const std::string svg = HostileCases().at(Index).Make();
    std::vector<unsigned char> rgba(1024u * 1024u * 4u, 1); // touched before the baseline
    // The document and the 4 MiB output buffer are already in this reading, so the difference
    // shows what the call adds above it. A call that stays below the earlier peak gives 0.
    const long before = MaxRssKiB();
    const auto start = std::chrono::steady_clock::now();
    const int result = quillora_svg_render(svg.data(), svg.size(), rgba.data(), 1024);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // HostileMemory scans these four numbers in this order, so the format must match there, and
    // nothing else may be printed before them.
    std::printf("%d %zu %.1f %ld\n", result, svg.size(), ms, MaxRssKiB() - before);
    return 0;
}

void HostileMemory(const char *Self)
{
    std::printf("Hostile documents at size 1024, one call each in a fresh process\n");
    std::printf("%-30s %9s %7s %10s %14s\n", "document", "bytes", "result", "ms", "peak growth MiB");
    for (size_t i = 0; i < HostileCases().size(); i++) {
        // The quotes keep a path with spaces together as one word for the shell that popen starts.
        const std::string command = std::string("'") + Self + "' --hostile " + std::to_string(i);
        FILE *pipe = ::popen(command.c_str(), "r");
        int result = -1;
        size_t bytes = 0;
        double ms = 0;
        long kib = 0;
        // The scan waits until the child has printed or ended. A child that crashes leaves fewer
        // than four numbers and is reported as failed, and the loop goes on with the next
        // document.
        if (pipe == nullptr || std::fscanf(pipe, "%d %zu %lf %ld", &result, &bytes, &ms, &kib) != 4)
            std::printf("%-30s failed to run\n", HostileCases()[i].Name);
        else
            std::printf("%-30s %9zu %7d %10.1f %14.1f\n", HostileCases()[i].Name, bytes, result, ms,
                        kib / 1024.0);
        // pclose waits for the child to end, so the children run one after another and do not
        // disturb each other's times. It is needed after a failed scan as well.
        if (pipe)
            ::pclose(pipe);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // This must come before the rest: a child that went on to HostileMemory would start children
    // of its own.
    if (argc == 3 && std::strcmp(argv[1], "--hostile") == 0)
        return RunHostile(std::strtoul(argv[2], nullptr, 10));
    char self[4096];
    // Gives the path of the running program whatever the working directory or argv[0] is. readlink
    // writes no closing zero, so one byte is kept back for it.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 1;
    self[n] = '\0';
    IconTimes();
    HostileMemory(self);
    return 0;
}
