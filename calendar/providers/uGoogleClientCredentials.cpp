/*
 * Takes the desktop client secret out of a downloaded JSON file and keeps it in the keyring under
 * an account built from the client identifier. Reading and saving are separate calls:
 * ReadGoogleClientSecret returns the secret and stores nothing, so a caller hands the result to
 * SaveGoogleClientSecret. Later lookups go through LoadGoogleClientSecret, which raises on
 * failure, or FindStoredGoogleClientSecret, which turns that failure into an empty string.
 */
#include "uGoogleClientCredentials.h"

#include "uCalDAVCredentials.h"
#include "uCurlRuntime.h"
#include "uGoogleCalendarOAuth.h"
#include "uProviderJson.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const char *const InvalidFile = "The Google credentials file is invalid.";

// The error number is a parameter because ::close may change errno before the message is built.
[[noreturn]] void FileLayerError(const std::string &FileName, int Error)
{
    throw std::runtime_error("Unable to read the file \"" + FileName + "\": " + std::strerror(Error) + ".");
}

// The whole file, after its size was checked against the limit from the open descriptor.
std::string ReadCredentialsFile(const std::string &FileName)
{
    const int Fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        FileLayerError(FileName, errno);
    struct stat Info {
    };
    if (::fstat(Fd, &Info) != 0) {
        const int Error = errno;
        ::close(Fd);
        FileLayerError(FileName, Error);
    }
    // A size below 1 is refused first, so the cast to unsigned sees no negative value. S_ISREG
    // turns away pipes and devices, whose st_size does not tell how much can be read.
    if (!S_ISREG(Info.st_mode) || Info.st_size < 1 ||
        static_cast<uint64_t>(Info.st_size) > MaxGoogleCredentialsFileBytes) {
        ::close(Fd);
        throw std::runtime_error(InvalidFile);
    }
    // One byte more than the limit, so that a file that grew since fstat is still refused.
    std::string Text(MaxGoogleCredentialsFileBytes + 1, '\0');
    std::size_t Done = 0;
    // ::read may deliver less than asked for, so the loop goes on until it returns 0 or the buffer
    // is full. A file that grew to 70,000 bytes stops at 65,537, one above the limit, and is
    // refused below.
    while (Done < Text.size()) {
        const ssize_t Read = ::read(Fd, Text.data() + Done, Text.size() - Done);
        if (Read < 0 && errno == EINTR)
            continue;
        if (Read < 0) {
            const int Error = errno;
            ::close(Fd);
            WipeString(Text);
            FileLayerError(FileName, Error);
        }
        if (Read == 0)
            break;
        Done += static_cast<std::size_t>(Read);
    }
    ::close(Fd);
    if (Done < 1 || Done > MaxGoogleCredentialsFileBytes) {
        WipeString(Text);
        throw std::runtime_error(InvalidFile);
    }
    Text.resize(Done);
    return Text;
}

// Wipes what it guards on every way out.
struct TSecretScope {
    std::string &Text;
    nlohmann::json &Json;
    ~TSecretScope()
    {
        WipeString(Text);
        WipeJsonStrings(Json);
    }
};

} // namespace

std::string GoogleClientSecretAccount(const std::string &ClientId)
{
    CheckGoogleClientId(ClientId);
    return "google-oauth-client-" + ClientId;
}

std::string GoogleCredentialsFileName(const std::string &Folder, const std::string &ClientId)
{
    CheckGoogleClientId(ClientId);
    return Folder + "/client_secret_" + ClientId + ".json";
}

std::string ReadGoogleClientSecret(const std::string &FileName, const std::string &ExpectedClientId)
{
    std::string Text = ReadCredentialsFile(FileName);
    nlohmann::json Document;
    // Declared after Text and Document so that it is destroyed before them, while both can still
    // be wiped.
    TSecretScope Scope{Text, Document};
    // With exceptions off, malformed JSON gives a discarded value instead of an exception whose
    // message could quote the input.
    Document = nlohmann::json::parse(Text, nullptr, false);
    if (Document.is_discarded() || !Document.is_object())
        throw std::runtime_error(InvalidFile);
    const auto Installed = Document.find("installed");
    if (Installed == Document.end() || !Installed->is_object())
        throw std::runtime_error("Choose a Google Desktop app credentials JSON file.");
    const auto ClientId = Installed->find("client_id");
    if (ClientId == Installed->end() || !ClientId->is_string() ||
        ClientId->get_ref<const std::string &>() != ExpectedClientId)
        throw std::runtime_error("This credentials file is for a different Google OAuth client.");
    const auto Secret = Installed->find("client_secret");
    // Points into Document, so the checks below make no further copy of the secret.
    const std::string *Value =
        Secret != Installed->end() && Secret->is_string() ? &Secret->get_ref<const std::string &>() : nullptr;
    if (!Value || Value->empty() || Value->size() > MaxGoogleClientSecretBytes ||
        Value->find_first_of("\r\n") != std::string::npos)
        throw std::runtime_error(
            "The Google credentials file does not contain a valid desktop client secret.");
    // The caller's copy is made before the destructor of Scope wipes the original.
    return *Value;
}

std::string LoadGoogleClientSecret(const std::string &ClientId)
{
    // Stands outside the try block, so a refused client identifier keeps its own message instead
    // of being reported as missing credentials.
    const std::string Account = GoogleClientSecretAccount(ClientId);
    try {
        return LoadCalendarPassword(Account);
    } catch (const std::exception &) {
        throw std::runtime_error("Google client credentials are missing. Add the Google account again and "
                                 "select its Desktop app credentials JSON file.");
    }
}

std::string FindStoredGoogleClientSecret(const std::string &ClientId)
{
    try {
        return LoadGoogleClientSecret(ClientId);
    } catch (const std::exception &) {
        return {};
    }
}

void SaveGoogleClientSecret(const std::string &ClientId, const std::string &Secret)
{
    SaveCalendarPassword(GoogleClientSecretAccount(ClientId), Secret);
}
