// The credential store on a real Secret Service: gnome-keyring in a private D-Bus session.

#include "uCalDAVCredentials.h"

#include "uKeyringHarness.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <functional>
#include <memory>
#include <thread>

namespace {

// Turns the outcome of a call into text, so that one comparison checks both the error class and
// its message. The specific handler must stand before the general one; any other standard
// exception gets a prefix that makes the comparison fail.
std::string ErrorOf(const std::function<void()> &Call)
{
    try {
        Call();
    } catch (const ECalendarCredentials &Error) {
        return Error.what();
    } catch (const std::exception &Error) {
        return std::string("wrong error class: ") + Error.what();
    }
    return "(no error)";
}

// The table is made without destroy functions and only borrows its strings. Account must therefore
// outlive it, and the caller releases the table alone. The casts are there because GLib takes
// non-const pointers; nothing is written through them.
GHashTable *AccountAttributes(const std::string &Account)
{
    GHashTable *Attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(Attributes, const_cast<char *>("service"), const_cast<char *>("Quillora/Calendar"));
    g_hash_table_insert(Attributes, const_cast<char *>("account"), const_cast<char *>(Account.c_str()));
    return Attributes;
}

// Stores an item the way another tool (secret-tool) does: no schema of ours.
void PlantForeignItem(const std::string &Account, const std::string &Secret)
{
    GHashTable *Attributes = AccountAttributes(Account);
    SecretValue *Value = secret_value_new(Secret.data(), static_cast<gssize>(Secret.size()), "text/plain");
    GError *Error = nullptr;
    // The null schema is what makes the item foreign: only the two attributes identify it. Value
    // and Attributes are released before the assertion, because a failed ASSERT returns from this
    // helper at once. It returns from the helper only, so the calling test would still go on.
    const gboolean Stored = secret_service_store_sync(nullptr, nullptr, Attributes, SECRET_COLLECTION_DEFAULT,
                                                      "planted by another tool", Value, nullptr, &Error);
    secret_value_unref(Value);
    g_hash_table_unref(Attributes);
    ASSERT_TRUE(Stored) << (Error ? Error->message : "");
}

// Items under Account, whoever stored them.
int CountItems(const std::string &Account)
{
    GHashTable *Attributes = AccountAttributes(Account);
    GError *Error = nullptr;
    // SECRET_SEARCH_ALL is needed to see duplicates, since without it the search returns one match
    // at most. No match is a null list, which has length 0 and may be freed like any other.
    GList *Items =
        secret_service_search_sync(nullptr, nullptr, Attributes, SECRET_SEARCH_ALL, nullptr, &Error);
    g_hash_table_unref(Attributes);
    EXPECT_EQ(Error, nullptr);
    const int Count = static_cast<int>(g_list_length(Items));
    g_list_free_full(Items, g_object_unref);
    return Count;
}

// One keyring serves the whole suite, started before the first test and removed after the last.
// The tests share its contents, so each deletes the accounts it saved; a leftover item could upset
// the counts of another test.
class CalendarCredentials : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Keyring = new TKeyringHarness; }
    static void TearDownTestSuite()
    {
        delete Keyring;
        Keyring = nullptr;
    }
    static TKeyringHarness *Keyring;
};

TKeyringHarness *CalendarCredentials::Keyring = nullptr;

// The full sentence for an account without any item. It differs from the shorter one expected
// further down for an item whose secret is empty.
const std::string NotFound = "The calendar password was not found in system keyring.";

// Follows one account through its life while a second one exists beside it. The replacement secret
// holds UTF-8 letters, a space, a tab and a dollar sign, and has to come back byte for byte.
TEST_F(CalendarCredentials, SaveLoadReplaceDelete)
{
    const std::string Account = "{6F1E2C1A-9D2B-4B8E-A1C3-0F9E8D7C6B5A}";
    EXPECT_EQ(ErrorOf([&] { LoadCalendarPassword(Account); }), NotFound);
    SaveCalendarPassword(Account, "first app password");
    EXPECT_EQ(LoadCalendarPassword(Account), "first app password");
    // A second save changes the one item; it adds none.
    SaveCalendarPassword(Account, "p\xc3\xa4ss w\xc3\xb6rd \t$");
    EXPECT_EQ(LoadCalendarPassword(Account), "p\xc3\xa4ss w\xc3\xb6rd \t$");
    EXPECT_EQ(CountItems(Account), 1);
    // Accounts do not see each other's secrets.
    SaveCalendarPassword("zoom-oauth", "refresh-token");
    EXPECT_EQ(LoadCalendarPassword(Account), "p\xc3\xa4ss w\xc3\xb6rd \t$");

    DeleteCalendarPassword(Account);
    EXPECT_EQ(ErrorOf([&] { LoadCalendarPassword(Account); }), NotFound);
    EXPECT_EQ(CountItems(Account), 0);
    EXPECT_EQ(LoadCalendarPassword("zoom-oauth"), "refresh-token");
    // Deleting what is not there is no error.
    EXPECT_EQ(ErrorOf([&] { DeleteCalendarPassword(Account); }), "(no error)");
    DeleteCalendarPassword("zoom-oauth");
}

// The limit counts characters, not bytes: 100 two-byte letters are 200 bytes and pass, while the
// same name with one more "a" has 101 characters and is refused by all three functions.
TEST_F(CalendarCredentials, AccountNamesOfOneToOneHundredCharacters)
{
    const std::string Hundred(100, 'a');
    std::string HundredWide;
    for (int I = 0; I < 100; ++I)
        HundredWide += "\xc3\xa9"; // 100 characters, 200 bytes
    for (const std::string &Account : {std::string("x"), Hundred, HundredWide}) {
        SaveCalendarPassword(Account, "secret");
        EXPECT_EQ(LoadCalendarPassword(Account), "secret");
        DeleteCalendarPassword(Account);
    }

    const std::string Invalid = "Invalid calendar account identifier.";
    // "bad\xff" is not valid UTF-8. The length 10 in the last entry keeps the bytes after the
    // embedded NUL (3 + 1 + 6); without it the string would end at "nul" and be a valid name.
    for (const std::string &Account : {std::string(), std::string(101, 'a'), HundredWide + "a",
                                       std::string("bad\xff"), std::string("nul\0inside", 10)}) {
        EXPECT_EQ(ErrorOf([&] { SaveCalendarPassword(Account, "secret"); }), Invalid);
        EXPECT_EQ(ErrorOf([&] { LoadCalendarPassword(Account); }), Invalid);
        EXPECT_EQ(ErrorOf([&] { DeleteCalendarPassword(Account); }), Invalid);
    }
    // The refused 101-character name stored nothing under its first 100 characters either.
    EXPECT_EQ(CountItems(Hundred), 0);
}

// A refused save must change nothing, neither for an account that has a secret nor for one that
// has none. Account stands for the first case and Fresh for the second.
TEST_F(CalendarCredentials, RefusedSecretsLeaveTheStoredOneAlone)
{
    const std::string Account = "{00000000-0000-4000-8000-000000000001}";
    const std::string Fresh = "{00000000-0000-4000-8000-000000000002}";
    SaveCalendarPassword(Account, "kept");
    const std::string Refused = "Enter a valid app password.";
    // Line breaks are refused at the end, in the middle and as a lone carriage return. The last
    // secret is one byte over the limit, the counterpart of Largest below, which has exactly the
    // permitted size.
    for (const std::string &Secret :
         {std::string(), std::string("ends with\n"), std::string("two\nlines"),
          std::string("carriage\rreturn"), std::string(MaxCalendarSecretBytes + 1, 's')}) {
        EXPECT_EQ(ErrorOf([&] { SaveCalendarPassword(Account, Secret); }), Refused);
        EXPECT_EQ(ErrorOf([&] { SaveCalendarPassword(Fresh, Secret); }), Refused);
    }
    // The secret check comes before the account check.
    EXPECT_EQ(ErrorOf([&] { SaveCalendarPassword("", ""); }), Refused);
    EXPECT_EQ(LoadCalendarPassword(Account), "kept");
    EXPECT_EQ(CountItems(Account), 1);
    EXPECT_EQ(CountItems(Fresh), 0);

    const std::string Largest(MaxCalendarSecretBytes, 'L');
    SaveCalendarPassword(Account, Largest);
    EXPECT_EQ(LoadCalendarPassword(Account), Largest);
    DeleteCalendarPassword(Account);
}

// A credential is found by its service and account attributes, whoever wrote it. Saving over a
// planted item must replace it: a count of 2 would mean that the old secret still lay beside the
// new one.
TEST_F(CalendarCredentials, ItemsStoredByAnotherToolAreTheSameCredential)
{
    const std::string Account = "google-oauth-client-1234.apps.example";
    PlantForeignItem(Account, "from another tool");
    EXPECT_EQ(LoadCalendarPassword(Account), "from another tool");
    SaveCalendarPassword(Account, "ours now");
    EXPECT_EQ(LoadCalendarPassword(Account), "ours now");
    EXPECT_EQ(CountItems(Account), 1);
    DeleteCalendarPassword(Account);
    EXPECT_EQ(CountItems(Account), 0);

    // Planting goes round the size check of SaveCalendarPassword, so this reaches the separate
    // check on loading. The delete that follows shows that an item too large to load can still be
    // removed.
    PlantForeignItem(Account, std::string(MaxCalendarSecretBytes + 1, 'o'));
    EXPECT_EQ(ErrorOf([&] { LoadCalendarPassword(Account); }), "The stored calendar password is invalid.");
    DeleteCalendarPassword(Account);

    // An item with an empty secret exists but gives no password, so loading reports an error
    // instead of returning an empty string.
    PlantForeignItem(Account, "");
    EXPECT_EQ(ErrorOf([&] { LoadCalendarPassword(Account); }), "The calendar password was not found.");
    DeleteCalendarPassword(Account);
    EXPECT_EQ(CountItems(Account), 0);
}

// Four threads share two accounts: 0 and 2 use "concurrent-0", 1 and 3 use "concurrent-1". Threads
// on the same account write the same secret, so whatever the order, a load must return that text
// whole; anything else is a partial secret or one from the other account.
TEST_F(CalendarCredentials, ConcurrentSavesAndLoadsSeeWholeSecrets)
{
    std::vector<std::thread> Threads;
    // The vector has its full size before the first thread starts, and each thread writes only its
    // own element, so no lock is needed. T is captured by value because the loop variable changes
    // while the threads run.
    std::vector<std::string> Problems(4);
    for (int T = 0; T < 4; ++T) {
        Threads.emplace_back([T, &Problems] {
            const std::string Account = "concurrent-" + std::to_string(T % 2);
            for (int I = 0; I < 10; ++I) {
                // An exception that left the thread function would end the whole test program, so
                // it is kept as text and compared after the join. A later round may overwrite an
                // earlier problem, but none clears it.
                try {
                    SaveCalendarPassword(Account,
                                         "secret-" + std::to_string(T % 2) + "-" + std::string(100, 'v'));
                    const std::string Loaded = LoadCalendarPassword(Account);
                    if (Loaded != "secret-" + std::to_string(T % 2) + "-" + std::string(100, 'v'))
                        Problems[T] = "read " + Loaded;
                } catch (const std::exception &Error) {
                    Problems[T] = Error.what();
                }
            }
        });
    }
    // Joining comes before Problems is read; it also makes sure that no save can bring an item
    // back after the deletes below.
    for (std::thread &Thread : Threads)
        Thread.join();
    for (const std::string &Problem : Problems)
        EXPECT_EQ(Problem, "");
    for (const std::string Account : {"concurrent-0", "concurrent-1"}) {
        // Each account was saved 20 times, by two threads with ten rounds each, and must still
        // have a single item; racing saves that each added their own would show up here.
        EXPECT_EQ(CountItems(Account), 1) << Account;
        DeleteCalendarPassword(Account);
    }
}

} // namespace
