#pragma once

// Every secret of the calendar feature (CalDAV app passwords, Google, Microsoft and Zoom refresh
// tokens, the Google desktop client secret) lives in the system keyring (the Secret Service, via
// libsecret) as one item per account name under the service "Quillora/Calendar": attributes
// "service" and "account". Items made by other tools with the same two attributes are found too.
// The routines keep no state and may be called from any thread.

#include <optional>
#include <stdexcept>
#include <string>

class ECalendarCredentials : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The keyring service of every calendar secret.
inline constexpr const char *CalendarKeyringService = "Quillora/Calendar";
// Longest secret stored or read back, in bytes.
inline constexpr std::size_t MaxCalendarSecretBytes = 65536;
// Longest account name, in characters.
inline constexpr std::size_t MaxCalendarAccountChars = 100;

// Stores or replaces the secret of Account (an existing item keeps its identity and gets the new
// data; no second item is made). An empty secret, one with a line feed or carriage return, or
// one over MaxCalendarSecretBytes raises "Enter a valid app password." before the keyring is
// asked. Our copy of the secret is wiped afterwards, also on failure.
void SaveCalendarPassword(const std::string &Account, const std::string &Password);
// The stored secret of Account.
std::string LoadCalendarPassword(const std::string &Account);
// The stored secret of Account, or nothing when there is no item or its data is empty (an
// account whose item was lost has no previous secret); other failures raise as LoadCalendarPassword.
std::optional<std::string> FindCalendarPassword(const std::string &Account);
// Removes the secret of Account; an account without one is no error.
void DeleteCalendarPassword(const std::string &Account);
