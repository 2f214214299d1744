// The application menu (its items, the About dialog, the Services menu rebuilt from its entries
// and in the window after adding, hibernating and removing a service), the tray item on a
// desktop without a tray, and the settings sheet's dark or light palette.

#include "uContainer.h"
#include "uMacAppMenu.h"
#include "uMacSettingsAppearance.h"
#include "uMacStatusMenu.h"

#include "ContainerTestSupport.h"
#include "TestFolder.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// A menu as lines: captions, "-" for a separator, "Sub>" + the submenu's items.
std::vector<std::string> Describe(const QMenu *Menu)
{
    // A submenu gives no line of its own, only one for each of its items with the caption in
    // front; an empty submenu therefore leaves no trace in the result.
    std::vector<std::string> Lines;
    for (const QAction *Item : Menu->actions()) {
        if (Item->isSeparator())
            Lines.push_back("-");
        else if (Item->menu())
            for (const std::string &Line : Describe(Item->menu()))
                Lines.push_back(Item->text().toStdString() + ">" + Line);
        else
            Lines.push_back(Item->text().toStdString());
    }
    return Lines;
}

// Takes a path in the form Describe prints, and returns null when nothing matches.
QAction *Find(const QMenu *Menu, const std::string &Path)
{
    for (QAction *Item : Menu->actions()) {
        const std::string Caption = Item->text().toStdString();
        // rfind with position 0 tests for a prefix. "Hibernated>Slack" enters the submenu
        // Hibernated and goes on with "Slack". The first submenu that fits decides, and its later
        // siblings are not tried.
        if (Item->menu() && Path.rfind(Caption + ">", 0) == 0)
            return Find(Item->menu(), Path.substr(Caption.size() + 1));
        if (!Item->menu() && Caption == Path)
            return Item;
    }
    return nullptr;
}
} // namespace

TEST(MacAppMenu, TheApplicationMenuAndTheAboutDialog)
{
    QMainWindow Form;
    auto *Menu = new TMacAppMenu(&Form);
    const QList<QAction *> Top = Form.menuBar()->actions();
    ASSERT_EQ(Top.size(), 2);
    EXPECT_EQ(Top[0]->text(), QStringLiteral("Quillora"));
    EXPECT_EQ(Top[1]->text(), QStringLiteral("Services"));
    EXPECT_EQ(Describe(Menu->AppItem), (std::vector<std::string>{"About Quillora", "Quit Quillora"}));
    EXPECT_EQ(Find(Menu->AppItem, "Quit Quillora")->shortcut(), QKeySequence(QKeySequence::Quit));
    // The menu stays empty until the first refresh; even "Add New Service" is put in by
    // RefreshServices.
    EXPECT_TRUE(Menu->ServicesItem->actions().isEmpty());

    // The empty version comes first and must be shown as "Unknown".
    for (const char *Version : {"", "2.4.1"}) {
        QCoreApplication::setApplicationVersion(QString::fromLatin1(Version));
        // The caller deletes the dialog. That happens while its parent Form is still alive, so a
        // destroyed child has left the parent's list before Form goes.
        std::unique_ptr<QDialog> About(Menu->CreateAboutDialog());
        EXPECT_EQ(About->objectName(), QStringLiteral("QuilloraAboutDialog"));
        EXPECT_EQ(About->windowTitle(), QStringLiteral("About Quillora"));
        EXPECT_EQ(About->parentWidget(), &Form);
        EXPECT_EQ(About->size(), QSize(360, 300));
        auto *Icon = About->findChild<QLabel *>(QStringLiteral("AboutIcon"));
        ASSERT_NE(Icon, nullptr);
        // Centred in the width of 360: 132 + 96 / 2 = 180. The button below is centred too, with
        // 135 + 90 / 2 = 180.
        EXPECT_EQ(Icon->geometry(), QRect(132, 20, 96, 96));
        // The About image of the asset folder, drawn from our SVG at build time.
        EXPECT_FALSE(Icon->pixmap().isNull());
        EXPECT_EQ(About->findChild<QLabel *>(QStringLiteral("AboutName"))->text(), QStringLiteral("Quillora"));
        EXPECT_EQ(About->findChild<QLabel *>(QStringLiteral("AboutVersion"))->text().toStdString(),
                  std::string("Version ") + (*Version ? Version : "Unknown"));
        auto *Ok = About->findChild<QPushButton *>(QStringLiteral("AboutOK"));
        ASSERT_NE(Ok, nullptr);
        EXPECT_TRUE(Ok->isDefault());
        EXPECT_EQ(Ok->geometry(), QRect(135, 240, 90, 32));
    }
    // The version belongs to the whole process, so it is cleared for the tests that follow.
    QCoreApplication::setApplicationVersion(QString());

    // The window must be visible first, or the check after Quit would pass without anything having
    // been closed.
    Form.show();
    Find(Menu->AppItem, "Quit Quillora")->trigger();
    EXPECT_FALSE(Form.isVisible());
}

TEST(MacAppMenu, TheServicesMenuIsRebuiltOnceFromTheLastEntries)
{
    // An entry holds the caption, the service index and whether it is hibernated. Running services
    // come first in the given order, then the calendar, then the hibernated ones, and the add item
    // closes the menu. A separator appears only after a group that has something in it, so "only
    // hibernated" does not start with one.
    const struct {
        const char *Name;
        TMacServiceMenuEntries Entries;
        bool Calendar;
        std::vector<std::string> Lines;
    } Cases[] = {
        {"nothing", {}, false, {"Add New Service"}},
        {"calendar only", {}, true, {"ZarvoCalendar", "-", "Add New Service"}},
        {"only hibernated", {{"Old", 2, true}, {"Older", 5, true}}, false,
         {"Hibernated>Old", "Hibernated>Older", "-", "Add New Service"}},
        {"mixed",
         {{"Zoho Mail", 4, false}, {"Slack", 1, true}, {"Gmail", 0, false}},
         true,
         {"Zoho Mail", "Gmail", "ZarvoCalendar", "-", "Hibernated>Slack", "-", "Add New Service"}},
    };
    QMainWindow Form;
    auto *Menu = new TMacAppMenu(&Form);
    std::vector<std::pair<int, bool>> Chosen;
    int Calendar = 0, Add = 0;
    Menu->OnServiceSelected = [&](std::int32_t Index, bool Hibernated) { Chosen.emplace_back(Index, Hibernated); };
    Menu->OnSelectCalendar = [&] { ++Calendar; };
    Menu->OnAddService = [&] { ++Add; };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // A burst: only the last data is built, once, by the timer.
        Menu->SetServices({{"Stale", 9, false}}, false);
        Menu->SetServices(Case.Entries, Case.Calendar);
        EXPECT_TRUE(Menu->RefreshTimer->isActive());
        EXPECT_TRUE(Menu->RefreshTimer->isSingleShot());
        // Called directly instead of waiting for the timer. It must also stop the timer, or the
        // same data would be built a second time.
        Menu->RefreshServices();
        EXPECT_FALSE(Menu->RefreshTimer->isActive());
        EXPECT_EQ(Describe(Menu->ServicesItem), Case.Lines);
    }
    // The clicks rely on the menu left by the last case, so "mixed" has to stay at the end of the
    // table.
    Find(Menu->ServicesItem, "Gmail")->trigger();
    Find(Menu->ServicesItem, "Hibernated>Slack")->trigger();
    Find(Menu->ServicesItem, "ZarvoCalendar")->trigger();
    Find(Menu->ServicesItem, "Add New Service")->trigger();
    // The callback gets the index stored in the entry, not the position in the menu: Gmail stands
    // second but reports 0.
    EXPECT_EQ(Chosen, (std::vector<std::pair<int, bool>>{{0, false}, {1, true}}));
    EXPECT_EQ(Calendar, 1);
    EXPECT_EQ(Add, 1);
}

class MacMenuWindowTest : public ::testing::Test
{
protected:
    TTestFolder Folder;
    // Runs before the test body creates a window, so the configuration folder is already the
    // temporary one when the form is built.
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", Folder.Path().c_str(), 1); }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }
};

TEST_F(MacMenuWindowTest, TheServicesMenuAfterAddingHibernatingAndRemovingServices)
{
    // The capture surrounds the constructor alone, since that is where the message about the tray
    // checked at the end is printed.
    testing::internal::CaptureStderr();
    TContainerForm Form;
    const std::string Err = testing::internal::GetCapturedStderr();
    ASSERT_NE(Form.AppMenu, nullptr);
    EXPECT_EQ(Form.menuBar()->actions().size(), 2);
    // Rebuilds at once rather than waiting for the timer, and stops the timer, so each later
    // isActive check speaks for the step just before it.
    auto Services = [&] {
        Form.AppMenu->RefreshServices();
        return Describe(Form.AppMenu->ServicesItem);
    };
    EXPECT_EQ(Services(), std::vector<std::string>{"Add New Service"});

    Form.AddService(5);  // slack
    Form.AddService(11); // chatgpt
    // Has to be asked before Services() runs. It shows that adding a service schedules the rebuild
    // by itself.
    EXPECT_TRUE(Form.AppMenu->RefreshTimer->isActive());
    EXPECT_EQ(Services(), (std::vector<std::string>{"Slack", "ChatGPT", "-", "Add New Service"}));

    // Counts the services in the order they were added, so 0 is Slack.
    Form.SetHibernated(0, true);
    EXPECT_TRUE(Form.AppMenu->RefreshTimer->isActive());
    EXPECT_EQ(Services(), (std::vector<std::string>{"ChatGPT", "-", "Hibernated>Slack", "-", "Add New Service"}));
    // Choosing the hibernated one wakes it and shows it.
    Find(Form.AppMenu->ServicesItem, "Hibernated>Slack")->trigger();
    EXPECT_EQ(Form.PageControl->currentWidget(), Form.Sheets[0]);
    EXPECT_EQ(Services(), (std::vector<std::string>{"Slack", "ChatGPT", "-", "Add New Service"}));

    {
        // The script must be in place before RemoveService, which asks for confirmation and waits
        // for the answer. Done then shows that the question really came up.
        TDialogScript Script;
        Script.Message(QMessageBox::Yes);
        Form.RemoveService(1);
        EXPECT_TRUE(Script.Done());
    }
    EXPECT_EQ(Services(), (std::vector<std::string>{"Slack", "-", "Add New Service"}));
    Find(Form.AppMenu->ServicesItem, "Add New Service")->trigger();
    EXPECT_EQ(Form.PageControl->currentWidget(), Form.SettingsSheet);
    EXPECT_TRUE(Form.AddServicePanel->isVisibleTo(Form.SettingsSheet));

    // No tray on this desktop: the window runs without the item and says why, once.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    EXPECT_EQ(Form.StatusMenu, nullptr);
    const std::string Sentence =
        "Quillora: unable to create menu-bar icon: Unable to create the Quillora menu-bar item.\n";
    EXPECT_NE(Err.find(Sentence), std::string::npos) << Err;
    // The first and the last place found are the same, so the sentence was printed exactly once.
    EXPECT_EQ(Err.find(Sentence), Err.rfind(Sentence)) << Err;
}

TEST(MacSettingsAppearance, GivesTheControlAndItsChildrenTheDarkOrLightPalette)
{
    SetMacSettingsAppearance(nullptr, true); // nothing for no control
    QWidget Sheet;
    auto *Child = new QPushButton(QStringLiteral("OK"), &Sheet);
    // Dark is applied a second time after light, so the change is tested in both directions and
    // not just from the initial palette.
    for (const bool Dark : {true, false, true}) {
        SetMacSettingsAppearance(&Sheet, Dark);
        // The button is checked along with its parent, because the palette has to reach controls
        // that were created before the call.
        for (const QWidget *Control : std::vector<const QWidget *>{&Sheet, Child}) {
            const QPalette &Palette = Control->palette();
            // Lightness runs from 0 to 255 and 128 splits it in the middle. Backgrounds must be on
            // the dark side exactly when the two text colours are on the light one, which leaves
            // the exact shades free.
            EXPECT_EQ(Palette.color(QPalette::Window).lightness() < 128, Dark);
            EXPECT_EQ(Palette.color(QPalette::Base).lightness() < 128, Dark);
            EXPECT_EQ(Palette.color(QPalette::Text).lightness() < 128, !Dark);
            EXPECT_EQ(Palette.color(QPalette::ButtonText).lightness() < 128, !Dark);
        }
    }
}
