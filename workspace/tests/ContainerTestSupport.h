#pragma once

// Shared helpers of the main-window tests: answering the window's real modal dialogs, running
// the event loop until a condition holds, reading the settings file, and screenshots.

#include "uIniFile.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Answers the modal dialogs the code under test opens, in order: each step gets the dialog and
// must close it. The texts of the message boxes seen are kept.
class TDialogScript
{
public:
    TDialogScript()
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
        FTimer.start();
    }
    ~TDialogScript() { FTimer.stop(); }

    // Accepts a message box (or presses Button when given).
    TDialogScript &Message(QMessageBox::StandardButton Button = QMessageBox::Ok)
    {
        FSteps.push_back([this, Button](QWidget *Dialog) {
            auto *Box = qobject_cast<QMessageBox *>(Dialog);
            if (!Box) {
                Unexpected.push_back(Dialog->metaObject()->className());
                Dialog->close();
                return;
            }
            Messages.push_back(Box->text().toStdString());
            Box->done(Button);
        });
        return *this;
    }
    // Answers an input dialog with Text, or cancels it when Text is null.
    TDialogScript &Input(const char *Text)
    {
        FSteps.push_back([this, Text](QWidget *Dialog) {
            auto *Input = qobject_cast<QInputDialog *>(Dialog);
            if (!Input) {
                Unexpected.push_back(Dialog->metaObject()->className());
                Dialog->close();
                return;
            }
            Prompts.push_back(Input->labelText().toStdString());
            InitialTexts.push_back(Input->textValue().toStdString());
            if (Text) {
                Input->setTextValue(QString::fromUtf8(Text));
                Input->accept();
            } else
                Input->reject();
        });
        return *this;
    }
    // Presses the button captioned Caption in a dialog.
    TDialogScript &Press(const char *Caption)
    {
        FSteps.push_back([this, Caption](QWidget *Dialog) {
            for (QPushButton *Button : Dialog->findChildren<QPushButton *>())
                if (Button->text() == QLatin1String(Caption)) {
                    Button->click();
                    return;
                }
            Unexpected.push_back(Dialog->metaObject()->className());
            Dialog->close();
        });
        return *this;
    }
    bool Done() const { return FSteps.empty(); }

    std::vector<std::string> Messages;
    std::vector<std::string> Prompts;
    std::vector<std::string> InitialTexts;
    std::vector<std::string> Unexpected;

private:
    QTimer FTimer;
    std::deque<std::function<void(QWidget *)>> FSteps;
    QPointer<QWidget> FLast;

    void Poll()
    {
        QWidget *Dialog = QApplication::activeModalWidget();
        if (!Dialog || Dialog == FLast.data() || !Dialog->isVisible())
            return;
        FLast = Dialog;
        if (FSteps.empty()) {
            Unexpected.push_back(std::string("unscripted ") + Dialog->metaObject()->className());
            Dialog->close();
            return;
        }
        auto Step = std::move(FSteps.front());
        FSteps.pop_front();
        Step(Dialog);
    }
};

// Runs the event loop until Condition holds or TimeoutMs passed.
inline bool WaitUntil(const std::function<bool()> &Condition, int TimeoutMs = 20000)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (!Condition()) {
        if (std::chrono::steady_clock::now() > Deadline)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline std::string IniValue(const std::string &File, const std::string &Section, const std::string &Key)
{
    return TIniFile(File).ReadString(Section, Key, "<missing>");
}

// Saves a picture of Widget as <QUILLORA_SHOT_DIR>/<Name>.png when that variable is set.
inline void SaveShot(QWidget &Widget, const char *Name)
{
    const char *Folder = std::getenv("QUILLORA_SHOT_DIR");
    if (!Folder || !*Folder)
        return;
    Widget.grab().save(QString::fromUtf8(Folder) + QLatin1Char('/') + QString::fromUtf8(Name) +
                       QStringLiteral(".png"));
}
