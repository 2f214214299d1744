// The service view without a running engine, on the offscreen platform: creation, activation
// rules, the close of views and pop-outs without a browser, request contexts, zoom, and the
// deferred-call queue.

#include "uAsyncCall.h"
#include "uCefApplication.h"
#include "uMainForm.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

namespace
{
void ProcessEvents()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

std::string TempFolder()
{
    char Template[] = "/tmp/quillora-view-XXXXXX";
    return ::mkdtemp(Template);
}

TEST(MainFormTest, CreationGivesEachViewItsOwnScriptToken)
{
    TMainForm A, B;
    const std::regex Braced("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$");
    EXPECT_TRUE(std::regex_match(A.ScriptToken, Braced)) << A.ScriptToken;
    EXPECT_NE(A.ScriptToken, B.ScriptToken);
    EXPECT_EQ(A.GetUnreadCount(), -1);
    EXPECT_EQ(A.AudioEnabled.load(), 1);
    EXPECT_EQ(A.Address(), "about:blank");
    EXPECT_FALSE(A.AddressPnl->isVisibleTo(&A));
}

TEST(MainFormTest, SuspendedViewNeverStartsAndActiveViewWaitsForTheEngine)
{
    TMainForm Suspended;
    Suspended.StartSuspended = true;
    for (int i = 0; i < 3; ++i)
        Suspended.FormActivate();
    EXPECT_EQ(Suspended.RetryTimer, nullptr);
    EXPECT_FALSE(Suspended.BrowserCreated);

    // No engine in this process: the view retries every 100 ms and creates nothing.
    TMainForm Waiting;
    Waiting.FormActivate();
    Waiting.FormActivate();
    ASSERT_NE(Waiting.RetryTimer, nullptr);
    EXPECT_TRUE(Waiting.RetryTimer->isActive());
    EXPECT_EQ(Waiting.RetryTimer->interval(), 100);
    EXPECT_FALSE(Waiting.BrowserCreated);

    // Suspending it again stops the retries at the next tick.
    Waiting.StartSuspended = true;
    for (int i = 0; i < 30 && Waiting.RetryTimer->isActive(); ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(Waiting.RetryTimer->isActive());
    EXPECT_FALSE(Waiting.BrowserCreated);
}

TEST(MainFormTest, ViewWithoutBrowserClosesAtOnce)
{
    TMainForm View;
    View.show();
    EXPECT_TRUE(View.close());
    EXPECT_TRUE(View.BrowserClosed.load());
    EXPECT_FALSE(View.isVisible());
    EXPECT_FALSE(View.Closing);
}

TEST(MainFormTest, ViewClosesItsPopoutsFirstAndThenItself)
{
    auto *Parent = new TMainForm;
    QPointer<TMainForm> ParentGuard(Parent);
    Parent->show();
    std::vector<QPointer<TMainForm>> Popups;
    for (int i = 0; i < 2; ++i) {
        auto *Popup = new TMainForm;
        Popup->ParentView = Parent;
        Popup->setAttribute(Qt::WA_DeleteOnClose);
        Popup->show();
        std::lock_guard<std::mutex> Lock(Parent->StateLock);
        Parent->PopupForms.push_back(Popup);
        Popups.emplace_back(Popup);
    }
    auto *Prepared = new TMainForm;
    Prepared->ParentView = Parent;
    QPointer<TMainForm> PreparedGuard(Prepared);
    Parent->PreparedPopup = Prepared;

    // The first close is refused; the prepared form goes at once, the live pop-outs are asked.
    EXPECT_FALSE(Parent->close());
    EXPECT_TRUE(Parent->PopupsClosing);
    EXPECT_TRUE(PreparedGuard.isNull());
    EXPECT_TRUE(Parent->isVisible());

    // Each destroyed pop-out makes the parent try again; the last one lets it close.
    ProcessEvents();
    EXPECT_TRUE(Popups[0].isNull());
    EXPECT_TRUE(Popups[1].isNull());
    EXPECT_TRUE(Parent->PopupForms.empty());
    EXPECT_FALSE(Parent->isVisible());
    EXPECT_TRUE(Parent->BrowserClosed.load());
    delete Parent;
}

TEST(MainFormTest, PopoutBoundButNotReadyDefersItsClose)
{
    TMainForm Parent;
    TMainForm Popup;
    Popup.ParentView = &Parent;
    Popup.BrowserCreated = true; // bound to an engine popup, BrowserCreatedMsg not yet run
    Popup.show();
    EXPECT_FALSE(Popup.close());
    EXPECT_TRUE(Popup.CloseRequested);
    EXPECT_TRUE(Popup.isVisible());
}

TEST(MainFormTest, RequestContextRules)
{
    const std::string Folder = TempFolder();
    std::ofstream(Folder + "/file") << "x";
    struct TCase {
        const char *Name;
        std::string ProfileDirectory;
        const char *Error;
    } Cases[] = {
        {"empty folder", "", "Cannot create the service profile directory"},
        {"folder below a file", Folder + "/file/Profile-x", "Cannot create the service profile directory"},
        // The folder is made, but without an engine there is no context.
        {"no engine", Folder + "/chromium/Profile-gmail-1", "Cannot create the service browser profile"},
    };
    for (const TCase &Case : Cases) {
        TMainForm View;
        View.ProfileDirectory = Case.ProfileDirectory;
        try {
            View.EnsureRequestContext();
            ADD_FAILURE() << Case.Name << ": no error";
        } catch (const EMainForm &Error) {
            EXPECT_STREQ(Error.what(), Case.Error) << Case.Name;
        }
        EXPECT_EQ(View.RequestContext, nullptr) << Case.Name;
    }
    EXPECT_TRUE(std::filesystem::is_directory(Folder + "/chromium/Profile-gmail-1"));

    // A context already in the shared slot is taken as it is, whatever the folder.
    auto Shared = std::make_shared<TCefRequestContext>();
    ICefRequestContext Slot = Shared;
    TMainForm Member;
    Member.SharedContextSlot = &Slot;
    Member.EnsureRequestContext();
    EXPECT_EQ(Member.RequestContext, Shared);
    std::filesystem::remove_all(Folder);
}

TEST(MainFormTest, ZoomStepsAreHalfLevelsWithinFive)
{
    TMainForm View;
    struct TStep {
        int Delta;
        int Times;
        double Level;
    } Steps[] = {{1, 1, 0.5},    {1, 10, 5.0}, {0, 1, 0.0}, {-1, 3, -1.5},
                 {-1, 20, -5.0}, {1, 2, -4.0}, {0, 1, 0.0}};
    for (const TStep &Step : Steps) {
        for (int i = 0; i < Step.Times; ++i)
            View.AdjustServiceZoom(Step.Delta);
        EXPECT_DOUBLE_EQ(View.ZoomLevel, Step.Level) << Step.Delta << " x" << Step.Times;
    }
}

TEST(MainFormTest, QueuedCallsDieWithTheView)
{
    auto *View = new TMainForm;
    std::atomic<int> Ran{0};
    // Queued from another thread, as engine callbacks do, then the view goes first.
    std::thread([&] {
        QueueAsyncCall(View, [&] { ++Ran; });
        View->SendCompMessage(BrowserCloseFormMessage, 0);
        View->SendCompMessage(0xA7F, 0); // unknown: ignored
    }).join();
    delete View;
    ProcessEvents();
    EXPECT_EQ(Ran.load(), 0);

    TMainForm Alive;
    QueueAsyncCall(&Alive, [&] { ++Ran; });
    ProcessEvents();
    EXPECT_EQ(Ran.load(), 1);
}

TEST(MainFormTest, ErrorsOfQueuedCallsAreReportedNotThrown)
{
    TMainForm View;
    testing::internal::CaptureStderr();
    QueueAsyncCall(&View, [] { throw EMainForm("Cannot create the service browser"); });
    ProcessEvents();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Quillora: Cannot create the service browser\n");
}
} // namespace

int main(int Argc, char **Argv)
{
    testing::InitGoogleTest(&Argc, Argv);
    QApplication Application(Argc, Argv);
    return RUN_ALL_TESTS();
}
