#include "uEngineTestSupport.h"

#include "uCefApplication.h"
#include "uCefWorkScheduler.h"

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

void Settle(int Ms)
{
    const auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    while (std::chrono::steady_clock::now() < Until)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEngineTestHome::TEngineTestHome(const std::string &Prefix)
{
    std::string Template = "/tmp/" + Prefix + "XXXXXX";
    std::vector<char> Buffer(Template.begin(), Template.end());
    Buffer.push_back('\0');
    if (!::mkdtemp(Buffer.data()))
        throw std::runtime_error("Unable to make a test folder under /tmp.");
    FPath = Buffer.data();
    ::setenv("HOME", FPath.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
}

TEngineTestHome::~TEngineTestHome()
{
    std::error_code Error;
    std::filesystem::remove_all(FPath, Error);
}

void ShutDownEngine()
{
    delete GlobalCEFApp;
    GlobalCEFApp = nullptr;
    delete GlobalCEFWorkScheduler;
    GlobalCEFWorkScheduler = nullptr;
}
