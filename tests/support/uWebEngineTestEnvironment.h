#pragma once

// The process set-up for tests on the real browser engine against loopback HTTPS fixtures, made
// before the application object:
//
//   int main(int Argc, char **Argv) {
//       TWebEngineTestEnvironment Environment({"mail.google.com", "ads.example.test"});
//       QApplication Application(Argc, Argv);
//       Environment.Server().On("GET", "https://mail.google.com/mail/*", {200, {...}, "<html>..."});
//       ...
//   }
//
// - HOME is a private folder (XDG_CONFIG_HOME unset), with an NSS database in ~/.pki/nssdb that
//   trusts the shared test CA, which the engine reads for its certificate checks;
// - one HTTPS fixture server (uFixtureServer.h) presents a certificate for the given hosts;
// - the engine gets the switch --host-resolver-rules="MAP * 127.0.0.1:<port>", so every host name
//   the pages use reaches the fixture server on loopback and nothing leaves the machine. It goes
//   into QTWEBENGINE_CHROMIUM_FLAGS, quoted as one switch (Debian's Qt WebEngine 6.4 keeps a
//   quoted value together): the engine layer sets that variable for its own switches, and while
//   it is set Qt WebEngine ignores the program's own command line.
//
// Also: a recording stand-in for a system tool (notify-send, the browser opener) that writes each
// call's arguments to a file of its own.

#include "uFixtureServer.h"
#include "uTestFolder.h"

#include <memory>
#include <string>
#include <vector>

class TWebEngineTestEnvironment
{
public:
    // Throws std::runtime_error when the NSS database cannot be made (certutil missing).
    explicit TWebEngineTestEnvironment(const std::vector<std::string> &Hosts);
    ~TWebEngineTestEnvironment();
    TWebEngineTestEnvironment(const TWebEngineTestEnvironment &) = delete;
    TWebEngineTestEnvironment &operator=(const TWebEngineTestEnvironment &) = delete;

    const std::string &Home() const { return FHome->Path(); }
    TFixtureServer &Server() { return *FServer; }

private:
    std::unique_ptr<TTestFolder> FHome;
    std::unique_ptr<TFixtureServer> FServer;
};

// A program that records its arguments: each run writes them, each followed by a NUL byte, to a
// new file in Folder. Calls() reads every run so far, oldest first.
class TRecordingTool
{
public:
    explicit TRecordingTool(const std::string &Name);
    // The program's path, to be started in place of the real tool.
    const std::string &Path() const { return FPath; }
    std::vector<std::vector<std::string>> Calls() const;

private:
    TTestFolder FFolder;
    std::string FPath;
    std::string FRecords;
};
