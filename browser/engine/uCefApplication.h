#pragma once

#include <QPointer>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QWebEngineProfile>

// The browser engine of the process (Qt WebEngine) behind the interface the rest of the program
// uses: one application object with the engine settings, started once, and the request contexts
// (browser profiles) that views are created in.
//
// Qt WebEngine runs Chromium inside Qt's own event loop and starts its sub-processes from its
// own QtWebEngineProcess; there is no separate message loop to configure and nothing to pump.

enum TCefAutoplayPolicy {
    appDefault,
    appNoUserGestureRequired,
};

// One browser profile: cookies, storage and cache in one folder. Profiles live in the
// application's registry until the engine shuts down, so a profile always outlives the pages
// created in it; linked services and views re-created for the same folder share one object.
class TCefRequestContext
{
public:
    // The absolute folder of the profile.
    const std::string &CachePath() const { return FCachePath; }
    // Null once the engine has shut down.
    QWebEngineProfile *Profile() const { return FProfile.data(); }

private:
    friend class TCefApplication;
    std::string FCachePath;
    QPointer<QWebEngineProfile> FProfile;
};
using ICefRequestContext = std::shared_ptr<TCefRequestContext>;

class TCefApplication
{
public:
    TCefApplication();
    // Shuts the engine down: frees every profile (pages still waiting for deletion are deleted
    // first). The application object (QApplication) must still exist.
    ~TCefApplication();
    TCefApplication(const TCefApplication &) = delete;
    TCefApplication &operator=(const TCefApplication &) = delete;

    // Settings, read by StartMainProcess.
    bool NoSandbox = false;             // the sandbox is always off when running as root
    bool PersistSessionCookies = false; // of the default context
    // The names under which the engine keeps the key of its stored data. The engine of this build
    // keeps no such key in the system keyring, so they are recorded only.
    std::string MacKeychainService;
    std::string MacKeychainAccount;
    TCefAutoplayPolicy AutoplayPolicy = appDefault;
    // The engine's log. Qt WebEngine has no log file of its own (Chromium's switches for one are
    // ignored and its warnings go to standard error), so these are recorded only.
    std::string LogFile;
    int LogSeverity = 0;        // 0 default, 1 verbose, 2 info, 3 warning, 4 error, 99 off
    std::string RootCache;      // every profile lives below it
    std::string Cache;          // the default context's folder
    bool SetCurrentDir = false; // run engine start-up with the executable's folder as current folder
    std::uint32_t BackgroundColor = 0xFFFFFFFF; // ARGB of pages before they paint

    // Starts the engine once. False when it cannot start in this process: Qt WebEngine aborts the
    // process when its helper executable or its resources are missing, so both are checked first.
    bool StartMainProcess();
    bool GlobalContextInitialized() const { return FGlobalContextInitialized; }
    ICefRequestContext GlobalContext() const { return FGlobalContext; }

    // The request context whose cache folder is CachePath: the existing one for that folder, or
    // a new persistent profile there. Null before the engine is initialised or for an empty path.
    ICefRequestContext NewRequestContext(const std::string &CachePath, bool PersistSessionCookies);

    // The Chromium switches StartMainProcess passes to the engine (for the record and for tests).
    std::string ChromiumSwitches() const;

private:
    bool FStarted = false;
    bool FGlobalContextInitialized = false;
    ICefRequestContext FGlobalContext;
    std::map<std::string, ICefRequestContext> FRequestContexts; // by absolute folder
    std::vector<std::string> FStrayProfileFolders;              // Qt's default places, see the source

    ICefRequestContext CreateContext(const std::string &CachePath, bool PersistSessionCookies);
};

// The process-wide engine application object; null outside start-up and shut-down.
extern TCefApplication *GlobalCEFApp;

// Where Qt WebEngine would find its helper executable and resources; empty when missing.
std::string FindQtWebEngineProcess();
std::string FindQtWebEngineResources();
