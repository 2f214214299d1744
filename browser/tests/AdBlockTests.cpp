/*
 * Checks the ad-block rules from list file to request decision. The plain tests build a rule set
 * of their own, load small fixture lists with AddFile, call FinishLoading, and then query it by
 * address or by the scheme and host the engine supplies. Tests on the AdBlockGlobal fixture go
 * through the process-wide GlobalAdBlockRules instead, which InitializeAdBlock creates,
 * FinalizeAdBlock frees and TAdBlockViewState consults for its per-view switch and counter. The
 * last test runs the same decisions over the full filter lists and compares the loader's totals
 * with an independent count.
 */
#include "uAdBlock.h"

#include "uPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

namespace {

// Must end in a path separator, because file names are appended to it directly.
const std::string Fixtures = QUILLORA_ADBLOCK_FIXTURES;

// Loads blocking and exception rules from both lists into one set. FinishLoading comes after the
// last AddFile and before any query, an order the other tests that fill a rule set keep too.
TAdBlockRules LoadFixture()
{
    TAdBlockRules rules;
    rules.AddFile(Fixtures + "easylist.txt");
    rules.AddFile(Fixtures + "easyprivacy.txt");
    rules.FinishLoading();
    return rules;
}

// The rule set is a process-wide global, so it is released before and after each test; otherwise a
// set left by one test would turn the next InitializeAdBlock into a no-op. FinalizeAdBlock must
// therefore tolerate being called with nothing loaded.
class AdBlockGlobal : public ::testing::Test
{
protected:
    void SetUp() override { FinalizeAdBlock(); }
    void TearDown() override { FinalizeAdBlock(); }
};

TEST(AdBlock, KeepsOnlyWholeHostRules)
{
    const TAdBlockRules rules = LoadFixture();
    // The items come back sorted and lower-case, and duplicates are kept: ads.example.com appears
    // twice, so the vector has ten entries for nine distinct hosts.
    EXPECT_EQ(rules.Blocked().Items(), (std::vector<std::string>{"1.2.3.4", "a.b", "ads.example.com", "ads.example.com",
                                                         "crlf.example.com", "example.org", "metrics.example.net",
                                                         "spaced.example.com", "tracker.example.net",
                                                         "xn--bcher-kva.example"}));
    // Exceptions live in a list of their own and do not enter RuleCount: ten blocking entries and
    // two exceptions give 10, not 12.
    EXPECT_EQ(rules.Exceptions().Items(), (std::vector<std::string>{"good.example.org", "ok.metrics.example.net"}));
    EXPECT_EQ(rules.RuleCount(), 10);
}

TEST(AdBlock, BlocksListedHostsAndTheirSubdomains)
{
    struct TCase
    {
        const char *Url;
        bool Blocked;
    };
    // An exception beats a blocking rule on a parent: deep.good.example.org lies under the blocked
    // example.org, but good.example.org is excepted, so it passes, while other.example.org stays
    // blocked. In the UTF-8 hosts the literal is split before "cher" because a hex escape takes in
    // every hex digit that follows, and "c" is one.
    const TCase cases[] = {
        {"https://ads.example.com/x.js", true},
        {"http://ADS.Example.COM/x", true},
        {"https://sub.ads.example.com/", true},
        {"https://a.b.sub.ads.example.com/img.gif?x=1", true},
        {"https://example.com/", false},             // parent of a listed host
        {"https://notads.example.com/", false},      // not a subdomain
        {"https://ads.example.com.evil.test/", false},
        {"https://tracker.example.net/p", true},     // rule written in capitals
        {"https://example.org/", true},
        {"https://good.example.org/", false},        // excepted subdomain
        {"https://deep.good.example.org/", false},   // and its own subdomains
        {"https://other.example.org/", true},
        {"https://metrics.example.net/", true},      // second list
        {"https://ok.metrics.example.net/", false},
        {"https://opts.example.com/", false},        // options after "^"
        {"https://path.example.com/banner", false},  // rule with a path
        {"https://wildcard.example.com/", false},
        {"https://anchored.example.com/", false},
        {"https://under_score.example.com/", false},
        {"https://trail.example.com/", false},
        {"https://lead.example.com/", false},
        {"https://a.b/", true},
        {"https://spaced.example.com/", true},
        {"https://crlf.example.com/", true},
        {"https://1.2.3.4/", true},
        {"https://ads.example.com./x", true},        // one trailing dot
        {"https://ads.example.com../x", false},
        {"https://ads.example.com:8443/", true},
        {"https://user:pw@ads.example.com/", true},
        {"https://%61ds.example.com/", true},         // percent-encoded host
        {"https://ads.example.com/a|b^c{d}\"e f", true}, // path characters RFC 3986 refuses
        {"https://ads.example.com?q", true},
        {"https://ads.example.com#f", true},
        {"https://b\xC3\xBC" "cher.example/", true},  // internationalised host in UTF-8
        {"https://B\xC3\x9C" "CHER.example/", true},  // and in capitals
        {"https://b%C3%BC" "cher.example/", true},    // percent-encoded UTF-8
        {"https://xn--bcher-kva.example/", true},
        {"https://www.b\xC3\xBC" "cher.example/", true},
        {"https://b\xFF" "cher.example/", false},     // not UTF-8
        {"ftp://ads.example.com/", false},
        {"wss://ads.example.com/", false},
        {"ads.example.com", false},
        {"//ads.example.com/", false},
        {"https:ads.example.com", false},
        {"https:///ads.example.com", false},
        {"https://ads example.com/", false},
        {"https://[::1]/", false},
        {"", false},
        {"not a url", false},
        {"https://", false},
    };
    const TAdBlockRules rules = LoadFixture();
    for (const auto &c : cases)
        EXPECT_EQ(rules.BlocksURL(c.Url), c.Blocked) << c.Url;
}

// The engine hands over only scheme and host; the same rules apply to them.
TEST(AdBlock, BlocksHostFromTheEngine)
{
    struct TCase
    {
        std::u16string_view Scheme, Host;
        bool Blocked;
    };
    // Here the host arrives without an address around it, so the scheme check, case folding, the
    // single trailing dot and the character check must all work on the bare parts. An underscore
    // makes the whole host invalid, even below the listed ads.example.com.
    const TCase cases[] = {
        {u"https", u"ads.example.com", true},
        {u"http", u"cdn.ads.example.com", true},
        {u"HTTPS", u"ADS.example.com", true},
        {u"https", u"ads.example.com.", true},
        {u"https", u"ads.example.com..", false},
        {u"https", u"xn--bcher-kva.example", true},
        {u"https", u"b\u00fccher.example", true}, // the engine's Unicode form of a host
        {u"https", u"www.b\u00fccher.example", true},
        {u"https", u"b\u00fcchers.example", false},
        {u"https", u"good.example.org", false},
        {u"https", u"example.com", false},
        {u"https", u"under_score.ads.example.com", false},
        {u"wss", u"ads.example.com", false},
        {u"", u"ads.example.com", false},
        {u"https", u"", false},
        {u"https", u".", false},
    };
    const TAdBlockRules rules = LoadFixture();
    for (const auto &c : cases) {
        // Narrowed only for the failure message; characters outside ASCII do not survive it, so
        // the lookup itself uses c.Host.
        const std::string host(c.Host.begin(), c.Host.end());
        EXPECT_EQ(rules.BlocksHost(c.Scheme, c.Host), c.Blocked) << host;
    }
}

// Hosts the engine holds in Unicode are encoded as their listed punycode names.
TEST(AdBlock, UnicodeHostsMatchTheirPunycodeRules)
{
    // The process id keeps test processes running at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("quillora-idn-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before AddFile reads it.
    std::ofstream(folder / "easylist.txt") << "||xn--eckwd4c7cu47r2wf.jp^\n||xn--mnchen-3ya.de^\n"
                                              "||xn--80ak6aa92e.com^\n||xn--smile-y224d.example^\n"
                                              "||xn--a--b-1ra.example^\n";
    TAdBlockRules rules;
    rules.AddFile((folder / "easylist.txt").string());
    rules.FinishLoading();
    // The lookups below run after the folder is gone, so they depend only on what was loaded into
    // memory.
    std::filesystem::remove_all(folder);
    // Covers the harder conversions: non-Latin scripts, a character beyond 16 bits that arrives as
    // a surrogate pair, hyphens next to the encoded character, and a capital letter combined with
    // a trailing dot.
    for (const std::u16string_view host : {u"\u30c9\u30e1\u30a4\u30f3\u540d\u4f8b.jp", u"cdn.m\u00fcnchen.de",
                                           u"\u0430\u0440\u0440\u04cf\u0435.com", u"\U0001F600smile.example",
                                           u"a-\u00fc-b.example", u"M\u00fcnchen.de."})
        EXPECT_TRUE(rules.BlocksHost(u"https", host)) << std::string(host.begin(), host.end());
    // Near misses: the right label under another top-level domain, the neighbouring code point of
    // the listed emoji, and a lone high surrogate, which is not valid UTF-16 and so must match
    // nothing.
    for (const std::u16string_view host : {u"m\u00fcnchen.com", u"\U0001F601smile.example", u"\xd800smile.example"})
        EXPECT_FALSE(rules.BlocksHost(u"https", host)) << std::string(host.begin(), host.end());
}

// Hosts longer than a DNS name are judged by the domains at their end; only the host of an
// address is read, whatever the length of the rest.
TEST(AdBlock, LongAddressesAndLongHosts)
{
    // 63 characters is the longest label DNS allows. With its dot each round adds 64, so the loop
    // below stops at 320 characters, beyond the 253 a DNS name may have.
    const std::string label63(63, 'x');
    std::string longPrefix;
    while (longPrefix.size() < 300)
        longPrefix += label63 + ".";
    std::string megabytePrefix;
    while (megabytePrefix.size() < 1000000)
        megabytePrefix += "abcdefghi.";
    struct TCase
    {
        std::string Host;
        bool Blocked;
    };
    // Most cases vary what stands just before the listed name, since a match has to begin at a
    // label boundary: "bads.example.com" ends in the listed text but is a different label. The
    // doubled dot makes an empty label, which invalidates the host. Dropping one character from
    // the megabyte prefix shifts the positions of all the dots by one, so the result cannot depend
    // on a lucky alignment.
    const TCase cases[] = {
        {longPrefix + "ads.example.com", true},
        {megabytePrefix + "ads.example.com", true},
        {megabytePrefix + "cdn.ads.example.com.", true},
        {longPrefix + "example.com", false},
        {longPrefix + "good.example.org", false},        // an exception holds for long hosts too
        {longPrefix + "x.good.example.org", false},
        {longPrefix + "other.example.org", true},
        {longPrefix + "aaaaaaaaaaaaaaaaaads.example.com", false}, // the tail ends inside a label
        {longPrefix + "bads.example.com", false},
        {"bad_" + longPrefix + "ads.example.com", false}, // every character of the host counts
        {longPrefix + ".ads.example.com", false},
        {megabytePrefix.substr(1) + "ads.example.com", true},
    };
    const TAdBlockRules rules = LoadFixture();
    for (const auto &c : cases) {
        // Shortens the host in failure output, which would otherwise print up to a megabyte per
        // case.
        SCOPED_TRACE(c.Host.substr(0, 40) + "... (" + std::to_string(c.Host.size()) + " characters)");
        EXPECT_EQ(rules.BlocksURL("https://" + c.Host + "/x.js"), c.Blocked);
        // User info, port and a query without a path surround the host, so both of its ends have
        // to be found at other delimiters than in the address above.
        EXPECT_EQ(rules.BlocksURL("https://user@" + c.Host + ":8080?q"), c.Blocked);
        // Widening character by character is correct because all these hosts are ASCII.
        const std::u16string host(c.Host.begin(), c.Host.end());
        EXPECT_EQ(rules.BlocksHost(u"https", host), c.Blocked);
    }

    // Each delimiter that can end the host is followed by a million characters, and the answer
    // must still depend on the host alone.
    const std::string megabytePath(1000000, 'p');
    for (const char *path : {"/", "/?", "/#", "?"}) {
        EXPECT_TRUE(rules.BlocksURL(std::string("https://ads.example.com") + path + megabytePath)) << path;
        EXPECT_FALSE(rules.BlocksURL(std::string("https://example.com") + path + megabytePath)) << path;
    }
    // An internationalised host is converted whole, and one over a kilobyte is no valid name.
    EXPECT_TRUE(rules.BlocksURL("https://" + longPrefix.substr(0, 600) + "www.b\xC3\xBC" "cher.example/"));
    // ASCII hosts of this length are blocked by their tail above, but a host with a non-ASCII
    // character has to be converted as a whole, so the size limit applies and nothing matches. The
    // 320-character prefix in the preceding check stays below that limit.
    EXPECT_FALSE(rules.BlocksURL("https://" + megabytePrefix + "b\xC3\xBC" "cher.example/"));
}

TEST(AdBlock, ContainsHostOrParentWalksEveryLabel)
{
    // The entries are not in sorted order, so a caller may build a list without sorting it first.
    const TAdBlockRules::THostList list{"example.net", "com"};
    // The walk goes a.b.example.com, b.example.com, example.com, com, and matches at the last
    // step. It only moves towards parents, which is why "net" does not match the listed
    // example.net below.
    EXPECT_TRUE(TAdBlockRules::ContainsHostOrParent(list, "a.b.example.com"));   // down to the last label
    EXPECT_TRUE(TAdBlockRules::ContainsHostOrParent(list, "x.example.net"));
    EXPECT_FALSE(TAdBlockRules::ContainsHostOrParent(list, "example.org"));
    EXPECT_FALSE(TAdBlockRules::ContainsHostOrParent(list, "net"));
    EXPECT_FALSE(TAdBlockRules::ContainsHostOrParent(list, ""));
    EXPECT_FALSE(TAdBlockRules::ContainsHostOrParent(TAdBlockRules::THostList{}, "example.net"));
}

TEST(AdBlock, MissingFilesAddNothingAndUnreadableFilesRaise)
{
    TAdBlockRules rules;
    rules.AddFile(Fixtures + "no-such-list.txt");
    rules.AddFile("/no/such/folder/easylist.txt");
    rules.FinishLoading();
    EXPECT_EQ(rules.RuleCount(), 0);
    EXPECT_FALSE(rules.BlocksURL("https://ads.example.com/"));
    // A missing file is skipped silently, but a path that exists and cannot be read raises, so
    // that a damaged installation is not mistaken for one without lists.
    EXPECT_THROW(rules.AddFile(Fixtures), EAdBlock); // a folder cannot be read as a list
}

TEST_F(AdBlockGlobal, InitializeLoadsOnceAndFreesOnFailure)
{
    InitializeAdBlock(Fixtures.substr(0, Fixtures.size() - 1)); // a trailing separator is added
    ASSERT_NE(GlobalAdBlockRules, nullptr);
    EXPECT_EQ(GlobalAdBlockRules->RuleCount(), 10);
    // Kept to compare addresses: a second InitializeAdBlock while rules are loaded leaves the same
    // object in place, even when given another folder.
    const TAdBlockRules *first = GlobalAdBlockRules;
    InitializeAdBlock("/no/such/folder");
    EXPECT_EQ(GlobalAdBlockRules, first);
    FinalizeAdBlock();
    EXPECT_EQ(GlobalAdBlockRules, nullptr);

    InitializeAdBlock("/no/such/folder"); // no lists: loaded, but empty
    ASSERT_NE(GlobalAdBlockRules, nullptr);
    EXPECT_EQ(GlobalAdBlockRules->RuleCount(), 0);
    FinalizeAdBlock();

    // A directory bearing the name of a list file exists but cannot be read. With a valid
    // easylist.txt beside it, this shows that one readable list does not leave a half-filled
    // global set behind.
    const auto broken = std::filesystem::temp_directory_path() / ("quillora-adblock-" + std::to_string(::getpid()));
    std::filesystem::create_directories(broken / "easyprivacy.txt"); // present but unreadable
    std::filesystem::copy_file(Fixtures + "easylist.txt", broken / "easylist.txt");
    // Caught by hand instead of with EXPECT_THROW, because the message must name the file that
    // failed. ADD_FAILURE does not leave the test, so the folder is still removed below.
    try {
        InitializeAdBlock(broken.string());
        ADD_FAILURE() << "no exception";
    } catch (const EAdBlock &e) {
        EXPECT_NE(std::string(e.what()).find("easyprivacy.txt"), std::string::npos) << e.what();
    }
    EXPECT_EQ(GlobalAdBlockRules, nullptr);
    std::filesystem::remove_all(broken);
}

TEST_F(AdBlockGlobal, ViewSwitchAndCounter)
{
    TAdBlockViewState view;
    const char *ad = "https://ads.example.com/x.js";
    // The query must cope with a null GlobalAdBlockRules.
    EXPECT_FALSE(view.CancelsRequest(ad, false)); // no rules loaded yet
    InitializeAdBlock(Fixtures);

    EXPECT_FALSE(view.CancelsRequest(ad, false)); // off by default
    view.SetAdBlockingEnabled(true);
    EXPECT_TRUE(view.AdBlockingEnabled());
    EXPECT_TRUE(view.CancelsRequest(ad, false));
    EXPECT_TRUE(view.CancelsRequest(ad, false));
    EXPECT_FALSE(view.CancelsRequest(ad, true)); // main-frame navigations are never blocked
    EXPECT_FALSE(view.CancelsRequest("https://example.com/", false));
    // Only cancelled requests count: of the four calls since the switch went on, the main-frame
    // one and the unlisted host add nothing.
    EXPECT_EQ(view.GetBlockedCount(), 2);

    view.SetAdBlockingEnabled(false); // takes effect with the next request
    // Switching off stops the blocking but keeps the total; only ResetBlockedCount clears it.
    EXPECT_FALSE(view.CancelsRequest(ad, false));
    EXPECT_EQ(view.GetBlockedCount(), 2);
    view.ResetBlockedCount();
    EXPECT_EQ(view.GetBlockedCount(), 0);
}

TEST_F(AdBlockGlobal, ConcurrentRequestsCountEveryBlock)
{
    InitializeAdBlock(Fixtures);
    TAdBlockViewState view;
    view.SetAdBlockingEnabled(true);
    // perThread is even, so each thread sends exactly 10000 blocked addresses whichever parity it
    // starts with, and the expected total is 8 * 20000 / 2 = 80000. A lost counter update would
    // show up as a smaller number.
    constexpr int threads = 8, perThread = 20000;
    std::vector<std::thread> workers;
    // Workers only tally mismatches here; the assertion is made once, after they have finished.
    std::atomic<int> wrong{0};
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                // Adding t makes neighbouring threads do opposite work at the same i, so blocked
                // and excepted hosts are looked up side by side.
                const bool ad = (i + t) % 2 == 0;
                const std::string url = ad ? "https://s" + std::to_string(i) + ".ads.example.com/"
                                           : "https://s" + std::to_string(i) + ".good.example.org/";
                if (view.CancelsRequest(url, false) != ad)
                    ++wrong;
            }
        });
    // Joining has to come before the results are read and before the locals go out of scope, since
    // the workers hold references to them; destroying an unjoined std::thread would also end the
    // process.
    for (auto &w : workers)
        w.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(view.GetBlockedCount(), threads * perThread / 2);
}

// The real EasyList and EasyPrivacy from the asset folder.
TEST_F(AdBlockGlobal, RealFilterLists)
{
    const std::string folder = QuilloraAssetDir() + "filters/";
    // Missing lists load as an empty set without an error, so their presence is asserted first to
    // give a clear failure.
    ASSERT_TRUE(std::filesystem::exists(folder + "easylist.txt")) << folder;
    ASSERT_TRUE(std::filesystem::exists(folder + "easyprivacy.txt")) << folder;
    InitializeAdBlock(folder);
    ASSERT_NE(GlobalAdBlockRules, nullptr);
    const TAdBlockRules &rules = *GlobalAdBlockRules;

    // Count the host rules independently.
    const std::regex rule(R"(^\s*(@@)?\|\|([A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+)\^\s*$)");
    // Counted per line, duplicates included, because the loader keeps duplicates too; the set of
    // excepted hosts only serves the lookups at the end.
    std::size_t blocking = 0, exceptions = 0;
    std::set<std::string> excepted;
    for (const char *name : {"easylist.txt", "easyprivacy.txt"}) {
        std::ifstream in(folder + name);
        std::string line;
        std::smatch m;
        while (std::getline(in, line))
            if (line.find("||") != std::string::npos && std::regex_match(line, m, rule) && m[2].str().size() > 2) {
                if (m[1].matched) {
                    ++exceptions;
                    excepted.insert(m[2].str());
                } else {
                    ++blocking;
                }
            }
    }
    // Guards the equality below, which would also hold if both counts were zero.
    EXPECT_GT(blocking, 50000u);
    EXPECT_EQ(static_cast<std::size_t>(rules.RuleCount()), blocking);
    EXPECT_EQ(rules.Exceptions().Size(), exceptions);

    // Every listed host and its subdomains are blocked unless an exception covers them.
    std::size_t checked = 0;
    const std::vector<std::string> listed = rules.Blocked().Items();
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    // Samples every 97th host to keep the run short. With more than 50000 entries that is at least
    // 516 hosts, which is where the lower bound of 500 comes from.
    for (std::size_t i = 0; i < listed.size(); i += 97) {
        const std::string &host = listed[i];
        // A listed host may itself be excepted, directly or through a parent, so the expected
        // answer is worked out for each host.
        const bool exempt = TAdBlockRules::ContainsHostOrParent(rules.Exceptions(), host);
        EXPECT_EQ(rules.BlocksURL("https://" + host + "/a.js"), !exempt) << host;
        EXPECT_EQ(rules.BlocksURL("http://cdn." + host + ":8080/p?x=1"), !exempt) << host;
        ++checked;
    }
    EXPECT_GT(checked, 500u);
    for (const auto &host : excepted)
        EXPECT_FALSE(rules.BlocksURL("https://" + host + "/")) << host;
    // Ordinary sites must pass, which would catch a rule parsed too broadly.
    for (const char *url : {"https://www.debian.org/", "https://example.com/", "https://packages.debian.org/x"})
        EXPECT_FALSE(rules.BlocksURL(url)) << url;
}

} // namespace
