// Camera and microphone requests of the view: each request that may be asked waits in a short
// queue and is put to the user in a small modal dialog, one at a time; the engine is answered
// only when the page is still the one that asked. Nothing is granted without the dialog.
//
// The red notice in the bottom strip errs on the side of showing: it goes on when a request is
// granted and goes off when the page navigates its main frame, the browser closes, or the page
// has stopped every capture it was granted. The engine of this build reports no end of a
// capture, so a watcher runs in every frame before the page's own scripts: it keeps the original
// capture and track functions, follows every track that getUserMedia hands out (and their
// clones) and reports, under a secret only its closure knows, how many captures it saw start
// and which kinds still run. A capture is taken as stopped only when the watchers account for
// every grant and report nothing running; a grant that no watcher saw (a frame without one, an
// older API) keeps the notice on until the page navigates.

#include "uMainForm.h"

#include "uAsyncCall.h"
#include "uChromium.h"
#include "uGuid.h"
#include "uLog.h"
#include "uMediaPermissions.h"

#include <QBoxLayout>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace
{
constexpr std::size_t MaxPendingMediaRequests = 4;
const QLatin1String CaptureReportPrefix("QUILLORA_MEDIA:");

// The capture watcher. %1 is the view's secret. Everything it calls is taken before the page runs
// and called through Reflect.apply, so that a page that replaces prototypes changes nothing here.
const char *const CaptureWatcher = R"JS((() => {
  const secret = '%1';
  const md = window.MediaDevices && MediaDevices.prototype;
  const T = window.MediaStreamTrack && MediaStreamTrack.prototype;
  const S = window.MediaStream && MediaStream.prototype;
  if (!md || !T || !S || !md.getUserMedia || !window.WeakRef || !window.FinalizationRegistry) return;
  const apply = Reflect.apply, log = console.log, own = Object.getOwnPropertyDescriptor;
  const gum = md.getUserMedia, stop = T.stop, cloneTrack = T.clone, cloneStream = S.clone;
  const tracksOf = S.getTracks, then = Promise.prototype.then, listen = EventTarget.prototype.addEventListener;
  const stateOf = own(T, 'readyState').get, kindOf = own(T, 'kind').get;
  const deref = WeakRef.prototype.deref, Ref = WeakRef;
  const mapSet = Map.prototype.set, mapDelete = Map.prototype.delete, mapEach = Map.prototype.forEach;
  const setHas = WeakSet.prototype.has, setAdd = WeakSet.prototype.add;
  const register = FinalizationRegistry.prototype.register;
  const random = crypto.getRandomValues.bind(crypto);
  const id = apply(Array.prototype.join, random(new Uint32Array(4)), ['-']);
  const live = new Map(), known = new WeakSet();
  let next = 0, started = 0;
  const report = () => {
    let mask = 0;
    apply(mapEach, live, [(ref, key) => {
      const track = apply(deref, ref, []);
      if (!track || apply(stateOf, track, []) === 'ended') apply(mapDelete, live, [key]);
      else mask |= apply(kindOf, track, []) === 'audio' ? 1 : 2;
    }]);
    apply(log, console, ['QUILLORA_MEDIA:' + secret + ':' + id + ':' + started + ':' + mask]);
  };
  const gone = new FinalizationRegistry(report);
  const follow = track => {
    if (apply(setHas, known, [track])) return;
    apply(setAdd, known, [track]);
    apply(mapSet, live, [next++, new Ref(track)]);
    apply(listen, track, ['ended', report]);
    apply(register, gone, [track, 0]);
  };
  const followAll = stream => { const list = apply(tracksOf, stream, []); for (let i = 0; i < list.length; ++i) follow(list[i]); };
  md.getUserMedia = function getUserMedia(constraints) {
    return apply(then, apply(gum, this, [constraints]), [stream => { ++started; followAll(stream); report(); return stream; }]);
  };
  T.stop = function stop_() { apply(stop, this, []); report(); };
  T.clone = function clone() {
    const copy = apply(cloneTrack, this, []);
    if (apply(setHas, known, [this])) { follow(copy); report(); }
    return copy;
  };
  S.clone = function clone() {
    const copy = apply(cloneStream, this, []);
    const list = apply(tracksOf, this, []);
    let ours = false;
    for (let i = 0; i < list.length; ++i) ours = ours || apply(setHas, known, [list[i]]);
    if (ours) { followAll(copy); report(); }
    return copy;
  };
})();)JS";

QLabel *DialogLabel(QDialog *Dialog, const QString &Text, int Left, int Top, int Width, int Height)
{
    auto *Label = new QLabel(Dialog);
    Label->setTextFormat(Qt::PlainText); // ampersands and markup as they are
    Label->setText(Text);
    Label->setGeometry(Left, Top, Width, Height);
    Label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return Label;
}
} // namespace

void TMainForm::InstallMediaHandlers()
{
    MediaIndicator->setFixedWidth(180);
    MediaIndicator->setAlignment(Qt::AlignCenter);
    QFont IndicatorFont = MediaIndicator->font();
    IndicatorFont.setPixelSize(9);
    IndicatorFont.setBold(true);
    MediaIndicator->setFont(IndicatorFont);
    QPalette Palette = MediaIndicator->palette();
    Palette.setColor(QPalette::WindowText, QColor(210, 65, 60));
    MediaIndicator->setPalette(Palette);
    MediaIndicator->setToolTip(QStringLiteral("Camera or microphone is active in this service"));
    // Right-aligned in the bottom strip, whatever else it shows.
    if (auto *Layout = qobject_cast<QBoxLayout *>(AddressPnl->layout()))
        Layout->insertStretch(Layout->indexOf(MediaIndicator), 0);

    const auto Secret = NewBracedGuid();
    if (!Secret)
        throw EMainForm("Unable to initialize Gmail account detection.");
    CaptureToken = *Secret;

    Chromium1->OnMediaAccessRequest = [this](const ICefMediaAccessCallback &Callback, const QString &Origin,
                                             std::uint32_t Mask) {
        Chromium1MediaAccessRequest(Callback, Origin, Mask);
    };
    connect(Chromium1, &TChromium::MediaAccessChange, this, [this](bool Video, bool Audio) {
        CallGuarded([&] { Chromium1MediaAccessChange(Video, Audio); });
    });
}

void TMainForm::Chromium1MediaAccessRequest(const std::shared_ptr<TCefMediaAccessCallback> &Callback,
                                            const QString &RequestOrigin, std::uint32_t Mask)
{
    if (!Callback)
        return;
    const std::string Requesting = RequestOrigin.toStdString();
    const std::string Origin = MediaOrigin(Requesting);
    const std::string MainUrl = MainFrameAddress();
    if (Origin.empty() || !ValidMediaRequest(Mask) || Closing || !ChromiumInitialized() || MainUrl.empty()) {
        Callback->Cancel();
        return;
    }
    TPendingMediaRequest Request;
    Request.Callback = Callback;
    Request.Origin = Origin;
    Request.FrameUrl = Requesting;
    Request.MainUrl = MainUrl;
    Request.Permissions = Mask;
    Request.Generation = NavigationGeneration.load();
    bool Added = false;
    {
        std::lock_guard<std::mutex> Lock(MediaRequestsLock);
        if (PendingMediaRequests.size() < MaxPendingMediaRequests) {
            PendingMediaRequests.push_back(std::move(Request));
            Added = true;
        }
    }
    if (!Added) {
        Callback->Cancel();
        return;
    }
    QueueAsyncCall(this, [this] { MediaPermissionPromptMsg(); });
}

bool TMainForm::MediaRequestIsCurrent(const TPendingMediaRequest &Request)
{
    const bool BrowserValid = ChromiumInitialized() && Request.Callback && Request.Callback->Pending();
    // The engine names no frame: the requesting origin stands for it while its request waits.
    const bool FrameValid = BrowserValid;
    return MediaRequestStillValid(Closing, BrowserValid, FrameValid, Request.Generation, NavigationGeneration.load(),
                                  Request.FrameUrl, BrowserValid ? Request.FrameUrl : std::string(), Request.MainUrl,
                                  MainFrameAddress());
}

void TMainForm::MediaPermissionPromptMsg()
{
    if (MediaPromptBusy)
        return;
    TPendingMediaRequest Request;
    {
        std::lock_guard<std::mutex> Lock(MediaRequestsLock);
        if (PendingMediaRequests.empty())
            return;
        Request = std::move(PendingMediaRequests.front());
        PendingMediaRequests.pop_front();
    }
    MediaPromptBusy = true;
    QPointer<TMainForm> Self(this);
    try {
        bool Allow = false;
        if (MediaRequestIsCurrent(Request))
            Allow = AskMediaPermission(Request) && Self && MediaRequestIsCurrent(Request);
        if (Allow)
            Request.Callback->Continue(Request.Permissions);
        else
            Request.Callback->Cancel();
    } catch (const std::exception &Error) {
        WriteStdErrLine(std::string("Quillora media permission: ") + Error.what());
        Request.Callback->Cancel();
    }
    if (!Self)
        return;
    MediaPromptBusy = false;
    bool More = false;
    {
        std::lock_guard<std::mutex> Lock(MediaRequestsLock);
        More = !PendingMediaRequests.empty();
    }
    if (More)
        QueueAsyncCall(this, [this] { MediaPermissionPromptMsg(); });
}

bool TMainForm::AskMediaPermission(const TPendingMediaRequest &Request)
{
    const std::string Description = MediaRequestDescription(Request.Permissions);
    if (Description.empty())
        return false;
    auto *Dialog = new QDialog(this, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    Dialog->setWindowTitle(QStringLiteral("Camera and microphone access"));
    Dialog->setFixedSize(510, 245);
    QFont DialogFont = Dialog->font();
    DialogFont.setFamily(QStringLiteral("Lato"));
    Dialog->setFont(DialogFont);
    if (const QScreen *Screen = QGuiApplication::primaryScreen())
        Dialog->move(Screen->availableGeometry().center() - Dialog->rect().center());

    QLabel *Title = DialogLabel(Dialog, QStringLiteral("Allow access to your %1?").arg(QString::fromStdString(Description)),
                                22, 18, 465, 26);
    QFont TitleFont = Title->font();
    TitleFont.setPixelSize(14);
    TitleFont.setBold(true);
    Title->setFont(TitleFont);
    DialogLabel(Dialog,
                QStringLiteral("Service: ") +
                    (ServiceName.empty() ? QStringLiteral("Service") : QString::fromStdString(ServiceName)),
                24, 55, 460, 26);
    DialogLabel(Dialog, QStringLiteral("Requesting site: ") + QString::fromStdString(Request.Origin), 24, 83, 460, 63)
        ->setWordWrap(true);
    const std::string MainOrigin = MediaOrigin(Request.MainUrl);
    const bool Embedded =
        !MainOrigin.empty() && QString::fromStdString(MainOrigin).compare(QString::fromStdString(Request.Origin),
                                                                          Qt::CaseInsensitive) != 0;
    const QString Context = Embedded ? QStringLiteral("The request is embedded in %1.").arg(QString::fromStdString(MainOrigin))
                                : QStringLiteral("This choice applies to this request.");
    DialogLabel(Dialog, Context, 24, 151, 460, 37)->setWordWrap(true);

    auto *Deny = new QPushButton(QStringLiteral("Deny"), Dialog);
    Deny->setGeometry(270, 201, 100, 32);
    auto *Allow = new QPushButton(QStringLiteral("Allow"), Dialog);
    Allow->setGeometry(378, 201, 108, 32);
    Deny->setDefault(true);
    connect(Deny, &QPushButton::clicked, Dialog, &QDialog::reject);
    connect(Allow, &QPushButton::clicked, Dialog, &QDialog::accept);

    // The view may be gone when the dialog returns: nothing of it is touched after.
    return RunModalDialog(Dialog) == QDialog::Accepted;
}

void TMainForm::CancelMediaRequests()
{
    std::deque<TPendingMediaRequest> Requests;
    {
        std::lock_guard<std::mutex> Lock(MediaRequestsLock);
        Requests.swap(PendingMediaRequests);
    }
    for (TPendingMediaRequest &Request : Requests)
        Request.Callback->Cancel();
}

void TMainForm::InstallCaptureWatcher()
{
    Chromium1->AddScriptOnNewDocument(QStringLiteral("quillora-capture-watcher"),
                                      QString::fromLatin1(CaptureWatcher).arg(QString::fromStdString(CaptureToken)),
                                      true);
}

bool TMainForm::CaptureConsoleMessage(const QString &Message)
{
    if (!Message.startsWith(CaptureReportPrefix))
        return false;
    // secret : frame : captures started : kinds running
    const QStringList Parts = Message.mid(CaptureReportPrefix.size()).split(QLatin1Char(':'));
    if (Parts.size() != 4 || Parts[0] != QString::fromStdString(CaptureToken))
        return true; // not ours to believe, nor the engine's to log
    bool StartedOk = false, MaskOk = false;
    const int Started = Parts[2].toInt(&StartedOk);
    const int Mask = Parts[3].toInt(&MaskOk);
    if (!StartedOk || !MaskOk || Started < 0 || Mask < 0 || Mask > 3)
        return true;
    CaptureWatchers[Parts[1].toStdString()] = {Started, Mask};
    UpdateMediaCaptureState();
    return true;
}

void TMainForm::Chromium1MediaAccessChange(bool HasVideoAccess, bool HasAudioAccess)
{
    if (!HasVideoAccess && !HasAudioAccess)
        CaptureWatchers.clear(); // a new document
    UpdateMediaCaptureState();
}

void TMainForm::UpdateMediaCaptureState()
{
    if (!Chromium1)
        return;
    const std::uint32_t Granted = Chromium1->GrantedMedia();
    int Seen = 0;
    std::int32_t Running = 0;
    for (const auto &[Frame, Watch] : CaptureWatchers) {
        Seen += Watch.first;
        Running |= Watch.second;
    }
    // Every grant accounted for by a watcher: what they report runs; otherwise every device granted.
    const std::int32_t State = Seen >= Chromium1->MediaGrantCount() ? Running : Running | std::int32_t(Granted & 3);
    if (MediaCaptureState.exchange(State) != State)
        QueueAsyncCall(this, [this] { MediaCaptureStateMsg(); });
}

void TMainForm::MediaCaptureStateMsg()
{
    const std::int32_t State = MediaCaptureState.load();
    if (State != 0)
        MediaIndicator->setText(
            QStringLiteral("\u25CF %1 in use").arg(QString::fromStdString(MediaRequestDescription(State))));
    MediaIndicator->setVisible(State != 0);
    AddressPnl->setVisible(State != 0);
}
