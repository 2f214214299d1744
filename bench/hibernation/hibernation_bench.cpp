// Memory of hibernation: the proportional set size of this process and all its engine processes
// with six loopback services awake in the main window, then with five of them hibernated, and
// what the five still cost beside a window with the one service alone. The bare baseline does
// the same with the engine alone: six pages in six profiles, then five of them deleted. Prints
// the figures in MiB and the window-to-bare ratios.
//
// Needs a display; without one it runs itself again under xvfb-run.

#include "uCefApplication.h"
#include "uCefWorkScheduler.h"
#include "uChromium.h"
#include "uContainer.h"
#include "uLoopbackHttpServer.h"
#include "uMainForm.h"
#include "uProcessTree.h"
#include "uQtTestSupport.h"

#include <QApplication>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
constexpr int Services = 6;

// Lets the engine settle (pages painted, processes gone) before a measurement; the program's
// freed heap goes back to the system, so that what is measured is what is still held.
void Settle(int Ms)
{
    ProcessEventsUntil([] { return false; }, Ms);
    ::malloc_trim(0);
}

double MiB(long KiB)
{
    return KiB / 1024.0;
}

void Report(const char *Name, long KiB, int Processes)
{
    std::printf("  %-44s %8.1f MiB in %d processes\n", Name, MiB(KiB), Processes);
}

// A page with some weight: a few thousand DOM nodes and a script heap of a few MiB.
QByteArray ServicePage(int k)
{
    return QByteArray("<html><head><title>S") + QByteArray::number(k) +
           "</title></head><body><div id='d'></div><script>"
           "const d=document.getElementById('d');for(let i=0;i<3000;++i){const p=document.createElement('p');"
           "p.textContent='row '+i;d.appendChild(p);}"
           "window.heap=[];for(let i=0;i<20000;++i)window.heap.push({i, s:'x'.repeat(64)});"
           "</script></body></html>";
}
} // namespace

int main(int Argc, char **Argv)
{
    if (!std::getenv("DISPLAY")) {
        std::vector<char *> Again = {const_cast<char *>("xvfb-run"), const_cast<char *>("-a"),
                                     const_cast<char *>("-s"), const_cast<char *>("-screen 0 1600x1000x24")};
        for (int i = 0; i < Argc; ++i)
            Again.push_back(Argv[i]);
        Again.push_back(nullptr);
        ::execvp("xvfb-run", Again.data());
        std::perror("xvfb-run");
        return 1;
    }
    char Template[] = "/tmp/quillora-bench-XXXXXX";
    const std::string Root = ::mkdtemp(Template);
    ::setenv("HOME", Root.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (Root + "/config").c_str(), 1);
    std::vector<char *> Arguments(Argv, Argv + Argc);
    char Rules[] = "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1";
    Arguments.push_back(Rules);
    int ArgumentCount = static_cast<int>(Arguments.size());
    Arguments.push_back(nullptr);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int Result = 1;
    {
        QApplication Application(ArgumentCount, Arguments.data());
        TLoopbackHttpServer Server;
        for (int k = 1; k <= Services; ++k)
            Server.Route(QStringLiteral("/s%1.html").arg(k), {.Body = ServicePage(k)});
        CreateGlobalCEFApp();
        GlobalCEFApp->LogFile = "";
        if (!StartMainProcess()) {
            std::fprintf(stderr, "the browser engine did not start\n");
            return 1;
        }
        int Processes = 0;
        const long Start = ProcessTreePssKiB(&Processes);
        std::printf("hibernation memory (PSS of the program and its engine processes)\n");
        Report("engine started, nothing shown", Start, Processes);

        // Bare: the engine alone, six pages in six profiles, then five of them deleted.
        long BareAwake = 0, BareOne = 0;
        {
            std::vector<std::unique_ptr<QWebEngineProfile>> Profiles;
            std::vector<std::unique_ptr<QWebEnginePage>> Pages;
            for (int k = 1; k <= Services; ++k) {
                Profiles.push_back(std::make_unique<QWebEngineProfile>(QStringLiteral("bare%1").arg(k)));
                Profiles.back()->setPersistentStoragePath(QString::fromStdString(Root) + QStringLiteral("/bare%1").arg(k));
                Pages.push_back(std::make_unique<QWebEnginePage>(Profiles.back().get()));
                Pages.back()->load(Server.Url(QStringLiteral("127.0.0.1"), QStringLiteral("/s%1.html").arg(k)));
            }
            ProcessEventsUntil([&] {
                return std::all_of(Pages.begin(), Pages.end(),
                                   [](const auto &Page) { return Page->title().startsWith(QLatin1Char('S')); });
            });
            Settle(3000);
            BareAwake = ProcessTreePssKiB(&Processes);
            Report("bare engine, six pages", BareAwake, Processes);
            Pages.resize(1);
            Settle(3000);
            BareOne = ProcessTreePssKiB(&Processes);
            Report("bare engine, one page left", BareOne, Processes);
            Pages.clear();
            Profiles.clear();
            Settle(2000);
        }

        // The window: first with one custom service alone, then with six, all awake, then five of
        // them hibernated.
        fs::create_directories(Root + "/config/quillora");
        const auto WriteServices = [&](int Count) {
            std::ofstream Ini(Root + "/config/quillora/preferences.ini");
            Ini << "[services]\nversion=1\ncount=" << Count << "\n";
            for (int k = 1; k <= Count; ++k)
                Ini << "id" << k - 1 << "=custom-" << k << "\n";
            for (int k = 1; k <= Count; ++k)
                Ini << "[service-custom-" << k << "]\nprovider=custom\n[custom-" << k << "]\nstartup_url="
                    << Server.Url(QStringLiteral("127.0.0.1"), QStringLiteral("/s%1.html").arg(k)).toStdString()
                    << "\n";
        };
        const auto PagesLoaded = [](TContainerForm &Form) {
            if (!Form.Started)
                return false;
            for (TMainForm *View : Form.Views)
                if (!View->Chromium1 || !View->Chromium1->Page() ||
                    !View->Chromium1->Page()->title().startsWith(QLatin1Char('S')))
                    return false;
            return true;
        };
        long Alone = 0;
        WriteServices(1);
        {
            TContainerForm Form;
            Form.show();
            ProcessEventsUntil([&] { return PagesLoaded(Form); });
            Settle(3000);
            Alone = ProcessTreePssKiB(&Processes);
            Report("window, one service alone", Alone, Processes);
            Form.close();
            ProcessEventsUntil([&] { return !Form.isVisible(); });
        }
        Settle(2000);
        WriteServices(Services);
        long Awake = 0, Hibernated = 0;
        {
            TContainerForm Form;
            Form.show();
            ProcessEventsUntil([&] { return PagesLoaded(Form); });
            Settle(3000);
            Awake = ProcessTreePssKiB(&Processes);
            Report("window, six services awake", Awake, Processes);
            for (int i = 1; i < Services; ++i)
                Form.SetHibernated(i, true);
            ProcessEventsUntil([&] {
                for (int i = 1; i < Services; ++i)
                    if (!Form.Views[i]->BrowserDestroyed || Form.RestartPending[i])
                        return false;
                return true;
            });
            Settle(3000);
            Hibernated = ProcessTreePssKiB(&Processes);
            Report("window, five of them hibernated", Hibernated, Processes);
            Form.close();
            ProcessEventsUntil([&] { return !Form.isVisible(); });
        }
        const double AwakeShare = MiB(Awake - Hibernated) / (Services - 1);
        const double BareShare = MiB(BareAwake - BareOne) / (Services - 1);
        std::printf("  freed per hibernated service:  window %.1f MiB, bare page deleted %.1f MiB, ratio %.2f\n",
                    AwakeShare, BareShare, BareShare > 0 ? AwakeShare / BareShare : 0.0);
        std::printf("  left per hibernated service (five hibernated + one awake, less one alone): %.1f MiB\n",
                    MiB(Hibernated - Alone) / (Services - 1));
        std::printf("  window / bare with six awake: %.2f; with one awake: %.2f\n",
                    static_cast<double>(Awake) / BareAwake, static_cast<double>(Hibernated) / BareOne);
        Result = 0;
        delete GlobalCEFApp;
        GlobalCEFApp = nullptr;
        delete GlobalCEFWorkScheduler;
        GlobalCEFWorkScheduler = nullptr;
    }
    fs::remove_all(Root);
    return Result;
}
