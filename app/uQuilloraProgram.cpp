#include "uQuilloraProgram.h"

#include "uAdBlock.h"
#include "uAppFonts.h"
#include "uCefApplication.h"
#include "uCefWorkScheduler.h"
#include "uContainer.h"
#include "uCurlRuntime.h"
#include "uLog.h"
#include "uMacCefThreadFpu.h"
#include "uMainForm.h"
#include "uPaths.h"
#include "uQuilloraApplication.h"
#include "uSvgIconRenderer.h"

#include <QIcon>
#include <QImageReader>

#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace
{
std::string AbsolutePath(const std::string &Path)
{
    std::error_code Error;
    const auto Absolute = std::filesystem::absolute(Path, Error);
    return Error ? Path : Absolute.lexically_normal().string();
}

void LoadApplicationIcon()
{
    const std::string IconFile = QuilloraAssetDir() + "quillora-glass.ico";
    std::error_code Error;
    if (!std::filesystem::exists(IconFile, Error))
        return;
    try {
        QImageReader Reader(QString::fromStdString(IconFile));
        if (Reader.read().isNull())
            throw std::runtime_error(Reader.errorString().toStdString());
        QApplication::setWindowIcon(QIcon(QString::fromStdString(IconFile)));
    } catch (const std::exception &Failure) {
        WriteStdErrLine(std::string("Quillora: unable to load application icon: ") + Failure.what());
    }
}
} // namespace

int RunQuillora(int &Argc, char **Argv)
{
    // 1. Floating-point exceptions masked on this thread and at every engine entry.
    InstallMacCefThreadFpuCompatibility();

    // The HTTP layer's process-wide set-up, before any thread starts. Without it every calendar
    // request fails with its own sentence; the rest of the program runs.
    try {
        LoadQuilloraCurl();
    } catch (const std::exception &Failure) {
        WriteStdErrLine(std::string("Quillora: ") + Failure.what());
    }

    // 2. The widget set. Qt WebEngine needs shared OpenGL contexts before the application object;
    // Qt scales to the screen's pixel density by itself.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    auto Application = std::make_unique<TQuilloraApplication>(Argc, Argv);
    QApplication::setApplicationName(QStringLiteral("Quillora"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLORA_VERSION));

    // 4. and 5. The engine.
    CreateGlobalCEFApp();
    int ExitCode = 0;
    if (StartMainProcess()) {
        // 6. to 8. Process-wide resources of the browser process.
        ConfigureQuilloraFonts("");
        LoadApplicationIcon();
        try {
            InitializeAdBlock(AbsolutePath(QuilloraAssetDir() + "filters"));
        } catch (const std::exception &Failure) {
            WriteStdErrLine(std::string("Quillora: filter lists unavailable: ") + Failure.what());
        }

        // 9. and 10. The main window and the application loop. A window that cannot be built
        // (a damaged service list, say) ends the run with its sentence, and the teardown below
        // still runs, so the engine's profiles are released before the widget set goes.
        try {
            auto MainWindow = std::make_unique<TContainerForm>();
            ContainerForm = MainWindow.get();
            MainWindow->show();
            QApplication::exec();
        } catch (const std::exception &Failure) {
            WriteStdErrLine(std::string("Quillora: ") + Failure.what());
            ExitCode = 1;
        }
        ContainerForm = nullptr;
        // The window drew its last icon.
        UnloadSvgRenderer();

        // 11.
        if (GlobalCEFWorkScheduler)
            GlobalCEFWorkScheduler->StopScheduler();
    } else {
        // Reported as a failure: without the engine the program cannot do its work.
        WriteStdErrLine("Quillora: the browser engine could not start.");
        ExitCode = 1;
    }

    // 12. The engine, the scheduler, the widget set, the ad-block rules, in this order.
    delete GlobalCEFApp;
    GlobalCEFApp = nullptr;
    delete GlobalCEFWorkScheduler;
    GlobalCEFWorkScheduler = nullptr;
    Application.reset();
    FinalizeAdBlock();
    UnloadQuilloraCurl();
    return ExitCode;
}
