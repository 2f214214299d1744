/*
 * Keeps calendar secrets as items in the desktop keyring through blocking libsecret calls. The
 * public functions go through one entry that validates the account name and hands over to a single
 * worker. The worker searches for matching items, then reads, writes or deletes them according to
 * the operation. Failures leave as ECalendarCredentials with a fixed sentence and at most a
 * numeric code, so neither the secret nor the account name gets into the message.
 */
#include "uCalDAVCredentials.h"

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <memory>

namespace {

// Items are found by their two attributes alone (SECRET_SCHEMA_DONT_MATCH_NAME), so an item that
// another tool stored under the same service and account is the same credential.
const SecretSchema *CalendarSchema()
{
    // Built once on first use; C++ makes the initialisation of a function-local static
    // thread-safe, so concurrent first calls are fine.
    static const SecretSchema Schema = [] {
        SecretSchema Result{};
        Result.name = "org.quillora.CalendarCredential";
        Result.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        Result.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        Result.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        // The null name ends the attribute list; libsecret reads entries until it meets one.
        Result.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return Result;
    }();
    return &Schema;
}

enum class TKeyringOperation { Lookup, Store, Clear };

struct TGErrorFree {
    void operator()(GError *Error) const { g_error_free(Error); }
};
struct THashTableUnref {
    void operator()(GHashTable *Table) const { g_hash_table_unref(Table); }
};
// Frees the list nodes and drops the reference held on each item, so an item must not be used
// after its list is gone.
struct TItemListFree {
    void operator()(GList *List) const { g_list_free_full(List, g_object_unref); }
};
struct TSecretValueUnref {
    void operator()(SecretValue *Value) const { secret_value_unref(Value); }
};
using TGError = std::unique_ptr<GError, TGErrorFree>;

int ErrorCode(const GError *Error)
{
    return Error ? Error->code : 0;
}

// The single worker of the three operations: every operation first looks the items up. A lookup
// with Missing set reports "no item" there instead of raising.
std::string KeychainCredential(TKeyringOperation Operation, const std::string &Account,
                               const std::string &Secret, bool *Missing)
{
    // The table has no destroy functions and only borrows its keys and values: Account must stay
    // alive and unchanged until the last call that uses the table.
    std::unique_ptr<GHashTable, THashTableUnref> Attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(Attributes.get(), const_cast<char *>("service"),
                        const_cast<char *>(CalendarKeyringService));
    g_hash_table_insert(Attributes.get(), const_cast<char *>("account"), const_cast<char *>(Account.c_str()));

    // Without SECRET_SEARCH_ALL only one match would come back, and Store and Clear would miss the
    // duplicates. Secrets are loaded just for a lookup, as the other two operations never read the
    // old value.
    int Flags = SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK;
    if (Operation == TKeyringOperation::Lookup)
        Flags |= SECRET_SEARCH_LOAD_SECRETS;
    GError *RawError = nullptr;
    std::unique_ptr<GList, TItemListFree> Items(
        secret_service_search_sync(nullptr, CalendarSchema(), Attributes.get(),
                                   static_cast<SecretSearchFlags>(Flags), nullptr, &RawError));
    // Takes ownership before the check, so that the throw frees the error. Past the check RawError
    // is null, as GLib requires of an error pointer passed to a later call.
    TGError Error(RawError);
    if (Error)
        throw ECalendarCredentials(fmt::format(
            "System keyring could not access the calendar credential (error {}).", ErrorCode(Error.get())));

    switch (Operation) {
    case TKeyringOperation::Lookup: {
        if (!Items) {
            if (Missing) {
                *Missing = true;
                return {};
            }
            throw ECalendarCredentials("The calendar password was not found in system keyring.");
        }
        SecretItem *Item = SECRET_ITEM(Items->data);
        std::unique_ptr<SecretValue, TSecretValueUnref> Value(secret_item_get_secret(Item));
        // The search can return an item without its secret, for example one that stayed locked, so
        // a load is tried for this item before giving up.
        if (!Value) {
            RawError = nullptr;
            if (!secret_item_load_secret_sync(Item, nullptr, &RawError)) {
                Error.reset(RawError);
                throw ECalendarCredentials(
                    fmt::format("System keyring could not access the calendar credential (error {}).",
                                ErrorCode(Error.get())));
            }
            Value.reset(secret_item_get_secret(Item));
            if (!Value) // still locked
                throw ECalendarCredentials(
                    fmt::format("System keyring could not access the calendar credential (error {}).",
                                static_cast<int>(SECRET_ERROR_IS_LOCKED)));
        }
        gsize Length = 0;
        const gchar *Data = secret_value_get(Value.get(), &Length);
        // The limit is inclusive: 65536 bytes pass, 65537 are refused. Another tool may have
        // written the item, so the size check made on saving does not cover it.
        if (Length > MaxCalendarSecretBytes)
            throw ECalendarCredentials("The stored calendar password is invalid.");
        // Data belongs to Value and is copied by length, so a zero byte inside the secret does not
        // cut it short.
        return std::string(Data, Length);
    }
    case TKeyringOperation::Store: {
        // libsecret keeps the value in non-pageable memory that it wipes when it is freed, so this
        // is the one private copy of the secret.
        std::unique_ptr<SecretValue, TSecretValueUnref> Value(
            secret_value_new(Secret.data(), static_cast<gssize>(Secret.size()), "text/plain"));
        if (!Items) {
            // The label is what keyring programs display; later searches go by the two attributes
            // and ignore it.
            const std::string Label = std::string(CalendarKeyringService) + ": " + Account;
            if (!secret_password_storev_binary_sync(CalendarSchema(), Attributes.get(),
                                                    SECRET_COLLECTION_DEFAULT, Label.c_str(), Value.get(),
                                                    nullptr, &RawError)) {
                Error.reset(RawError);
                throw ECalendarCredentials(
                    fmt::format("System keyring could not save the calendar credential (error {}).",
                                ErrorCode(Error.get())));
            }
            return {};
        }
        // The existing item keeps its identity; every duplicate gets the same data, so a later
        // lookup cannot meet an old secret.
        for (GList *Node = Items.get(); Node; Node = Node->next) {
            if (!secret_item_set_secret_sync(SECRET_ITEM(Node->data), Value.get(), nullptr, &RawError)) {
                Error.reset(RawError);
                throw ECalendarCredentials(
                    fmt::format("System keyring could not save the calendar credential (error {}).",
                                ErrorCode(Error.get())));
            }
        }
        return {};
    }
    case TKeyringOperation::Clear:
        // With no match the list is null and the loop does not run, which is why deleting an
        // absent credential succeeds.
        for (GList *Node = Items.get(); Node; Node = Node->next) {
            if (!secret_item_delete_sync(SECRET_ITEM(Node->data), nullptr, &RawError)) {
                Error.reset(RawError);
                throw ECalendarCredentials(
                    fmt::format("System keyring could not remove the calendar credential (error {}).",
                                ErrorCode(Error.get())));
            }
        }
        return {};
    }
    // Each case above returns or throws, so this is reached only for a value outside the
    // enumeration.
    return {};
}

std::string CheckedKeychainCredential(TKeyringOperation Operation, const std::string &Account,
                                      const std::string &Secret, bool *Missing = nullptr)
{
    // D-Bus carries attributes as UTF-8 text: a name that is not valid UTF-8 (or holds a NUL) can
    // be no account of ours.
    const char *End = nullptr;
    // The order matters: characters are counted only once the bytes are known to be valid UTF-8,
    // which g_utf8_strlen relies on. The limit is in characters, not bytes, so 100 two-byte
    // letters (200 bytes) pass and 101 are refused.
    if (Account.empty() || !g_utf8_validate(Account.data(), static_cast<gssize>(Account.size()), &End) ||
        g_utf8_strlen(Account.data(), static_cast<gssize>(Account.size())) >
            static_cast<glong>(MaxCalendarAccountChars))
        throw ECalendarCredentials("Invalid calendar account identifier.");
    return KeychainCredential(Operation, Account, Secret, Missing);
}

} // namespace

void SaveCalendarPassword(const std::string &Account, const std::string &Password)
{
    // A secret longer than a load accepts would be stored but could never be read back.
    if (Password.empty() || Password.find_first_of("\r\n") != std::string::npos ||
        Password.size() > MaxCalendarSecretBytes)
        throw ECalendarCredentials("Enter a valid app password.");
    CheckedKeychainCredential(TKeyringOperation::Store, Account, Password);
}

std::string LoadCalendarPassword(const std::string &Account)
{
    // No Missing flag is passed, so an absent item raises inside the worker; the test below
    // catches an item that exists but holds no data.
    std::string Secret = CheckedKeychainCredential(TKeyringOperation::Lookup, Account, {});
    if (Secret.empty())
        throw ECalendarCredentials("The calendar password was not found.");
    return Secret;
}

std::optional<std::string> FindCalendarPassword(const std::string &Account)
{
    bool Missing = false;
    std::string Secret = CheckedKeychainCredential(TKeyringOperation::Lookup, Account, {}, &Missing);
    if (Missing || Secret.empty())
        return std::nullopt;
    return Secret;
}

void DeleteCalendarPassword(const std::string &Account)
{
    CheckedKeychainCredential(TKeyringOperation::Clear, Account, {});
}
