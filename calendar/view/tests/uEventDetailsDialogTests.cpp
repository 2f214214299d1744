// The event details: the form's page and buttons for remote events, the local event's dialog,
// the recurring-scope question and the actions the view carries out after each dialog, over a
// real cache file with real widgets; links opened through a recording system-browser opener.
#include "uEventDetailsDialog.h"

#include "uCalendarViewModalScript.h"
#include "uQtTestSupport.h"
#include "uSystemBrowser.h"
#include "uZarvoCalendar.h"
#include "uZarvoCalendarView.h"

#include <QDialog>
#include <QFile>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{

// A Tuesday, as the expected texts spell out. TDateTime counts in days, so adding n / 1440.0 moves
// n minutes on.
const TDateTime Mar5 = EncodeDate(2030, 3, 5);

// An event from 10:00 to 11:00, given twice: as minutes of EventDate and as occurrence times.
// Tests that change one pair leave the other as it is, so the texts show which one was read.
TZarvoEvent RemoteEvent(const std::string &Title)
{
    TZarvoEvent E;
    E.Id = "remote-{00000000-0000-4000-8000-000000000001}";
    // The view's fixture registers its calendar under this same id.
    E.CalendarId = "caldav-{00000000-0000-4000-8000-000000000010}";
    E.Title = Title;
    E.EventDate = Mar5;
    E.StartMinute = 600;
    E.EndMinute = 660;
    E.IsRemote = true;
    // The divisor is a floating-point number on purpose: 600 / 1440 in integers would be 0, that
    // is midnight.
    E.OccurrenceStart = Mar5 + 600 / 1440.0;
    E.OccurrenceEnd = Mar5 + 660 / 1440.0;
    return E;
}

// The page's texts top to bottom, and the button bar's captions left to right.
std::vector<std::string> PageTexts(const TEventDetailsForm &Form)
{
    const QList<QLabel *> Found = Form.Content->findChildren<QLabel *>();
    std::vector<QLabel *> Labels(Found.begin(), Found.end());
    // findChildren returns the labels in the order of the object tree, not of the screen, so they
    // are sorted by their top edge.
    std::sort(Labels.begin(), Labels.end(), [](QLabel *A, QLabel *B) { return A->y() < B->y(); });
    std::vector<std::string> Result;
    for (QLabel *L : Labels) {
        // Checked for each label a test reads: event data comes from elsewhere, and a label left
        // to detect the format itself could render a title such as <b>Review</b> as markup.
        EXPECT_EQ(L->textFormat(), Qt::PlainText) << L->text().toStdString();
        Result.push_back(L->text().toStdString());
    }
    return Result;
}

std::vector<std::string> Buttons(const TEventDetailsForm &Form)
{
    const QList<QPushButton *> Found = Form.findChildren<QPushButton *>();
    std::vector<QPushButton *> List(Found.begin(), Found.end());
    // The x positions are relative to each button's parent, so the order is right as long as the
    // buttons share one.
    std::sort(List.begin(), List.end(), [](QPushButton *A, QPushButton *B) { return A->x() < B->x(); });
    std::vector<std::string> Result;
    for (QPushButton *B : List)
        Result.push_back(B->text().toStdString());
    return Result;
}

std::vector<std::string> LinkTexts(const TEventDetailsForm &Form)
{
    // Counts just the labels that carry the link object name, so an address that merely stands in
    // a location or meeting text is not taken for a link.
    const QList<QLabel *> Found = Form.Content->findChildren<QLabel *>(QStringLiteral("LinkLabel"));
    std::vector<QLabel *> Labels(Found.begin(), Found.end());
    std::sort(Labels.begin(), Labels.end(), [](QLabel *A, QLabel *B) { return A->y() < B->y(); });
    std::vector<std::string> Result;
    for (QLabel *L : Labels)
        Result.push_back(L->text().toStdString());
    return Result;
}

// Compares whole label texts, so a label that only contains Text does not count.
bool Has(const std::vector<std::string> &List, const std::string &Text)
{
    return std::find(List.begin(), List.end(), Text) != List.end();
}

TEST(EventDetailsFormTest, AnswerButtonsFollowTheResponseStatus)
{
    // An empty status hides the answer buttons. Otherwise all three are there and the tick goes to
    // the one that matches, whatever the case of the status. DELEGATED matches none and leaves all
    // three without a tick.
    const struct {
        const char *Status;
        std::vector<std::string> Buttons;
    } Cases[] = {
        {"", {"Edit", "Delete", "Close"}},
        {"NEEDS-ACTION", {"Yes", "Maybe", "No", "Edit", "Delete", "Close"}},
        {"accepted", {"\u2713 Yes", "Maybe", "No", "Edit", "Delete", "Close"}},
        {"TENTATIVE", {"Yes", "\u2713 Maybe", "No", "Edit", "Delete", "Close"}},
        {"DECLINED", {"Yes", "Maybe", "\u2713 No", "Edit", "Delete", "Close"}},
        {"DELEGATED", {"Yes", "Maybe", "No", "Edit", "Delete", "Close"}},
    };
    for (const auto &Case : Cases) {
        TZarvoEvent E = RemoteEvent("Review");
        E.ResponseStatus = Case.Status;
        TEventDetailsForm Form(nullptr, E, "Work", false);
        EXPECT_EQ(Form.size(), QSize(520, 660));
        EXPECT_EQ(Form.windowTitle(), "Event details");
        EXPECT_EQ(Buttons(Form), Case.Buttons) << Case.Status;
    }
    // The spelling without a hyphen counts as pending too, and an unknown status is shown as it
    // came.
    EXPECT_EQ(ResponseLabel("needsaction"), "Pending");
    EXPECT_EQ(ResponseLabel("X-OTHER"), "X-OTHER");
}

TEST(EventDetailsFormTest, WhenTextForTimedAllDayAndRowOnlyEvents)
{
    // Runs from 23:00 to 1:00, so the end falls on another day and its text has to name the date.
    TZarvoEvent Night = RemoteEvent("Night");
    Night.OccurrenceStart = Mar5 + 23.0 / 24;
    Night.OccurrenceEnd = Mar5 + 1 + 1.0 / 24;
    Night.OriginalTimeZone = "Europe/Berlin";
    Night.Recurring = true;
    TZarvoEvent ThreeDays = RemoteEvent("Trip");
    ThreeDays.AllDay = true;
    ThreeDays.OccurrenceStart = Mar5;
    // The end of an all-day event is exclusive: Mar5 + 3 is midnight of March 8, so the last day
    // shown is March 7. An end of Mar5 + 1 is a single day and gets no "through" part.
    ThreeDays.OccurrenceEnd = Mar5 + 3;
    TZarvoEvent OneDay = ThreeDays;
    OneDay.OccurrenceEnd = Mar5 + 1;
    TZarvoEvent RowOnly = RemoteEvent("Row");
    // Without occurrence times the text is built from EventDate and the minutes: 90 becomes 1:30
    // am, and 1440 becomes midnight of the following day.
    RowOnly.OccurrenceStart = RowOnly.OccurrenceEnd = 0;
    RowOnly.StartMinute = 90;
    RowOnly.EndMinute = 1440;
    const struct {
        TZarvoEvent Event;
        const char *Text;
    } Cases[] = {
        {Night, "Tuesday, March 5, 2030\n11:00 pm \u2013 Mar 6, 2030 1:00 am\nYour time zone\n"
                "Original time zone: Europe/Berlin\nRepeating event"},
        {ThreeDays, "Tuesday, March 5, 2030\nAll day through Mar 7, 2030"},
        {OneDay, "Tuesday, March 5, 2030\nAll day"},
        {RowOnly, "Tuesday, March 5, 2030\n1:30 am \u2013 Mar 6, 2030 12:00 am\nYour time zone"},
    };
    for (const auto &Case : Cases)
        EXPECT_EQ(EventDetailsWhenText(Case.Event), Case.Text) << Case.Event.Title;
}

TEST(EventDetailsFormTest, PageShowsTheSectionsAsPlainTextAndOnlySafeLinks)
{
    TZarvoEvent E = RemoteEvent("<b>Review</b> & plan");
    // The heading counts all five array entries, but only the three objects get a line. A
    // participant without a name is shown by address alone, and a name equal to the address apart
    // from case is not followed by it again.
    E.Participants = R"([{"name":"Bob","address":"bob@example.org","organizer":true,"status":""},
                         {"name":"","address":"ann@example.org","status":"ACCEPTED"},
                         {"name":"ANN@example.org","address":"ann@example.org","status":"NEEDS-ACTION"},
                         "not an object", 7])";
    // The text is shown unchanged, while the link made from it leaves out the full stop that ends
    // the sentence.
    E.Location = "Room <script>1</script> https://maps.example/room1.";
    E.ConferenceDetails = "ID 123 https://meet.example/j/1";
    E.MeetingUrl = "https://meet.example/j/1";
    E.WebUrl = "https://cal.example/event/1";
    E.EventStatus = "confirmed";
    E.Reminders = "[]";
    // The first and third entries keep their line but get no link, since their addresses are not
    // web addresses. The third has no title and is called "Attachment". Titles are displayed as
    // given, path characters included.
    E.Attachments = R"J([{"title":"../../etc/passwd","url":"file:///etc/passwd"},
                        {"title":"C:\\Users\\x\\notes.docx","url":"https://files.example/notes"},
                        {"url":"javascript:alert(1)"}])J";
    // The &amp; in the href has to be decoded to & once, or the link would open another address.
    // WebUrl differs from the address in the text by case alone, so the two share one link.
    E.HtmlDescription = "<p>Agenda <a href=\"https://docs.example/a?x=1&amp;y=2\" onclick=\"x()\">doc</a> "
                        "<a href=\"javascript:alert(1)\">bad</a> HTTPS://CAL.EXAMPLE/event/1</p>";
    TEventDetailsForm Form(nullptr, E, "Work", true);
    const std::vector<std::string> Texts = PageTexts(Form);
    for (const char *Expected : {"<b>Review</b> & plan",
                                 "When",
                                 "5 participant(s)",
                                 "Bob  <bob@example.org>  \u00B7  Organizer",
                                 "ann@example.org  \u00B7  Yes",
                                 "ANN@example.org  \u00B7  Pending",
                                 "Location",
                                 "Room <script>1</script> https://maps.example/room1.",
                                 "Meeting",
                                 "ID 123 https://meet.example/j/1",
                                 "Calendar",
                                 "Work",
                                 "Status",
                                 "confirmed",
                                 "Reminders",
                                 "None",
                                 "Attachments",
                                 "../../etc/passwd",
                                 "C:\\Users\\x\\notes.docx",
                                 "Attachment",
                                 "Description",
                                 "Links"})
        EXPECT_TRUE(Has(Texts, Expected)) << Expected;
    // The meeting link once, under Meeting; the attachment's safe link; then Links: the
    // description's decoded href, its text's address (the web link already, in another case),
    // the location's, not the meeting link again.
    EXPECT_EQ(LinkTexts(Form),
              (std::vector<std::string>{"https://meet.example/j/1", "https://files.example/notes",
                                        "https://docs.example/a?x=1&y=2", "HTTPS://CAL.EXAMPLE/event/1",
                                        "https://maps.example/room1"}));
    ASSERT_NE(Form.DescriptionPanel, nullptr);
    // Reads back what the panel really holds, so a script address or handler that had got through
    // would be found even though it is invisible on the page.
    const QString Panel = Form.DescriptionPanel->toHtml();
    EXPECT_FALSE(Panel.contains("javascript")) << Panel.toStdString();
    EXPECT_FALSE(Panel.contains("onclick")) << Panel.toStdString();
    // The last constructor argument was true here, which selects the light text on the dark
    // background.
    EXPECT_EQ(Form.TextColor, QColor(240, 246, 255));
    EXPECT_EQ(Form.BackgroundColor, QColor(12, 25, 42));
    EXPECT_EQ(Form.Content->height(), Form.NextTop);
    EXPECT_GE(Form.Content->width(), 460) << "the page holds its text's whole width";
}

TEST(EventDetailsFormTest, BadJsonLeavesItsSectionOutAndTheDescriptionPanelIsSizedByItsText)
{
    TZarvoEvent E = RemoteEvent("Plain");
    // An object, an empty array, plain words, a cut-off array and a bare string: none is a list
    // with entries, so each has to drop the section, heading included, without an error.
    for (const char *Json : {"{\"name\":\"x\"}", "[]", "not json", "[1,2", "\"text\""}) {
        E.Participants = E.Attachments = Json;
        // The form is a temporary that lives to the end of this statement. That is enough because
        // PageTexts returns copies of the texts.
        const std::vector<std::string> Texts = PageTexts(TEventDetailsForm(nullptr, E, "Work", false));
        EXPECT_FALSE(std::any_of(Texts.begin(), Texts.end(), [](const std::string &T) {
            return T.find("participant(s)") != std::string::npos;
        })) << Json;
        EXPECT_FALSE(Has(Texts, "Attachments")) << Json;
    }
    // The height is 19 per line plus 14, kept between 62 and 300. The 110 characters count as
    // three lines, 3 * 19 + 14 = 71; one line would give 33 and is raised to 62; five line breaks
    // make six lines, 128.
    EXPECT_EQ(DescriptionPanelHeight(std::string(110, 'x')), 71);
    EXPECT_EQ(DescriptionPanelHeight("x"), 62);
    EXPECT_EQ(DescriptionPanelHeight(std::string(20000, 'x')), 300);
    EXPECT_EQ(DescriptionPanelHeight(std::string(5, '\n')), 6 * 19 + 14);

    // With no HTML description the plain one fills the panel, and the form has to use the same
    // height as the function above.
    E.Description = std::string(110, 'x');
    TEventDetailsForm Sized(nullptr, E, "Work", false);
    ASSERT_NE(Sized.DescriptionPanel, nullptr);
    EXPECT_EQ(Sized.DescriptionPanel->height(), 71);
    E.Description.clear();
    // Markup without visible text counts as no description, so no panel is created at all.
    E.HtmlDescription = "<p> </p><br>";
    EXPECT_EQ(TEventDetailsForm(nullptr, E, "Work", false).DescriptionPanel, nullptr);
}

// The system-browser opener replaced by a script that records each address it is given.
class TRecordingOpener
{
public:
    TRecordingOpener()
    {
        Log = Dir.filePath("opened.txt");
        const QString Script = Dir.filePath("opener.sh");
        QFile File(Script);
        EXPECT_TRUE(File.open(QIODevice::WriteOnly));
        // The quotes around $1 keep an address with & or ? in one piece. The script appends
        // because every opened link runs it as a process of its own.
        File.write(("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + Log + "'\n").toUtf8());
        File.close();
        // The script is started as a program and needs the execute right. It is closed before
        // that, since Linux refuses to run a file that is still open for writing.
        File.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SetSystemBrowserLauncher(Script.toStdString());
    }
    // The launcher setting outlives this object. The destructor body runs before Dir is destroyed,
    // so the setting stops naming the script before its directory is removed.
    ~TRecordingOpener() { SetSystemBrowserLauncher(""); }
    // The scripts run on their own, so the log is read again and again until Expected lines are
    // there or 5 s have passed. The result can be shorter after a timeout, or longer when more
    // addresses had already arrived.
    std::vector<std::string> Opened(std::size_t Expected)
    {
        std::vector<std::string> Lines;
        ProcessEventsUntil(
            [&] {
                // Each round reads the whole file, so the lines of the round before have to go. A
                // log that does not exist yet counts as empty.
                Lines.clear();
                QFile File(Log);
                if (File.open(QIODevice::ReadOnly))
                    for (const QByteArray &Line : File.readAll().split('\n'))
                        if (!Line.isEmpty())
                            Lines.push_back(Line.toStdString());
                return Lines.size() >= Expected;
            },
            5000);
        return Lines;
    }

private:
    QTemporaryDir Dir;
    QString Log;
};

TEST(EventDetailsFormTest, LinksOpenOnlyThroughTheSystemBrowserAndOnlyWhenSafe)
{
    // Declared before the form and so destroyed after it: the recording script stays in place as
    // long as the form can open links.
    TRecordingOpener Opener;
    TZarvoEvent E = RemoteEvent("Links");
    E.WebUrl = "https://cal.example/e?a=1&b=2";
    E.HtmlDescription = "<p><a href=\"https://docs.example/a?x=1&amp;y=2\">doc</a></p>";
    TEventDetailsForm Form(nullptr, E, "Work", false);
    Form.show();
    const QList<QLabel *> Links = Form.Content->findChildren<QLabel *>(QStringLiteral("LinkLabel"));
    // One label for WebUrl and one for the href of the description.
    ASSERT_EQ(Links.size(), 2);
    for (QLabel *Link : Links)
        QTest::mouseClick(Link, Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_NE(Form.DescriptionPanel, nullptr);
    // The panel reports what was clicked; only a safe address goes to the opener.
    emit Form.DescriptionPanel->anchorClicked(QUrl("javascript:alert(1)"));
    // The two refused addresses are sent before the good one, so an opener started for them would
    // have had the longest time to leave a line.
    emit Form.DescriptionPanel->anchorClicked(QUrl("file:///etc/passwd"));
    emit Form.DescriptionPanel->anchorClicked(QUrl("https://docs.example/a?x=1&y=2"));
    // Two label clicks and one accepted click in the panel make three.
    std::vector<std::string> Opened = Opener.Opened(3);
    // The opener processes may write in any order, so the lines are sorted before the comparison.
    std::sort(Opened.begin(), Opened.end());
    EXPECT_EQ(Opened,
              (std::vector<std::string>{"https://cal.example/e?a=1&b=2", "https://docs.example/a?x=1&y=2",
                                        "https://docs.example/a?x=1&y=2"}));
}

TEST(EventDetailsFormTest, HostileDescriptionsAreShownAsTextAndALargeOneStillOpens)
{
    TZarvoEvent E = RemoteEvent("Hostile");
    std::string Html = "<style>p{width:expression(alert(1))}</style><iframe src=x></iframe><object></object>"
                       "<p onmouseover=\"alert(1)\">Dear team <b>bold <i>unclosed";
    // Ten thousand nested elements that are never closed: building the form must not fail on the
    // depth.
    for (int I = 0; I < 10000; ++I)
        Html += "<div>";
    Html += "deep";
    E.HtmlDescription = Html;
    TEventDetailsForm Form(nullptr, E, "Work", false);
    ASSERT_NE(Form.DescriptionPanel, nullptr);
    const QString Text = Form.DescriptionPanel->toPlainText();
    // The content of the style element must not turn up as text, and the bold and italic parts
    // count although their tags are never closed.
    EXPECT_TRUE(Text.startsWith("Dear team bold unclosed")) << Text.left(80).toStdString();
    EXPECT_FALSE(Text.contains("alert"));

    // A single word of 102400 characters, with no space to break at. The panel stops at its
    // greatest height of 300.
    E.HtmlDescription = "<p>" + std::string(100 * 1024, 'w') + "</p>";
    TEventDetailsForm Large(nullptr, E, "Work", false);
    ASSERT_NE(Large.DescriptionPanel, nullptr);
    EXPECT_EQ(Large.DescriptionPanel->height(), 300);
}

// ---- The view's details over a real cache ----

class EventDetailsViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        FileName = Dir.filePath(QStringLiteral("zarvo-calendar.sqlite3")).toStdString();
        // Creating the store also sets up the tables in the file, which the direct INSERT below
        // relies on.
        Store = std::make_unique<TZarvoCalendarStore>(FileName);
        TNewRemoteCalendar C;
        // Only the id is taken from RemoteEvent, so that both halves of the file speak of one
        // calendar.
        C.Id = RemoteEvent("").CalendarId;
        C.Name = "Team calendar";
        C.Url = "https://dav.example.test/cal/1/";
        Store->AddRemoteCalendars("{11111111-2222-4333-8444-555555555555}", "ann@example.test", {C});
        // A local calendar, as older caches hold one.
        sqlite3 *Db = nullptr;
        // A second connection to the file the store has open. It is closed again before the store
        // writes, so no lock of its own can get in the way. The INSERT names no columns, so its
        // values must match the table's columns in number and order.
        ASSERT_EQ(sqlite3_open(FileName.c_str(), &Db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(Db, "INSERT INTO calendars VALUES('local-home','Home','#00ff00',1,1)", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(Db);

        TCalendarOccurrence Single;
        Single.Title = TSharedText("Review");
        Single.ResponseStatus = TSharedText("NEEDS-ACTION");
        Single.ResourceUrl = TSharedText("https://dav.example.test/cal/1/review.ics");
        Single.StartTime = Mar5 + 600 / 1440.0;
        Single.EndTime = Mar5 + 660 / 1440.0;
        // Copies the answer status, the address and the rest of Single, then makes it a recurring
        // event from 13:00 to 14:00. The two remote events differ in title, time and series.
        TCalendarOccurrence Series = Single;
        Series.Title = TSharedText("Planning");
        Series.Recurring = true;
        Series.SeriesId = TSharedText("planning-1");
        Series.StartTime = Mar5 + 780 / 1440.0;
        Series.EndTime = Mar5 + 840 / 1440.0;
        // The range has to enclose both occurrences; it reaches ten days to either side.
        Store->ReplaceRemoteOccurrences(C.Id, Mar5 - 10, Mar5 + 10, {Single, Series});
        std::string Id;
        // From 12:00 to 13:00. The quotes in the title show later how it is put into the delete
        // question.
        ASSERT_TRUE(Store->CreateLocalEvent("local-home", "Lunch \"big\"", Mar5, 720, 780, Id));

        View = std::make_unique<TZarvoCalendarView>();
        View->resize(1280, 860);
        // One day from March 5, so the view's list holds exactly the three events made above.
        View->RestoreView(cvCustom, Mar5, 1);
        View->AttachStore(Store.get());
        View->show();
    }
    void TearDown() override
    {
        // The view was given a plain pointer to the store, so it has to go first. The store then
        // closes its file before Dir removes the directory.
        View.reset();
        Store.reset();
    }

    // Returns a copy, which stays usable after the view refreshes its list or the event is
    // deleted.
    TZarvoEvent Shown(const std::string &Title)
    {
        for (const TZarvoEvent &E : View->Events())
            if (E.Title == Title)
                return E;
        ADD_FAILURE() << "no event " << Title;
        return {};
    }
    // An index holds only until the list is refreshed, so the tests look it up anew for each call.
    // The -1 for a missing title is an index that ShowEventDetails ignores.
    std::int32_t IndexOf(const std::string &Title)
    {
        for (std::size_t I = 0; I < View->Events().size(); ++I)
            if (View->Events()[I].Title == Title)
                return static_cast<std::int32_t>(I);
        return -1;
    }

    QTemporaryDir Dir;
    std::string FileName;
    std::unique_ptr<TZarvoCalendarStore> Store;
    std::unique_ptr<TZarvoCalendarView> View;
};

// Clicks the button named Name of a dialog matching Caption.
TModalStep Click(const QString &Caption, const char *Name, QString *Seen = nullptr)
{
    // Caption is copied into the step, but Name and Seen are kept as pointers and must stay valid
    // until the step has run; the tests pass literals and locals declared before the script.
    return {[Caption](QWidget *W) { return W->windowTitle() == Caption && qobject_cast<QDialog *>(W); },
            [Name, Seen](QWidget *W) {
                // The label texts are collected before the click, because the click ends the
                // dialog. They are joined in the order of the object tree.
                if (Seen) {
                    QStringList Texts;
                    for (QLabel *L : W->findChildren<QLabel *>())
                        Texts << L->text();
                    *Seen = Texts.join('|');
                }
                // Name may be an object name or a visible caption, which serves dialogs whose
                // buttons have no name of their own. The search stops at the first hit, so one
                // step makes one click.
                for (QPushButton *B : W->findChildren<QPushButton *>())
                    if (B->objectName() == Name || B->text() == QString::fromUtf8(Name)) {
                        B->click();
                        return;
                    }
                ADD_FAILURE() << "no button " << Name;
            }};
}

// Answers a Yes/No message box, keeping its text.
TModalStep Answer(bool Yes, QString &Text)
{
    // Matches by type and not by title, so it takes whichever message box is on top when its turn
    // comes.
    return {[](QWidget *W) { return qobject_cast<QMessageBox *>(W) != nullptr; },
            [Yes, &Text](QWidget *W) {
                auto *Box = static_cast<QMessageBox *>(W);
                Text = Box->text();
                EXPECT_EQ(Box->textFormat(), Qt::PlainText);
                // Clicks the real button, so the caller gets the answer the way it does from a
                // user.
                Box->button(Yes ? QMessageBox::Yes : QMessageBox::No)->click();
            }};
}

TEST_F(EventDetailsViewTest, RemoteActionsAskTheRightQuestionsAndReachTheWrites)
{
    // Declared outside the blocks below because the steps write into them by reference while a
    // dialog is running.
    QString Question, Message, Scope;
    // Delete of a single event asks first; No changes nothing.
    {
        // The script has to exist before the call, which returns only after the dialogs are
        // closed; its timer runs inside their event loops. Finished is true only if all dialogs
        // came up in the given order.
        TModalScript Script({Click("Event details", "DeleteButton"), Answer(false, Question)});
        View->ShowEventDetails(IndexOf("Review"));
        EXPECT_TRUE(Script.Finished());
        EXPECT_EQ(Question, "Delete \"Review\" from the connected calendar?");
    }
    // Yes goes to the provider write, whose refusal (no saved password here) is shown.
    {
        TModalScript Script(
            {Click("Event details", "DeleteButton"), Answer(true, Question), MessageBoxStep(Message)});
        // The event is still in the list after the No above, so it can be looked up again.
        View->ShowEventDetails(IndexOf("Review"));
        EXPECT_TRUE(Script.Finished());
        EXPECT_TRUE(Message.startsWith("Unable to update event: ")) << Message.toStdString();
    }
    // An answer goes to the write as well.
    {
        TModalScript Script({Click("Event details", "YesButton"), MessageBoxStep(Message)});
        // This call takes an event instead of an index, so both ways into the details are covered.
        View->OpenEventDetails(Shown("Review"));
        EXPECT_TRUE(Script.Finished());
        EXPECT_TRUE(Message.startsWith("Unable to update event: ")) << Message.toStdString();
    }
    // A recurring event asks for the scope; Cancel does nothing.
    for (const char *Button : {"EditButton", "DeleteButton"}) {
        // Compares as std::string because == on two char pointers would compare addresses. The
        // word appears both in the caption and in the question of the scope dialog.
        const QString Action = std::string(Button) == "EditButton" ? "Edit" : "Delete";
        TModalScript Script(
            {Click("Event details", Button), Click(Action + " recurring event", "Cancel", &Scope)});
        View->ShowEventDetails(IndexOf("Planning"));
        EXPECT_TRUE(Script.Finished()) << Button;
        // The whole joined text is compared, so the scope dialog has to contain this one label and
        // no other.
        EXPECT_EQ(Scope, Action + " only this occurrence, or the entire series?");
    }
    // Edit opens the editor: a single event directly, a recurring one for the scope chosen.
    {
        // Two steps are enough for a single event: a scope question in between would leave the
        // second step unmatched.
        TModalScript Script({Click("Event details", "EditButton"), Click("Edit Event", "CancelEvent")});
        View->ShowEventDetails(IndexOf("Review"));
        EXPECT_TRUE(Script.Finished());
    }
    // The editor's caption is the visible sign that the chosen scope was passed on to it.
    for (const auto &[Button, Caption] :
         {std::pair<const char *, const char *>{"This occurrence", "Edit this occurrence"},
          {"Entire series", "Edit entire series"}}) {
        TModalScript Script({Click("Event details", "EditButton"), Click("Edit recurring event", Button),
                             Click(Caption, "CancelEvent")});
        View->ShowEventDetails(IndexOf("Planning"));
        EXPECT_TRUE(Script.Finished()) << Caption;
    }
    // Close, and an index outside the list, do nothing.
    {
        TModalScript Script({Click("Event details", "CloseButton")});
        View->ShowEventDetails(IndexOf("Review"));
        EXPECT_TRUE(Script.Finished());
    }
    // The nearest invalid index on either side of the list. No script is running, so the calls
    // have to return without opening a dialog.
    View->ShowEventDetails(-1);
    View->ShowEventDetails(static_cast<std::int32_t>(View->Events().size()));
    // Review, Planning and Lunch are all still there: the refused writes and the cancelled dialogs
    // removed nothing.
    EXPECT_EQ(View->Events().size(), 3u);
}

TEST_F(EventDetailsViewTest, LocalEventsGetTheirOwnDialogAndDeleteThroughTheStore)
{
    QString Labels, Question, Message;
    // This copy is used to the end of the test, also after the event itself is gone from the
    // cache.
    const TZarvoEvent Lunch = Shown("Lunch \"big\"");
    {
        TModalScript Script({Click("Event details", "Close", &Labels)});
        View->OpenEventDetails(Lunch);
        EXPECT_TRUE(Script.Finished());
        // The three labels in full: the local dialog writes its times as 12:00 PM with a plain
        // hyphen, unlike the form for remote events, and has no further sections.
        EXPECT_EQ(Labels, "Lunch \"big\"|Tuesday, March 5, 2030   12:00 PM - 1:00 PM|Calendar: Home");
    }
    {
        TModalScript Script({Click("Event details", "Delete"), Answer(true, Question)});
        View->OpenEventDetails(Lunch);
        EXPECT_TRUE(Script.Finished());
        // The title is put between quotes as it is, so its own quotes are not escaped and two
        // stand together at the end. The question does not mention a connected calendar, as it
        // does for a remote event.
        EXPECT_EQ(Question, "Delete \"Lunch \"big\"\"?");
        EXPECT_EQ(View->Events().size(), 2u) << "deleted and refreshed";
    }
    // Deleting it again: the store refuses, and the sentence is shown.
    {
        // The old copy still opens the dialog and the question; only the store finds that the
        // event no longer exists. That adds a third dialog to the steps.
        TModalScript Script(
            {Click("Event details", "Delete"), Answer(true, Question), MessageBoxStep(Message)});
        View->OpenEventDetails(Lunch);
        EXPECT_TRUE(Script.Finished());
        EXPECT_EQ(Message, "Unable to update event: This event could not be deleted.");
    }
    // Without a store nothing opens.
    View->AttachStore(nullptr);
    // Lunch is a complete event, so the absent store is the one reason for nothing to open. A
    // dialog here would have no script to close it.
    View->OpenEventDetails(Lunch);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
