#pragma once

// The Google desktop client secret. Google wants it in the sign-in code exchange and in every
// refresh-token grant; the program carries only the client identifier, and the user supplies the
// secret once through the client's "Desktop app" credentials file (JSON). The secret is kept in
// the keyring (uCalDAVCredentials.h) under "google-oauth-client-" + the client identifier, and is
// never shown or logged.
//
// Every routine takes the client identifier (GoogleDesktopClientId() in the program, uOAuthClients.h)
// and checks it with CheckGoogleClientId before it builds a file name or a keyring account.
// Failures raise std::runtime_error (the keyring's own as ECalendarCredentials).

#include <string>

// Largest credentials file read, in bytes.
inline constexpr std::size_t MaxGoogleCredentialsFileBytes = 65536;
// Longest client secret accepted, in bytes.
inline constexpr std::size_t MaxGoogleClientSecretBytes = 4096;

// "google-oauth-client-" + ClientId, the keyring account of the secret.
std::string GoogleClientSecretAccount(const std::string &ClientId);
// Folder + "/client_secret_" + ClientId + ".json": where Google's console saves the file.
std::string GoogleCredentialsFileName(const std::string &Folder, const std::string &ClientId);

// The secret from a credentials file: a JSON object of 1 to 65,536 bytes whose "installed"
// object has "client_id" equal to ExpectedClientId (exactly) and a one-line "client_secret" of 1
// to 4,096 bytes. The file text and the parsed copy are wiped before returning.
std::string ReadGoogleClientSecret(const std::string &FileName, const std::string &ExpectedClientId);
// The stored secret; any failure raises "Google client credentials are missing. Add the Google
// account again and select its Desktop app credentials JSON file.".
std::string LoadGoogleClientSecret(const std::string &ClientId);
// The stored secret, or empty when loading fails for any reason.
std::string FindStoredGoogleClientSecret(const std::string &ClientId);
// Stores or replaces the secret (the keyring refuses an empty or multi-line one with its own
// sentence).
void SaveGoogleClientSecret(const std::string &ClientId, const std::string &Secret);
