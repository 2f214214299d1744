// Raw DevTools protocol messages without a remote-debugging port (which would hand every
// signed-in session to any local process): Qt WebEngine attaches a developer-tools page to a page
// in-process, and that page's front end carries protocol messages both ways. The front end is
// never shown. It pauses on nothing: its debugger is told to skip every pause, so a page's
// "debugger" statement does not stop the service.

#include "uChromium.h"

#include "uAsyncCall.h"
#include "uMacCefThreadFpu.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEnginePage>

#include <algorithm>

namespace
{
const QLatin1String ReplyPrefix("QUILLORA_DEVTOOLS:");
constexpr int SkipPausesId = 100;

// Lets the front end's dispatch hand the replies to the watched ids to the component (through
// the developer-tools page's console) instead of to the front end, which does not know them.
QString WatchScript(const std::vector<int> &Ids)
{
    QStringList List;
    for (const int Id : Ids)
        List << QString::number(Id);
    return QStringLiteral(
               "(() => { const api = window.DevToolsAPI; if (!api) return false;"
               " const ids = new Set([%1]); const own = api.__quilloraDispatch || api.dispatchMessage.bind(api);"
               " api.__quilloraDispatch = own;"
               " api.dispatchMessage = (m) => { let o = null;"
               "  try { o = JSON.parse(typeof m === 'string' ? m : JSON.stringify(m)); } catch (e) {}"
               "  if (o && ids.has(o.id)) { console.log('%2' + JSON.stringify(o)); return; } own(m); };"
               " return true; })()")
        .arg(List.join(QLatin1Char(',')), ReplyPrefix);
}
} // namespace

class TDevToolsPage : public QWebEnginePage
{
public:
    TDevToolsPage(QWebEngineProfile *Profile, TChromium *Owner) : QWebEnginePage(Profile, Owner), FOwner(Owner) {}

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &Message, int, const QString &) override
    {
        MacCefThreadFpuHook();
        if (Message.startsWith(ReplyPrefix))
            CallGuarded([&] { FOwner->DevToolsReply(Message.mid(ReplyPrefix.size())); });
    }

private:
    TChromium *FOwner;
};

bool TChromium::SendDevToolsMessage(const QString &Json)
{
    if (!Initialized())
        return false;
    FDevToolsOutbox.push_back(Json);
    if (!FDevToolsPage) {
        FDevToolsReady = false;
        auto *DevTools = new TDevToolsPage(FPage->profile(), this);
        FDevToolsPage = DevTools;
        connect(DevTools, &QWebEnginePage::loadFinished, this, [this, DevTools](bool Ok) {
            MacCefThreadFpuHook();
            if (FDevToolsPage != DevTools)
                return;
            if (!Ok) {
                // No front end: every waiting message fails.
                std::vector<QString> Failed;
                Failed.swap(FDevToolsOutbox);
                CloseDevTools();
                for (const QString &Message : Failed) {
                    const auto Object = QJsonDocument::fromJson(Message.toUtf8()).object();
                    Q_EMIT DevToolsResult(Object.value(QLatin1String("id")).toInt(), false, QString());
                }
                return;
            }
            FDevToolsReady = true;
            FlushDevTools();
        });
        FPage->setDevToolsPage(DevTools);
        return true;
    }
    if (FDevToolsReady)
        FlushDevTools();
    return true;
}

void TChromium::FlushDevTools()
{
    if (!FDevToolsPage || !FDevToolsReady)
        return;
    std::vector<int> Ids = WatchedDevToolsIds;
    Ids.push_back(SkipPausesId);
    QString Source = WatchScript(Ids) + QLatin1Char(';');
    Source += QStringLiteral("InspectorFrontendHost.sendMessageToBackend('{\"id\":%1,\"method\":"
                             "\"Debugger.setSkipAllPauses\",\"params\":{\"skip\":true}}');")
                  .arg(SkipPausesId);
    for (const QString &Message : FDevToolsOutbox)
        Source += QStringLiteral("InspectorFrontendHost.sendMessageToBackend(%1);")
                      .arg(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("m"), Message}})
                                                 .toJson(QJsonDocument::Compact))
                               .mid(5)
                               .chopped(1));
    FDevToolsOutbox.clear();
    FDevToolsPage->runJavaScript(Source);
}

void TChromium::DevToolsReply(const QString &Json)
{
    const QJsonObject Reply = QJsonDocument::fromJson(Json.toUtf8()).object();
    const int Id = Reply.value(QLatin1String("id")).toInt();
    if (Id == SkipPausesId ||
        std::find(WatchedDevToolsIds.begin(), WatchedDevToolsIds.end(), Id) == WatchedDevToolsIds.end())
        return;
    const QJsonValue Error = Reply.value(QLatin1String("error"));
    Q_EMIT DevToolsResult(Id, Error.isUndefined(),
                          Error.toObject().value(QLatin1String("message")).toString());
}

void TChromium::CloseDevTools()
{
    QWebEnginePage *DevTools = FDevToolsPage.data();
    FDevToolsPage = nullptr;
    FDevToolsReady = false;
    FDevToolsOutbox.clear();
    if (!DevTools)
        return;
    if (FPage && FPage->devToolsPage() == DevTools)
        FPage->setDevToolsPage(nullptr);
    DevTools->deleteLater();
}
