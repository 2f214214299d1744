/*
 * Fills a side panel with one of three lists: agenda, tasks or downloads. Each Show function sets
 * the mode and the footer, applies the theme, clears the old list through ResetContent and then
 * stacks new rows from the top, moving Y down as it goes. Agenda and download rows carry an index
 * into the copy of the data kept in AgendaEvents or Downloads, and a click looks the record up
 * there. The theme has to come before the rows, because labels take their colours when they are
 * created. Results leave through callbacks that the owner may leave empty.
 */
#include "uWorkspacePanel.h"

#include "uAppTheme.h"
#include "uCalendarColorText.h"
#include "uCalendarDateTime.h"
#include "uSystemBrowser.h"
#include "uZarvoCalendar.h"
#include "uZarvoCalendarViewWidgets.h"

#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace
{
// Must hold the title and the subtitle, whose lower edge lies at 50 + 22 = 72.
constexpr int HeaderHeight = 82;
// Must hold both buttons, the lower of which ends at 43 + 28 = 71.
constexpr int FooterHeight = 82;

// A row or card of a list: the whole of it takes the click (its labels let the mouse through).
class TPanelRow : public QWidget
{
public:
    using QWidget::QWidget;
    // May stay empty; the row then ignores clicks, as for downloads that are not complete.
    std::function<void()> Click;

protected:
    void mouseReleaseEvent(QMouseEvent *Event) override
    {
        // A release after dragging off the row does not count as a click.
        if (Click && Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()))
            Click();
    }
};

// Reads the bytes as UTF-8.
QString Text(const std::string &Value)
{
    return QString::fromStdString(Value);
}
} // namespace

bool OpenLocalPath(const std::string &Path)
{
    try {
        // A file address: spaces and other bytes percent-encoded, never taken as an option.
        OpenSystemBrowser(
            QUrl::fromLocalFile(QString::fromStdString(Path)).toString(QUrl::FullyEncoded).toStdString());
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

TWorkspacePanel::TWorkspacePanel(QWidget *Owner) : QWidget(Owner)
{
    // These three are ordinary members, so a caller can replace the clock, the opener and the
    // message box after construction.
    Now = LocalNow;
    OpenFile = OpenLocalPath;
    ShowMessage = [this](const std::string &Message) {
        QMessageBox Box(QMessageBox::Information, QStringLiteral("Quillora"), Text(Message), QMessageBox::Ok,
                        this);
        // Keeps Qt from reading tags in a message as markup.
        Box.setTextFormat(Qt::PlainText);
        Box.exec();
    };
    resize(334, 500);
    TitleLabel = CreatePanelLabel(this, QString(), 20, 20, 286, 28, 16, TextColor, true);
    SubtitleLabel = CreatePanelLabel(this, QString(), 20, 50, 286, 22, 9, MutedColor, false);
    Footer = new QWidget(this);
    FolderButton = new QPushButton(QStringLiteral("Open downloads folder"), Footer);
    FolderButton->setGeometry(16, 9, 290, 28);
    ClearButton = new QPushButton(QStringLiteral("Clear download list"), Footer);
    ClearButton->setGeometry(16, 43, 290, 28);
    connect(FolderButton, &QPushButton::clicked, this, [this] {
        if (OnOpenDownloadsFolder)
            OnOpenDownloadsFolder();
    });
    connect(ClearButton, &QPushButton::clicked, this, [this] {
        if (OnClearDownloads)
            OnClearDownloads();
    });
    Footer->hide();
    ListBox = new TCalendarScrollBox(this);
    ListBox->setFrameShape(QFrame::NoFrame);
    ListBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Comes after the footer and the list box exist, since it colours both. It also gives the
    // title and subtitle their real colours: TextColor and MutedColor were still unset when the
    // labels were made.
    ApplyTheme(false);
    PlaceList();
}

QColor TWorkspacePanel::ParseHexColor(const std::string &Text)
{
    const TCalendarRgb Rgb = ParseCalendarRgb(Text, {70, 128, 222});
    return QColor(Rgb.Red, Rgb.Green, Rgb.Blue);
}

void TWorkspacePanel::ApplyTheme(bool Dark)
{
    const QColor Background = Dark ? QColor(12, 25, 42) : QColor(248, 249, 252);
    TextColor = Dark ? QColor(240, 246, 255) : QColor(25, 39, 56);
    MutedColor = Dark ? QColor(177, 193, 213) : QColor(104, 119, 135);
    SetBackground(this, Background);
    SetBackground(Footer, Background);
    SetBackground(ListBox, Background);
    SetBackground(ListContent(), Background);
    ListBox->SetDarkMode(Dark);
    // Only these two labels are recoloured. Rows already in the list keep the colours they were
    // made with until the next Show call rebuilds them.
    for (QLabel *Label : {TitleLabel, SubtitleLabel}) {
        QPalette Palette = Label->palette();
        Palette.setColor(QPalette::WindowText, Label == TitleLabel ? TextColor : MutedColor);
        Label->setPalette(Palette);
    }
}

QWidget *TWorkspacePanel::ListContent() const
{
    return ListBox->Client();
}

void TWorkspacePanel::resizeEvent(QResizeEvent *Event)
{
    QWidget::resizeEvent(Event);
    PlaceList();
}

void TWorkspacePanel::PlaceList()
{
    // Asks whether the footer would be visible if the panel were shown. isVisible would be false
    // while the panel itself is hidden, and the list would then be laid out over the footer's
    // place.
    const bool WithFooter = Footer->isVisibleTo(this);
    Footer->setGeometry(0, height() - FooterHeight, width(), FooterHeight);
    // At a height of 500 the list gets 336 pixels with the footer and 418 without it. The lower
    // bound of 0 covers a panel shorter than header and footer together.
    ListBox->setGeometry(0, HeaderHeight, width(),
                         std::max(0, height() - HeaderHeight - (WithFooter ? FooterHeight : 0)));
    ListBox->UpdateScrollRange();
}

QLabel *TWorkspacePanel::CreatePanelLabel(QWidget *Parent, const QString &Caption, int Left, int Top,
                                          int Width, int Height, int FontSize, const QColor &Color, bool Bold)
{
    auto *Label = new QLabel(Caption, Parent);
    // Event titles, task names and file names come from outside; as plain text their tags are
    // shown and not interpreted.
    Label->setTextFormat(Qt::PlainText);
    Label->setGeometry(Left, Top, Width, Height);
    Label->setFont(LatoFont(FontSize, Bold));
    Label->setAttribute(Qt::WA_TranslucentBackground);
    Label->setAutoFillBackground(false);
    QPalette Palette = Label->palette();
    Palette.setColor(QPalette::WindowText, Color);
    Label->setPalette(Palette);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    Label->show();
    return Label;
}

void TWorkspacePanel::ResetContent(const QString &Title, const QString &Subtitle)
{
    TitleLabel->setText(Title);
    SubtitleLabel->setText(Subtitle);
    // Reads the footer's visibility, so callers show or hide the footer before they call
    // ResetContent.
    PlaceList();
    SetScrollPosition(0);
    // deleteLater leaves the old rows alive until control returns to the event loop, which matters
    // when the rebuild was started by a row's own click. Hiding and detaching them at once keeps
    // them from showing among the new rows or being found here again. The loop runs over a list of
    // pointers made beforehand, so detaching does not disturb it.
    for (QWidget *Child : ListContent()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        Child->hide();
        Child->setParent(nullptr);
        Child->deleteLater();
    }
}

void TWorkspacePanel::EmptyMessage(const QString &Message)
{
    QLabel *Label = CreatePanelLabel(ListContent(), Message, 20, 20, 285, 65, 10, MutedColor, false);
    Label->setWordWrap(true);
    Label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ListBox->UpdateScrollRange();
}

void TWorkspacePanel::ShowAgenda(const TZarvoEvents &Events, const TZarvoCalendarInfos &Calendars,
                                 bool Available, bool Dark)
{
    Mode = wpmAgenda;
    Footer->hide();
    // The rows refer to events by index, so this copy must hold the same events in the same order
    // as the list built below.
    AgendaEvents = Events;
    ApplyTheme(Dark);
    ResetContent(QStringLiteral("Agenda"), QStringLiteral("Your next seven days, together"));
    if (!Available) {
        EmptyMessage(QStringLiteral("Enable ZarvoCalendar in Settings to see your agenda here."));
        return;
    }
    const QString NoEvents = QStringLiteral("No events in the next seven days.");
    if (Events.empty()) {
        EmptyMessage(NoEvents);
        return;
    }
    // Read once, so that every event is compared with the same moment even if midnight passes
    // during the build.
    const TDateTime Current = Now();
    const TDateTime Today = DateOf(Current);
    int Y = 6;
    bool HaveDay = false;
    TDateTime LastDay = 0;
    int Shown = 0;
    const QColor ListColor = ListContent()->palette().color(QPalette::Window);
    for (std::size_t i = 0; i < Events.size(); ++i) {
        const TZarvoEvent &Event = Events[i];
        if (!AgendaEventIsUpcoming(Event, Current))
            continue;
        ++Shown;
        // A heading is added whenever the date differs from that of the event shown before. Events
        // of one day therefore share a heading only when they follow each other in Events.
        if (!HaveDay || Event.EventDate != LastDay) {
            // A TDateTime counts in days, so adding 1 to today gives tomorrow.
            const QString Day = Event.EventDate == Today ? QStringLiteral("TODAY")
                                : Event.EventDate == Today + 1
                                    ? QStringLiteral("TOMORROW")
                                    : Text(FormatDateTime("dddd, mmm d", Event.EventDate)).toUpper();
            CreatePanelLabel(ListContent(), Day, 20, Y + 8, 280, 20, 9, MutedColor, true);
            Y += 34;
            HaveDay = true;
            LastDay = Event.EventDate;
        }
        // The minutes become a fraction of a day: 570 / 1440 is about 0.396, shown as 9:30 am.
        const QString Time =
            Event.AllDay ? QStringLiteral("All day")
                         : Text(FormatDateTime("h:nn am/pm", Event.EventDate + Event.StartMinute / 1440.0));
        // Stays empty when no calendar has the event's id; the row then shows a blank second line.
        std::string CalendarName;
        for (const TZarvoCalendarInfo &Calendar : Calendars)
            if (Calendar.Id == Event.CalendarId) {
                CalendarName = Calendar.Name;
                break;
            }
        auto *Row = new TPanelRow(ListContent());
        Row->setGeometry(0, Y, 320, 54);
        SetBackground(Row, ListColor);
        Row->setCursor(Qt::PointingHandCursor);
        Row->setProperty("Tag", static_cast<int>(i));
        // The index in the full event list, not the count of shown rows: skipped events keep their
        // places in AgendaEvents, so counting only shown rows would open the wrong one.
        const int Tag = static_cast<int>(i);
        Row->Click = [this, Tag] { OpenAgendaEvent(Tag); };
        CreatePanelLabel(Row, Time, 20, 5, 78, 20, 10, TextColor, true);
        auto *Bar = new QWidget(Row);
        Bar->setGeometry(102, 3, 4, 44);
        SetBackground(Bar, ParseHexColor(Event.Color));
        CreatePanelLabel(Row, Text(Event.Title), 116, 3, 190, 21, 10, TextColor, true);
        CreatePanelLabel(Row, Text(CalendarName), 116, 26, 190, 20, 9, MutedColor, false);
        // Runs after all parts are made, because findChildren sees only those that exist. A part
        // that took the mouse itself would keep the release from reaching the row.
        for (QWidget *Part : Row->findChildren<QWidget *>())
            Part->setAttribute(Qt::WA_TransparentForMouseEvents);
        Row->show();
        // The row is 54 high, which leaves a gap of 6. The first heading starts at Y = 6, the
        // first row at 40 and a second row of the same day at 100.
        Y += 60;
    }
    // Reached with events present of which none is upcoming; without this the list would be blank.
    if (Shown == 0)
        EmptyMessage(NoEvents);
    ListBox->UpdateScrollRange();
}

void TWorkspacePanel::ShowTasks(const TTaskItems &Tasks, bool Available, bool Dark, bool Loading,
                                const std::string &Message)
{
    Mode = wpmTasks;
    Footer->hide();
    ApplyTheme(Dark);
    ResetContent(QStringLiteral("Tasks"), QStringLiteral("Zoho Tasks \u00B7 view only"));
    // The checks go from the strongest reason to the weakest, and the first that applies is shown
    // alone. A message therefore replaces the tasks even when some were passed in.
    if (!Available)
        return EmptyMessage(QStringLiteral("Enable ZarvoCalendar to see Zoho tasks."));
    if (Loading)
        return EmptyMessage(QStringLiteral("Checking Zoho for tasks\u2026"));
    if (!Message.empty())
        return EmptyMessage(Text(Message));
    if (Tasks.empty())
        return EmptyMessage(
            QStringLiteral("No tasks found. In Zoho Calendar, enable Zoho Tasks under Settings \u2192 "
                           "Synchronize \u2192 CalDAV \u2192 App Calendars."));
    int Y = 8;
    for (std::size_t i = 0; i < Tasks.size() && i < MaxPanelTasks; ++i) {
        const TTaskItem &Task = Tasks[i];
        const QString Title = Task.Title.empty() ? QStringLiteral("(Untitled task)") : Text(Task.Title);
        // Completed takes precedence over a due date, so a finished task does not show when it was
        // due.
        QString Details = Task.Completed ? QStringLiteral("Completed")
                          : Task.HasDue
                              ? QStringLiteral("Due ") + Text(FormatDateTime("mmm d, yyyy", Task.DueDate))
                              : QStringLiteral("No due date");
        if (!Task.ListName.empty())
            Details += QStringLiteral(" \u00B7 ") + Text(Task.ListName);
        if (!Task.Account.empty())
            Details += QStringLiteral(" \u00B7 ") + Text(Task.Account);
        // A tooltip decides by itself whether its text is markup; escaping keeps tags in a title
        // from being interpreted.
        CreatePanelLabel(ListContent(), Title, 20, Y, 285, 22, 10, TextColor, true)
            ->setToolTip(Title.toHtmlEscaped());
        CreatePanelLabel(ListContent(), Details, 20, Y + 25, 285, 20, 9, MutedColor, false)
            ->setToolTip(Details.toHtmlEscaped());
        Y += 58;
    }
    // Y now points below the last row, after 500 rows at 8 + 500 x 58 = 29008. The number in the
    // text is written out and has to change together with MaxPanelTasks.
    if (Tasks.size() > MaxPanelTasks)
        CreatePanelLabel(ListContent(), QStringLiteral("Showing the first 500 tasks."), 20, Y, 285, 22, 9,
                         MutedColor, false);
    ListBox->UpdateScrollRange();
}

void TWorkspacePanel::ShowDownloads(const TDownloadEntries &Entries, bool Dark)
{
    Mode = wpmDownloads;
    Downloads = Entries;
    ApplyTheme(Dark);
    // Before ResetContent, whose PlaceList then leaves room for the footer.
    Footer->show();
    ResetContent(QStringLiteral("Downloads"), QStringLiteral("Files saved from your services"));
    ClearButton->setEnabled(!Entries.empty());
    if (Entries.empty())
        return EmptyMessage(QStringLiteral("Your downloads will appear here."));
    int Y = 8;
    for (std::size_t i = 0; i < Entries.size(); ++i) {
        const TDownloadEntry &Entry = Entries[i];
        auto *Card = new TPanelRow(ListContent());
        Card->setGeometry(14, Y, 292, 64);
        // The cards are white in both themes, so their labels use fixed dark colours and not
        // TextColor and MutedColor, which turn light in dark mode.
        SetBackground(Card, QColor(255, 255, 255));
        Card->setProperty("Tag", static_cast<int>(i));
        Card->setToolTip(Text(Entry.Path).toHtmlEscaped());
        // Only complete downloads get a click handler and the hand cursor; the others are just
        // listed.
        if (Entry.State == "Complete") {
            const int Tag = static_cast<int>(i);
            Card->Click = [this, Tag] { OpenItem(Tag); };
            Card->setCursor(Qt::PointingHandCursor);
        }
        // Shows the bare file name; the full path is in the card's tooltip.
        CreatePanelLabel(Card, QFileInfo(Text(Entry.Path)).fileName(), 8, 8, 270, 20, 10, QColor(25, 39, 56),
                         true);
        CreatePanelLabel(Card, Text(Entry.Service) + QStringLiteral("  \u00B7  ") + Text(Entry.State), 8, 34,
                         270, 18, 9, QColor(104, 119, 135), false);
        for (QWidget *Part : Card->findChildren<QWidget *>())
            Part->setAttribute(Qt::WA_TransparentForMouseEvents);
        Card->show();
        Y += 70;
    }
    ListBox->UpdateScrollRange();
}

int TWorkspacePanel::GetScrollPosition() const
{
    return ListBox->verticalScrollBar()->value();
}

void TWorkspacePanel::SetScrollPosition(int Value)
{
    // The scroll bar limits the value to its current range, and ResetContent goes back to 0, so a
    // saved position has to be restored after the list was rebuilt.
    ListBox->verticalScrollBar()->setValue(Value);
}

void TWorkspacePanel::OpenAgendaEvent(int Tag)
{
    if (Tag < 0 || Tag >= static_cast<int>(AgendaEvents.size()) || !OnAgendaEventClick)
        return;
    // A copy, because the handler may refresh the agenda and so replace AgendaEvents while it
    // still uses the event.
    const TZarvoEvent Event = AgendaEvents[static_cast<std::size_t>(Tag)];
    OnAgendaEventClick(Event);
}

void TWorkspacePanel::OpenItem(int Tag)
{
    if (Tag < 0 || Tag >= static_cast<int>(Downloads.size()))
        return;
    // Copied for the same reason: showing a message runs an event loop, during which the download
    // list may be replaced.
    const std::string Path = Downloads[static_cast<std::size_t>(Tag)].Path;
    // The file may have been moved or deleted since the list was built; a folder at that path is
    // refused as well.
    if (!QFileInfo(Text(Path)).isFile()) {
        ShowMessage("This file is no longer at its saved location.");
        return;
    }
    if (!OpenFile(Path))
        ShowMessage("The file could not be opened.");
}
