/*
 * Checks how the list of services is read from and written to the settings file, how ids and
 * shared browser profiles are chosen, and that the provider tables agree with each other. Small
 * builders compose INI text and others flatten the results to one string, so most tests are tables
 * of input and expected text. Loading drops a broken entry with a reason and goes on, but throws
 * when the count itself is unusable. Saving checks all accounts before it writes, and keeps
 * entries listed that loading had skipped. One test kills a saving process at varying moments to
 * show that list and sidebar order change together.
 */
#include "uServiceRegistry.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <csignal>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Short valid ids keep the tables readable; the loader only asks for [-0-9a-z]{1,100}.
std::string Listed(const std::vector<std::string> &Ids)
{
    // The count here always equals the number of ids; cases that need a count which disagrees
    // write the section by hand.
    std::string text = "[services]\nversion=1\ncount=" + std::to_string(Ids.size()) + "\n";
    for (std::size_t i = 0; i < Ids.size(); ++i)
        text += "id" + std::to_string(i) + "=" + Ids[i] + "\n";
    return text;
}

// The parent line is written even when empty, the same form SaveServices produces.
std::string Service(const std::string &Id, const std::string &Provider, const std::string &Parent = "")
{
    return "[service-" + Id + "]\nprovider=" + Provider + "\nparent=" + Parent + "\n";
}

std::string Ids(const TServiceAccounts &Accounts)
{
    std::string text;
    for (const auto &a : Accounts)
        text += (text.empty() ? "" : ",") + a.Id;
    return text;
}

// Joins "id: reason" pairs with "; " in the order they were skipped. An entry with an empty id
// therefore begins with the colon, as in ": Invalid saved service configuration".
std::string Reasons(const TSkippedServices &Skipped)
{
    std::string text;
    for (const auto &s : Skipped)
        text += (text.empty() ? "" : "; ") + s.Id + ": " + s.Reason;
    return text;
}

// One settings file with the folders beside it, and what loading must make of them. An empty File
// means that no file is created, not that an empty one is.
struct TLoadCase
{
    const char *Name;
    std::string File;
    std::vector<std::string> Folders; // created beside the settings file
    std::string Loaded; // ids in order
    // In the format of Reasons; empty means that nothing may be skipped.
    std::string Skipped;
};

TEST(ServiceRegistry, LoadsValidServicesAndSkipsTheRest)
{
    // Without a [services] section, a sign of older settings yields the fixed accounts gmail-1,
    // zoho-1 and outlook-1: a section named after one of them, a sidebar order that is not empty,
    // or a profile folder of one of them. Once [services] exists, even with count 0, such signs no
    // longer matter. A link is judged against the entries that passed their own checks, wherever
    // they stand in the list: the cycle of c and d gives a wrong parent for both, while a parent
    // skipped for its provider counts as missing.
    const TLoadCase cases[] = {
        {"no file", "", {}, "", ""},
        {"list of one", Listed({"g"}) + Service("g", "gmail"), {}, "g", ""},
        {"count 0 wins over legacy signs", Listed({}) + "[zoho-1]\n[sidebar]\norder=gmail-1\n", {"chromium/Profile-gmail-1"},
         "", ""},
        {"legacy section", "[zoho-1]\nname=Mail\n", {}, "gmail-1,zoho-1,outlook-1", ""},
        {"legacy section in other case", "[Outlook-1]\n", {}, "gmail-1,zoho-1,outlook-1", ""},
        {"legacy sidebar order", "[sidebar]\norder=x\n", {}, "gmail-1,zoho-1,outlook-1", ""},
        {"legacy profile folder", "", {"chromium/Profile-outlook-1"}, "gmail-1,zoho-1,outlook-1", ""},
        {"other profile folder is no sign", "", {"chromium/Profile-gmail-2", "chromium/Profile-"}, "", ""},
        {"empty sidebar order is no sign", "[sidebar]\norder=\n", {}, "", ""},
        {"names ignore case", "[Services]\nVersion=1\nCOUNT=1\nID0=g\n[SERVICE-g]\nProvider=gmail\n", {}, "g", ""},
        {"linked services", Listed({"g", "c", "z", "k", "f", "fc"}) + Service("g", "gmail") +
                                Service("c", "google-calendar", "g") + Service("z", "zoho") +
                                Service("k", "zoho-linked-cliq", "z") + Service("f", "fastmail") +
                                Service("fc", "fastmail-calendar", "f"),
         {}, "g,c,z,k,f,fc", ""},
        {"linked before its parent", Listed({"c", "g"}) + Service("g", "gmail") + Service("c", "google-chat", "g"),
         {}, "c,g", ""},
        {"repeated id", Listed({"g", "s", "g"}) + Service("g", "gmail") + Service("s", "slack"), {}, "g,s",
         "g: Invalid saved service configuration"},
        {"malformed ids", Listed({"Gmail", "g_1", "", "s"}) + Service("Gmail", "gmail") + Service("g_1", "gmail") +
                              Service("s", "slack"),
         {}, "s",
         "Gmail: Invalid saved service configuration; g_1: Invalid saved service configuration; : Invalid saved "
         "service configuration"},
        {"id of 101 characters", Listed({std::string(101, 'a')}) + Service(std::string(101, 'a'), "gmail"), {}, "",
         std::string(101, 'a') + ": Invalid saved service configuration"},
        {"unknown and legacy providers", Listed({"a", "b", "c"}) + Service("a", "myspace") + Service("b", "gmail-1") +
                                             Service("c", "claude"),
         {}, "c", "a: Invalid saved service configuration; b: Invalid saved service configuration"},
        {"missing section", Listed({"a"}), {}, "", "a: Invalid saved service configuration"},
        {"count in a later duplicate section", Listed({"s"}) + Service("s", "slack") + "[services]\ncount=3\n", {},
         "s", ""},
        {"count beyond the ids", "[services]\nversion=1\ncount=2\nid0=s\n" + Service("s", "slack"), {}, "s",
         ": Invalid saved service configuration"},
        {"ids beyond count ignored", Listed({"s"}) + "id1=t\n" + Service("s", "slack") + Service("t", "slack"), {}, "s",
         ""},
        {"root service with a parent", Listed({"g", "s"}) + Service("g", "gmail") + Service("s", "slack", "g"), {}, "g",
         "s: Invalid linked service configuration"},
        {"linked service without a parent", Listed({"c"}) + Service("c", "google-calendar"), {}, "",
         "c: Invalid linked service configuration"},
        {"malformed parent id", Listed({"g", "c"}) + Service("g", "gmail") + Service("c", "google-chat", "G"), {}, "g",
         "c: Invalid linked service configuration"},
        {"missing parent", Listed({"c"}) + Service("c", "google-chat", "g"), {}, "",
         "c: Missing linked parent account"},
        {"parent that was skipped", Listed({"g", "c"}) + Service("g", "myspace") + Service("c", "google-chat", "g"), {},
         "", "g: Invalid saved service configuration; c: Missing linked parent account"},
        {"gmail link under zoho", Listed({"z", "c"}) + Service("z", "zoho") + Service("c", "google-chat", "z"), {}, "z",
         "c: Invalid Gmail parent account"},
        {"zoho link under gmail", Listed({"g", "c"}) + Service("g", "gmail") + Service("c", "zoho-calendar", "g"), {},
         "g", "c: Invalid Zoho parent account"},
        {"fastmail link under gmail", Listed({"g", "c"}) + Service("g", "gmail") +
                                          Service("c", "fastmail-calendar", "g"),
         {}, "g", "c: Invalid Fastmail parent account"},
        {"link under a link", Listed({"g", "c", "d"}) + Service("g", "gmail") + Service("c", "google-chat", "g") +
                                  Service("d", "google-calendar", "c"),
         {}, "g,c", "d: Invalid Gmail parent account"},
        {"cycle of links", Listed({"c", "d"}) + Service("c", "google-chat", "d") + Service("d", "google-calendar", "c"),
         {}, "", "c: Invalid Gmail parent account; d: Invalid Gmail parent account"},
        {"self link", Listed({"c"}) + Service("c", "google-chat", "c"), {}, "", "c: Invalid Gmail parent account"},
        {"two calendars under one gmail", Listed({"g", "c1", "c2"}) + Service("g", "gmail") +
                                              Service("c1", "google-calendar", "g") +
                                              Service("c2", "google-calendar", "g"),
         {}, "g,c1", "c2: Duplicate linked service"},
        {"one calendar under each of two gmails", Listed({"g1", "g2", "c1", "c2"}) + Service("g1", "gmail") +
                                                      Service("g2", "gmail") + Service("c1", "google-calendar", "g1") +
                                                      Service("c2", "google-calendar", "g2"),
         {}, "g1,g2,c1,c2", ""},
        {"junk and duplicate sections", "junk\n" + Listed({"s", "t"}) + "[service-s]\nprovider=slack\n[broken\n"
                                            "[service-t]\nprovider=teams\n[SERVICE-S]\nprovider=gmail\n",
         {}, "s,t", ""},
    };
    for (const auto &c : cases) {
        // Each case gets its own folder, so a profile folder made for one case cannot act as a
        // sign in the next.
        TTestFolder folder;
        const std::string file = folder.File("preferences.ini");
        if (!c.File.empty())
            WriteText(file, c.File);
        for (const auto &f : c.Folders)
            std::filesystem::create_directories(folder.File(f));
        // The text is kept to show that loading leaves the file alone, also where the accounts
        // come from signs of older settings and are not listed in it.
        const std::string before = c.File.empty() ? "" : ReadText(file);
        TServiceAccounts accounts;
        TSkippedServices skipped;
        LoadServices(TIniFile(file), accounts, &skipped);
        // EXPECT with the case name lets the loop run on, so one run reports every failing case.
        EXPECT_EQ(Ids(accounts), c.Loaded) << c.Name;
        EXPECT_EQ(Reasons(skipped), c.Skipped) << c.Name;
        EXPECT_EQ(c.File.empty() ? "" : ReadText(file), before) << c.Name << ": loading wrote to the file";
    }
}

TEST(ServiceRegistry, LoadKeepsProviderAndParentOfEachAccount)
{
    TTestFolder folder;
    const std::string file = folder.File("preferences.ini");
    WriteText(file, Listed({"g", "m"}) + Service("g", "gmail") + Service("m", "google-linked-messages", "g"));
    TServiceAccounts accounts;
    // The list of skipped entries is optional; here it is left out.
    LoadServices(TIniFile(file), accounts);
    EXPECT_EQ(accounts, (TServiceAccounts{{"g", "gmail", ""}, {"m", "google-linked-messages", "g"}}));

    WriteText(file, "[gmail-1]\n");
    // The same vector is used again: the two accounts from the first load must be replaced, not
    // added to.
    LoadServices(TIniFile(file), accounts);
    // The older ids stay as account ids, while their providers are the current names without the
    // "-1".
    EXPECT_EQ(accounts, (TServiceAccounts{{"gmail-1", "gmail", ""}, {"zoho-1", "zoho", ""}, {"outlook-1", "outlook", ""}}));
}

// The count may be 0 to 1000. Outside that range, or when it is no number, the load throws instead
// of skipping, since the count decides how many id keys are read.
TEST(ServiceRegistry, CountOutsideItsRangeStopsTheLoad)
{
    // One below the range, one above it, a word, and an empty value.
    for (const char *count : {"-1", "1001", "many", ""}) {
        TTestFolder folder;
        const std::string file = folder.File("preferences.ini");
        WriteText(file, std::string("[services]\nversion=1\ncount=") + count + "\n");
        TServiceAccounts accounts{{"x", "slack", ""}};
        try {
            LoadServices(TIniFile(file), accounts);
            FAIL() << "count " << count << " accepted";
        } catch (const EServiceRegistry &e) {
            EXPECT_STREQ(e.what(), "Invalid saved service count") << count;
        }
    }
    TTestFolder folder;
    WriteText(folder.File("p.ini"), "[services]\nversion=\n"); // present, even empty, but no count
    TServiceAccounts accounts;
    EXPECT_THROW(LoadServices(TIniFile(folder.File("p.ini")), accounts), EServiceRegistry);
    // The upper limit itself is accepted. No id keys follow, so each of the 1000 reads as empty
    // and is skipped with a reason, which accounts for the 1000 entries below.
    WriteText(folder.File("p.ini"), "[services]\nversion=1\ncount=1000\n");
    TSkippedServices skipped;
    EXPECT_NO_THROW(LoadServices(TIniFile(folder.File("p.ini")), accounts, &skipped));
    EXPECT_EQ(skipped.size(), 1000u);
}

TEST(ServiceRegistry, SaveWritesTheListThatLoadsBack)
{
    TTestFolder folder;
    const std::string file = folder.File("preferences.ini");
    // The linked account stands after its parent here, but the order is the user's and has to
    // survive the round trip as given.
    const TServiceAccounts accounts = {{"s-1", "slack", ""}, {"g-1", "gmail", ""}, {"c-1", "google-chat", "g-1"}};
    {
        TIniFile ini(file);
        SaveServices(ini, accounts);
    }
    // Pins the exact text: the list first, then one section per account in list order, a blank
    // line between sections and none at the end.
    EXPECT_EQ(ReadText(file), "[services]\nversion=1\ncount=3\nid0=s-1\nid1=g-1\nid2=c-1\n\n"
                              "[service-s-1]\nprovider=slack\nparent=\n\n"
                              "[service-g-1]\nprovider=gmail\nparent=\n\n"
                              "[service-c-1]\nprovider=google-chat\nparent=g-1\n");
    TServiceAccounts loaded;
    LoadServices(TIniFile(file), loaded);
    EXPECT_EQ(loaded, accounts);

    // A shorter list later: the stale key and sections stay, the list no longer names them.
    {
        TIniFile ini(file);
        SaveServices(ini, {{"g-1", "gmail", ""}});
    }
    const TIniFile ini(file);
    // The count is what shortens the list. id2 is still in the file but lies beyond count=1, so
    // loading does not reach it.
    EXPECT_EQ(ini.ReadInteger("services", "count", -1), 1);
    EXPECT_EQ(ini.ReadString("services", "id2", ""), "c-1");
    EXPECT_TRUE(ini.SectionExists("service-s-1"));
    LoadServices(ini, loaded);
    EXPECT_EQ(Ids(loaded), "g-1");
}

// Each case is refused with an exception, and the file must stay as it was. The id and provider
// faults have their own sentence, without the word "saved" that loading uses; the link faults read
// the same in both directions.
TEST(ServiceRegistry, SaveRefusesBrokenAccountsAndWritesNothing)
{
    struct TCase
    {
        const char *Name;
        TServiceAccounts Accounts;
        const char *Sentence;
    };
    // In "duplicate link" the fault is in the third account, after two good ones, so a save that
    // wrote while checking would be caught by the comparison of the file.
    const TCase cases[] = {
        {"malformed id", {{"Slack-1", "slack", ""}}, "Invalid service configuration"},
        {"empty id", {{"", "slack", ""}}, "Invalid service configuration"},
        {"unknown provider", {{"s", "myspace", ""}}, "Invalid service configuration"},
        {"legacy id as provider", {{"s", "zoho-1", ""}}, "Invalid service configuration"},
        {"repeated id", {{"s", "slack", ""}, {"s", "slack", ""}}, "Invalid service configuration"},
        {"root with parent", {{"g", "gmail", ""}, {"s", "slack", "g"}}, "Invalid linked service configuration"},
        {"link without parent", {{"c", "google-chat", ""}}, "Invalid linked service configuration"},
        {"duplicate link", {{"g", "gmail", ""}, {"a", "google-chat", "g"}, {"b", "google-chat", "g"}},
         "Duplicate linked service"},
        {"missing parent", {{"a", "google-chat", "g"}}, "Missing linked parent account"},
        {"wrong parent", {{"z", "zoho", ""}, {"a", "google-chat", "z"}}, "Invalid Gmail parent account"},
    };
    TTestFolder folder;
    const std::string file = folder.File("preferences.ini");
    const std::string original = Listed({"x"}) + Service("x", "slack");
    for (const auto &c : cases) {
        // Written again for each case, so that one case cannot influence the next.
        WriteText(file, original);
        TIniFile ini(file);
        try {
            SaveServices(ini, c.Accounts);
            ADD_FAILURE() << c.Name << ": saved";
        } catch (const EServiceRegistry &e) {
            EXPECT_STREQ(e.what(), c.Sentence) << c.Name;
        }
        EXPECT_EQ(ReadText(file), original) << c.Name;
    }
}

TEST(ServiceRegistry, SavingNeverDropsWhatLoadingSkipped)
{
    TTestFolder folder;
    const std::string file = folder.File("preferences.ini");
    // Of the seven entries g, s and s2 load. Skipped are bad-provider for its provider,
    // Hand-Edited for its capitals, orphan for its absent parent, and the second g as a repeat.
    WriteText(file, Listed({"g", "bad-provider", "s", "Hand-Edited", "orphan", "g", "s2"}) + Service("g", "gmail") +
                        Service("bad-provider", "myspace") + Service("s", "slack") +
                        Service("orphan", "google-chat", "gone") + Service("s2", "slack"));
    TServiceAccounts accounts;
    TSkippedServices skipped;
    LoadServices(TIniFile(file), accounts, &skipped);
    ASSERT_EQ(Ids(accounts), "g,s,s2");
    ASSERT_EQ(skipped.size(), 4u);

    // The user removes "s" and adds a new service; the skipped entries stay listed (the repeated
    // "g" once, as "g" itself), the removed service is gone.
    accounts.erase(accounts.begin() + 1);
    accounts.push_back({"t", "teams", ""});
    {
        TIniFile ini(file);
        // SaveServices is given only the accounts, not the skipped entries, so it has to find
        // those in the file. An entry that is valid there but not among the accounts, like "s",
        // counts as removed by the user; an invalid one is kept.
        SaveServices(ini, accounts);
        SaveServices(ini, accounts); // a second save adds nothing more
    }
    const TIniFile ini(file);
    std::vector<std::string> listed;
    // Reads the raw list and not through LoadServices, which would drop the very entries to be
    // checked.
    for (int i = 0; i < ini.ReadInteger("services", "count", -1); ++i)
        listed.push_back(ini.ReadString("services", "id" + std::to_string(i), ""));
    // The accounts come first in their own order, then the kept entries in the order they had in
    // the file.
    EXPECT_EQ(listed, (std::vector<std::string>{"g", "s2", "t", "bad-provider", "Hand-Edited", "orphan"}));
    // The section of a kept entry must remain too, or there would be nothing left to repair.
    EXPECT_EQ(ini.ReadString("service-bad-provider", "provider", ""), "myspace");

    TServiceAccounts again;
    // The list of skipped entries is passed in a second time, still holding the four from before;
    // the three reasons below show that it is filled afresh.
    LoadServices(ini, again, &skipped);
    EXPECT_EQ(again, accounts);
    EXPECT_EQ(Reasons(skipped), "bad-provider: Invalid saved service configuration; Hand-Edited: Invalid saved "
                                "service configuration; orphan: Missing linked parent account");

    // Repairing a skipped entry by hand brings it back.
    TIniFile edit(file);
    // The change has to reach the disk at once, because the next line opens the file anew while
    // this object still exists.
    edit.WriteString("service-bad-provider", "provider", "claude");
    LoadServices(TIniFile(file), again);
    // The repaired service appears where it is listed, after the accounts.
    EXPECT_EQ(Ids(again), "g,s2,t,bad-provider");
}

// A program killed at any moment while it saves the list and the sidebar order (as the window
// does, in one group) leaves the old list with its order or the new one, never a mix.
TEST(ServiceRegistry, KillDuringSavesLeavesTheOldOrTheNewList)
{
    TTestFolder folder;
    const std::string file = folder.File("preferences.ini");
    struct TSaved {
        TServiceAccounts Accounts;
        std::string Order;
    };
    // The two states differ in ids, length and order, so a list from one with the order of the
    // other matches neither.
    const TSaved lists[] = {
        {{{"gmail-a", "gmail", ""}, {"slack-b", "slack", ""}, {"google-chat-c", "google-chat", "gmail-a"}},
         "slack-b,gmail-a,google-chat-c"},
        {{{"slack-b", "slack", ""}, {"discord-d", "discord", ""}}, "discord-d,slack-b"},
    };
    // The update groups both writes, and Commit makes them take effect together. Without it a kill
    // between the two could leave a new list with the old order.
    const auto save = [&file](const TSaved &list) {
        TIniFile ini(file);
        TIniUpdate update(ini);
        SaveServices(ini, list.Accounts);
        ini.WriteString("sidebar", "order", list.Order);
        update.Commit();
    };
    // Gives the first child a complete file to start from, so an early kill finds the old state
    // and not an absent file.
    save(lists[0]);
    // A fixed start value, so the sequence of delays is the same in every run; where a kill falls
    // within a save still depends on the machine.
    std::uint32_t random = 12345;
    int seenOld = 0, seenNew = 0;
    for (int round = 0; round < 40; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child saves without end and never leaves this loop, so it cannot run on into the
        // remaining tests as a second copy of the program. It starts with lists[1] and then
        // alternates.
        if (child == 0) {
            for (int i = 0;; ++i)
                save(lists[(i + 1) % 2]);
        }
        // A linear congruential step that wraps modulo 2^32. The shift drops the low bits, which
        // repeat soonest in such generators, and the delay falls between 2000 and 26999
        // microseconds. The first round gives 87628868, shifted 342300, modulo 25000 it is 17300,
        // so 19300 microseconds.
        random = random * 1664525u + 1013904223u;
        ::usleep(2000 + (random >> 8) % 25000);
        ::kill(child, SIGKILL);
        // Waiting until the child is gone also makes sure that nobody writes while the file is
        // checked.
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child that ended by a normal exit would mean that its loop stopped, and the round
        // would then prove nothing about kills.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process ended by itself";

        const TIniFile ini(file);
        TServiceAccounts loaded;
        TSkippedServices skipped;
        // An ASSERT, because a file that cannot be loaded leaves nothing to compare.
        ASSERT_NO_THROW(LoadServices(ini, loaded, &skipped)) << "round " << round;
        EXPECT_TRUE(skipped.empty()) << "round " << round << ": " << Reasons(skipped);
        const std::string order = ini.ReadString("sidebar", "order", "");
        bool matched = false;
        for (int which = 0; which < 2; ++which) {
            // List and order must come from the same state; either one matching alone is the mix
            // this test is looking for.
            if (Ids(loaded) == Ids(lists[which].Accounts) && order == lists[which].Order) {
                matched = true;
                // Tells which of the two states the kill left behind. "Old" and "new" are just
                // names for lists[0] and lists[1], as the child goes back and forth between them.
                ++(which == 0 ? seenOld : seenNew);
            }
        }
        EXPECT_TRUE(matched) << "round " << round << ": " << Ids(loaded) << " ordered " << order;
    }
    // The kills fell on both sides of a save, so both outcomes were checked.
    EXPECT_GT(seenOld, 0);
    EXPECT_GT(seenNew, 0);
}

TEST(ServiceRegistry, NewServiceIdsHaveTheProviderAndALowerCaseGuid)
{
    // The provider, then 32 hexadecimal digits grouped 8-4-4-4-12. Capitals are excluded because
    // ValidServiceId refuses them.
    const std::regex form("^slack-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string id = NewServiceID("slack");
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        EXPECT_TRUE(ValidServiceId(id)) << id;
        // insert reports false in second when the id was there before, so this checks that all
        // fifty differ.
        EXPECT_TRUE(seen.insert(id).second);
    }
    // A long provider name still fits: 23 characters with the dash plus the 36 of a GUID make 59,
    // below the limit of 100.
    EXPECT_TRUE(ValidServiceId("google-linked-messages-" + std::string(36, 'f')));
    // Empty, wrong case, an older account id, and a name that is in no table: each must be refused
    // before an id is made.
    for (const char *provider : {"", "Slack", "gmail-1", "myspace"}) {
        try {
            NewServiceID(provider);
            ADD_FAILURE() << provider;
        } catch (const EServiceRegistry &e) {
            EXPECT_STREQ(e.what(), "Unknown service provider");
        }
    }
}

TEST(ServiceRegistry, ValidServiceIds)
{
    // Digits and dashes may stand anywhere, also at the front.
    for (const char *id : {"a", "gmail-1", "zoho-1", "outlook-1", "0-9-a-z"})
        EXPECT_TRUE(ValidServiceId(id)) << id;
    // The limit is inclusive: 100 characters pass, and 101 fail at the end of this test.
    EXPECT_TRUE(ValidServiceId(std::string(100, 'z')));
    for (const char *id : {"", "A", "a_b", "a b", "a.b", "{a}", "é"})
        EXPECT_FALSE(ValidServiceId(id)) << id;
    EXPECT_FALSE(ValidServiceId(std::string(101, 'z')));
}

TEST(ServiceRegistry, ProfileGroupsShareOneProfile)
{
    TTestFolder folder;
    const std::string file = folder.File("preferences.ini");
    // Jira and Confluence belong to one profile group, while Slack belongs to none and uses its
    // own id as profile.
    TServiceAccounts accounts = {{"s", "slack", ""}, {"j1", "jira", ""}, {"c1", "confluence", ""}};
    TIniFile ini(file);
    EXPECT_EQ(ServiceProfileID(ini, accounts, 0), "s");
    // Asking for a service without a group must leave no trace in the settings.
    EXPECT_FALSE(ini.SectionExists("browser-profile-groups"));
    // Index 2 is c1, yet the answer is j1, the first member of the group in the list. The question
    // itself stores that owner, so this call writes.
    EXPECT_EQ(ServiceProfileID(ini, accounts, 2), "j1"); // the first of the group becomes the owner
    // Read through a new object, which shows that the owner is on disk and not just in ini.
    EXPECT_EQ(TIniFile(file).ReadString("browser-profile-groups", "atlassian", ""), "j1");
    EXPECT_EQ(ServiceProfileID(ini, accounts, 1), "j1");

    // The owner is removed; a second Jira service still reuses its profile.
    accounts = {{"s", "slack", ""}, {"j2", "jira", ""}};
    // The stored owner wins even though no account has that id any more. Choosing j2 instead would
    // move the service to another profile.
    EXPECT_EQ(ServiceProfileID(ini, accounts, 1), "j1");

    // Two accounts are left, so 0 and 1 are valid and 2 is the first index beyond the end.
    for (int index : {-1, 2, 100}) {
        try {
            ServiceProfileID(ini, accounts, index);
            ADD_FAILURE() << index;
        } catch (const EServiceRegistry &e) {
            EXPECT_STREQ(e.what(), "Invalid service index");
        }
    }
    // A stored owner has to follow the same rules as any service id. One that does not is an
    // error, and is not quietly replaced by a new owner.
    for (const char *stored : {"J1", "../x", "a b"}) {
        ini.WriteString("browser-profile-groups", "atlassian", stored);
        try {
            ServiceProfileID(ini, accounts, 1);
            ADD_FAILURE() << stored;
        } catch (const EServiceRegistry &e) {
            EXPECT_STREQ(e.what(), "Invalid shared browser profile configuration");
        }
    }
    // One character over the length limit for ids.
    ini.WriteString("browser-profile-groups", "atlassian", std::string(101, 'a'));
    EXPECT_THROW(ServiceProfileID(ini, accounts, 1), EServiceRegistry);
    EXPECT_EQ(ServiceProfileID(ini, accounts, 0), "s"); // ungrouped services do not look at it
}

TEST(ServiceRegistry, Catalogue)
{
    std::set<std::string> ids(ProviderIds.begin(), ProviderIds.end());
    // A set drops repeats, so equal sizes mean that no id occurs twice in the table.
    EXPECT_EQ(ids.size(), ProviderIds.size());
    // Positions are pinned because the checks below, and the tables of names, icons and addresses,
    // go by index.
    EXPECT_EQ(ProviderIndex("gmail"), 0);
    EXPECT_EQ(ProviderIndex("claude"), 31);
    EXPECT_EQ(ProviderIndex("custom"), 28);
    // The older ids do stand in ProviderIds, from index 32 on, but the lookup must stop before
    // them; otherwise zoho-1 would pass as a provider.
    EXPECT_EQ(ProviderIndex("zoho-1"), -1);
    EXPECT_FALSE(ServiceProviderKnown("gmail-1"));
    for (int i = 0; i < ProviderCount; ++i) {
        const std::string id = ProviderIds[i];
        EXPECT_TRUE(ServiceProviderKnown(id));
        EXPECT_TRUE(ValidServiceId(id + "-1"));
        // Exactly the providers 22 to 27 are linked ones, which need a parent account.
        EXPECT_EQ(!LinkedParentProvider(id).empty(), i >= 22 && i <= 27) << id;
        // Only 16 and 17 share a profile group; for the others the group is empty.
        EXPECT_EQ(ServiceProfileGroup(id), i == 16 || i == 17 ? "atlassian" : "") << id;
        const std::string url = ProviderStartUrls[i];
        // The custom provider has no address of its own and starts on the blank page. For the
        // rest, rfind with position 0 can match only at the very start, so it tests the prefix.
        if (id == "custom")
            EXPECT_EQ(url, "about:blank");
        else
            EXPECT_EQ(url.rfind("https://", 0), 0u) << id;
        // The tables are read with the same index, so a gap in one of them shows up here as an
        // empty text.
        EXPECT_STRNE(ProviderNames[i], "");
        EXPECT_STRNE(ProviderIcons[i], "");
    }
    EXPECT_EQ(LinkedParentProvider("zoho-calendar"), "zoho");
    EXPECT_EQ(LinkedParentProvider("google-linked-messages"), "gmail");
    EXPECT_EQ(LinkedParentProvider("fastmail-calendar"), "fastmail");
    // Spot checks that the tables have not slipped against each other: index 27 is the last of the
    // linked providers, and the older ids follow from 32.
    EXPECT_STREQ(ProviderStartUrls[27], "https://app.fastmail.com/calendar");
    EXPECT_STREQ(ProviderIds[32], "gmail-1");
    EXPECT_STREQ(ProviderIds[34], "outlook-1");
}

} // namespace
