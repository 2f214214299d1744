#pragma once

// What the account-dialog tests share: the keyring's accounts as the Secret Service lists them,
// and the named children of a dialog. Include libsecret before Qt (GLib's structs have members
// named like Qt's keyword macros).

#include <libsecret/secret.h>

#include "uCalDAVCredentials.h"

#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <set>
#include <string>

// Every account that has an item under the calendar keyring service.
inline std::set<std::string> KeyringAccounts()
{
    GHashTable *Attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(Attributes, const_cast<char *>("service"),
                        const_cast<char *>(CalendarKeyringService));
    GError *Error = nullptr;
    GList *Items =
        secret_service_search_sync(nullptr, nullptr, Attributes, SECRET_SEARCH_ALL, nullptr, &Error);
    g_hash_table_unref(Attributes);
    EXPECT_EQ(Error, nullptr);
    std::set<std::string> Accounts;
    for (GList *Item = Items; Item; Item = Item->next) {
        GHashTable *Found = secret_item_get_attributes(SECRET_ITEM(Item->data));
        if (const auto *Account = static_cast<const char *>(g_hash_table_lookup(Found, "account")))
            Accounts.insert(Account);
        g_hash_table_unref(Found);
    }
    g_list_free_full(Items, g_object_unref);
    return Accounts;
}

// The accounts KeyringAccounts lists now that were not in Before.
inline std::set<std::string> KeyringAccountsAddedSince(const std::set<std::string> &Before)
{
    std::set<std::string> New;
    for (const std::string &Account : KeyringAccounts())
        if (!Before.count(Account))
            New.insert(Account);
    return New;
}

// The child of Dialog named Name, or null.
template <typename T> T *Child(const QWidget &Dialog, const char *Name)
{
    return Dialog.findChild<T *>(QString::fromLatin1(Name));
}
