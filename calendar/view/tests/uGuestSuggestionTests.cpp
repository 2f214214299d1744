// Guest input of the event editor offscreen over a real cache file: when a contact lookup is
// asked, which replies are used (only the newest lookup's, never one of an earlier editor), what
// a hostile or broken reply does, inserting a suggestion by click and by keys, and the rows'
// avatar colour.
#include "uCalendarViewModalScript.h"
#include "uCalendarViewTestPeer.h"
#include "uZarvoCalendar.h"
#include "uZarvoCalendarView.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using Peer = TZarvoCalendarViewTestPeer;

namespace {

// Tells the editor from other top-level widgets by its EventTitle field; InEditor hands this
// predicate to the modal script, so renaming that field would keep the steps below from finding
// their window.
bool IsEditor(QWidget *W) { return W->findChild<QLineEdit *>(QStringLiteral("EventTitle")) != nullptr; }

std::string Contacts(int Count, const std::string &Extra = "")
{
    std::string Json = R"({"status":"ok","contacts":[)" + Extra;
    for (int I = 0; I < Count; ++I)
        Json += std::string(I || !Extra.empty() ? "," : "") + R"({"email":"p)" + std::to_string(I) +
                R"(@example.org","label":"Person )" + std::to_string(I) + R"("})";
    return Json + "]}";
}

// Nothing answers a lookup on its own here: the fixture records what the view asks, and the test
// passes a reply of its choice to AcceptGuestSuggestions. That lets a test send replies late,
// twice or with a wrong number.
class GuestSuggestionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // Set before the view is created, so that configuration looked up through the XDG variable
        // comes from the temporary directory and not from the user's own settings.
        qputenv("XDG_CONFIG_HOME", Dir.filePath(QStringLiteral("config")).toUtf8());
        Store = std::make_unique<TZarvoCalendarStore>(Dir.filePath(QStringLiteral("cache.sqlite3")).toStdString());
        TNewRemoteCalendar Google;
        Google.Id = "google-ann";
        Google.Name = "Ann";
        Google.Url = "https://www.googleapis.com/calendar/v3/calendars/ann";
        // Gives the store one remote calendar. Its id google-ann is what a lookup for a new event
        // must carry, as the first test checks.
        Store->AddRemoteCalendars("{11111111-2222-4333-8444-555555555555}", "ann@example.org", {Google});
        View = std::make_unique<TZarvoCalendarView>();
        View->AttachStore(Store.get());
        View->show();
        // Keeps the arguments of the newest lookup and counts the signals. Waiting on the counter
        // rather than on the query text also notices a second lookup for the same text, as the
        // "busy" case needs.
        QObject::connect(View.get(), &TZarvoCalendarView::OnGuestLookup,
                         [this](TZarvoCalendarView *, const QString &Calendar, const QString &Query, std::int32_t Request) {
                             LookupCalendar = Calendar;
                             LookupQuery = Query;
                             LookupRequest = Request;
                             ++Lookups;
                         });
    }

    // Types Text at the end of the guest box and waits for the lookup it asks.
    void TypeAndWaitForLookup(QLineEdit *Guests, const QString &Text)
    {
        // The count is taken before the keys are sent, so a lookup that comes early still counts
        // as new. The caret goes to the end because a caret elsewhere asks nothing.
        const int Before = Lookups;
        Guests->end(false);
        QTest::keyClicks(Guests, Text);
        // The signal does not come straight from the key press: typing starts a wait, which has to
        // be running now, and the lookup follows when it ends.
        EXPECT_TRUE(Peer::GuestLookupWaiting(*View)) << Text.toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return Lookups > Before; }, 5000)) << Text.toStdString();
    }

    // Runs Steps inside one open editor for a new event, which is then cancelled.
    void InEditor(const std::function<void(QWidget *)> &Steps)
    {
        // The script is set up before ShowEventEditor because Steps has to run while the editor is
        // open. An ASSERT that fails inside Steps returns from Steps alone, so the click on
        // CancelEvent still closes the editor.
        TModalScript Script({{IsEditor, [&](QWidget *D) {
                                  Steps(D);
                                  D->findChild<QPushButton *>(QStringLiteral("CancelEvent"))->click();
                              }}});
        View->ShowEventEditor(TZarvoEvent(), true, false, false);
        // Without this check a test whose editor never appeared would pass with none of its steps
        // run.
        EXPECT_TRUE(Script.Finished());
    }

    // Members are destroyed in reverse order: first the view, which was given a plain pointer to
    // the store, then the store with its database file, and last the directory that holds the
    // file.
    QTemporaryDir Dir;
    std::unique_ptr<TZarvoCalendarStore> Store;
    std::unique_ptr<TZarvoCalendarView> View;
    QString LookupCalendar, LookupQuery;
    std::int32_t LookupRequest = -1;
    int Lookups = 0;
};

} // namespace

// The token is what a lookup would ask for. Comma, semicolon and line breaks end a guest, blanks
// around the token are cut off, and a text that ends in a separator has an empty token. The
// \xC3\xA9 bytes are one UTF-8 letter, which must come through whole.
TEST(GuestToken, IsTheTextAfterTheLastSeparator)
{
    EXPECT_EQ(LastGuestToken(""), "");
    EXPECT_EQ(LastGuestToken("  ann "), "ann");
    EXPECT_EQ(LastGuestToken("a@b, ,; c@d"), "c@d");
    EXPECT_EQ(LastGuestToken("a@b\r\n bo"), "bo");
    EXPECT_EQ(LastGuestToken("a@b;"), "");
    EXPECT_EQ(LastGuestToken("\"Zoë\" <z@x>, \xC3\xA9l"), "\xC3\xA9l");
}

TEST_F(GuestSuggestionTest, LookupsAskedOnlyForTwoTo80BytesAndRepliesUsedOnlyForTheNewest)
{
    InEditor([&](QWidget *D) {
        auto *Guests = D->findChild<QLineEdit *>(QStringLiteral("EventGuests"));
        auto *List = D->findChild<QListWidget *>(QStringLiteral("EventGuestSuggestions"));
        ASSERT_TRUE(Guests->isVisible());
        // While the address is typed its own token is long enough to start a wait. The lone "b"
        // after the comma therefore has to end a wait already begun, not merely avoid starting
        // one.
        QTest::keyClicks(Guests, QStringLiteral("ann@example.org, b"));
        EXPECT_FALSE(Peer::GuestLookupWaiting(*View)); // one letter asks nothing
        TypeAndWaitForLookup(Guests, QStringLiteral("o"));
        EXPECT_EQ(LookupCalendar, QStringLiteral("google-ann"));
        EXPECT_EQ(LookupQuery, QStringLiteral("bo"));
        // The number in the signal and the one the view compares replies with must be the same, or
        // no reply could ever match.
        EXPECT_EQ(LookupRequest, Peer::GuestLookupRequest(*View));
        const std::int32_t Asked = LookupRequest;

        QTest::keyClicks(Guests, QStringLiteral("b")); // typed again: the reply to "bo" is stale
        View->AcceptGuestSuggestions(Asked, Contacts(2));
        EXPECT_FALSE(List->isVisible());
        View->AcceptGuestSuggestions(999999, Contacts(2)); // never asked
        EXPECT_FALSE(List->isVisible());
        // The number is read from the view and not from LookupRequest: the extra letter has
        // already changed it, while the signal that carries it may still be waiting for the delay.
        View->AcceptGuestSuggestions(Peer::GuestLookupRequest(*View), Contacts(12));
        ASSERT_TRUE(List->isVisible());
        // Twelve contacts are offered and ten are kept. The list is only three rows of 56 pixels
        // high plus 2, that is 170, so the remaining rows do not enlarge it.
        EXPECT_EQ(List->count(), 10);
        EXPECT_EQ(List->height(), 3 * 56 + 2);

        // "bob" plus 80 letters makes 83 bytes, over the limit of 80. The list shown for the
        // shorter token has to go as well, since it no longer fits the text.
        Guests->setText(Guests->text() + QString(80, QLatin1Char('x'))); // a token of 83 bytes
        EXPECT_FALSE(Peer::GuestLookupWaiting(*View));
        EXPECT_FALSE(List->isVisible());
        // A caret moved away from the end asks nothing either.
        Guests->setText(QStringLiteral("bob"));
        Guests->setCursorPosition(1);
        const int Before = Lookups;
        // The wait begun by setText may still be running when the caret moves. The test lets it
        // end first and then compares the counts, because a comparison made at once would pass
        // even if a lookup followed later.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !Peer::GuestLookupWaiting(*View); }, 5000));
        EXPECT_EQ(Lookups, Before);
    });
    // The number of the last lookup signalled in the editor that has now closed; it plays the late
    // reply further down.
    const std::int32_t FirstEditor = LookupRequest;

    // A new editor never reuses lookup numbers, so a late reply to the first one is dropped.
    InEditor([&](QWidget *D) {
        auto *Guests = D->findChild<QLineEdit *>(QStringLiteral("EventGuests"));
        auto *List = D->findChild<QListWidget *>(QStringLiteral("EventGuestSuggestions"));
        TypeAndWaitForLookup(Guests, QStringLiteral("bo"));
        // The counter runs on from one editor to the next. If it began again, a late reply could
        // carry a number that the new editor had just given out, and contacts for another text
        // would appear.
        EXPECT_GT(LookupRequest, FirstEditor);
        View->AcceptGuestSuggestions(FirstEditor, Contacts(3));
        EXPECT_FALSE(List->isVisible());
        // The same contacts under the right number are shown, which proves that the reply before
        // was dropped for its number and not for its content.
        View->AcceptGuestSuggestions(LookupRequest, Contacts(3));
        EXPECT_TRUE(List->isVisible());
    });
}

TEST_F(GuestSuggestionTest, BrokenAndHostileRepliesAreHandledAsTheyCome)
{
    // One mebibyte of text for a single label, to see that an oversized label is replaced by the
    // address and does not reach the list.
    const std::string Huge(1 << 20, 'L');
    std::string Many = R"({"status":"ok","contacts":[)";
    for (int I = 0; I < 10000; ++I)
        Many += std::string(I ? "," : "") + R"({"email":"many)" + std::to_string(I) + R"(@example.org","label":"M"})";
    Many += "]}";
    struct TCase {
        const char *Name;
        std::string Json;
        QStringList Labels; // the listed labels; empty: the list is hidden
        bool Unavailable;   // the hint says the mail service is unavailable
    };
    // Text that is no JSON object gives no suggestions and no hint. An object whose status is not
    // "ok" brings up the hint. Status "ok" without a contacts array counts as an empty result. In
    // "skipped entries" only the first ten entries are looked at, unusable ones included: c, d, e
    // and f remain. The repeated c is dropped although its case differs, and a blank label, one of
    // 301 characters or the huge one gives way to the address.
    const TCase Cases[] = {
        {"not JSON", "{nope", {}, false},
        {"an array", "[]", {}, false},
        {"status missing", R"({"contacts":[{"email":"a@example.org"}]})", {}, true},
        {"status a number", R"({"status":1,"contacts":[]})", {}, true},
        {"status failed", R"({"status":"error"})", {}, true},
        {"contacts missing", R"({"status":"ok"})", {}, false},
        {"contacts an object", R"({"status":"ok","contacts":{}})", {}, false},
        {"ten thousand contacts", Many,
         {"M", "M", "M", "M", "M", "M", "M", "M", "M", "M"}, false},
        {"skipped entries",
         R"({"status":"ok","contacts":[5,{"email":"a@example.org, b@example.org"},{"email":"not an address"},)"
         R"({"email":7},{"email":" c@example.org ","label":" <b>Cee</b> "},{"email":"C@EXAMPLE.ORG","label":"dup"},)"
         R"({"email":"d@example.org","label":"  "},{"email":"\"Zo\u00eb\" <z@example.org>"},)"
         R"({"email":"e@example.org","label":")" + std::string(301, 'x') + R"("},)"
         R"({"email":"f@example.org","label":")" + Huge + R"("},{"email":"g@example.org"}]})",
         {"<b>Cee</b>", "d@example.org", "e@example.org", "f@example.org"}, false}, // g is the eleventh
    };
    InEditor([&](QWidget *D) {
        auto *Guests = D->findChild<QLineEdit *>(QStringLiteral("EventGuests"));
        auto *List = D->findChild<QListWidget *>(QStringLiteral("EventGuestSuggestions"));
        // The hint is found by its place in the editor, so moving it there means changing this
        // point too; the ASSERT below reports a miss.
        QLabel *Hint = nullptr;
        for (QLabel *Label : D->findChildren<QLabel *>())
            if (Label->geometry().topLeft() == QPoint(24, 488))
                Hint = Label;
        ASSERT_NE(Hint, nullptr);
        for (const TCase &Case : Cases) {
            Guests->clear();
            // Each case types afresh to get a lookup number of its own, so its reply is not judged
            // against the state the case before has left.
            TypeAndWaitForLookup(Guests, QStringLiteral("ab"));
            View->AcceptGuestSuggestions(LookupRequest, Case.Json);
            QStringList Labels;
            // A hidden list counts as having no labels, whatever items it may still hold.
            for (int I = 0; List->isVisible() && I < List->count(); ++I)
                Labels << List->item(I)->text();
            EXPECT_EQ(Labels, Case.Labels) << Case.Name;
            EXPECT_EQ(Hint->text() == QStringLiteral("Contact suggestions are unavailable. Check the mail service."),
                      Case.Unavailable)
                << Case.Name;
        }
        // "busy" asks the same lookup again after the delay.
        const int Before = Lookups;
        // This number was already answered by the last case. The reply is still used because no
        // newer lookup has replaced it, and a wait starts without any key being typed.
        View->AcceptGuestSuggestions(LookupRequest, R"({"status":"busy"})");
        EXPECT_TRUE(Peer::GuestLookupWaiting(*View));
        EXPECT_TRUE(QTest::qWaitFor([&] { return Lookups > Before; }, 5000));
        EXPECT_EQ(LookupQuery, QStringLiteral("ab"));
    });
}

TEST_F(GuestSuggestionTest, ASuggestionIsInsertedByClickOrEnterAndEscapeCloses)
{
    InEditor([&](QWidget *D) {
        auto *Guests = D->findChild<QLineEdit *>(QStringLiteral("EventGuests"));
        auto *List = D->findChild<QListWidget *>(QStringLiteral("EventGuestSuggestions"));
        // Brings the box to a known state: exactly the text Typed, with p0, p1 and p2 on offer for
        // its last token.
        const auto Offer = [&](const QString &Typed) {
            Guests->clear();
            TypeAndWaitForLookup(Guests, Typed);
            View->AcceptGuestSuggestions(LookupRequest, Contacts(3));
            ASSERT_TRUE(List->isVisible());
        };
        Offer(QStringLiteral("ann@example.org;pe"));
        // The click is sent to the viewport because that widget receives a list's mouse events,
        // and visualItemRect gives its coordinates. Row 1 is p1. Only the token "pe" is replaced:
        // the typed ";" stays, a blank follows it, and ", " at the end prepares for the next
        // guest.
        QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, List->visualItemRect(List->item(1)).center());
        EXPECT_EQ(Guests->text(), QStringLiteral("ann@example.org; p1@example.org, "));
        EXPECT_FALSE(List->isVisible());
        EXPECT_EQ(Guests->cursorPosition(), Guests->text().length());

        Offer(QStringLiteral("pe"));
        // The first Down moves the focus from the box into the list and selects row 0. The second
        // is handled by the list and goes to row 1, which is why Return inserts p1.
        QTest::keyClick(Guests, Qt::Key_Down);
        EXPECT_EQ(List->currentRow(), 0);
        EXPECT_TRUE(List->hasFocus());
        QTest::keyClick(List, Qt::Key_Down); // moving the selection inserts nothing
        EXPECT_EQ(Guests->text(), QStringLiteral("pe"));
        QTest::keyClick(List, Qt::Key_Return);
        EXPECT_EQ(Guests->text(), QStringLiteral("p1@example.org, "));

        Offer(QStringLiteral("x@y.org,\tpe"));
        QTest::keyClick(Guests, Qt::Key_Escape);
        EXPECT_FALSE(List->isVisible());
        // The box has to keep this key to itself, as a Qt dialog that receives Escape closes.
        EXPECT_TRUE(D->isVisible()); // Escape in the box closes only the list
    });
}

TEST_F(GuestSuggestionTest, RowsShowTheAddressColourAvatarWithRoundedCorners)
{
    InEditor([&](QWidget *D) {
        auto *Guests = D->findChild<QLineEdit *>(QStringLiteral("EventGuests"));
        auto *List = D->findChild<QListWidget *>(QStringLiteral("EventGuestSuggestions"));
        TypeAndWaitForLookup(Guests, QStringLiteral("pe"));
        View->AcceptGuestSuggestions(LookupRequest, Contacts(2));
        ASSERT_TRUE(List->isVisible());
        // The viewport is grabbed rather than the whole list, so that visualItemRect can be used
        // as image coordinates without allowing for the frame.
        const QImage Rows = List->viewport()->grab().toImage();
        // Two addresses are probed because the colour is derived from the address; a single row
        // could not show that each row takes its own.
        for (int Row = 0; Row < 2; ++Row) {
            const QRect R = List->visualItemRect(List->item(Row));
            const std::string Address = "p" + std::to_string(Row) + "@example.org";
            // Inside the avatar, clear of its initials, and its rounded corner blended with the row.
            EXPECT_EQ(Rows.pixelColor(R.left() + 10, R.top() + 24), GuestAvatarColor(Address)) << Row;
            // This point lies at the avatar's corner. With square corners it would have the
            // avatar's colour instead of the row's white.
            EXPECT_EQ(Rows.pixelColor(R.left() + 8, R.top() + 7), CalendarWhite()) << Row;
        }
    });
}
