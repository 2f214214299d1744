/*
 * Lays out one calendar event as a fixed-size modal page and returns the button the user pressed
 * as a code. The constructor builds the page from top to bottom: the helpers place their items at
 * NextTop and move it down, so the order of the calls is the order on screen. Event text goes into
 * plain-text labels, except the description, which a text browser shows as the HTML made by
 * CalendarDescriptionPage. Clicks on link labels and in the description both pass through
 * OpenCalendarLink, which tests the address before opening it. Nothing here changes the event; the
 * user's answer leaves only as the returned code.
 */
#include "uEventDetailsDialog.h"

#include "uCalendarReminders.h"
#include "uSystemBrowser.h"
#include "uText.h"
#include "uZarvoCalendarCanvas.h"
#include "uZarvoCalendarView.h"
#include "uZarvoCalendarViewGuard.h"
#include "uZarvoCalendarViewWidgets.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBrowser>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cmath>

namespace
{

// The length is passed along, so a zero byte inside the text does not cut it short.
QString Utf8(const std::string &Text)
{
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

// Shared by the link labels and the description's style sheet, so links look the same in both.
const QColor LinkColor(36, 105, 220);

// The form's palette: dark text 240, 246, 255 on 12, 25, 42; light text 25, 35, 47 on white.
QColor FormTextColor(bool Dark)
{
    return Dark ? QColor(240, 246, 255) : QColor(25, 35, 47);
}
QColor FormBackgroundColor(bool Dark)
{
    return Dark ? QColor(12, 25, 42) : QColor(255, 255, 255);
}
QColor FormButtonColor(bool Dark)
{
    return Dark ? CalendarDarkSecondaryColor() : CalendarWhite();
}

// A string member of a JSON object, empty when missing or of another type.
std::string JsonText(const nlohmann::json &Object, const char *Key)
{
    const auto It = Object.find(Key);
    return It != Object.end() && It->is_string() ? It->get<std::string>() : std::string();
}

// A non-empty JSON array, or null for anything else (including text that does not parse).
nlohmann::json NonEmptyArray(const std::string &Json)
{
    if (Json.empty())
        return nullptr;
    // With exceptions switched off, text that does not parse gives a discarded value, which is no
    // array and so ends up as null below.
    nlohmann::json Value = nlohmann::json::parse(Json, nullptr, false);
    if (!Value.is_array() || Value.empty())
        return nullptr;
    return Value;
}

// Start and end of the whole occurrence, from the row's day and minutes where the cache has no
// occurrence times.
void OccurrenceTimes(const TZarvoEvent &Event, TDateTime &Start, TDateTime &End)
{
    // Zero stands for a missing time. Minutes become a fraction of a day: StartMinute 570 adds 570
    // / 1440, which is 9:30. Start and end fall back independently of each other.
    Start = Event.OccurrenceStart != 0 ? Event.OccurrenceStart : Event.EventDate + Event.StartMinute / 1440.0;
    End = Event.OccurrenceEnd != 0 ? Event.OccurrenceEnd : Event.EventDate + Event.EndMinute / 1440.0;
}

// The whole day a time falls on, robust to a stored time a hair before midnight.
double WholeDay(TDateTime Value)
{
    // Adds one millisecond, as a fraction of a day, before rounding down: 45000.9999999999 counts
    // as day 45001, where a plain floor would give 45000.
    return std::floor(Value + 1.0 / 86400000.0);
}

// A link of the page: a click (press and release on it) opens its address.
class TLinkLabel : public TMeasuredLabel
{
public:
    TLinkLabel(QWidget *Parent, std::string Url) : TMeasuredLabel(Parent), Url(std::move(Url)) {}
    const std::string Url;

protected:
    void mouseReleaseEvent(QMouseEvent *Event) override
    {
        TMeasuredLabel::mouseReleaseEvent(Event);
        // Qt sends the release to the widget that took the press even when the pointer has left
        // it, so the position test lets the user cancel by dragging off the link.
        if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()))
            OpenCalendarLink(window(), Url); // LinkClicked
    }
};

} // namespace

int TMeasuredLabel::WrappedHeight(int Width) const
{
    const QFontMetrics Metrics(font());
    // The rectangle is made far taller than any label so that only the width limits the text; a
    // width of zero or less is measured as 1. The label's font must be set before this is called.
    const QRect Bounds = Metrics.boundingRect(QRect(0, 0, std::max(Width, 1), 1000000),
                                              Qt::TextWordWrap | Qt::AlignLeft, text());
    // The floor keeps a line's room for text that measures lower, such as an empty one. It works
    // from the pixel size, which Qt reports as -1 for a font set in points.
    return std::max(Bounds.height(), font().pixelSize() + 5);
}

// An unknown status comes back unchanged and an empty one stays empty, which AddParticipants
// relies on to leave the role out. The words Yes, Maybe and No must match the captions in the
// constructor, where the comparison decides which button gets the tick.
std::string ResponseLabel(const std::string &Status)
{
    if (SameTextAscii(Status, "ACCEPTED"))
        return "Yes";
    if (SameTextAscii(Status, "TENTATIVE"))
        return "Maybe";
    if (SameTextAscii(Status, "DECLINED"))
        return "No";
    if (SameTextAscii(Status, "NEEDS-ACTION") || SameTextAscii(Status, "NEEDSACTION"))
        return "Pending";
    return Status;
}

int DescriptionPanelHeight(const std::string &Plain)
{
    // An estimate from bytes, not a measurement: one line per 55 bytes plus one for each line
    // feed. 120 bytes with 2 feeds give 2 + 1 + 2 = 5 lines, so 5 * 19 + 14 = 109 pixels.
    std::int64_t Lines = static_cast<std::int64_t>(Plain.size() / 55) + 1;
    for (const char C : Plain)
        Lines += C == '\n';
    // Up to two lines get the minimum of 62 and sixteen or more the maximum of 300, beyond which
    // the panel scrolls. The sum is kept in 64 bits so that it is clamped before it is narrowed to
    // int.
    return static_cast<int>(std::clamp<std::int64_t>(Lines * 19 + 14, 62, 300));
}

void OpenCalendarLink(QWidget *Parent, const std::string &Url)
{
    // The test sits here so that it covers each way of clicking a link; a refused address is
    // dropped without a message.
    if (!CalendarSafeLink(Url))
        return;
    GuardWithMessage(Parent, QStringLiteral("Unable to open the link: "), [&] { OpenSystemBrowser(Url); });
}

std::string EventDetailsWhenText(const TZarvoEvent &Event)
{
    TDateTime Start = 0, End = 0;
    OccurrenceTimes(Event, Start, End);
    std::string Text = FormatDateTime("dddd, mmmm d, yyyy", Start);
    if (Event.AllDay) {
        Text += "\nAll day";
        // The end of an all-day event is the day after its last one. Start 100 and end 101 is a
        // single day and adds nothing; start 100 and end 103 reads "through" day 102.
        if (WholeDay(End) - WholeDay(Start) > 1)
            Text += " through " + FormatDateTime("mmm d, yyyy", End - 1);
    } else {
        Text += "\n" + FormatDateTime("h:nn am/pm", Start) + " \u2013 ";
        // The end date appears only when it differs from the start's. An event from 10 pm to
        // midnight ends on the next day by this test, so that day's date is shown before 12:00 am.
        if (WholeDay(End) != WholeDay(Start))
            Text += FormatDateTime("mmm d, yyyy ", End);
        Text += FormatDateTime("h:nn am/pm", End) + "\nYour time zone";
        if (!Event.OriginalTimeZone.empty())
            Text += "\nOriginal time zone: " + Event.OriginalTimeZone;
    }
    if (Event.Recurring)
        Text += "\nRepeating event";
    return Text;
}

TEventDetailsForm::TEventDetailsForm(QWidget *Owner, const TZarvoEvent &Event,
                                     const std::string &CalendarName, bool Dark)
    : QDialog(Owner), TextColor(FormTextColor(Dark)), BackgroundColor(FormBackgroundColor(Dark))
{
    setObjectName(QStringLiteral("EventDetailsForm"));
    setWindowTitle(QStringLiteral("Event details"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(520, 660);
    setFont(CalendarFont(13));
    SetControlColors(this, BackgroundColor, TextColor);

    auto *ButtonBar = new QWidget(this);
    ButtonBar->setObjectName(QStringLiteral("ButtonBar"));
    ButtonBar->setGeometry(0, 0, 520, 52);
    SetControlColors(ButtonBar, BackgroundColor, TextColor);
    // The click handler copies Code, because it runs long after this lambda's arguments are gone.
    // The call to done ends exec, and Code becomes its result.
    const auto AddButton = [&](const QString &Caption, int Left, int Width, int Code, const char *Name) {
        auto *Button = new QPushButton(Caption, ButtonBar);
        Button->setObjectName(QString::fromLatin1(Name));
        Button->setGeometry(Left, 9, Width, 32);
        // Push buttons in a QDialog are auto-default otherwise, and Enter could then press Edit or
        // Delete unasked.
        Button->setAutoDefault(false);
        SetControlColors(Button, FormButtonColor(Dark), TextColor);
        connect(Button, &QPushButton::clicked, this, [this, Code] { done(Code); });
    };
    // Without a response status there is nothing to answer and the three buttons are left out; the
    // others keep their fixed places. "ACCEPTED" becomes "Yes" and ticks that button, while
    // "NEEDS-ACTION" becomes "Pending" and ticks none.
    if (!Event.ResponseStatus.empty()) {
        const std::string Current = ResponseLabel(Event.ResponseStatus);
        const auto Answer = [&](const char *Word) {
            return Current == Word ? QStringLiteral("\u2713 ") + QString::fromLatin1(Word)
                                   : QString::fromLatin1(Word);
        };
        AddButton(Answer("Yes"), 8, 62, eaYes, "YesButton");
        AddButton(Answer("Maybe"), 74, 72, eaMaybe, "MaybeButton");
        AddButton(Answer("No"), 150, 62, eaNo, "NoButton");
    }
    AddButton(QStringLiteral("Edit"), 248, 75, eaEdit, "EditButton");
    AddButton(QStringLiteral("Delete"), 329, 75, eaDelete, "DeleteButton");
    AddButton(QStringLiteral("Close"), 410, 90, eaClose, "CloseButton");

    ContentBox = new QScrollArea(this);
    ContentBox->setObjectName(QStringLiteral("ContentBox"));
    ContentBox->setGeometry(0, 52, 520, 660 - 52);
    ContentBox->setFrameShape(QFrame::NoFrame);
    ContentBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SetControlColors(ContentBox, BackgroundColor, TextColor);
    SetControlColors(ContentBox->viewport(), BackgroundColor, TextColor);
    // Created without a parent; the scroll area takes it over at the end of the constructor.
    Content = new QWidget;
    Content->setObjectName(QStringLiteral("DetailsPage"));
    SetControlColors(Content, BackgroundColor, TextColor);
    // The top of the next item in page pixels. It has to be set before the first helper call,
    // since they all read it.
    NextTop = 20;

    AddText(Event.Title, 16, true, TextColor, 26);
    Section("When", EventDetailsWhenText(Event));
    AddParticipants(Event.Participants);
    Section("Location", Event.Location);
    // Tested up front because the heading depends on it: a meeting with only a link still gets
    // one, while an address that fails the test does not bring up an empty section.
    const bool SafeMeeting = CalendarSafeLink(Event.MeetingUrl);
    if (!Event.ConferenceDetails.empty() || SafeMeeting) {
        NextTop += 12;
        AddText("Meeting", 10, true, TextColor, 26);
        AddText(Event.ConferenceDetails, 10, false, TextColor, 42);
        if (SafeMeeting)
            AddLink(Event.MeetingUrl);
    }
    Section("Calendar", CalendarName);
    Section("Status", Event.EventStatus);
    Section("Reminders", FormatCalendarReminders(Event.Reminders));
    AddAttachments(Event.Attachments);
    AddDescription(Event.HtmlDescription, Event.Description);
    AddLinks(Event);
    NextTop += 20;

    // The page is the form's width (its right edge lies under the vertical scroll bar, past the
    // text's 460 pixels) and as high as its items.
    Content->resize(520, NextTop);
    // The scroll area now owns Content. It does not resize its widget by default, so the size set
    // above decides how far the page scrolls.
    ContentBox->setWidget(Content);
}

TMeasuredLabel *TEventDetailsForm::NewPageLabel(const std::string &Text, int Size, bool Bold,
                                                const QColor &Color, const std::string &LinkUrl)
{
    TMeasuredLabel *Label = LinkUrl.empty() ? new TMeasuredLabel(Content) : new TLinkLabel(Content, LinkUrl);
    // Qt would otherwise guess the format and could render a title or location containing tags as
    // rich text; here the characters show as they are.
    Label->setTextFormat(Qt::PlainText);
    Label->setWordWrap(true);
    Label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label->setAttribute(Qt::WA_TranslucentBackground);
    Label->setFont(CalendarFont(Size, Bold ? QFont::Bold : QFont::Normal));
    QPalette Palette = Label->palette();
    Palette.setColor(QPalette::WindowText, Color);
    Label->setPalette(Palette);
    Label->setText(Utf8(Text));
    return Label;
}

void TEventDetailsForm::AddText(const std::string &Text, int Size, bool Bold, const QColor &Color, int Left)
{
    // Empty text takes no room, so callers can pass optional fields without checking them.
    if (Text.empty())
        return;
    TMeasuredLabel *Label = NewPageLabel(Text, Size, Bold, Color);
    // The text's right edge stays at 460 whatever the indent: 434 pixels wide for headings at 26,
    // 418 for values at 42.
    const int Height = Label->WrappedHeight(460 - Left);
    Label->setGeometry(Left, NextTop, 460 - Left, Height + 2);
    // The label is Height + 2 tall, so the next one starts 2 pixels below it: for a height of 20,
    // a label of 22 and a step of 24.
    NextTop += Height + 4;
}

void TEventDetailsForm::Section(const std::string &Title, const std::string &Value)
{
    // Leaves out the heading and the gap too, so a missing field leaves no trace on the page.
    if (Value.empty())
        return;
    NextTop += 12;
    AddText(Title, 10, true, TextColor, 26);
    AddText(Value, 10, false, TextColor, 42);
}

void TEventDetailsForm::AddLink(const std::string &Url)
{
    // Attachment addresses arrive here straight from the event's JSON, so the test cannot be left
    // to the callers.
    if (!CalendarSafeLink(Url))
        return;
    TMeasuredLabel *Label = NewPageLabel(Url, 10, false, LinkColor, Url);
    Label->setObjectName(QStringLiteral("LinkLabel"));
    QFont Font = Label->font();
    Font.setUnderline(true);
    // Set before the height is measured below, so that the measurement uses the font finally
    // shown.
    Label->setFont(Font);
    Label->setToolTip(PlainToolTip(Utf8(Url)));
    Label->setCursor(Qt::PointingHandCursor);
    const int Height = Label->WrappedHeight(418);
    Label->setGeometry(42, NextTop, 418, Height + 2);
    NextTop += Height + 4;
}

void TEventDetailsForm::AddParticipants(const std::string &Json)
{
    const nlohmann::json List = NonEmptyArray(Json);
    if (List.is_null())
        return;
    NextTop += 12;
    AddText(std::to_string(List.size()) + " participant(s)", 10, true, TextColor, 26);
    for (const nlohmann::json &Entry : List) {
        if (!Entry.is_object())
            continue;
        std::string Name = JsonText(Entry, "name");
        const std::string Address = JsonText(Entry, "address");
        // The address stands in for a missing name; the comparison below then finds both equal and
        // prints it once.
        if (Name.empty())
            Name = Address;
        std::string Line = Name;
        if (!Name.empty() && !Address.empty() && !SameTextAscii(Name, Address))
            Line = Name + "  <" + Address + ">";
        const auto Organizer = Entry.find("organizer");
        // The organizer flag wins over the response status. Only a JSON true counts; the type is
        // checked first because get<bool> throws on a string or number.
        const std::string Role = Organizer != Entry.end() && Organizer->is_boolean() && Organizer->get<bool>()
                                     ? std::string("Organizer")
                                     : ResponseLabel(JsonText(Entry, "status"));
        // With neither flag nor status the line ends after the name, without a dangling separator.
        if (!Role.empty())
            Line += "  \u00B7  " + Role;
        AddText(Line, 10, false, TextColor, 42);
    }
}

void TEventDetailsForm::AddAttachments(const std::string &Json)
{
    const nlohmann::json List = NonEmptyArray(Json);
    if (List.is_null())
        return;
    NextTop += 12;
    AddText("Attachments", 10, true, TextColor, 26);
    for (const nlohmann::json &Entry : List) {
        if (!Entry.is_object())
            continue;
        const std::string Title = JsonText(Entry, "title");
        // A title is only ever shown; a name with path separators names no file here.
        AddText(Title.empty() ? std::string("Attachment") : Title, 10, false, TextColor, 42);
        // A missing url is an empty string, which AddLink drops, so such an attachment shows its
        // title alone.
        AddLink(JsonText(Entry, "url"));
    }
}

void TEventDetailsForm::AddDescription(const std::string &Html, const std::string &Text)
{
    // The plain form decides whether there is a section at all and how tall its panel is; what the
    // panel shows is the HTML page loaded further down.
    const std::string Plain = CalendarDescriptionText(Html, Text);
    if (Plain.empty())
        return;
    NextTop += 12;
    AddText("Description", 10, true, TextColor, 26);
    const int Height = DescriptionPanelHeight(Plain);
    DescriptionPanel = new QTextBrowser(Content);
    DescriptionPanel->setObjectName(QStringLiteral("DescriptionPanel"));
    DescriptionPanel->setGeometry(42, NextTop, 418, Height);
    DescriptionPanel->setFrameShape(QFrame::NoFrame);
    // Stops the browser from loading a clicked address into the panel itself; it still emits
    // anchorClicked, which is handled below.
    DescriptionPanel->setOpenLinks(false);
    DescriptionPanel->setOpenExternalLinks(false);
    // Without the document's own margin the text lines up with the labels at 42.
    DescriptionPanel->document()->setDocumentMargin(0);
    DescriptionPanel->document()->setDefaultFont(CalendarFont(13));
    SetControlColors(DescriptionPanel, BackgroundColor, TextColor);
    SetControlColors(DescriptionPanel->viewport(), BackgroundColor, TextColor);
    // Links in the page's link colour in both palettes (Qt's own link blue is unreadable on dark).
    DescriptionPanel->document()->setDefaultStyleSheet(
        QStringLiteral("a { color: %1; }").arg(LinkColor.name()));
    const std::string Page = CalendarDescriptionPage(Html, Text);
    // Must follow setDefaultStyleSheet, because Qt applies a default style sheet only to HTML
    // loaded after it is set.
    DescriptionPanel->setHtml(Utf8(Page));
    connect(DescriptionPanel, &QTextBrowser::anchorClicked, this,
            [this](const QUrl &Url) { DescriptionLinkClicked(Url); });
    NextTop += Height + 4;
}

void TEventDetailsForm::AddLinks(const TZarvoEvent &Event)
{
    // The order of the calls is the order shown, and an address found in several fields is listed
    // once, in the spelling met first.
    TCalendarLinks Links;
    CalendarDescriptionLinks(Event.HtmlDescription, Event.Description, Links);
    // Location and meeting details are plain text, so the HTML argument is empty and only the text
    // is scanned.
    CalendarDescriptionLinks("", Event.Location, Links);
    CalendarDescriptionLinks("", Event.ConferenceDetails, Links);
    if (CalendarSafeLink(Event.WebUrl))
        Links.Add(Event.WebUrl);
    if (Links.Empty())
        return;
    NextTop += 12;
    AddText("Links", 10, true, TextColor, 26);
    // The meeting address already stands under Meeting and is not repeated here; this comparison
    // is exact, letter case included.
    for (const std::string &Link : Links.Items())
        if (Link != Event.MeetingUrl)
            AddLink(Link);
}

void TEventDetailsForm::DescriptionLinkClicked(const QUrl &Url)
{
    // The panel's own reading of the address is judged again; exactly that text is opened.
    OpenCalendarLink(this, Url.toEncoded().toStdString());
}

int ShowRemoteEventDialog(QWidget *Owner, const TZarvoEvent &Event, const std::string &CalendarName,
                          bool Dark)
{
    // exec blocks until a button calls done or the window is closed, so the form can live on the
    // stack.
    TEventDetailsForm Form(Owner, Event, CalendarName, Dark);
    const int Result = Form.exec();
    switch (Result) {
    case eaYes:
    case eaMaybe:
    case eaNo:
    case eaEdit:
    case eaDelete:
        return Result;
    // Closing by the title bar or Escape ends exec with Qt's own reject code, which is none of the
    // answers above and is reported as eaClose.
    default:
        return eaClose;
    }
}
