#pragma once

// A private Secret Service for tests: a D-Bus session bus (dbus-daemon) and gnome-keyring-daemon
// with only its secrets component, its login keyring unlocked with a test password, both with
// HOME and the XDG folders in a temporary folder of their own. The constructor starts both and
// points this process's DBUS_SESSION_BUS_ADDRESS (and HOME, XDG_*) at them; the destructor stops
// both, restores the environment and removes the folder.
//
//   class CredentialTest : public ::testing::Test {
//       static void SetUpTestSuite() { Keyring = new TKeyringHarness; }
//       static void TearDownTestSuite() { delete Keyring; }
//       ...
//
// Start it before anything in the process talks to D-Bus (GLib keeps its session connection),
// and keep one per process at a time. Throws std::runtime_error (with the daemons' output) when
// the keyring does not come up within a few seconds.

#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

class TKeyringHarness {
public:
    TKeyringHarness();
    ~TKeyringHarness();
    TKeyringHarness(const TKeyringHarness &) = delete;
    TKeyringHarness &operator=(const TKeyringHarness &) = delete;

    // The private bus, as in DBUS_SESSION_BUS_ADDRESS.
    const std::string &BusAddress() const { return FBusAddress; }
    // The temporary home folder.
    const std::string &HomeFolder() const { return FHome; }
    // What the two daemons wrote so far (for failure messages).
    std::string LogText() const;

private:
    void Stop();
    void WaitForSecretService();

    std::string FFolder;
    std::string FHome;
    std::string FBusAddress;
    pid_t FBusPid = -1;
    pid_t FKeyringPid = -1;
    std::vector<std::pair<std::string, std::optional<std::string>>> FSavedEnvironment;
};
