// Prints the load time of EasyList and EasyPrivacy, the median and 99th-percentile time of one
// BlocksURL decision over a mix of listed and unlisted hosts and subdomains, and peak memory.
#include "uAdBlock.h"
#include "uPaths.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

long PeakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double Percentile(std::vector<double> Values, double P)
{
    std::sort(Values.begin(), Values.end());
    const auto index = static_cast<std::size_t>(P * static_cast<double>(Values.size() - 1));
    return Values[index];
}

} // namespace

int main()
{
    const std::string folder = QuilloraAssetDir() + "filters/";
    const long baseKiB = PeakKiB();

    // Load time: the first load into the global set, then a few more into private sets.
    std::vector<double> loads;
    const auto start = TClock::now();
    InitializeAdBlock(folder);
    loads.push_back(std::chrono::duration<double, std::milli>(TClock::now() - start).count());
    const long loadedKiB = PeakKiB();
    for (int i = 0; i < 4; ++i) {
        TAdBlockRules rules;
        const auto t = TClock::now();
        rules.AddFile(folder + "easylist.txt");
        rules.AddFile(folder + "easyprivacy.txt");
        rules.FinishLoading();
        loads.push_back(std::chrono::duration<double, std::milli>(TClock::now() - t).count());
    }
    if (!GlobalAdBlockRules || GlobalAdBlockRules->RuleCount() == 0) {
        std::fprintf(stderr, "adblock_bench: no filter lists in %s\n", folder.c_str());
        return 1;
    }
    const TAdBlockRules &rules = *GlobalAdBlockRules;

    // Addresses: a quarter each of listed hosts, subdomains of listed hosts, unlisted hosts and
    // subdomains of unlisted hosts, with paths and queries like real sub-resource requests.
    std::mt19937 random(12345);
    const std::vector<std::string> listed = rules.Blocked().Items();
    auto pick = [&](const std::vector<std::string> &List) { return List[random() % List.size()]; };
    const char *paths[] = {"/", "/ads/banner.js", "/pixel.gif?id=123&ref=https%3A%2F%2Fexample.com",
                           "/static/v2/app.min.css", "/collect?v=1&tid=UA-1&cid=555&t=pageview"};
    const char *tlds[] = {"com", "net", "org", "de", "co.uk", "io"};
    std::vector<std::string> urls;
    constexpr int count = 200000;
    urls.reserve(count);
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
        urls.push_back((i % 3 ? "https://" : "http://") + host + paths[random() % 5]);
    }
    std::shuffle(urls.begin(), urls.end(), random);

    // Warm up, then time every decision on its own.
    std::size_t blocked = 0;
    for (const auto &u : urls)
        blocked += rules.BlocksURL(u);
    std::vector<double> times;
    times.reserve(urls.size());
    blocked = 0;
    const auto all = TClock::now();
    for (const auto &u : urls) {
        const auto t = TClock::now();
        const bool b = rules.BlocksURL(u);
        times.push_back(std::chrono::duration<double, std::nano>(TClock::now() - t).count());
        blocked += b;
    }
    const double totalMs = std::chrono::duration<double, std::milli>(TClock::now() - all).count();

    std::printf("filter lists: %s\n", folder.c_str());
    std::printf("blocking hosts: %d, exception hosts: %zu\n", rules.RuleCount(), rules.Exceptions().Size());
    std::printf("load both lists: first %.1f ms, median of %zu %.1f ms\n", loads[0], loads.size(),
                Percentile(loads, 0.5));
    std::printf("addresses: %zu (%zu blocked)\n", urls.size(), blocked);
    std::printf("BlocksURL: median %.0f ns, p99 %.0f ns, max %.0f ns, mean %.0f ns (timer included)\n",
                Percentile(times, 0.5), Percentile(times, 0.99), Percentile(times, 1.0),
                totalMs * 1e6 / static_cast<double>(urls.size()));
    std::printf("peak memory: %ld KiB before loading, %ld KiB after the first load (+%ld KiB), %ld KiB at end\n",
                baseKiB, loadedKiB, loadedKiB - baseKiB, PeakKiB());
    FinalizeAdBlock();
    return 0;
}
