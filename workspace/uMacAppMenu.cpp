/*
 * Fills the main window's menu bar with two menus and keeps the second in step with the list of
 * services. The constructor builds the fixed items and a one-shot timer. SetServices then only
 * stores the new list and starts the timer, and RefreshServices later builds the menu from what is
 * stored. Choices leave through public std::function members that are tested when an item fires,
 * so they may be set after the menus exist. The window is held in a QPointer, so ShowAbout and
 * Quit can test whether it is still there.
 */
#include "uMacAppMenu.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

#include "uPaths.h"

std::string MacBundleVersion()
{
    const QString Version = QCoreApplication::applicationVersion();
    return Version.isEmpty() ? std::string("Unknown") : Version.toStdString();
}

TMacAppMenu::TMacAppMenu(QMainWindow *Owner) : QObject(Owner), Form(Owner)
{
    MainMenu = Owner->menuBar();
    // The platform shows no application menu of its own here: the program's name stands in.
    AppItem = MainMenu->addMenu(QStringLiteral("Quillora"));
    connect(AppItem->addAction(QStringLiteral("About Quillora")), &QAction::triggered, this, [this] { ShowAbout(); });
    QAction *QuitAction = AppItem->addAction(QStringLiteral("Quit Quillora"));
    QuitAction->setShortcut(QKeySequence::Quit);
    connect(QuitAction, &QAction::triggered, this, [this] { Quit(); });
    ServicesItem = MainMenu->addMenu(QStringLiteral("Services"));
    // The timer is not started here, so the Services menu stays empty until SetServices or
    // RefreshServices is called.
    RefreshTimer = new QTimer(this);
    RefreshTimer->setSingleShot(true);
    RefreshTimer->setInterval(1);
    connect(RefreshTimer, &QTimer::timeout, this, [this] { RefreshServices(); });
}

void TMacAppMenu::SetServices(const TMacServiceMenuEntries &NewEntries, bool NewCalendarVisible)
{
    Entries = NewEntries;
    CalendarVisible = NewCalendarVisible;
    // Calling start() on a running timer begins the interval again: three calls in a row give one
    // rebuild, with the last list.
    RefreshTimer->start();
}

void TMacAppMenu::RefreshServices()
{
    // A direct call does the work of a pending rebuild, so the timer is stopped to avoid a second
    // one.
    RefreshTimer->stop();
    ServicesItem->clear();
    // Copies: a handler may change the entries while the menu is being rebuilt.
    const auto Select = [this](std::int32_t Index, bool Hibernated) {
        if (OnServiceSelected)
            OnServiceSelected(Index, Hibernated);
    };
    bool Any = false;
    for (const TMacServiceMenuEntry &Entry : Entries) {
        if (Entry.Hibernated)
            continue;
        QAction *Item = ServicesItem->addAction(QString::fromStdString(Entry.Name));
        Item->setData(Entry.Index);
        // Index is copied into the handler because Entry refers to an element that the next
        // SetServices replaces.
        connect(Item, &QAction::triggered, this, [Select, Index = Entry.Index] { Select(Index, false); });
        Any = true;
    }
    if (CalendarVisible) {
        connect(ServicesItem->addAction(QStringLiteral("ZarvoCalendar")), &QAction::triggered, this, [this] {
            if (OnSelectCalendar)
                OnSelectCalendar();
        });
        Any = true;
    }
    // With neither a running service nor the calendar shown, the menu must not open with a
    // separator line.
    if (Any)
        ServicesItem->addSeparator();
    QMenu *Hibernated = nullptr;
    for (const TMacServiceMenuEntry &Entry : Entries) {
        if (!Entry.Hibernated)
            continue;
        // Made on the first hibernated entry, so no empty submenu appears when there are none.
        if (!Hibernated)
            Hibernated = ServicesItem->addMenu(QStringLiteral("Hibernated"));
        QAction *Item = Hibernated->addAction(QString::fromStdString(Entry.Name));
        Item->setData(Entry.Index);
        connect(Item, &QAction::triggered, this, [Select, Index = Entry.Index] { Select(Index, true); });
    }
    if (Hibernated)
        ServicesItem->addSeparator();
    connect(ServicesItem->addAction(QStringLiteral("Add New Service")), &QAction::triggered, this, [this] {
        if (OnAddService)
            OnAddService();
    });
}

namespace
{
// The label is a child of Dialog and is freed with it. Plain text format keeps characters such as
// < in Text from being read as markup.
QLabel *AboutLabel(QDialog *Dialog, const char *Name, const QString &Text, const QRect &Bounds)
{
    auto *Label = new QLabel(Text, Dialog);
    Label->setObjectName(QLatin1String(Name));
    Label->setTextFormat(Qt::PlainText);
    Label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label->setGeometry(Bounds);
    return Label;
}
} // namespace

QDialog *TMacAppMenu::CreateAboutDialog()
{
    auto *Dialog = new QDialog(Form, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    Dialog->setObjectName(QStringLiteral("QuilloraAboutDialog"));
    Dialog->setWindowTitle(QStringLiteral("About Quillora"));
    Dialog->setFixedSize(360, 300);
    QFont Font = Dialog->font();
    Font.setFamily(QStringLiteral("Lato"));
    Dialog->setFont(Font);

    auto *Icon = new QLabel(Dialog);
    Icon->setObjectName(QStringLiteral("AboutIcon"));
    // The parts are centred by hand on x = 180, half the fixed width: 132 + 96 / 2 here, 20 + 320
    // / 2 for the labels, 135 + 90 / 2 for the button. A new width needs all of them changed.
    Icon->setGeometry(132, 20, 96, 96);
    Icon->setScaledContents(true);
    const QString ImageFile = QString::fromStdString(QuilloraAssetDir() + "quillora-glass.png");
    QPixmap Picture;
    if (QFile::exists(ImageFile))
        Picture.load(ImageFile);
    // A missing file and one that cannot be decoded both leave a null pixmap, and both fall back
    // to the application's icon.
    if (Picture.isNull())
        Picture = QApplication::windowIcon().pixmap(96, 96);
    Icon->setPixmap(Picture);

    QLabel *Name = AboutLabel(Dialog, "AboutName", QStringLiteral("Quillora"), QRect(20, 126, 320, 26));
    QFont NameFont = Font;
    NameFont.setPointSize(17);
    NameFont.setBold(true);
    Name->setFont(NameFont);
    AboutLabel(Dialog, "AboutVersion", QStringLiteral("Version ") + QString::fromStdString(MacBundleVersion()),
               QRect(20, 158, 320, 22));
    AboutLabel(Dialog, "AboutNotice", QStringLiteral("Copyright \u00a9 2026 the Quillora developers."),
               QRect(20, 188, 320, 22));
    auto *Ok = new QPushButton(QStringLiteral("OK"), Dialog);
    Ok->setObjectName(QStringLiteral("AboutOK"));
    Ok->setGeometry(135, 240, 90, 32);
    Ok->setDefault(true);
    connect(Ok, &QPushButton::clicked, Dialog, &QDialog::accept);
    return Dialog;
}

void TMacAppMenu::ShowAbout()
{
    QDialog *Dialog = CreateAboutDialog();
    // Subtracting the dialog's own centre gives its top-left corner. A 1000 x 800 window at (100,
    // 100) has its centre at (599, 499); less (179, 149) the dialog goes to (420, 350).
    if (Form)
        Dialog->move(Form->geometry().center() - Dialog->rect().center());
    Dialog->exec();
    delete Dialog;
}

void TMacAppMenu::Quit()
{
    // close() sends a close event, so the window can still refuse or do its own work first.
    if (Form)
        Form->close();
}
