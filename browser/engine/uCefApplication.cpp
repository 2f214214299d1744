#include "uCefApplication.h"

#include "uLog.h"
#include "uMacCefThreadFpu.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QString>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <filesystem>
#include <sstream>
#include <unistd.h>

TCefApplication *GlobalCEFApp = nullptr;

namespace
{
QString ApplicationDir()
{
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

bool IsExecutableFile(const QString &Path)
{
    const QFileInfo Info(Path);
    return Info.isFile() && Info.isExecutable();
}

std::string AbsoluteFolder(const std::string &Path)
{
    std::error_code Error;
    auto Absolute = std::filesystem::absolute(Path, Error);
    if (Error)
        return Path;
    std::string Result = Absolute.lexically_normal().string();
    while (Result.size() > 1 && Result.back() == '/')
        Result.pop_back();
    return Result;
}

// Qt WebEngine opens a new profile at its default place (below the user's data folder) before it
// can be moved to its own folder, and writes a preferences file there that nothing reads again.
// The profile's data belongs to its folder only, so at shut-down, once that file is written, it
// goes with the folders it needed.
void RemoveStrayProfileFolder(const QString &Path)
{
    QDir Folder(Path);
    const QStringList Entries = Folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (!Folder.exists() || Entries.size() > 1 ||
        (Entries.size() == 1 && Entries[0] != QLatin1String("user_prefs.json")))
        return;
    Folder.remove(QStringLiteral("user_prefs.json"));
    // Only empty folders go: QtWebEngine/<name>, QtWebEngine, the application's data folder.
    QString Current = QDir::cleanPath(Path);
    for (int Level = 0; Level < 3 && QDir().rmdir(Current); ++Level)
        Current = QFileInfo(Current).absolutePath();
}
} // namespace

std::string FindQtWebEngineProcess()
{
    // The same places Qt WebEngine looks, in its order: only the variable when it is set.
    const QString FromEnv = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (!FromEnv.isEmpty())
        return IsExecutableFile(FromEnv) ? FromEnv.toStdString() : std::string();
    for (const QString &Folder :
         {QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath), ApplicationDir()}) {
        const QString Candidate = Folder + QStringLiteral("/QtWebEngineProcess");
        if (!Folder.isEmpty() && IsExecutableFile(Candidate))
            return Candidate.toStdString();
    }
    return {};
}

std::string FindQtWebEngineResources()
{
    QStringList Folders;
    const QString FromEnv = qEnvironmentVariable("QTWEBENGINE_RESOURCES_PATH");
    if (!FromEnv.isEmpty())
        Folders << FromEnv;
    else
        Folders << QLibraryInfo::path(QLibraryInfo::DataPath) + QStringLiteral("/resources")
                << QLibraryInfo::path(QLibraryInfo::DataPath) << ApplicationDir();
    for (const QString &Folder : Folders)
        if (!Folder.isEmpty() && QFileInfo(Folder + QStringLiteral("/qtwebengine_resources.pak")).isFile())
            return Folder.toStdString();
    return {};
}

TCefApplication::TCefApplication() = default;

TCefApplication::~TCefApplication()
{
    // Pages closed with deleteLater must go before the profiles they were created in.
    if (QCoreApplication::instance())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FGlobalContext.reset();
    for (auto &[Path, Context] : FRequestContexts)
        delete Context->FProfile.data();
    FRequestContexts.clear();
    for (const std::string &Folder : FStrayProfileFolders)
        RemoveStrayProfileFolder(QString::fromStdString(Folder));
}

std::string TCefApplication::ChromiumSwitches() const
{
    std::ostringstream Switches;
    if (AutoplayPolicy == appNoUserGestureRequired)
        Switches << " --autoplay-policy=no-user-gesture-required";
    // No lookups of Google services on our behalf: component updates, reliability reports and
    // the other background requests of a stock browser.
    Switches << " --disable-background-networking --disable-component-update"
                " --disable-domain-reliability";
    std::string Result = Switches.str();
    return Result.empty() ? Result : Result.substr(1);
}

bool TCefApplication::StartMainProcess()
{
    if (FStarted)
        return FGlobalContextInitialized;
    FStarted = true;
    if (!QCoreApplication::instance())
        return false;
    if (FindQtWebEngineProcess().empty() || FindQtWebEngineResources().empty())
        return false;

    // Chromium refuses to run its sandbox as root.
    if (NoSandbox || ::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Our switches first, so that switches already in the variable win.
    QByteArray Switches = QByteArray::fromStdString(ChromiumSwitches());
    const QByteArray Existing = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!Existing.trimmed().isEmpty())
        Switches += ' ' + Existing;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", Switches);
    // Qt WebEngine reports its whole configuration at every start; keep standard error for faults.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));

    const QString SavedFolder = QDir::currentPath();
    if (SetCurrentDir)
        QDir::setCurrent(ApplicationDir());
    // The first profile starts the engine in this process.
    FGlobalContext = CreateContext(Cache.empty() ? RootCache + "/Default" : Cache, PersistSessionCookies);
    if (SetCurrentDir)
        QDir::setCurrent(SavedFolder);
    MacCefThreadFpuHook();
    FGlobalContextInitialized = FGlobalContext != nullptr;
    return FGlobalContextInitialized;
}

ICefRequestContext TCefApplication::NewRequestContext(const std::string &CachePath,
                                                      bool PersistSessionCookies)
{
    if (!FGlobalContextInitialized)
        return nullptr;
    return CreateContext(CachePath, PersistSessionCookies);
}

ICefRequestContext TCefApplication::CreateContext(const std::string &CachePath, bool PersistSessionCookies)
{
    if (CachePath.empty())
        return nullptr;
    const std::string Folder = AbsoluteFolder(CachePath);
    if (auto Found = FRequestContexts.find(Folder); Found != FRequestContexts.end())
        return Found->second;

    // The storage name only has to be unique among the profiles of the process.
    QString StorageName = QFileInfo(QString::fromStdString(Folder)).fileName();
    if (StorageName.isEmpty())
        StorageName = QStringLiteral("Default");
    for (int Suffix = 2;; ++Suffix) {
        bool Taken = false;
        for (const auto &[Path, Context] : FRequestContexts)
            if (Context->FProfile && Context->FProfile->storageName() == StorageName)
                Taken = true;
        if (!Taken)
            break;
        StorageName =
            QFileInfo(QString::fromStdString(Folder)).fileName() + QLatin1Char('-') + QString::number(Suffix);
    }

    auto *Profile = new QWebEngineProfile(StorageName);
    const QString QtDefaultPath = Profile->persistentStoragePath();
    const QString Path = QString::fromStdString(Folder);
    Profile->setPersistentStoragePath(Path);
    if (QtDefaultPath != Path)
        FStrayProfileFolders.push_back(QtDefaultPath.toStdString());
    Profile->setCachePath(Path);
    Profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    Profile->setPersistentCookiesPolicy(PersistSessionCookies ? QWebEngineProfile::ForcePersistentCookies
                                                              : QWebEngineProfile::AllowPersistentCookies);
    Profile->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture,
                                      AutoplayPolicy != appNoUserGestureRequired);

    auto Context = std::make_shared<TCefRequestContext>();
    Context->FCachePath = Folder;
    Context->FProfile = Profile;
    FRequestContexts.emplace(Folder, Context);
    return Context;
}
