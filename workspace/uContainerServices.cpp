// The hosted services of the main window: creating and configuring their views, the Add Service
// page, linked services, removal, persistence and selection.

#include "uContainer.h"

#include "uAccountRow.h"
#include "uAdBlock.h"
#include "uAlignLayout.h"
#include "uAppTheme.h"
#include "uCustomServiceIcon.h"
#include "uUnreadCounts.h"
#include "uCustomService.h"
#include "uIconImages.h"
#include "uMainForm.h"
#include "uPaths.h"
#include "uServiceStartUrl.h"
#include "uSettings.h"
#include "uSidebar.h"

#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScrollArea>
#include <QStackedWidget>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace
{
// Fixed start addresses that differ from the catalogue entry.
const char *const GmailInboxUrl = "https://mail.google.com/mail/";
const char *const YahooSignInUrl = "https://login.yahoo.com/?activity=header-signin";

// The error_code overload does not throw: a missing or unreadable path, like a folder, simply
// gives false.
bool FileExists(const std::string &Path)
{
    std::error_code Error;
    return std::filesystem::is_regular_file(Path, Error);
}

// The result 0 means no special kind; ConfigureServiceView then leaves the view's own ServiceKind
// untouched.
int ServiceKindOf(const std::string &Provider)
{
    if (Provider == "zoho")
        return 1;
    if (Provider == "gmail")
        return 2;
    if (Provider == "outlook" || Provider == "outlookcom")
        return 3;
    if (Provider == "yahoo")
        return 4;
    if (Provider == "google-messages" || Provider == "google-linked-messages")
        return 5;
    if (Provider == "fastmail")
        return 6;
    return 0;
}

// The linked provider of each "Spawn Service" kind and the provider its parent must have.
struct TLinkedKind {
    const char *Provider;
    const char *ParentProvider;
};
// The position in this table is the kind encoded in the menu tag (Tag % 8), so reordering entries
// changes what a tag creates, and more than eight would not fit the encoding.
const TLinkedKind LinkedKinds[] = {
    {"zoho-calendar", "zoho"}, {"zoho-linked-cliq", "zoho"},        {"google-calendar", "gmail"},
    {"google-chat", "gmail"},  {"google-linked-messages", "gmail"}, {"fastmail-calendar", "fastmail"},
};

// The characters pass as unsigned char because std::tolower is undefined for negative values other
// than EOF.
std::string LowerAscii(std::string Text)
{
    std::transform(Text.begin(), Text.end(), Text.begin(),
                   [](unsigned char Char) { return static_cast<char>(std::tolower(Char)); });
    return Text;
}

QLabel *PageLabel(QWidget *Parent, const char *Text, int Left, int Top, int PixelSize, bool Bold,
                  const QColor &Color)
{
    auto *Label = new QLabel(Parent);
    Label->setTextFormat(Qt::PlainText);
    Label->setText(QString::fromLatin1(Text));
    Label->setFont(LatoFont(PixelSize, Bold));
    QPalette Palette = Label->palette();
    Palette.setColor(QPalette::WindowText, Color);
    Label->setPalette(Palette);
    Label->move(Left, Top);
    Label->adjustSize();
    return Label;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Creating services

void TContainerForm::GrowServiceArrays(int Count)
{
    // These arrays share one index per service and must keep the same length. The call also
    // shrinks them, but it frees no widgets, and ServiceIDs is left to the caller.
    const auto n = static_cast<std::size_t>(Count);
    Accounts.resize(n);
    Views.resize(n, nullptr);
    Sheets.resize(n, nullptr);
    SidebarButtons.resize(n, nullptr);
    AdBlockItems.resize(n, nullptr);
    ServiceMenus.resize(n, nullptr);
    ActiveFlags.resize(n, false);
    HibernatedFlags.resize(n, false);
    RestartPending.resize(n, false);
    HibernateScreens.resize(n, nullptr);
    HibernateBoxes.resize(n, nullptr);
    HibernateLabels.resize(n, nullptr);
    WakeButtons.resize(n, nullptr);
}

// Slot i must already exist in all the arrays, with Accounts[i] filled in. An unknown provider
// throws before any widget is made; a later failure leaves partial widgets in the slot, which
// DropNewService removes for a newly added service.
void TContainerForm::CreateService(int i)
{
    const TServiceAccount &Account = Accounts[i];
    const int Provider = ProviderIndex(Account.Provider);
    if (Provider < 0)
        throw EServiceRegistry("Unknown service provider");
    TIniFile Ini = OpenSettings();

    auto *Sheet = new QWidget();
    Sheet->setWindowTitle(QString::fromLatin1(ProviderNames[Provider]));
    PageControl->addWidget(Sheet);
    // Recorded at once, so that a failure below can be rolled back with the sheet.
    Sheets[i] = Sheet;
    auto *View = new TMainForm(Sheet);
    Views[i] = View;

    HibernatedFlags[i] = ReadServiceHibernated(Ini, Account.Id);
    if (!Account.Parent.empty() && HibernatedFlags[i]) {
        // Linked services cannot be hibernated.
        HibernatedFlags[i] = false;
        WriteServiceHibernated(Ini, Account.Id, false);
    }

    // The view is created without starting its browser. ShowNewService clears the flag for a
    // service that was just added.
    View->StartSuspended = true;
    SetAlign(View, alClient);

    // The start address; the view loads it when it creates its browser.
    std::string Start = ProviderStartUrls[Provider];
    if (Account.Provider == "gmail")
        Start = GmailInboxUrl;
    else if (Account.Provider == "jira" || Account.Provider == "confluence") {
        // The saved site is used only if AtlassianServiceStartURL accepts it for this provider; an
        // empty result keeps the catalogue address.
        const std::string Site =
            AtlassianServiceStartURL(Account.Provider, ReadServiceStartupUrl(Ini, Account.Id));
        if (!Site.empty())
            Start = Site;
    } else if (Account.Provider == "custom") {
        // The saved address is normalised again on each creation, because the settings file may
        // hold one that is not acceptable. The blank page then stands in.
        Start = NormalizeCustomServiceURL(ReadServiceStartupUrl(Ini, Account.Id));
        if (Start.empty())
            Start = CustomServiceBlankUrl;
    }
    View->SetAddress(Start);

    ConfigureServiceView(i, View);

    ActiveFlags[i] = ReadServiceActive(Ini, Account.Id);
    // Linked services get no hibernate screen, in line with the flag being cleared for them above.
    if (Account.Parent.empty())
        CreateHibernateScreen(i);

    auto *Button = new TSidebarButton(SidebarContent);
    Button->BadgeCount = -1;
    // The second argument is false just for kind 5, the message services. ConfigureServiceView
    // sets ServiceKind and therefore has to run before this line.
    Button->DotStyle = UnreadIndicatorIsDot(ReadServiceUnreadStyle(Ini, Account.Id), View->ServiceKind != 5);
    Button->ShowUnread = ReadServiceShowUnread(Ini, Account.Id);
    SidebarButtons[i] = Button;
    Button->Tag = i;
    // Places the button by index in steps of 62 pixels: index 2 gives a top of 2 * 62 + 4 = 128.
    // For an added service PositionServices then applies the sidebar order.
    Button->setGeometry(4, i * 62 + 4, 58, 58);
    Button->SetHint(View->ServiceName);
    Button->GroupIndex = 1;
    Button->AllowAllUp = true;
    Button->SetDown(false);
    // Capturing the index is sound because slots are not renumbered: RemoveService empties the
    // button entry but keeps the slot, and DropNewService takes away just the last one.
    Button->OnClick = [this, i] { Guarded([this, i] { SelectService(i); }); };
    AttachServiceDrag(Button);
    Button->show();

    BuildServiceMenu(i);
    // A service may have no menu; the button then gets neither a popup nor the handler that
    // prepares it.
    if (ServiceMenus[i]) {
        Button->PopupMenu = ServiceMenus[i];
        Button->BeforePopup = [this, i] { Guarded([this, i] { ServiceMenuPopup(i); }); };
    }

    // The caption stays behind the icon: it is drawn when the icon cannot be read.
    Button->setText(QString::fromLatin1(ProviderNames[Provider]).left(2));
    const std::string IconFile = ServiceIconFileName(i);
    if (FileExists(IconFile))
        SetButtonIcon(Button, IconFile);
}

// Sets the view up from the saved options before its browser exists. The view's events run through
// Guarded and pass the sender, from which handlers such as ServiceAddressChanged find the slot
// with ServiceOfView.
void TContainerForm::ConfigureServiceView(int i, TMainForm *View)
{
    const TServiceAccount &Account = Accounts[i];
    TIniFile Ini = OpenSettings();
    const int Provider = ProviderIndex(Account.Provider);
    const std::string ConfigFolder = QuilloraConfigDir();

    View->ProviderId = Account.Provider;
    if (Account.Provider == "custom")
        View->ConfigureCustomService(
            ReadServiceStartupUrl(Ini, Account.Id), CustomServiceIconPath(ConfigFolder, Account.Id),
            [this](TMainForm *Sender) { Guarded([&] { CustomServiceIconChanged(Sender); }); });

    View->OnAddressChanged = [this](TMainForm *Sender) { Guarded([&] { ServiceAddressChanged(Sender); }); };
    View->OnGmailIdentityChanged = [this](TMainForm *Sender) {
        Guarded([&] { GmailIdentityChanged(Sender); });
    };
    View->OnGmailContactsReceived = [this](TMainForm *Sender, const std::string &Payload) {
        Guarded([&] { GmailContactsReceived(Sender, Payload); });
    };
    View->OnDownloadChanged = [this](TMainForm *Sender, const std::string &FileName,
                                     const std::string &State) {
        Guarded([&] { DownloadChanged(Sender, FileName, State); });
    };
    View->OnDownloadDetected = [this](TMainForm *Sender) { Guarded([&] { DownloadDetected(Sender); }); };

    // Kind 0 is skipped so that the view keeps the value it was constructed with.
    if (const int Kind = ServiceKindOf(Account.Provider); Kind != 0)
        View->ServiceKind = Kind;

    View->ServiceName =
        ReadServiceName(Ini, Account.Id, Provider >= 0 ? ProviderNames[Provider] : Account.Provider);
    // Before the browser exists the audio and theme setters only store their value.
    View->AudioEnabled.store(ReadServiceAudio(Ini, Account.Id) ? 1 : 0);
    // Muted if either switch says so: the global mute wins over a service that allows
    // notifications, without changing that service's saved option.
    View->NotificationsMuted.store(GlobalMute || ReadServiceMuteNotifications(Ini, Account.Id) ? 1 : 0);

    // The folder follows from the profile id, so services that are given the same id share their
    // browser data. AddLinkedService later replaces it with the parent's folder.
    View->ProfileDirectory = ConfigFolder + "chromium/Profile-" + ServiceProfileID(Ini, Accounts, i);
    // All views of the Atlassian group point to the same slot in the window, through which they
    // share one request context. The window's member must outlive those views.
    if (ServiceProfileGroup(Account.Provider) == "atlassian")
        View->SharedContextSlot = &SharedProfileContext;

    View->ThemeMode = ReadServiceTheme(Ini, Account.Id);
    // Without loaded rules blocking stays off in the view, while the saved option is kept for a
    // start at which rules are present.
    const bool AdBlockAvailable = GlobalAdBlockRules && GlobalAdBlockRules->RuleCount() > 0;
    View->SetAdBlockingEnabled(AdBlockAvailable && ReadServiceAdblock(Ini, Account.Id));
}

// ---------------------------------------------------------------------------------------------
// Adding services

void TContainerForm::AddService(int Tag)
{
    // Tag is an index into the provider catalogue, as stored in the cards of the Add Service page.
    if (Tag < 0 || Tag >= ProviderCount)
        return;
    // Nothing new may start once the window is closing: the close waits for every browser.
    if (ShuttingDown)
        return;
    const std::string Provider = ProviderIds[Tag];
    std::string CustomUrl;
    if (Provider == "custom") {
        QString Answer;
        for (;;) {
            bool Accepted = false;
            // Answer is passed back in as the initial text, so a rejected address can be corrected
            // instead of typed again.
            Answer =
                QInputDialog::getText(this, QStringLiteral("Add custom service"),
                                      QStringLiteral("Login URL:"), QLineEdit::Normal, Answer, &Accepted);
            if (!Accepted)
                return;
            CustomUrl = NormalizeCustomServiceURL(Answer.toStdString());
            if (!CustomUrl.empty())
                break;
            QMessageBox Box(
                QMessageBox::Warning, QStringLiteral("Quillora"),
                QStringLiteral("Enter a valid HTTP or HTTPS login URL without a username or password."),
                QMessageBox::Ok, this);
            Box.setTextFormat(Qt::PlainText);
            Box.exec();
        }
        // The dialogs run their own event loop, so the window may have begun to close since the
        // first check.
        if (ShuttingDown)
            return;
    }

    // The new service takes the slot after the last one: with three accounts n is 3 and the arrays
    // grow to four.
    const int n = static_cast<int>(Accounts.size());
    const std::string Id = NewServiceID(Provider);
    GrowServiceArrays(n + 1);
    Accounts[n] = {Id, Provider, ""};
    // Kept in step by hand, because GrowServiceArrays does not cover ServiceIDs; DropNewService
    // takes the entry off again.
    ServiceIDs.push_back(Id);
    try {
        TIniFile Ini = OpenSettings();
        TIniUpdate Update(Ini); // the new service's options reach the file together
        WriteServiceAdblock(Ini, Id, true);
        if (Provider == "custom")
            WriteServiceStartupUrl(Ini, Id, CustomUrl);
        // Committed before CreateService, which opens the settings anew and reads the custom
        // address and the ad-block option from them.
        Update.Commit();
        CreateService(n);
    } catch (...) {
        DropNewService(n);
        throw;
    }
    // This applies to a newly added account only. CreateService has set the catalogue address,
    // which is also what the service gets when it is created at a later start.
    if (Provider == "yahoo")
        Views[n]->SetAddress(YahooSignInUrl);
    ShowNewService(n);
}

// Nothing half-added stays behind in the window: the new last slot goes again.
void TContainerForm::DropNewService(int n)
{
    // The widgets go before the arrays shrink, since the pointers are lost afterwards. Entries not
    // yet created are null, which delete accepts. The view was created with the sheet as its
    // parent and goes with it.
    delete ServiceMenus[n];
    delete SidebarButtons[n];
    delete Sheets[n];
    GrowServiceArrays(n);
    ServiceIDs.pop_back();
}

// A service that was just added joins the order, is saved, and is displayed and started.
void TContainerForm::ShowNewService(int n)
{
    TMainForm *View = Views[n];
    // Cleared before the view is shown and activated below; a suspended view would not start its
    // browser.
    View->StartSuspended = false;
    // The slot must be in Order before the next two calls: PersistServices saves only what Order
    // lists, so the service would otherwise be missing after a restart.
    Order.push_back(n);
    PersistServices();
    PositionServices();
    SettingsButton->SetDown(false);
    PageControl->setCurrentWidget(Sheets[n]);
    SidebarButtons[n]->SetDown(true);
    View->show();
    View->FormActivate(this);
}

void TContainerForm::AddLinkedService(int Tag)
{
    if (ShuttingDown)
        return;
    // The menu packs two numbers into the tag: 21 gives parent 21 / 8 = 2 and kind 21 % 8 = 5, the
    // Fastmail calendar.
    const int Parent = Tag / 8;
    const int Kind = Tag % 8;
    // A negative tag needs its own test: -1 / 8 is 0, which would look like a valid parent, while
    // -1 % 8 is -1 and would index before the table.
    if (Tag < 0 || Parent >= static_cast<int>(Accounts.size()) || !SidebarButtons[Parent])
        return;
    if (Kind >= static_cast<int>(std::size(LinkedKinds)))
        return;
    const std::string LinkedProvider = LinkedKinds[Kind].Provider;
    if (Accounts[Parent].Provider != LinkedKinds[Kind].ParentProvider)
        return;

    // A parent has at most one linked service of each kind, so an existing one is selected
    // instead. Removed services are no longer in Order, which is why they can be added again.
    for (const std::int32_t i : Order)
        if (Accounts[i].Provider == LinkedProvider && Accounts[i].Parent == Accounts[Parent].Id) {
            if (SidebarButtons[i])
                SidebarButtons[i]->SetDown(true);
            SelectService(i);
            return;
        }

    {
        const TIniFile Ini = OpenSettings();
        // Both must hold: the saved option may have changed since the start, while ActiveFlags
        // tells whether the parent was active when it was created.
        if (!ReadServiceActive(Ini, Accounts[Parent].Id) || !ActiveFlags[Parent]) {
            ShowMessageText("Activate the parent account and restart Quillora first.");
            return;
        }
    }
    TMainForm *ParentView = Views[Parent];
    // Makes sure that the parent has a request context to hand on, before the new view copies it
    // below.
    ParentView->EnsureRequestContext();

    const int n = static_cast<int>(Accounts.size());
    const std::string Id = NewServiceID(LinkedProvider);
    GrowServiceArrays(n + 1);
    Accounts[n] = {Id, LinkedProvider, Accounts[Parent].Id};
    ServiceIDs.push_back(Id);
    try {
        TIniFile Ini = OpenSettings();
        WriteServiceAdblock(Ini, Id, true);
        CreateService(n);
    } catch (...) {
        DropNewService(n);
        throw;
    }
    // One browser profile and one cookie store for the mail account and its linked services.
    TMainForm *View = Views[n];
    // Replaces the folder set by ConfigureServiceView. Both assignments have to come before
    // ShowNewService, which starts the browser with them.
    View->ProfileDirectory = ParentView->ProfileDirectory;
    View->RequestContext = ParentView->RequestContext;
    ShowNewService(n);
}

// ---------------------------------------------------------------------------------------------
// Removing, persisting and selecting

void TContainerForm::RemoveService(int Tag)
{
    const int i = Tag;
    if (i < 0 || i >= static_cast<int>(Accounts.size()) || !SidebarButtons[i])
        return;
    // Closing the view now would leave its temporary draft behind, so removal waits until the page
    // has answered the discard command or the command has failed.
    if (std::find(PendingContactLookups.begin(), PendingContactLookups.end(), Views[i]) !=
        PendingContactLookups.end()) {
        ShowMessageText("Please wait for the contact lookup to finish cleaning up its temporary draft.");
        return;
    }
    // Linked services use the parent's profile and name it by id, so they have to go first. Order
    // is searched, not Accounts, so linked services already removed do not block.
    for (const std::int32_t Other : Order)
        if (Accounts[Other].Parent == Accounts[i].Id) {
            ShowMessageText("Remove the linked service views before removing this mail account.");
            return;
        }
    if (!AskYesNo("Remove service?",
                  "Remove this account from Quillora? Its profile data will remain on disk."))
        return;

    // Taken out of the order first, so that FirstActiveService below cannot choose the service
    // being removed.
    Order.erase(std::remove(Order.begin(), Order.end(), i), Order.end());
    SidebarButtons[i]->hide();
    // The null entry marks the slot as removed; SelectService, ServiceOfView and the contact
    // matching all test for it. The button itself is hidden and still belongs to the sidebar.
    SidebarButtons[i] = nullptr;

    // The next page is the first running service, else the settings if services remain, else the
    // page for adding one.
    if (const int First = FirstActiveService(); First >= 0) {
        SettingsButton->SetDown(false);
        PageControl->setCurrentWidget(Sheets[First]);
        SidebarButtons[First]->SetDown(true);
    } else if (!Order.empty())
        ShowSettings(SettingsButton);
    else
        ShowSettings(AddButton);

    // The account, view and sheet stay until the window goes; the view's browser closes now.
    Views[i]->Close();
    PersistServices();
    PositionServices();
}

// Only slots listed in Order are written. A removed service thus disappears from the file although
// its account stays in memory until the window goes.
void TContainerForm::PersistServices()
{
    TServiceAccounts Listed;
    for (const std::int32_t i : Order)
        Listed.push_back(Accounts[i]);
    TIniFile Ini = OpenSettings();
    TIniUpdate Update(Ini); // the list and the order reach the file together
    SaveServices(Ini, Listed);
    WriteSidebarOrder(Ini, OrderToString(Order));
    Update.Commit();
}

void TContainerForm::SelectService(int Tag)
{
    const int i = Tag;
    if (i < 0 || i >= static_cast<int>(Accounts.size()) || !SidebarButtons[i])
        return;
    // An inactive service has no page to show, so its settings open instead, where it can be
    // looked at or changed.
    if (!ActiveFlags[i]) {
        ShowAccountSettings(i);
        return;
    }
    SettingsButton->SetDown(false);
    PageControl->setCurrentWidget(Sheets[i]);
    SidebarButtons[i]->SetDown(true);
    // A hibernated service or one waiting for a restart shows the screen instead of waking. The
    // last argument is true when a pending restart is the sole reason.
    if (HibernatedFlags[i] || RestartPending[i])
        ShowHibernateScreen(i, true, !HibernatedFlags[i]);
    else
        WakeService(i);
}

// Follows the sidebar order and skips hibernated services, so that opening a page by default does
// not land on one of them. The result is -1 when none qualifies.
int TContainerForm::FirstActiveService() const
{
    for (const std::int32_t i : Order)
        if (ActiveFlags[i] && !HibernatedFlags[i])
            return i;
    return -1;
}

void TContainerForm::ShowFirstActiveService()
{
    if (const int First = FirstActiveService(); First >= 0) {
        // Both branches allow for a missing settings button; without one and without a running
        // service, the settings sheet is shown directly.
        if (SettingsButton)
            SettingsButton->SetDown(false);
        PageControl->setCurrentWidget(Sheets[First]);
        SidebarButtons[First]->SetDown(true);
    } else if (SettingsButton)
        ShowSettings(SettingsButton);
    else
        PageControl->setCurrentWidget(SettingsSheet);
}

// A removed service still has its view but no button, so its late events get -1 and the handlers
// ignore them.
int TContainerForm::ServiceOfView(const TMainForm *View) const
{
    for (int i = 0; i < static_cast<int>(Views.size()); ++i)
        if (Views[i] == View && SidebarButtons[i])
            return i;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// View events

void TContainerForm::ServiceAddressChanged(TMainForm *Sender)
{
    if (ShuttingDown)
        return;
    const int i = ServiceOfView(Sender);
    if (i < 0)
        return;
    // Only Jira and Confluence remember the site they were last on.
    const std::string Site = AtlassianServiceStartURL(Accounts[i].Provider, Sender->Address());
    if (Site.empty())
        return;
    TIniFile Ini = OpenSettings();
    // The file is written only when the site differs from the saved one, since the address can
    // change often within the same site.
    if (Site != ReadServiceStartupUrl(Ini, Accounts[i].Id))
        WriteServiceStartupUrl(Ini, Accounts[i].Id, Site);
}

void TContainerForm::CustomServiceIconChanged(TMainForm *Sender)
{
    if (ShuttingDown)
        return;
    const int i = ServiceOfView(Sender);
    if (i < 0)
        return;
    SetButtonIcon(SidebarButtons[i], ServiceIconFileName(i));
    SidebarButtons[i]->Repaint();
    // AccountRows can be shorter than the service arrays or hold null entries, so the index is
    // checked before the row is refreshed.
    if (static_cast<std::size_t>(i) < AccountRows.size() && AccountRows[i])
        AccountRows[i]->LoadIcon(ServiceIconFileName(i));
}

// A custom service prefers its own icon file while that exists and otherwise uses the catalogue
// icon. The result is empty for an unknown provider, so callers must cope with an empty name.
std::string TContainerForm::ServiceIconFileName(int Index) const
{
    const TServiceAccount &Account = Accounts[Index];
    const int Provider = ProviderIndex(Account.Provider);
    if (Account.Provider == "custom") {
        const std::string Custom = CustomServiceIconPath(QuilloraConfigDir(), Account.Id);
        if (!Custom.empty() && FileExists(Custom))
            return Custom;
    }
    return Provider >= 0 ? ServiceAssetPath(ProviderIcons[Provider]) : std::string();
}

std::string TContainerForm::ServiceAssetPath(const std::string &FileName)
{
    std::error_code Error;
    // The error_code form reports failure without throwing. lexically_normal then removes "." and
    // ".." from the text of the path without looking at the disk: "a/../b" becomes "b".
    const std::filesystem::path Path =
        std::filesystem::absolute(QuilloraAssetDir() + "services/" + FileName, Error);
    return ResolveIconFile(Path.lexically_normal().string());
}

// ---------------------------------------------------------------------------------------------
// The Add Service page

void TContainerForm::BuildAddServicePage()
{
    AddServiceBox = new QScrollArea(AddServicePanel);
    AddServiceBox->setFrameShape(QFrame::NoFrame);
    // The content keeps the size given to it at the end of this method; the area scrolls over it
    // and does not stretch it.
    AddServiceBox->setWidgetResizable(false);
    auto *Content = new QWidget();
    Content->setProperty("QuilloraScrollContent", true);
    // Without this the child widget would not paint the window colour set in its palette. The
    // scroll area gets the same palette, so the space beside the content matches.
    Content->setAutoFillBackground(true);
    QPalette Palette = Content->palette();
    Palette.setColor(QPalette::Window, QColor(12, 25, 42));
    Content->setPalette(Palette);
    AddServiceBox->setPalette(Palette);
    AddServiceBox->setWidget(Content);
    SetAlign(AddServiceBox, alClient);

    PageLabel(Content, "Add Service", 26, 28, 20, true, QColor(240, 246, 255));
    PageLabel(Content, "Select a service to add an account", 28, 75, 10, false, QColor(174, 194, 217));

    // Lowest card edge so far. Card raises it, and the final resize takes the page height from it.
    int Bottom = 0;
    auto Heading = [&](const char *Text, int Top) {
        PageLabel(Content, Text, 28, Top, 13, true, Qt::white)->setGeometry(28, Top, 400, 26);
    };
    auto Card = [&](const QString &Caption, int Tag, const std::string &IconName, bool OnlyWhenPresent, int k,
                    int RowTop) {
        auto *Button = new TServiceCard(Content);
        Button->setText(Caption);
        Button->Tag = Tag;
        Button->SetHint(Caption.toStdString());
        // Four cards to a row: k = 5 with RowTop 290 lands in column 1 and row 1, so Left is 26 +
        // 190 = 216 and Top is 290 + 110 = 400.
        const int Left = 26 + (k % 4) * 190;
        const int Top = RowTop + (k / 4) * 110;
        Button->setGeometry(Left, Top, 174, 94);
        Bottom = std::max(Bottom, Top + 94);
        const std::string IconFile = ServiceAssetPath(IconName);
        if (FileExists(IconFile) || !OnlyWhenPresent) {
            const QImage Icon = FileExists(IconFile) ? LoadIconImageOrReport(IconFile, 48) : QImage();
            if (!Icon.isNull())
                Button->Glyph = QPixmap::fromImage(Icon);
        }
        Button->OnClick = [this, Tag] { Guarded([this, Tag] { AddService(Tag); }); };
        AddServiceCards.push_back(Button);
    };

    Heading("Business Accounts", 110);
    // The numbers here are catalogue indexes and become the tag for AddService, so they must
    // follow the order of the provider tables.
    Card(QStringLiteral("Google Workspace"), 0, "google-workspace.png", false, 0, 145);
    Card(QStringLiteral("Office 365"), 1, "office365.png", false, 1, 145);
    Card(QStringLiteral("Zoho Workplace"), 2, ProviderIcons[2], true, 2, 145);
    Card(QStringLiteral("Fastmail"), 12, ProviderIcons[12], true, 3, 145);

    Heading("Popular Services", 255);
    // Each id must be in the catalogue, because its index is used directly. The eight cards fill
    // two rows and end at 290 + 110 + 94 = 494, just above the next heading at 510.
    static const char *const Popular[] = {"gmail",      "outlookcom", "icloud-mail", "yahoo",
                                          "protonmail", "discord",    "telegram",    "whatsapp"};
    int k = 0;
    for (const char *Id : Popular) {
        const int Index = ProviderIndex(Id);
        Card(QString::fromLatin1(ProviderNames[Index]), Index, ProviderIcons[Index], false, k++, 290);
    }

    Heading("Other Services", 510);
    std::vector<int> Others;
    for (int Index = 0; Index < ProviderCount; ++Index) {
        // Indexes that get no card in this group, among them 0, 1, 2 and 12 from the business row.
        // A provider added to the catalogue appears here by itself unless its index is listed, and
        // moving entries means changing these numbers.
        const bool Listed = Index <= 4 || Index == 8 || Index == 12 || Index == 13 || Index == 20 ||
                            Index == 21 || (Index >= 22 && Index <= 29);
        if (!Listed)
            Others.push_back(Index);
    }
    // Names are compared in lower case, as capitals would otherwise sort before small letters. The
    // stable sort keeps catalogue order for equal names.
    std::stable_sort(Others.begin(), Others.end(), [](int A, int B) {
        return LowerAscii(ProviderNames[A]) < LowerAscii(ProviderNames[B]);
    });
    k = 0;
    for (const int Index : Others)
        Card(QString::fromLatin1(ProviderNames[Index]), Index, ProviderIcons[Index], true, k++, 545);
    const int Custom = ProviderIndex("custom");
    // After the loop k is the number of cards placed, so this card takes the next free position:
    // with nine others it is the second in the third row.
    Card(QStringLiteral("Custom"), Custom, "custom.png", false, k, 545);

    // Has to come last, when Bottom is final. The width is 26 + 4 * 190 = 786, and 26 pixels of
    // margin follow the lowest card.
    Content->resize(26 + 4 * 190, Bottom + 26);
}
