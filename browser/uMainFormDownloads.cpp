// The view's downloads, file pickers and file drops. The engine asks on its UI thread (the main
// thread under Qt WebEngine) and waits for the answer: a download must be accepted or cancelled
// inside its request and a picker's files are the callback's return value, so both dialogs run
// modally right there. The browser component holds back a close while one is open, and a close
// of the view rejects the open dialog first.

#include "uMainForm.h"

#include "uAsyncCall.h"
#include "uBufferPanel.h"
#include "uChromium.h"
#include "uDownloads.h"
#include "uMacBrowserDrop.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QWebEngineDownloadRequest>

#include <algorithm>
#include <exception>

void TMainForm::InstallDownloadHandlers()
{
    Chromium1->OnBeforeDownload = [this](QWebEngineDownloadRequest *Request) { DownloadPromptMsg(Request); };
    Chromium1->OnFileDialog = [this](QWebEnginePage::FileSelectionMode Mode, const QStringList &,
                                     QStringList &Files) { return FileDialogPromptMsg(Mode, Files); };
}

int TMainForm::RunModalDialog(QDialog *Dialog)
{
    QPointer<QDialog> Guard(Dialog);
    QPointer<TChromium> Browser(Chromium1);
    OpenDialog = Dialog;
    if (Browser)
        Browser->BeginModalCallback();
    const int Result = Dialog->exec();
    if (Browser)
        Browser->EndModalCallback();
    delete Guard.data();
    return Result;
}

bool TMainForm::FileDialogPromptMsg(QWebEnginePage::FileSelectionMode Mode, QStringList &Files)
{
    // Folder and save pickers keep the engine's own handling.
    if (Mode != QWebEnginePage::FileSelectOpen && Mode != QWebEnginePage::FileSelectOpenMultiple)
        return false;
    Files.clear();
    if (Closing)
        return true;
    QPointer<TMainForm> Self(this);
    try {
        // The engine of this build hands over no title of its own.
        auto *Dialog = new QFileDialog(this, QStringLiteral("Choose files"));
        Dialog->setOption(QFileDialog::DontUseNativeDialog);
        Dialog->setFileMode(Mode == QWebEnginePage::FileSelectOpenMultiple ? QFileDialog::ExistingFiles
                                                                           : QFileDialog::ExistingFile);
        QStringList Chosen;
        connect(Dialog, &QFileDialog::filesSelected, Dialog,
                [&Chosen](const QStringList &Selected) { Chosen = Selected; });
        if (RunModalDialog(Dialog) == QDialog::Accepted && Self && !Closing)
            Files = Chosen;
    } catch (const std::exception &) {
        Files.clear();
        if (Self)
            QMessageBox::warning(this, QStringLiteral("Quillora"),
                                 QStringLiteral("Unable to open the file picker. Please try again."));
    }
    return true;
}

void TMainForm::DownloadPromptMsg(QWebEngineDownloadRequest *Request)
{
    QPointer<QWebEngineDownloadRequest> Item(Request);
    if (Closing) {
        Request->cancel();
        return;
    }
    // The engine resumes an interrupted download as a new request with the same id: it goes on
    // into the file already chosen, without a dialog.
    if (const auto Known = AcceptedDownloads.find(Request->id()); Known != AcceptedDownloads.end()) {
        AcceptDownload(Request, Known->second.Path);
        return;
    }
    const QString Suggested =
        Request->suggestedFileName().isEmpty() ? Request->downloadFileName() : Request->suggestedFileName();
    const QString FileName = QString::fromStdString(SanitizeDownloadFileName(Suggested.toStdString()));
    QPointer<TMainForm> Self(this);
    if (OnDownloadDetected)
        OnDownloadDetected(this);
    if (!Self || !Item)
        return;

    auto *Dialog = new QFileDialog(this, QStringLiteral("Save download"));
    Dialog->setOption(QFileDialog::DontUseNativeDialog);
    Dialog->setAcceptMode(QFileDialog::AcceptSave);
    Dialog->setFileMode(QFileDialog::AnyFile);
    const QString Folder = QString::fromStdString(SystemDownloadsFolder());
    if (QFileInfo(Folder).isDir())
        Dialog->setDirectory(Folder);
    Dialog->selectFile(FileName);
    QString Path;
    connect(Dialog, &QFileDialog::fileSelected, Dialog,
            [&Path](const QString &Selected) { Path = Selected; });
    const bool Chosen = RunModalDialog(Dialog) == QDialog::Accepted && !Path.isEmpty();
    if (!Item)
        return;
    // A cancelled dialog (or a view that closed meanwhile) answers nothing: the download is dropped.
    if (!Self || !Chosen || Closing) {
        Item->cancel();
        return;
    }
    if (OnDownloadChanged)
        OnDownloadChanged(this, Path.toStdString(), "Downloading");
    if (!Self || !Item)
        return;
    AcceptDownload(Item, Path);
}

void TMainForm::AcceptDownload(QWebEngineDownloadRequest *Request, const QString &Path)
{
    AcceptedDownloads[Request->id()] = {Path, Request};
    const QFileInfo Target(Path);
    Request->setDownloadDirectory(Target.absolutePath());
    Request->setDownloadFileName(Target.fileName());
    QPointer<QWebEngineDownloadRequest> Item(Request);
    connect(Request, &QWebEngineDownloadRequest::stateChanged, this,
            [this, Item] { CallGuarded([&] { DownloadUpdated(Item); }); });
    connect(Request, &QWebEngineDownloadRequest::isFinishedChanged, this,
            [this, Item] { CallGuarded([&] { DownloadUpdated(Item); }); });
    Request->accept();
}

void TMainForm::DownloadUpdated(QWebEngineDownloadRequest *Item)
{
    if (!Item)
        return;
    // The engine retries a transient interruption by itself, each time through a new request
    // for the same download: what the replaced request says is not the download's end.
    const auto Accepted = AcceptedDownloads.find(Item->id());
    if (Accepted == AcceptedDownloads.end() || Accepted->second.Request != Item)
        return;
    // So an interruption seen on the current request is the engine giving up (the download could
    // still be resumed by hand, so the engine never calls it finished); completion and
    // cancellation count once the engine is done with the download.
    std::string State;
    switch (Item->state()) {
    case QWebEngineDownloadRequest::DownloadCompleted:
        State = "Complete";
        break;
    case QWebEngineDownloadRequest::DownloadCancelled:
        State = "Canceled";
        break;
    case QWebEngineDownloadRequest::DownloadInterrupted:
        State = "Interrupted";
        break;
    default:
        return;
    }
    if (State != "Interrupted" && !Item->isFinished())
        return;
    const std::string Id = std::to_string(Item->id());
    const std::string Path =
        Item->downloadFileName().isEmpty()
            ? std::string()
            : QDir(Item->downloadDirectory()).filePath(Item->downloadFileName()).toStdString();
    if (Path.empty())
        return;
    {
        std::lock_guard<std::mutex> Lock(StateLock);
        if (std::find(ReportedDownloadIds.begin(), ReportedDownloadIds.end(), Id) !=
            ReportedDownloadIds.end())
            return;
        ReportedDownloadIds.push_back(Id);
        FinishedDownloadPaths.push_back(Path);
        FinishedDownloadStates.push_back(State);
    }
    QueueAsyncCall(this, [this] { DownloadSavedMsg(); });
}

void TMainForm::DownloadSavedMsg()
{
    std::vector<std::string> Paths;
    std::vector<std::string> States;
    {
        std::lock_guard<std::mutex> Lock(StateLock);
        Paths.swap(FinishedDownloadPaths);
        States.swap(FinishedDownloadStates);
    }
    for (std::size_t i = 0; i < Paths.size() && i < States.size(); ++i)
        if (OnDownloadChanged)
            OnDownloadChanged(this, Paths[i], States[i]);
}

void TMainForm::CancelPendingRequests()
{
    // The open picker or save dialog answers "cancel" once its loop returns.
    if (OpenDialog)
        OpenDialog->reject();
    CancelMediaRequests();
}

void TMainForm::EnableFileDrops()
{
    if (Chromium1)
        EnableMacBrowserDrop(Chromium1->View());
}

void TMainForm::DisableFileDrops()
{
    if (Chromium1)
        DisableMacBrowserDrop(Chromium1->View());
}
