// Ad blocking against a bare baseline in the same process: the baseline is a std::unordered_set
// of the blocking hosts of the same two lists, probed with a request's host and each of its
// parent domains (the least any host-and-parents rule set must do). Ours is the whole decision
// as a page request reaches it: the engine's QUrl through the request interceptor's glue
// (ResourceLoadCancels), the view's switch and counter, exceptions and blocking hosts.
// Prints load times, time per decision, allocations per decision (malloc is counted in this
// binary), the cost of a 1 MB address against a short one, and the ratios.
#include "uAdBlock.h"
#include "uChromium.h"
#include "uFileRead.h"
#include "uPaths.h"
#include "uText.h"

#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *__libc_memalign(std::size_t, std::size_t);
void __libc_free(void *);
}

namespace {
std::atomic<long> Allocations{0};
}

// Every allocation of the process, C and C++ (operator new ends in malloc), Qt's included.
extern "C" void *malloc(std::size_t Size)
{
    Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(Size);
}
extern "C" void *calloc(std::size_t Count, std::size_t Size)
{
    Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(Count, Size);
}
extern "C" void *realloc(void *Block, std::size_t Size)
{
    Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(Block, Size);
}
extern "C" void *memalign(std::size_t Alignment, std::size_t Size)
{
    Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(Alignment, Size);
}
extern "C" int posix_memalign(void **Block, std::size_t Alignment, std::size_t Size)
{
    Allocations.fetch_add(1, std::memory_order_relaxed);
    *Block = __libc_memalign(Alignment, Size);
    return *Block ? 0 : 12;
}
extern "C" void *aligned_alloc(std::size_t Alignment, std::size_t Size)
{
    Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(Alignment, Size);
}
extern "C" void free(void *Block) { __libc_free(Block); }

namespace {

using TClock = std::chrono::steady_clock;

double Milliseconds(TClock::time_point Since)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - Since).count();
}

double Median(std::vector<double> Values)
{
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

// The baseline's rule set: the same lines kept, the hosts lower-cased in one copy of each file
// and viewed by the set.
struct TProbeRules
{
    std::vector<std::string> Texts;
    std::unordered_set<std::string_view> Hosts;

    void Load(const std::string &Folder)
    {
        for (const char *name : {"easylist.txt", "easyprivacy.txt"}) {
            Texts.emplace_back();
            std::string &text = Texts.back();
            if (ReadWholeFile(Folder + name, text) != 0)
                continue;
            std::string_view rest(text);
            while (!rest.empty()) {
                const auto end = rest.find_first_of("\r\n");
                std::string_view line = TrimmedView(rest.substr(0, end));
                rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
                if (line.size() < 6 || line[0] != '|' || line[1] != '|' || line.back() != '^')
                    continue;
                line = line.substr(2, line.size() - 3);
                char *host = text.data() + (line.data() - text.data());
                bool valid = true;
                for (std::size_t i = 0; i < line.size(); ++i) {
                    host[i] = LowerAsciiChar(host[i]);
                    valid = valid && ((host[i] >= 'a' && host[i] <= 'z') || (host[i] >= '0' && host[i] <= '9') ||
                                      host[i] == '-' || host[i] == '.');
                }
                if (valid && line.find('.') != std::string_view::npos)
                    Hosts.insert(line);
            }
        }
    }

    bool Blocks(std::string_view Host) const
    {
        for (;;) {
            if (Hosts.count(Host))
                return true;
            const auto dot = Host.find('.');
            if (dot == std::string_view::npos)
                return false;
            Host.remove_prefix(dot + 1);
        }
    }
};

} // namespace

int main()
{
    const std::string folder = QuilloraAssetDir() + "filters/";

    // Load times, alternating the two sides.
    std::vector<double> ourLoads, probeLoads;
    for (int round = 0; round < 7; ++round) {
        auto t = TClock::now();
        {
            TAdBlockRules rules;
            rules.AddFile(folder + "easylist.txt");
            rules.AddFile(folder + "easyprivacy.txt");
            rules.FinishLoading();
        }
        ourLoads.push_back(Milliseconds(t));
        t = TClock::now();
        {
            TProbeRules probe;
            probe.Load(folder);
        }
        probeLoads.push_back(Milliseconds(t));
    }
    InitializeAdBlock(folder);
    if (!GlobalAdBlockRules || GlobalAdBlockRules->RuleCount() == 0) {
        std::fprintf(stderr, "adblock_bench: no filter lists in %s\n", folder.c_str());
        return 1;
    }
    const TAdBlockRules &rules = *GlobalAdBlockRules;
    TProbeRules probe;
    probe.Load(folder);

    // Requests: a quarter each of listed hosts, subdomains of listed hosts, unlisted hosts and
    // subdomains of unlisted hosts, with paths and queries like real sub-resource requests. The
    // engine hands over QUrls; the baseline gets the host already cut out.
    std::mt19937 random(12345);
    const std::vector<std::string> listed = rules.Blocked().Items();
    auto pick = [&](const std::vector<std::string> &List) { return List[random() % List.size()]; };
    const char *paths[] = {"/", "/ads/banner.js", "/pixel.gif?id=123&ref=https%3A%2F%2Fexample.com",
                           "/static/v2/app.min.css", "/collect?v=1&tid=UA-1&cid=555&t=pageview"};
    const char *tlds[] = {"com", "net", "org", "de", "co.uk", "io"};
    constexpr int count = 200000;
    std::vector<QUrl> urls;
    std::vector<std::string> hosts;
    urls.reserve(count);
    hosts.reserve(count);
    for (int i = 0; i < count; ++i) {
        std::string host;
        switch (i % 4) {
        case 0:
            host = pick(listed);
            break;
        case 1:
            host = "cdn" + std::to_string(random() % 100) + ".img." + pick(listed);
            break;
        case 2:
            host = "site" + std::to_string(random() % 100000) + "." + tlds[random() % 6];
            break;
        default:
            host = "www.static" + std::to_string(random() % 1000) + ".site" + std::to_string(random() % 100000) +
                   "." + tlds[random() % 6];
            break;
        }
        const std::string url = (i % 3 ? "https://" : "http://") + host + paths[random() % 5];
        urls.emplace_back(QString::fromStdString(url));
        hosts.push_back(host);
    }

    TAdBlockViewState view;
    view.SetAdBlockingEnabled(true);
    // The view's callback, set once as the service view sets it.
    const std::function<bool(const TCefResourceRequest &)> callback = [&view](const TCefResourceRequest &Request) {
        return view.CancelsRequest(Request.Scheme, Request.Host, Request.MainFrame);
    };

    // Decisions: several alternating rounds over all requests; the medians are compared.
    std::vector<double> ourNs, probeNs;
    std::size_t ourBlocked = 0, probeBlocked = 0, disagree = 0;
    long ourAllocations = 0;
    for (int round = 0; round < 9; ++round) {
        ourBlocked = probeBlocked = 0;
        const long before = Allocations.load();
        auto t = TClock::now();
        for (const QUrl &url : urls)
            ourBlocked += ResourceLoadCancels(callback, url, false);
        const double ns = Milliseconds(t) * 1e6 / count;
        ourAllocations = Allocations.load() - before;
        ourNs.push_back(ns);
        t = TClock::now();
        for (const std::string &host : hosts)
            probeBlocked += probe.Blocks(host);
        probeNs.push_back(Milliseconds(t) * 1e6 / count);
    }
    for (int i = 0; i < count; ++i)
        disagree += ResourceLoadCancels(callback, urls[i], false) != probe.Blocks(hosts[i]);

    // A 1 MB address against a short one, through the same glue and through BlocksURL.
    const std::string shortText = "https://cdn.img." + listed[0] + "/a.js?x=1";
    const std::string longText = "https://cdn.img." + listed[0] + "/" + std::string(1 << 20, 'p') + "?x=1";
    const QUrl shortUrl(QString::fromStdString(shortText)), longUrl(QString::fromStdString(longText));
    auto perCall = [](auto Call) {
        constexpr int calls = 20000;
        const auto t = TClock::now();
        for (int i = 0; i < calls; ++i)
            Call();
        return Milliseconds(t) * 1e6 / calls;
    };
    const long longBefore = Allocations.load();
    const double shortGlue = perCall([&] { return ResourceLoadCancels(callback, shortUrl, false); });
    const double longGlue = perCall([&] { return ResourceLoadCancels(callback, longUrl, false); });
    const double shortText_ = perCall([&] { return rules.BlocksURL(shortText); });
    const double longText_ = perCall([&] { return rules.BlocksURL(longText); });
    const long longAllocations = Allocations.load() - longBefore;

    const double ourLoad = Median(ourLoads), probeLoad = Median(probeLoads);
    const double our = Median(ourNs), bare = Median(probeNs);
    std::printf("filter lists: %s\n", folder.c_str());
    std::printf("blocking hosts: %d, exception hosts: %zu; baseline set: %zu distinct hosts\n", rules.RuleCount(),
                rules.Exceptions().Size(), probe.Hosts.size());
    std::printf("load both lists (median of %zu): ours %.1f ms, baseline %.1f ms, ratio %.2f\n", ourLoads.size(),
                ourLoad, probeLoad, ourLoad / probeLoad);
    std::printf("requests: %d (ours blocked %zu, baseline %zu, %zu differ: exceptions)\n", count, ourBlocked,
                probeBlocked, disagree);
    std::printf("decision (median of %zu rounds): ours with the interceptor's glue %.1f ns, baseline probe %.1f ns, "
                "ratio %.2f\n",
                ourNs.size(), our, bare, our / bare);
    std::printf("allocations per decision: %.4f (%ld in %d decisions)\n", double(ourAllocations) / count,
                ourAllocations, count);
    std::printf("1 MB address: glue %.1f ns against %.1f ns short; BlocksURL %.1f ns against %.1f ns short; "
                "%ld allocations in 80000 calls\n",
                longGlue, shortGlue, longText_, shortText_, longAllocations);
    FinalizeAdBlock();
    return 0;
}
