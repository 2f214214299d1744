#pragma once

// Scripted answers to the modal dialogs the calendar view's handlers open, for its widget tests.

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// Scripted answers to the modal dialogs a handler opens: each step waits (up to 5 s) for a
// visible modal widget it matches and acts on it, from inside that dialog's event loop.
struct TModalStep {
    std::function<bool(QWidget *)> Matches;
    std::function<void(QWidget *)> Act;
};

class TModalScript
{
public:
    explicit TModalScript(std::vector<TModalStep> Steps) : Steps(std::move(Steps))
    {
        Clock.start();
        QTimer::singleShot(0, &Timer, [this] { Poll(); });
    }
    bool Finished() const { return Next == Steps.size(); }

private:
    void Poll()
    {
        if (Finished() || Clock.elapsed() > 5000)
            return;
        QWidget *Modal = QApplication::activeModalWidget();
        if (Modal && Modal->isVisible() && Steps[Next].Matches(Modal))
            Steps[Next++].Act(Modal);
        QTimer::singleShot(10, &Timer, [this] { Poll(); });
    }

    std::vector<TModalStep> Steps;
    std::size_t Next = 0;
    QElapsedTimer Clock;
    QObject Timer;
};

// Reads a message box's text (which must be plain text) and closes it.
inline TModalStep MessageBoxStep(QString &Text)
{
    return {[](QWidget *W) { return qobject_cast<QMessageBox *>(W) != nullptr; },
            [&Text](QWidget *W) {
                auto *Box = static_cast<QMessageBox *>(W);
                Text = Box->text();
                EXPECT_EQ(Box->textFormat(), Qt::PlainText);
                Box->accept();
            }};
}
