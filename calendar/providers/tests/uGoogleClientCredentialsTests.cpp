// The Google desktop client secret: the credentials file rules on real files, and the secret in
// a private keyring (gnome-keyring in its own D-Bus session).

#include "uCalDAVCredentials.h"
#include "uGoogleClientCredentials.h"

#include "uKeyringSuite.h"
#include "uTestFolder.h"

#include "uTestSentences.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace
{

// The tests compare against this exact spelling. One row below gives the same id with its letters
// in upper case and expects a different client, so the comparison is case-sensitive.
const std::string ClientId = "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com";

// Both arguments go into the JSON text unescaped, so the caller passes them as they should stand
// in the file. "line\\n" in a row puts a backslash and an n there, which the JSON parser turns
// into a real line break inside the secret.
std::string DesktopFile(const std::string &Id, const std::string &Secret)
{
    return R"({"installed":{"client_id":")" + Id + R"(","project_id":"p","client_secret":")" + Secret +
           R"(","redirect_uris":["http://localhost"]}})";
}

// Pads a JSON text with blanks to exactly Size bytes.
std::string Padded(std::string Json, std::size_t Size)
{
    // JSON allows blanks after the closing brace, so padding changes the size and not the meaning.
    // Json must not be longer than Size already: the unsigned subtraction would wrap to a huge
    // count and append would throw.
    Json.append(Size - Json.size(), ' ');
    return Json;
}

class GoogleCredentialsFile : public ::testing::Test
{
protected:
    std::string Write(const std::string &Text)
    {
        // The counter gives every row its own file, so no row can read text left by the one before
        // it.
        const std::string Name = Folder.File("client_secret_" + std::to_string(++Count) + ".json");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its name is returned. Binary mode keeps the byte count exact for the
        // size rows.
        std::ofstream(Name, std::ios::binary) << Text;
        return Name;
    }

    TTestFolder Folder{"quillora-google-credentials"};
    int Count = 0;
};

} // namespace

TEST_F(GoogleCredentialsFile, Rules)
{
    const std::string Secret4096(4096, 's');
    struct TRow {
        std::string Text;
        std::string Result; // the secret, or the sentence
    };
    // The limits are tested on both sides. A file of 65536 bytes is read and one of 65537 is
    // refused; a secret of 4096 characters is returned and one of 4097 is refused. The remaining
    // rows go from broken JSON, through the wrong kind of credentials and a foreign client id, to
    // an unusable secret.
    const std::vector<TRow> Rows = {
        {DesktopFile(ClientId, "GOCSPX-secret"), "GOCSPX-secret"},
        {Padded(DesktopFile(ClientId, "edge"), 65536), "edge"},
        {Padded(DesktopFile(ClientId, "edge"), 65537), "The Google credentials file is invalid."},
        {"", "The Google credentials file is invalid."},
        {"{\"installed\":", "The Google credentials file is invalid."},
        {"[1,2]", "The Google credentials file is invalid."},
        {R"({"web":{"client_id":")" + ClientId + R"(","client_secret":"x"}})",
         "Choose a Google Desktop app credentials JSON file."},
        {R"({"installed":"text"})", "Choose a Google Desktop app credentials JSON file."},
        {DesktopFile("123456789012-ABCDEFGHIJKLMNOPQRSTUVWXYZ012345.apps.googleusercontent.com", "x"),
         "This credentials file is for a different Google OAuth client."},
        {R"({"installed":{"client_id":7,"client_secret":"x"}})",
         "This credentials file is for a different Google OAuth client."},
        {DesktopFile(ClientId, Secret4096), Secret4096},
        {DesktopFile(ClientId, Secret4096 + "s"),
         "The Google credentials file does not contain a valid desktop client secret."},
        {DesktopFile(ClientId, "line\\n"),
         "The Google credentials file does not contain a valid desktop client secret."},
        {DesktopFile(ClientId, "a\\rb"),
         "The Google credentials file does not contain a valid desktop client secret."},
        {DesktopFile(ClientId, ""),
         "The Google credentials file does not contain a valid desktop client secret."},
        {R"({"installed":{"client_id":")" + ClientId + R"(","client_secret":12}})",
         "The Google credentials file does not contain a valid desktop client secret."},
    };
    for (std::size_t I = 0; I < Rows.size(); ++I) {
        const std::string Name = Write(Rows[I].Text);
        std::string Got;
        // Got stays empty when the read throws, so the next line can choose between the secret and
        // the sentence by looking at the "(no error)" marker alone.
        const std::string Error = SentenceOf([&] { Got = ReadGoogleClientSecret(Name, ClientId); });
        EXPECT_EQ(Error == "(no error)" ? Got : Error, Rows[I].Result) << "row " << I;
    }
}

TEST_F(GoogleCredentialsFile, MissingFilesAndFoldersGiveTheFileLayersError)
{
    const std::string Missing = Folder.File("none.json");
    EXPECT_EQ(SentenceOf([&] { ReadGoogleClientSecret(Missing, ClientId); }),
              "Unable to read the file \"" + Missing + "\": No such file or directory.");
    // A folder in place of a file ends with the sentence for invalid content, not with the read
    // error that a missing file gives.
    EXPECT_EQ(SentenceOf([&] { ReadGoogleClientSecret(Folder.Path(), ClientId); }),
              "The Google credentials file is invalid.");
}

TEST(GoogleCredentialsNames, ClientIdIsCheckedBeforeItNamesAFileOrAnAccount)
{
    EXPECT_EQ(GoogleClientSecretAccount(ClientId), "google-oauth-client-" + ClientId);
    EXPECT_EQ(GoogleCredentialsFileName("/home/ann/Downloads", ClientId),
              "/home/ann/Downloads/client_secret_" + ClientId + ".json");
    // The first id ends in the expected Google suffix but climbs out of the folder, so a check of
    // the suffix alone would let it through. Both functions must throw, because one builds a path
    // from the id and the other a keyring account.
    for (const std::string Bad : {"../../.ssh/id.apps.googleusercontent.com", "", "x/y"}) {
        EXPECT_NE(SentenceOf([&] { GoogleCredentialsFileName("/tmp", Bad); }), "(no error)") << Bad;
        EXPECT_NE(SentenceOf([&] { GoogleClientSecretAccount(Bad); }), "(no error)") << Bad;
    }
}

class GoogleSecretKeyring : public TKeyringSuite
{
};

TEST_F(GoogleSecretKeyring, SaveLoadFindAndTheMissingSecret)
{
    const std::string Missing =
        "Google client credentials are missing. Add the Google account again and select "
        "its Desktop app credentials JSON file.";
    // The two readers treat a missing secret differently: Find returns an empty string, while Load
    // throws a sentence telling the user what to do.
    EXPECT_EQ(FindStoredGoogleClientSecret(ClientId), "");
    EXPECT_EQ(SentenceOf([] { LoadGoogleClientSecret(ClientId); }), Missing);

    SaveGoogleClientSecret(ClientId, "first");
    // The second save replaces the first under the same account, so the reads below must give the
    // newer value.
    SaveGoogleClientSecret(ClientId, "GOCSPX-second");
    EXPECT_EQ(LoadGoogleClientSecret(ClientId), "GOCSPX-second");
    EXPECT_EQ(FindStoredGoogleClientSecret(ClientId), "GOCSPX-second");
    // The item is the credential store's own, under the derived account.
    EXPECT_EQ(LoadCalendarPassword("google-oauth-client-" + ClientId), "GOCSPX-second");

    // The refusal is worded for an app password because the secret goes through the calendar
    // password store, which rejects the line break.
    EXPECT_EQ(SentenceOf([] { SaveGoogleClientSecret(ClientId, "two\nlines"); }),
              "Enter a valid app password.");
    EXPECT_EQ(SentenceOf([] { SaveGoogleClientSecret("bad id", "x"); }), "Invalid Google client ID.");
    EXPECT_EQ(SentenceOf([] { LoadGoogleClientSecret("bad id"); }), "Invalid Google client ID.");
    // Find answers an invalid id with an empty string as well, whereas Save and Load throw for it.
    EXPECT_EQ(FindStoredGoogleClientSecret("bad id"), "");
    DeleteCalendarPassword(GoogleClientSecretAccount(ClientId));
    EXPECT_EQ(FindStoredGoogleClientSecret(ClientId), "");
}

TEST_F(GoogleSecretKeyring, AnAccountWithoutItemHasNoPreviousSecret)
{
    // A missing item is nullopt and not an error, so the caller can tell it from a stored value.
    // An empty account name, tested below, still throws.
    EXPECT_EQ(FindCalendarPassword("{lost-account}"), std::nullopt);
    SaveCalendarPassword("{kept-account}", "refresh-1");
    EXPECT_EQ(FindCalendarPassword("{kept-account}"), std::optional<std::string>("refresh-1"));
    EXPECT_EQ(SentenceOf([] { FindCalendarPassword(""); }), "Invalid calendar account identifier.");
    DeleteCalendarPassword("{kept-account}");
    EXPECT_EQ(FindCalendarPassword("{kept-account}"), std::nullopt);
}
