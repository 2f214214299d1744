// Camera and microphone requests of the browser component on Qt WebEngine.
//
// Qt WebEngine keeps the page's waiting media requests in one queue: it reports each request as
// it comes, reports the oldest one again after every answer, applies every answer (whatever
// origin and feature it names) to the oldest one, refusing it when the origin differs, and drops
// the requests of a document that goes away without a word. The component therefore mirrors that
// queue: a report that matches a waiting request is the same request again, answers are
// delivered oldest first, and at a main-frame navigation the mirrored requests are withdrawn and
// never answered, so that an answer cannot land on a request of the next document.

#include "uChromium.h"

#include "uAsyncCall.h"
#include "uMacCefThreadFpu.h"

#include <QWebEnginePage>

struct TCefMediaQueueEntry {
    QUrl Origin;
    QWebEnginePage::Feature Feature = QWebEnginePage::MediaAudioCapture;
    std::int32_t Generation = 0;
    std::uint32_t Mask = 0;
    bool Answered = false;
    bool Granted = false;
    bool Withdrawn = false; // the engine dropped it, or the page went away
};

namespace
{
std::uint32_t MediaMask(QWebEnginePage::Feature Feature)
{
    switch (Feature) {
    case QWebEnginePage::MediaAudioCapture:
        return CefMediaAudioCapture;
    case QWebEnginePage::MediaVideoCapture:
        return CefMediaVideoCapture;
    case QWebEnginePage::MediaAudioVideoCapture:
        return CefMediaAudioCapture | CefMediaVideoCapture;
    case QWebEnginePage::DesktopVideoCapture:
        return CefMediaDesktopCapture;
    case QWebEnginePage::DesktopAudioVideoCapture:
        return CefMediaDesktopCapture | CefMediaAudioCapture;
    default:
        return 0; // not a capture request: left to the engine
    }
}
} // namespace

void TCefMediaAccessCallback::Continue(std::uint32_t Mask)
{
    if (!FEntry || FEntry->Answered)
        return;
    FEntry->Answered = true;
    FEntry->Granted = Mask == FEntry->Mask && (Mask & CefMediaDesktopCapture) == 0;
    if (TChromium *Owner = FOwner.data())
        Owner->DeliverMediaAnswers();
}

void TCefMediaAccessCallback::Cancel()
{
    if (!FEntry || FEntry->Answered)
        return;
    FEntry->Answered = true;
    FEntry->Granted = false;
    if (TChromium *Owner = FOwner.data())
        Owner->DeliverMediaAnswers();
}

bool TCefMediaAccessCallback::Pending() const
{
    return FEntry && !FEntry->Answered && !FEntry->Withdrawn && FOwner && FOwner->Initialized();
}

void TChromium::ConnectMediaRequests(QWebEnginePage *Page)
{
    connect(Page, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl &Origin, QWebEnginePage::Feature Feature) {
                MacCefThreadFpuHook();
                CallGuarded([&] { MediaRequested(Origin, Feature); });
            });
    connect(Page, &QWebEnginePage::featurePermissionRequestCanceled, this,
            [this](const QUrl &Origin, QWebEnginePage::Feature Feature) {
                MacCefThreadFpuHook();
                CallGuarded([&] { MediaRequestCanceled(Origin, Feature); });
            });
}

void TChromium::MediaRequested(const QUrl &Origin, int FeatureValue)
{
    const auto Feature = static_cast<QWebEnginePage::Feature>(FeatureValue);
    const std::uint32_t Mask = MediaMask(Feature);
    if (Mask == 0 || !Initialized() || !OnMediaAccessRequest)
        return;
    for (const auto &Entry : FMediaQueue)
        if (Entry->Origin == Origin && Entry->Feature == Feature && Entry->Generation == FDocumentGeneration)
            return; // reported again, or the same request from another frame: one answer each, in turn
    auto Entry = std::make_shared<TCefMediaQueueEntry>();
    Entry->Origin = Origin;
    Entry->Feature = Feature;
    Entry->Generation = FDocumentGeneration;
    Entry->Mask = Mask;
    FMediaQueue.push_back(Entry);
    auto Callback = std::make_shared<TCefMediaAccessCallback>();
    Callback->FOwner = this;
    Callback->FEntry = Entry;
    OnMediaAccessRequest(Callback, Origin.toString(QUrl::FullyEncoded), Mask);
}

void TChromium::MediaRequestCanceled(const QUrl &Origin, int FeatureValue)
{
    const auto Feature = static_cast<QWebEnginePage::Feature>(FeatureValue);
    for (auto It = FMediaQueue.begin(); It != FMediaQueue.end(); ++It)
        if ((*It)->Origin == Origin && (*It)->Feature == Feature) {
            (*It)->Withdrawn = true;
            FMediaQueue.erase(It);
            break;
        }
    DeliverMediaAnswers();
}

void TChromium::DeliverMediaAnswers()
{
    while (!FMediaQueue.empty() && FMediaQueue.front()->Answered) {
        const std::shared_ptr<TCefMediaQueueEntry> Entry = FMediaQueue.front();
        FMediaQueue.pop_front();
        if (Entry->Withdrawn || !Initialized())
            continue;
        FPage->setFeaturePermission(Entry->Origin, Entry->Feature,
                                    Entry->Granted ? QWebEnginePage::PermissionGrantedByUser
                                                   : QWebEnginePage::PermissionDeniedByUser);
        if (Entry->Granted) {
            ++FMediaGrants;
            const std::uint32_t Before = FGrantedMedia;
            SetGrantedMedia(FGrantedMedia | Entry->Mask);
            if (FGrantedMedia == Before)
                Q_EMIT MediaAccessChange((FGrantedMedia & CefMediaVideoCapture) != 0,
                                         (FGrantedMedia & CefMediaAudioCapture) != 0);
        }
    }
}

void TChromium::MainFrameNavigationStarted()
{
    ++FDocumentGeneration;
    for (const auto &Entry : FMediaQueue)
        Entry->Withdrawn = true;
    FMediaQueue.clear();
    FMediaGrants = 0;
    SetGrantedMedia(0);
}

void TChromium::SetGrantedMedia(std::uint32_t Mask)
{
    if (Mask == FGrantedMedia)
        return;
    FGrantedMedia = Mask;
    Q_EMIT MediaAccessChange((Mask & CefMediaVideoCapture) != 0, (Mask & CefMediaAudioCapture) != 0);
}
