// The settings page's sections, the Existing Accounts list with its drag ordering, the page of one
// account with its options, and the legal links.

#include "uContainer.h"

#include "uAccountRow.h"
#include "uAppTheme.h"
#include "uIconImages.h"
#include "uMainForm.h"
#include "uSettings.h"
#include "uSidebar.h"
#include "uSidebarDrag.h"
#include "uSystemBrowser.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>

#include <algorithm>

namespace
{
// The product web site of the two legal pages.
const char *const ProductSite = "https://www.quillora.app";

// The account rows start at y = RowTop and follow each other every RowPitch pixels; a row is 56
// high, so 8 pixels stay free between two rows. PositionAccountRows places the rows with these
// values and AccountDragOver turns a mouse position back into a place with them, so both must keep
// using the same pair.
constexpr int RowTop = 142;
constexpr int RowPitch = 64;

QColor Rgb(int Red, int Green, int Blue)
{
    return QColor(Red, Green, Blue);
}

// Names and other texts from the settings file are shown as plain text.
QLabel *PlainLabel(QWidget *Parent, const QString &Text, const QRect &Bounds, int PixelSize, bool Bold,
                   const QColor &Color)
{
    auto *Label = new QLabel(Parent);
    // Set before the text: a label detects rich text by default, and a name such as "<b>Mail</b>"
    // would be shown as bold markup rather than as typed.
    Label->setTextFormat(Qt::PlainText);
    Label->setText(Text);
    Label->setFont(LatoFont(PixelSize, Bold));
    QPalette Palette = Label->palette();
    Palette.setColor(QPalette::WindowText, Color);
    Label->setPalette(Palette);
    Label->setGeometry(Bounds);
    // A child added to a parent that is already on screen stays hidden until it is shown, and the
    // pages are rebuilt while they are open.
    Label->show();
    return Label;
}

// Leaves the check state and the handler to the caller. Callers set the state first and connect
// toggled afterwards, so that building a page does not run a change handler.
QCheckBox *OptionCheck(QWidget *Parent, const char *Caption, const QRect &Bounds)
{
    auto *Check = new QCheckBox(QString::fromLatin1(Caption), Parent);
    QPalette Palette = Check->palette();
    Palette.setColor(QPalette::WindowText, Qt::white);
    Palette.setColor(QPalette::ButtonText, Qt::white);
    Check->setPalette(Palette);
    Check->setGeometry(Bounds);
    Check->show();
    return Check;
}

// Sets a box that program code changes without running its change handler.
void SetCheckedQuietly(QCheckBox *Check, bool Value)
{
    if (!Check)
        return;
    const QSignalBlocker Blocker(Check);
    Check->setChecked(Value);
}

// Frees the rebuilt contents of a scroll box. The controls leave the tree at once and are
// deleted later: the click that rebuilds may come from one of them.
void ClearBox(QScrollArea *Box)
{
    // The loop walks a list made beforehand, so taking children away from the content does not
    // disturb it. Direct children are enough, as the deeper controls go with their parents.
    for (QWidget *Control : Box->widget()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        Control->hide();
        // Detached now, not only when the deletion runs: the rebuild that follows must not share
        // the content widget with the old controls.
        Control->setParent(nullptr);
        Control->deleteLater();
    }
}

std::string ProviderName(const std::string &Provider)
{
    // A negative index means that the provider is not in the table; its stored identifier then
    // serves as the name.
    const int Index = ProviderIndex(Provider);
    return Index >= 0 ? ProviderNames[Index] : Provider;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Sections and legal links

void TContainerForm::ShowSettingsSection(int Tag)
{
    // Tags 0 to 3 each show one panel, and another tag hides them all. The page of a single
    // account has no tag, so it is hidden in every case; this is how its "Back to Accounts" button
    // leaves it.
    AddServicePanel->setVisible(Tag == 0);
    AppearancePanel->setVisible(Tag == 1);
    AccountsPanel->setVisible(Tag == 2);
    CalendarSettingsPanel->setVisible(Tag == 3);
    AccountSettingsPanel->hide();
    if (Tag == 3 && CalendarEnabled)
        RebuildCalendarSettings();
    // Built anew on each visit, which is how a name or active state changed on an account's page
    // reaches the list.
    if (Tag == 2)
        BuildAccountList();
}

void TContainerForm::OpenLegalPage(int Tag)
{
    // Tag 0 opens the privacy page, a nonzero tag the terms of service.
    const std::string Url = std::string(ProductSite) + (Tag != 0 ? "/termsofservice/" : "/privacy/");
    try {
        OpenSystemBrowser(Url);
    } catch (const std::exception &Error) {
        ShowMessageText(std::string("Could not open your browser: ") + Error.what());
    }
}

// ---------------------------------------------------------------------------------------------
// Existing Accounts

void TContainerForm::BuildAccountList()
{
    const std::size_t Count = Accounts.size();
    // Both lists are indexed by account, not by place on the page: with Order = {2, 0, 1} the top
    // row is AccountRows[2]. They are emptied before ClearBox, so no pointer to an old row
    // survives, and an account that is not in Order keeps a null entry.
    AccountRows.assign(Count, nullptr);
    HibernateCheckBoxes.assign(Count, nullptr);
    ClearBox(AccountsBox);
    QWidget *Content = AccountsBox->widget();

    PlainLabel(Content, QStringLiteral("Existing Accounts"), QRect(26, 24, 300, 30), 20, true, Qt::white);
    PlainLabel(Content, QStringLiteral("Drag the dots to reorder accounts, or select an account to edit it."),
               QRect(26, 65, 480, 25), 10, false, Rgb(192, 192, 192));
    auto *Add = new QPushButton(QStringLiteral("+ Add service"), Content);
    Add->setGeometry(26, 96, 145, 30);
    Add->show();
    connect(Add, &QPushButton::clicked, this, [this] { Guarded([this] { ShowSettingsSection(0); }); });

    {
        const TIniFile Ini = OpenSettings();
        for (const std::int32_t i : Order) {
            const TServiceAccount &Account = Accounts[i];
            std::string Name = ReadServiceName(Ini, Account.Id, ProviderName(Account.Provider));
            // The suffix belongs to the row's text only; the stored name stays as it is.
            if (!ReadServiceActive(Ini, Account.Id))
                Name += " (inactive)";

            auto *Row = new TAccountRow(Content);
            Row->setText(QString::fromStdString(Name));
            // The account's index, which AccountDragOver reads to know which account is being
            // moved. It stays valid when the order changes, because reordering alters Order and
            // not Accounts.
            Row->Tag = i;
            Row->Flat = true;
            Row->SetHint("Drag the dots to reorder, or click to edit");
            Row->OnClick = [this, i] { Guarded([this, i] { ShowAccountSettings(i); }); };
            // Each row is both something to drag and a place to drop on. As a manual source it
            // starts its drag through OnStartDrag, which hands the row to the controller.
            SidebarDragController()->AddManualSource(Row);
            SidebarDragController()->AddTarget(Row);
            Row->OnStartDrag = [this, Row] { SidebarDragController()->StartDrag(Row); };
            Row->LoadIcon(ServiceIconFileName(i));
            Row->show();
            AccountRows[i] = Row;

            // The empty rectangle is temporary: PositionAccountRows gives the box its place once
            // the row width is known.
            auto *Check = OptionCheck(Content, "Hibernated", QRect());
            // Set before toggled is connected; otherwise showing an already hibernated account
            // would call SetHibernated while the list is being built.
            Check->setChecked(HibernatedFlags[i]);
            // Only an account without a parent can be hibernated from here. The box of a spawned
            // one stays visible but disabled, and its tooltip gives the reason.
            const bool Root = Account.Parent.empty();
            Check->setEnabled(Root);
            Check->setToolTip(Root ? QStringLiteral("Pause this service until you wake it")
                                   : QStringLiteral("Spawned services cannot be hibernated"));
            connect(Check, &QCheckBox::toggled, this,
                    [this, i](bool Checked) { Guarded([this, i, Checked] { SetHibernated(i, Checked); }); });
            HibernateCheckBoxes[i] = Check;
        }
    }
    if (Order.empty())
        PlainLabel(Content, QStringLiteral("No accounts added yet."), QRect(26, 150, 300, 30), 10, false,
                   Rgb(192, 192, 192));

    PositionAccountRows();
    ApplySettingsColors();
}

void TContainerForm::PositionAccountRows()
{
    // Without a scroll box there is nothing to place, so an early call is harmless.
    if (!AccountsBox)
        return;
    const int ClientWidth = AccountsBox->viewport()->width();
    // A row takes half of the width left after two margins of 26, but at least 250. The upper
    // limit comes second and wins: 191 is the 40 + 125 + 26 that the check box and margins need
    // beside the row. A client width of 700 gives 324; at 400 the half is 174, raised to 250 and
    // then cut to 209; at 150 the limit is negative and the final minimum leaves 1.
    const int w = std::max(std::min(std::max((ClientWidth - 52) / 2, 250), ClientWidth - 191), 1);
    // The rows live in the scroll box's content, which scrolls itself: positions are in content
    // coordinates, without the scroll offset.
    int k = 0;
    for (const std::int32_t i : Order) {
        // The cast turns a negative index into a huge one, so this one test covers both ends. A
        // skipped entry does not advance k and therefore leaves no gap.
        if (static_cast<std::size_t>(i) >= AccountRows.size() || !AccountRows[i])
            continue;
        AccountRows[i]->setGeometry(26, RowTop + RowPitch * k, w, 56);
        // The box starts 14 pixels right of the row's edge at 26 + w. Its top, 158, is RowTop +
        // 16, which centres its 24 pixels on the row's 56.
        if (HibernateCheckBoxes[i])
            HibernateCheckBoxes[i]->setGeometry(w + 40, 158 + RowPitch * k, 125, 24);
        ++k;
    }
    // An empty list still gets the height of one row, 142 + 64 + 26 = 232, so the "No accounts
    // added yet." label that ends at 180 fits.
    const int Rows = std::max(k, 1);
    AccountsBox->widget()->resize(std::max(ClientWidth, w + 40 + 125 + 26), RowTop + RowPitch * Rows + 26);
}

bool TContainerForm::AccountDragOver(QWidget *Sender, QWidget *Source, QPoint Pos)
{
    // Accepts only rows of this list. Anything else dragged over it is refused before the order is
    // touched.
    auto *Row = qobject_cast<TAccountRow *>(Source);
    if (!Row || Row->parentWidget() != AccountsBox->widget())
        return false;
    // Pos is relative to the control under the mouse, which may be any row. Going through global
    // coordinates gives a position in the content, with the scrolling already included.
    const QPoint InContent = AccountsBox->widget()->mapFromGlobal(Sender->mapToGlobal(Pos));
    // Rounds towards minus infinity, so that the space above the first row means the first place.
    const int Offset = InContent.y() - RowTop;
    // Plain division truncates towards zero and would give 0 for the 63 pixels above the list.
    // Here y = 300 gives 158 / 64 = 2, y = 100 gives -1 - 41 / 64 = -1, and y = 77 gives -1 - 64 /
    // 64 = -2. Such values, and those past the last row, go to MoveService unclamped.
    const int Target = Offset >= 0 ? Offset / RowPitch : -1 - (-Offset - 1) / RowPitch;
    // The order changes in memory while the drag is still under way, so the controls follow the
    // mouse. AccountDragDrop writes it to the settings.
    MoveService(Order, Row->Tag, Target);
    PositionServices();
    PositionAccountRows();
    return true;
}

void TContainerForm::AccountDragDrop(QWidget *Sender, QWidget *Source, QPoint Pos)
{
    // The drop repeats the move for its own position, so what is saved matches the place of the
    // drop and not that of the last mouse move. A refused source writes nothing.
    if (!AccountDragOver(Sender, Source, Pos))
        return;
    TIniFile Ini = OpenSettings();
    WriteSidebarOrder(Ini, OrderToString(Order));
    Dragging = false;
}

// ---------------------------------------------------------------------------------------------
// The page of one account

void TContainerForm::ShowAccountSettings(int Index)
{
    // The per-account lists run parallel to Accounts. An account without a sidebar button gets no
    // page.
    if (Index < 0 || Index >= static_cast<int>(Accounts.size()) || !SidebarButtons[Index])
        return;
    // The handlers of this page do not capture the index; SaveAccountName and AccountOptionChanged
    // act on SelectedAccount.
    SelectedAccount = Index;
    const TServiceAccount &Account = Accounts[Index];
    const TIniFile Ini = OpenSettings();
    const QString Name = QString::fromStdString(ReadServiceName(Ini, Account.Id, ProviderName(Account.Provider)));

    ClearBox(AccountSettingsBox);
    // ClearBox has just given up these controls for deletion. Null pointers keep the handlers,
    // which test for them, from reaching into the old page.
    AccountNameEdit = nullptr;
    AccountTitleLabel = nullptr;
    ActiveCheck = NotificationsCheck = AudioCheck = UnreadBadgeCheck = nullptr;
    QWidget *Content = AccountSettingsBox->widget();

    auto *Image = new QLabel(Content);
    Image->setGeometry(26, 16, 50, 50);
    // An icon that cannot be loaded leaves the label empty, and the page is built all the same.
    const QImage Icon = LoadIconImageOrReport(ServiceIconFileName(Index), 50);
    if (!Icon.isNull())
        Image->setPixmap(QPixmap::fromImage(Icon));
    Image->show();
    AccountTitleLabel = PlainLabel(Content, Name, QRect(88, 25, 330, 30), 20, true, Qt::white);
    auto *Back = new QPushButton(QStringLiteral("Back to Accounts"), Content);
    Back->setGeometry(460, 25, 176, 30);
    Back->show();
    connect(Back, &QPushButton::clicked, this, [this] { Guarded([this] { ShowSettingsSection(2); }); });

    // Makes a titled panel whose children are placed relative to its own corner. It spans x = 26
    // to 636, the right edge of the Back button.
    auto Card = [&](const char *Title, int Top, int Height) {
        auto *Panel = new QWidget(Content);
        Panel->setGeometry(26, Top, 610, Height);
        SetBackground(Panel, Rgb(25, 38, 55));
        Panel->show();
        PlainLabel(Panel, QString::fromLatin1(Title), QRect(18, 14, 400, 25), 12, true, Qt::white);
        return Panel;
    };
    QWidget *Configuration = Card("Configuration", 75, 125);
    PlainLabel(Configuration, QStringLiteral("Service name"), QRect(18, 46, 300, 20), 10, false, Qt::white);
    AccountNameEdit = new QLineEdit(Name, Configuration);
    AccountNameEdit->setGeometry(18, 72, 440, 30);
    // A name longer than the field is shown from its beginning rather than from its end.
    AccountNameEdit->setCursorPosition(0);
    AccountNameEdit->show();
    auto *Save = new QPushButton(QStringLiteral("Save name"), Configuration);
    Save->setGeometry(468, 72, 120, 30);
    Save->show();
    connect(Save, &QPushButton::clicked, this, [this] { Guarded([this] { SaveAccountName(); }); });

    // Tag is the option's number in AccountOptionChanged: it picks the box there and the setting
    // to write, so the two numberings must agree.
    auto Option = [&](QWidget *Parent, const char *Caption, int Top, bool Checked, int Tag) {
        QCheckBox *Check = OptionCheck(Parent, Caption, QRect(18, Top, 560, 28));
        Check->setChecked(Checked);
        // Connected after the state is set.
        connect(Check, &QCheckBox::toggled, this, [this, Tag] { Guarded([this, Tag] { AccountOptionChanged(Tag); }); });
        return Check;
    };
    QWidget *General = Card("General", 220, 105);
    ActiveCheck = Option(General, "Service active", 45, ReadServiceActive(Ini, Account.Id), 0);
    PlainLabel(General, QStringLiteral("Changes to the active state take effect after restarting Quillora."),
               QRect(40, 76, 500, 20), 9, false, Rgb(192, 192, 192));
    QWidget *Notifications = Card("Notifications and audio", 345, 170);
    // The setting stores "muted" while the box says "notifications on", hence the negation here
    // and again when it is written.
    NotificationsCheck =
        Option(Notifications, "Desktop notifications", 45, !ReadServiceMuteNotifications(Ini, Account.Id), 1);
    AudioCheck = Option(Notifications, "Audio and media playback", 80, ReadServiceAudio(Ini, Account.Id), 2);
    UnreadBadgeCheck = Option(Notifications, "Unread badge", 115, ReadServiceShowUnread(Ini, Account.Id), 3);
    // 662 is the cards' 610 plus a margin of 26 on each side; the last card ends at 345 + 170 =
    // 515. A narrower viewport makes the box scroll.
    Content->resize(std::max(AccountSettingsBox->viewport()->width(), 662), 540);

    for (QWidget *Section : {AddServicePanel, AppearancePanel, AccountsPanel, CalendarSettingsPanel})
        Section->hide();
    AccountSettingsPanel->show();
    for (TSidebarButton *Button : SidebarButtons)
        if (Button)
            Button->SetDown(false);
    // Pressing SettingsButton releases only its siblings. The calendar button has another parent,
    // SidebarContent, so it is raised by hand although both have the same group number.
    if (CalendarButton)
        CalendarButton->SetDown(false);
    PageControl->setCurrentWidget(SettingsSheet);
    SettingsButton->SetDown(true);
    ApplySettingsColors();
}

void TContainerForm::SaveAccountName()
{
    const int i = SelectedAccount;
    if (i < 0 || i >= static_cast<int>(Accounts.size()) || !SidebarButtons[i] || !AccountNameEdit)
        return;
    // A name of nothing but spaces becomes empty here and is refused below, with the stored name
    // unchanged.
    const std::string Name = AccountNameEdit->text().trimmed().toStdString();
    if (Name.empty()) {
        ShowMessageText("Please enter a service name.");
        return;
    }
    {
        // The name is written before anything on screen changes: if this throws, the button, the
        // view and the title keep the old name.
        TIniFile Ini = OpenSettings();
        WriteServiceName(Ini, Accounts[i].Id, Name);
    }
    SidebarButtons[i]->SetHint(Name);
    // An account may have no view at the moment; its name is in the settings all the same.
    if (Views[i])
        Views[i]->ServiceName = Name;
    AccountTitleLabel->setText(QString::fromStdString(Name));
    // Puts the trimmed text back, so the field shows exactly what was saved.
    AccountNameEdit->setText(QString::fromStdString(Name));
    UpdateMacServicesMenu();
}

// Runs after the box has changed: it takes the new state from the box, stores it, passes it on to
// the running objects where the option allows that, and brings the sidebar menu into line. A
// refused change puts the box back and returns before the menu is touched.
void TContainerForm::AccountOptionChanged(int Tag)
{
    const int i = SelectedAccount;
    if (i < 0 || i >= static_cast<int>(Accounts.size()) || !SidebarButtons[i])
        return;
    // Listed in the order of the tags given out in ShowAccountSettings.
    QCheckBox *const Boxes[] = {ActiveCheck, NotificationsCheck, AudioCheck, UnreadBadgeCheck};
    if (Tag < 0 || Tag > 3 || !Boxes[Tag])
        return;
    QCheckBox *Box = Boxes[Tag];
    const bool Checked = Box->isChecked();
    const std::string &Id = Accounts[i].Id;
    try {
        TIniFile Ini = OpenSettings();
        switch (Tag) {
        case 0: {
            // A spawned service may be active only under an active parent. The box is put back
            // quietly, because an ordinary change would call this method again.
            if (Checked && !Accounts[i].Parent.empty() && !ReadServiceActive(Ini, Accounts[i].Parent)) {
                SetCheckedQuietly(Box, false);
                ShowMessageText("Activate the parent account first.");
                return;
            }
            // The same rule from the other side: a parent cannot be switched off while a service
            // that names it as Parent is still active.
            if (!Checked)
                for (const TServiceAccount &Other : Accounts)
                    if (Other.Parent == Id && ReadServiceActive(Ini, Other.Id)) {
                        SetCheckedQuietly(Box, true);
                        ShowMessageText("Deactivate linked services first.");
                        return;
                    }
            // The running service is neither started nor stopped: the page's note says so.
            WriteServiceActive(Ini, Id, Checked);
            break;
        }
        case 1:
            WriteServiceMuteNotifications(Ini, Id, !Checked);
            ApplyNotificationMute();
            break;
        case 2:
            WriteServiceAudio(Ini, Id, Checked);
            // Without a view there is nothing to switch now; the stored value remains.
            if (Views[i])
                Views[i]->SetAudioEnabled(Checked);
            break;
        case 3:
            WriteServiceShowUnread(Ini, Id, Checked);
            // The button's painting reads ShowUnread, so the flag needs a repaint to become
            // visible.
            SidebarButtons[i]->ShowUnread = Checked;
            SidebarButtons[i]->Repaint();
            break;
        }
    } catch (...) {
        // The file says what it said: so does the box.
        SetCheckedQuietly(Box, !Checked);
        // Passed on to the Guarded call around the handler. The menu is not synchronised, as no
        // change was completed.
        throw;
    }
    SyncAccountMenu(i);
}

void TContainerForm::SyncAccountMenu(int Index)
{
    if (Index < 0 || Index >= static_cast<int>(Accounts.size()) || !SidebarButtons[Index] || !ServiceMenus[Index])
        return;
    const TIniFile Ini = OpenSettings();
    const std::string &Id = Accounts[Index].Id;
    // Blocks the item's signals, so that copying a state into the menu does not run the item's
    // handler as if the user had chosen it.
    auto SetChecked = [](QAction *Item, bool Value) {
        const QSignalBlocker Blocker(Item);
        Item->setChecked(Value);
    };
    // Items are recognised by their caption. A caption changed where the menu is built must be
    // changed here too, or the item is silently passed over.
    for (QAction *Item : ServiceMenus[Index]->actions()) {
        const QString Caption = Item->text();
        if (Caption == QLatin1String("Hibernate")) {
            SetChecked(Item, HibernatedFlags[Index]);
            // Uses the flag of the running session and not the setting, as a change of the active
            // state waits for a restart.
            Item->setEnabled(ActiveFlags[Index]);
        } else if (Caption == QLatin1String("Show Unread Indicator"))
            SetChecked(Item, ReadServiceShowUnread(Ini, Id));
        else if (Caption == QLatin1String("Unread Indicator Style") && Item->menu()) {
            const QList<QAction *> Styles = Item->menu()->actions();
            // The first entry stands for the number badge and the second for the dot; exactly one
            // of them is checked.
            if (Styles.size() >= 2) {
                SetChecked(Styles[0], !SidebarButtons[Index]->DotStyle);
                SetChecked(Styles[1], SidebarButtons[Index]->DotStyle);
            }
        } else if (Caption == QLatin1String("Mute Notifications"))
            SetChecked(Item, ReadServiceMuteNotifications(Ini, Id));
    }
}
