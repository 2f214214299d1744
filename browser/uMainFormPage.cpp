// The view's custom-service icons and its page setters: colour scheme, sound and cache.
//
// The colour scheme and the cache clearing speak the DevTools protocol through the browser
// component's in-process channel (no debugging port): "Emulation.setEmulatedMedia" answers
// prefers-color-scheme for matchMedia and for every style sheet's media queries, also in frames
// and cross-origin style sheets; "Network.clearBrowserCache" reports when it is done. The channel
// stays open while a theme other than "follow the system" is chosen and closes when it is idle.
//
// Favicons of a custom service are fetched by the view itself from the canonical icon addresses
// (the engine of this build hands over no icon data it has not decoded and scaled on its own
// terms), so the limits on their size, format and dimensions hold before anything is decoded.

#include "uMainForm.h"

#include "uAsyncCall.h"
#include "uChromium.h"
#include "uCustomService.h"
#include "uCustomServiceIcon.h"
#include "uLog.h"
#include "uPaths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <filesystem>

namespace
{
constexpr int ThemeMessageId = 101;
constexpr int PasteMessageId = 102;
constexpr int CacheClearMessageId = 1347240001;
constexpr std::size_t MaxIconRequests = 8;
constexpr qint64 MaxFaviconBytes = 1024 * 1024;
constexpr int MaxFaviconRedirects = 5;
constexpr int FaviconTimeoutMs = 15000;

bool Contains(const std::vector<std::string> &List, const std::string &Item)
{
    return std::find(List.begin(), List.end(), Item) != List.end();
}

// The theme message: {"id":101,"method":"Emulation.setEmulatedMedia","params":{"features":...}}.
QString ThemeMessage(std::int32_t Mode)
{
    QJsonArray Features;
    if (Mode == 1 || Mode == 2)
        Features.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("prefers-color-scheme")},
                                    {QStringLiteral("value"), Mode == 2 ? QStringLiteral("dark") : QStringLiteral("light")}});
    // QJsonObject orders its keys alphabetically, which is the order the message wants.
    const QJsonObject Message{{QStringLiteral("id"), ThemeMessageId},
                              {QStringLiteral("method"), QStringLiteral("Emulation.setEmulatedMedia")},
                              {QStringLiteral("params"), QJsonObject{{QStringLiteral("features"), Features}}}};
    return QString::fromUtf8(QJsonDocument(Message).toJson(QJsonDocument::Compact));
}
} // namespace

void TMainForm::InstallPageHandlers()
{
    Chromium1->WatchedDevToolsIds = {ThemeMessageId, PasteMessageId, CacheClearMessageId};
    connect(Chromium1, &TChromium::DevToolsResult, this, [this](int Id, bool Success, const QString &) {
        CallGuarded([&] { Chromium1DevToolsResult(Id, Success); });
    });
    connect(Chromium1, &TChromium::FaviconUrlChange, this,
            [this](const QUrl &Url) { CallGuarded([&] { Chromium1FaviconUrlChange(Url); }); });
}

// ---------------------------------------------------------------------------------------------
// Custom-service icons

void TMainForm::ConfigureCustomService(const std::string &Url, const std::string &IconFile, TNotifyEvent OnIconChanged)
{
    CustomServiceUrl = NormalizeCustomServiceURL(Url);
    CustomIconFile = IconFile;
    std::error_code Error;
    CustomIconBackground = std::filesystem::absolute(QuilloraAssetDir() + "services/custom-background.png", Error)
                               .lexically_normal()
                               .string();
    OnCustomIconChanged = std::move(OnIconChanged);
}

void TMainForm::RequestDefaultServiceIcon()
{
    RequestCustomFavicon(CustomServiceDefaultFavicon(CustomServiceUrl));
}

// The engine names the one icon it chose for the page.
void TMainForm::Chromium1FaviconUrlChange(const QUrl &Url)
{
    if (ProviderId != "custom" || CustomServiceUrl.empty() ||
        !CustomServiceSameOrigin(MainFrameAddress(), CustomServiceUrl))
        return;
    const std::string IconUrl = Url.toString(QUrl::FullyEncoded).toStdString();
    if (IconUrl.empty() || NormalizeCustomServiceURL(IconUrl) != IconUrl)
        return;
    if (!Contains(PageIconUrls, IconUrl))
        PageIconUrls.push_back(IconUrl);
    RequestCustomFavicon(IconUrl);
}

void TMainForm::RequestCustomFavicon(const std::string &IconUrl)
{
    if (IconUrl.empty() || NormalizeCustomServiceURL(IconUrl) != IconUrl ||
        RequestedIconUrls.size() >= MaxIconRequests || Contains(RequestedIconUrls, IconUrl))
        return;
    RequestedIconUrls.push_back(IconUrl);
    if (!IconLoader)
        IconLoader = new QNetworkAccessManager(this);
    QNetworkRequest Request(QUrl::fromEncoded(QByteArray::fromStdString(IconUrl), QUrl::StrictMode));
    Request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    Request.setMaximumRedirectsAllowed(MaxFaviconRedirects);
    Request.setTransferTimeout(FaviconTimeoutMs);
    Request.setRawHeader("Accept", "image/*");
    QNetworkReply *Reply = IconLoader->get(Request);
    connect(Reply, &QNetworkReply::downloadProgress, Reply, [Reply](qint64 Received, qint64) {
        if (Received > MaxFaviconBytes)
            Reply->abort();
    });
    connect(Reply, &QNetworkReply::finished, this, [this, Reply, IconUrl] {
        Reply->deleteLater();
        if (Reply->error() != QNetworkReply::NoError)
            return; // also an aborted, oversized or endlessly redirected answer
        const int Status = Reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray Data = Reply->read(MaxFaviconBytes + 1);
        CallGuarded([&] { FaviconDownloaded(IconUrl, Status, Data); });
    });
}

void TMainForm::FaviconDownloaded(const std::string &IconUrl, int Status, const QByteArray &Data)
{
    if (ProviderId != "custom" || CustomServiceUrl.empty() || !Contains(RequestedIconUrls, IconUrl) ||
        Status < 200 || Status > 299 || Data.isEmpty())
        return;
    const bool FromPage = Contains(PageIconUrls, IconUrl);
    if (!FromPage && PageIconApplied)
        return; // the page's own icon wins over the default one
    const auto Png = FaviconPngData(Data);
    if (!Png || !CreateCustomServiceIcon(CustomIconBackground, *Png, CustomIconFile))
        return;
    if (FromPage)
        PageIconApplied = true;
    QueueAsyncCall(this, [this] { CustomIconChangedMsg(); });
}

void TMainForm::CustomIconChangedMsg()
{
    if (!Closing && OnCustomIconChanged)
        OnCustomIconChanged(this);
}

// ---------------------------------------------------------------------------------------------
// Theme, sound and cache

void TMainForm::SetThemeMode(std::int32_t Mode)
{
    ThemeMode = Mode >= 0 && Mode <= 2 ? Mode : 0;
    if (ChromiumInitialized()) {
        const std::int32_t Task = ThemeMode;
        QueueAsyncCall(this, [this, Task] { ThemeTask(Task); });
    }
}

void TMainForm::SetAudioEnabled(bool Value)
{
    AudioEnabled.store(Value ? 1 : 0);
    if (ChromiumInitialized())
        QueueAsyncCall(this, [this] { ThemeTask(5); });
}

void TMainForm::ClearCache()
{
    if (Closing || !ChromiumInitialized())
        return;
    std::int32_t Expected = 0;
    if (!CacheClearing.compare_exchange_strong(Expected, 1))
        return; // a clear is already running
    QueueAsyncCall(this, [this] { ThemeTask(4); });
}

void TMainForm::RefreshView()
{
    if (ChromiumInitialized())
        Chromium1->Reload();
}

void TMainForm::ThemeTask(std::int32_t TaskId)
{
    if (!ChromiumInitialized()) {
        if (TaskId == 4) {
            CacheClearing.store(0);
            QueueAsyncCall(this, [this] { CacheClearedMsg(false); });
        }
        return;
    }
    switch (TaskId) {
    case 3: {
        QString Text;
        {
            std::lock_guard<std::mutex> Lock(StateLock);
            if (PendingPasteTexts.empty())
                return;
            Text = std::move(PendingPasteTexts.front());
            PendingPasteTexts.pop_front();
        }
        const QJsonObject Message{{QStringLiteral("id"), PasteMessageId},
                                  {QStringLiteral("method"), QStringLiteral("Input.insertText")},
                                  {QStringLiteral("params"), QJsonObject{{QStringLiteral("text"), Text}}}};
        if (!Chromium1->SendDevToolsMessage(QString::fromUtf8(QJsonDocument(Message).toJson(QJsonDocument::Compact))))
            WriteStdErrLine("Quillora: Chromium could not insert clipboard text.");
        return;
    }
    case 4:
        if (!Chromium1->SendDevToolsMessage(QStringLiteral("{\"id\":%1,\"method\":\"Network.clearBrowserCache\"}")
                                                .arg(CacheClearMessageId))) {
            CacheClearing.store(0);
            QueueAsyncCall(this, [this] { CacheClearedMsg(false); });
        }
        return;
    case 5:
        Chromium1->SetAudioMuted(AudioEnabled.load() == 0);
        return;
    default: {
        const std::int32_t Mode = TaskId == 1 || TaskId == 2 ? TaskId : 0;
        // Following the system needs no channel: without one nothing is emulated.
        if (Mode == 0 && !Chromium1->DevToolsOpen())
            return;
        if (!Chromium1->SendDevToolsMessage(ThemeMessage(Mode)))
            WriteStdErrLine("Quillora: could not send the theme preference to Chromium.");
        return;
    }
    }
}

void TMainForm::Chromium1DevToolsResult(int Id, bool Success)
{
    if (Id == ThemeMessageId && !Success)
        WriteStdErrLine("Quillora: Chromium rejected the requested theme preference.");
    if (Id == CacheClearMessageId) {
        CacheClearing.store(0);
        QueueAsyncCall(this, [this, Success] { CacheClearedMsg(Success); });
    }
    // An idle channel closes unless a theme needs it.
    if (ThemeMode == 0 && CacheClearing.load() == 0 && ChromiumInitialized()) {
        bool PastePending = false;
        {
            std::lock_guard<std::mutex> Lock(StateLock);
            PastePending = !PendingPasteTexts.empty();
        }
        if (!PastePending)
            QueueAsyncCall(this, [this] {
                if (ThemeMode == 0 && CacheClearing.load() == 0 && ChromiumInitialized())
                    Chromium1->CloseDevTools();
            });
    }
}

void TMainForm::CacheClearedMsg(bool Success)
{
    if (Closing)
        return;
    if (Success)
        RefreshView();
    else
        QMessageBox::warning(this, QStringLiteral("Quillora"), QStringLiteral("Unable to clear the cache. Please try again."));
}
