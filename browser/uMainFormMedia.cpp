// Camera and microphone requests of the view: each request that may be asked waits in a short
// queue and is put to the user in a small modal dialog, one at a time; the engine is answered
// only when the page is still the one that asked. Nothing is granted without the dialog.
//
// The red notice in the bottom strip errs on the side of showing: it goes on when a request is
// granted and goes off only when the page navigates its main frame or the browser closes (the
// engine of this build reports no end of a capture), never on a page's word.

#include "uMainForm.h"

#include "uAsyncCall.h"
#include "uChromium.h"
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

    MediaDialog = Dialog;
    const bool Accepted = RunModalDialog(Dialog) == QDialog::Accepted;
    MediaDialog = nullptr;
    return Accepted;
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

void TMainForm::Chromium1MediaAccessChange(bool HasVideoAccess, bool HasAudioAccess)
{
    MediaCaptureState.store((HasAudioAccess ? 1 : 0) | (HasVideoAccess ? 2 : 0));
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
