/*
 * Gives widget tests the application's fonts and a bounded wait that keeps the Qt event loop
 * turning.
 */
#include "uQtTestSupport.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>

#include "uPaths.h"

#include <QDir>
#include <QFontDatabase>

void RegisterAssetFonts()
{
    const QDir Fonts(QString::fromStdString(QuilloraAssetDir() + "fonts/"));
    for (const QString &File : Fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files))
        QFontDatabase::addApplicationFont(Fonts.filePath(File));
}

bool ProcessEventsUntil(const std::function<bool()> &Condition, int TimeoutMs)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    // The condition is tested before the deadline, so one that already holds returns true without
    // processing events, even with a timeout of 0.
    while (!Condition()) {
        if (std::chrono::steady_clock::now() > Deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
