// The view's four writes against real peers: a real Radicale over TLS for CalDAV, the stateful
// Google fixture, a private keyring and a real cache file. What a write did is read back the way
// the program reads it: the synchronisation thread fetches the calendar, our reader expands it,
// the cache stores it and the view shows it.
#include "uCurlKeyringEnvironment.h"
#include "uCalDAV.h"
#include "uCalDAVCredentials.h"
#include "uCalDAVSync.h"
#include "uCalendarViewModalScript.h"
#include "uCalendarWrite.h"
#include "uCurlRuntime.h"
#include "uFixtureServer.h"
#include "uGoogleCalendarFixture.h"
#include "uGoogleClientCredentials.h"
#include "uGraphFixture.h"
#include "uGuid.h"
#include "uKeyringHarness.h"
#include "uPaths.h"
#include "uRadicaleServer.h"
#include "uTestFolder.h"
#include "uTestTransport.h"
#include "uText.h"
#include "uZarvoCalendar.h"
#include "uZarvoCalendarView.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using TJsonValue = nlohmann::json;

// The same account is created on the Radicale server in SetUpTestSuite and used for the desks and
// the second client, so writes by "someone else" come from the same user with a different client.
const std::string User = "ann@example.org";
const std::string Password = "ann-app-password";
// The desks show 21 days from here, 4 to 24 March, which is wide enough for a weekly series
// starting on 6 March to show its three occurrences on the 6th, 13th and 20th.
const TDateTime Week = EncodeDate(2030, 3, 4); // a Monday; Berlin is on winter time all month

// Returns the exception's text so that a refusal can be compared as a plain string. An action that
// does not throw gives "(no error)", which makes a write that unexpectedly succeeds fail the
// comparison with a readable message. Something thrown that is not a std::exception passes
// through.
std::string ErrorOf(const std::function<void()> &Action)
{
    try {
        Action();
    } catch (const std::exception &e) {
        return e.what();
    }
    return "(no error)";
}

// Events has to end with its own CRLF, because END:VCALENDAR is appended straight after it and
// would otherwise join the last line of the event.
std::string Ics(const std::string &Events)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quillora tests//EN\r\n" + Events +
           "END:VCALENDAR\r\n";
}

// A single event of an invitation from Bob to Ann, 10:00 to 11:00 local on 5 March.
std::string Invitation(const std::string &Uid, const std::string &Title)
{
    // The times are in UTC, so 09:00Z is 10:00 in Berlin and the view shows minutes 600 to 660.
    // Tests that look into the stored object compare against the UTC form, and tests that look at
    // the view compare against the local minutes.
    return Ics("BEGIN:VEVENT\r\nUID:" + Uid +
               "\r\nDTSTAMP:20300101T000000Z\r\nDTSTART:20300305T090000Z\r\n"
               "DTEND:20300305T100000Z\r\nSUMMARY:" +
               Title +
               "\r\nORGANIZER:mailto:bob@example.org\r\n"
               "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:" +
               User + "\r\nEND:VEVENT\r\n");
}

// A weekly series of three, 13:00 to 14:00 local from Wednesday 6 March, Bob inviting Ann.
std::string SeriesInvitation(const std::string &Uid, const std::string &Title)
{
    // Start and end are minutes after midnight: 780 is 13:00 and 840 is 14:00. The series is built
    // by the program's own generator, so it carries a Berlin zone instead of the UTC times that
    // Invitation uses.
    std::string Text =
        NewRecurringCalendarEvent(Uid, Title, EncodeDate(2030, 3, 6), 780, 840, "RRULE:FREQ=WEEKLY;COUNT=3",
                                  "Europe/Berlin", QuilloraNativeLibDir());
    // The generated event has no organizer or attendee, so both lines are inserted just before the
    // last END:VEVENT, which keeps them inside the event. If the generator produced no event, the
    // position would be npos and insert would throw.
    const std::size_t End = Text.rfind("END:VEVENT");
    Text.insert(End,
                "ORGANIZER:mailto:bob@example.org\r\nATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:" + User + "\r\n");
    return Text;
}

// An address as the server writes it in its listings ("@" encoded).
std::string Href(std::string Url)
{
    for (std::size_t At = Url.find('@'); At != std::string::npos; At = Url.find('@', At))
        Url.replace(At, 1, "%40");
    return Url;
}

// What the view shows: "title day start-end response", sorted.
std::vector<std::string> Lines(const TZarvoEvents &Events)
{
    // The sort is on the finished text, so expected lists must be written in byte order and not by
    // date: "Planning (moved) 03-13" comes before "Planning 03-06", because "(" sorts before "0".
    // An event without a response status ends after its minutes, with no trailing space.
    std::vector<std::string> Result;
    for (const TZarvoEvent &E : Events)
        Result.push_back(E.Title + " " + FormatDateTime("mm-dd", E.EventDate) + " " +
                         std::to_string(E.StartMinute) + "-" + std::to_string(E.EndMinute) +
                         (E.ResponseStatus.empty() ? "" : " " + E.ResponseStatus));
    std::sort(Result.begin(), Result.end());
    return Result;
}

// One registered calendar in a fresh cache, shown in a view over three weeks from Week, with the
// view's two outcome events counted.
class TWriteDesk
{
public:
    // Secret is the app password for CalDAV and a refresh token for the two OAuth providers. Url
    // likewise holds a collection address for CalDAV but a calendar id for the others. The two
    // client ids stay empty where a test does not need them, and Synchronise then falls back to
    // the built-in ones.
    TWriteDesk(const std::string &CalendarId, const std::string &Url, const std::string &Username,
               const std::string &Secret, const std::string &GoogleClient = "",
               const std::string &MicrosoftClient = "")
        : Id(CalendarId), GoogleClientId(GoogleClient), MicrosoftClientId(MicrosoftClient)
    {
        // A new GUID per desk keeps the keyring entries of two desks apart, even when both use the
        // same user, as the Bare desk does in the first CalDAV test.
        Account = *NewBracedGuid();
        Store = std::make_unique<TZarvoCalendarStore>(Folder.File("zarvo-calendar.sqlite3"));
        // The calendar is registered and its secret saved before the store is attached, so the
        // view finds a complete registration from its first look at the cache.
        Store->AddRemoteCalendars(Account, Username, {{Id, "Work", Url}});
        SaveCalendarPassword(Account, Secret);
        View.SetOAuthClientIds(GoogleClientId, MicrosoftClientId);
        View.RestoreView(cvCustom, Week, 21);
        View.AttachStore(Store.get());
        // The handlers capture this, so a desk must stay at its address for as long as its view
        // lives. The fixtures hold it in a unique_ptr, and the other tests keep it as a local
        // variable.
        QObject::connect(&View, &TZarvoCalendarView::OnCalendarWritten, [this] { ++Written; });
        QObject::connect(&View, &TZarvoCalendarView::OnCalendarReloadNeeded,
                         [this](TZarvoCalendarView *, const QString &Calendar) {
                             Reloads.push_back(Calendar.toStdString());
                         });
    }

    // The next synchronisation: every registered calendar fetched by the real thread, stored in
    // the cache and shown. Returns the calendar's error, empty on success.
    std::string Synchronise()
    {
        // The fetched range is taken from the view, so what is replaced in the cache matches what
        // is shown. After a test switches to the week view, a synchronisation therefore covers
        // that shorter range too.
        TDateTime First = 0, Last = 0;
        View.VisibleDateRange(First, Last);
        // An empty client id means the program's own default. The Google and Graph fixtures pass
        // their own ids, which their token answers are tied to.
        TCalDAVSyncThread Sync(Store->RemoteCalendars(), QuilloraNativeLibDir(), First, Last,
                               GoogleClientId.empty() ? GoogleDesktopClientId() : GoogleClientId,
                               MicrosoftClientId.empty() ? MicrosoftPublicClientId() : MicrosoftClientId);
        // The results are read only after WaitFor, once the thread has ended, so no lock is needed
        // here. The call blocks the test until the fetch is complete.
        Sync.Start();
        Sync.WaitFor();
        // A failed calendar leaves its cached rows as they were, and only its error is returned.
        // Rows are replaced for the range First to Last, so events deleted on the server disappear
        // from the view as well.
        std::string Error;
        for (const TCalendarSyncResult &R : Sync.Results()) {
            if (R.Error.empty())
                Store->ReplaceRemoteOccurrences(R.CalendarId, First, Last, R.Occurrences);
            else
                Error = R.Error;
        }
        // The view is refreshed after the store has been changed. Without this, Shown and Event
        // would still give the rows from before the fetch.
        View.RefreshWeek();
        return Error;
    }

    // This reads the view and not the server. Comparing it before and after Synchronise shows
    // whether a write changed the cache itself or only the server.
    std::vector<std::string> Shown() const { return Lines(View.Events()); }

    // The shown event titled Title on Day.
    TZarvoEvent Event(const std::string &Title, TDateTime Day) const
    {
        // The first match is returned as a copy, so a test can keep an event and use it later as
        // an outdated view of the server. When nothing matches, the failure is recorded but the
        // test goes on with an empty event, so errors after this message are likely to follow from
        // it.
        for (const TZarvoEvent &E : View.Events())
            if (E.Title == Title && E.EventDate == Day)
                return E;
        ADD_FAILURE() << "no event " << Title << " on " << FormatDateTime("mm-dd", Day);
        return {};
    }

    // Neither outcome event yet.
    void ExpectWritten(int Count, const std::string &What)
    {
        // Count is the running total since the desk was made, not the number since the last check.
        // Any reload recorded earlier also fails the check, so it does not fit after an
        // ExpectFailed on the same desk.
        EXPECT_EQ(Written, Count) << What;
        EXPECT_TRUE(Reloads.empty()) << What;
    }
    // A failed write: its sentence, a reload of this calendar, no written event.
    void ExpectFailed(const std::function<void()> &Write, const std::string &Sentence)
    {
        // Both counters are compared with their values before the call, so several failures can be
        // checked in a row on one desk. The ASSERT on the size also protects the back() below it
        // from an empty list.
        const int Before = Written;
        const std::size_t ReloadsBefore = Reloads.size();
        EXPECT_EQ(ErrorOf(Write), Sentence);
        EXPECT_EQ(Written, Before) << Sentence;
        ASSERT_EQ(Reloads.size(), ReloadsBefore + 1) << Sentence;
        EXPECT_EQ(Reloads.back(), Id) << Sentence;
    }

    // Members are destroyed in reverse order, and this order matters: the view holds a raw pointer
    // to the store, so it must go first, and the store must close its file before the folder goes.
    TTestFolder Folder{"quillora-view-writes"};
    std::string Id;
    std::string Account;
    std::string GoogleClientId;
    std::string MicrosoftClientId;
    std::unique_ptr<TZarvoCalendarStore> Store;
    TZarvoCalendarView View;
    // Both are totals that the signal handlers in the constructor fill. Reloads keeps the calendar
    // ids in order, so that a test can check which calendar was asked for and not just how often.
    int Written = 0;
    std::vector<std::string> Reloads;
};

// Builds the rule for a series that ends after Count occurrences. Weekly(2) from Monday 4 March
// gives the 4th and the 11th.
TRecurrenceSpec Weekly(int Count)
{
    TRecurrenceSpec Spec;
    Spec.Frequency = rfWeekly;
    Spec.EndKind = reAfterCount;
    Spec.Count = Count;
    return Spec;
}

// The variable exists so that the registration runs during static initialisation, before the tests
// start. googletest takes ownership of the environment, so it must not be deleted here.
const auto *const Keyring = ::testing::AddGlobalTestEnvironment(new TCurlKeyringEnvironment);

std::string NewCalendarId(const std::string &Prefix)
{
    // The callers pass "caldav-", "google-" or "mswork-". The GUID behind it makes the id unique
    // for each desk, so a reload recorded for one calendar cannot be mistaken for another's.
    return Prefix + *NewBracedGuid();
}

// ---- CalDAV on Radicale ----

class CalDAVWrites : public ::testing::Test
{
protected:
    // One Radicale process serves the whole suite. Tests stay apart by using a collection each,
    // which is why the collections are all created here in advance.
    static void SetUpTestSuite()
    {
        TRadicaleSetup Setup;
        Setup.Users = {{User, Password}};
        // The number is an upper limit: each SetUp takes the next collection, c0, c1 and so on,
        // and the counter is not reset within a process. Raise it if the suite's SetUp can run
        // more than 40 times.
        for (int i = 0; i < 40; ++i)
            Setup.Calendars.push_back({User, "c" + std::to_string(i), "", "", "VEVENT", {}});
        Server = std::make_unique<TRadicaleServer>(Setup);
    }
    // The server is stopped here and not left to the destruction of static objects at the end of
    // the program, where the order relative to other statics would be hard to rely on.
    static void TearDownTestSuite() { Server.reset(); }

    void SetUp() override
    {
        // A collection of its own lets a test compare the complete list of shown events, and lets
        // several tests use the same object names, such as review.ics.
        Collection = Server->CalendarUrl(User, "c" + std::to_string(NextCollection++));
        Desk = std::make_unique<TWriteDesk>(NewCalendarId("caldav-"), Collection, User, Password);
    }
    // Disarms any action that a failed test left waiting. Such an action refers to local variables
    // of that test, and would otherwise run on a later test's request after they are gone.
    void TearDown() override { RunBeforeRequest(0, nullptr); }

    // Someone else's client, as another program would write.
    static TCalDAVClient Other() { return TCalDAVClient(Server->BaseUrl(), User, Password, false); }
    // Stores a new object under a name chosen by the test: there is no ETag to match, and the last
    // argument is true, unlike the change in Retitle. Collection ends in a slash, so the name is
    // simply appended.
    void Put(const std::string &Name, const std::string &Text)
    {
        Other().PutEvent(Collection + Name, Text, "", true);
    }
    // Reads the object as the server holds it and hands back its version in ETag. A missing object
    // makes the client throw, which one test uses to check that a deletion took place.
    std::string Get(const std::string &Name, std::string &ETag)
    {
        return Other().GetEvent(Collection + Name, ETag);
    }
    // Someone else changes the object's title on the server.
    void Retitle(const std::string &Name, const std::string &From, const std::string &To)
    {
        // The change is sent with the version just read, as a well-behaved second client would do.
        // Tests call this from inside RunBeforeRequest, so this read and write both finish while
        // the view's own write is held up.
        std::string ETag;
        std::string Text = Get(Name, ETag);
        // The 8 is the length of "SUMMARY:", so for "Review" 14 characters are replaced. From has
        // to be the complete current title: with a shorter one the rest of the old title would
        // stay behind the new one.
        Text.replace(Text.find("SUMMARY:" + From), From.size() + 8, "SUMMARY:" + To);
        Other().PutEvent(Collection + Name, Text, ETag, false);
    }

    // The server and the counter are shared by the suite's tests, while Collection and Desk are
    // made anew for each test.
    static inline std::unique_ptr<TRadicaleServer> Server;
    static inline int NextCollection = 0;
    std::string Collection;
    std::unique_ptr<TWriteDesk> Desk;
};

// Checks creation from both sides: first that nothing is shown until a fetch, then that the
// fetched event carries the address and UID the write gave it. The refused invitation and the
// address without a slash follow on the same collection, so the earlier events also show that
// nothing extra was stored.
TEST_F(CalDAVWrites, NewEventsLandAtTheirOwnAddressAndShowAfterTheNextSynchronisation)
{
    TWriteDesk &D = *Desk;
    // The empty event together with true asks for a new event. The times are minutes after
    // midnight, so 720 to 780 is 12:00 to 13:00, and the two empty braces stand for no guests and
    // no repetition.
    D.View.SaveRemoteEvent(D.Id, {}, true, "Lunch", EncodeDate(2030, 3, 5), 720, 780, {}, {}, false, false,
                           "Bring the plans");
    D.View.SaveRemoteEvent(D.Id, {}, true, "Standup", EncodeDate(2030, 3, 4), 540, 555, {}, Weekly(2), false,
                           false, "");
    D.ExpectWritten(2, "two new events");
    EXPECT_TRUE(D.Shown().empty()) << "the writes do not fill the cache themselves";

    ASSERT_EQ(D.Synchronise(), "");
    EXPECT_EQ(D.Shown(), (std::vector<std::string>{"Lunch 03-05 720-780", "Standup 03-04 540-555",
                                                   "Standup 03-11 540-555"}));
    const TZarvoEvent Lunch = D.Event("Lunch", EncodeDate(2030, 3, 5));
    EXPECT_EQ(Lunch.Description, "Bring the plans");
    // The object is the collection's address, "/" only once, a lower-case GUID and ".ics".
    ASSERT_TRUE(StartsWith(Lunch.ResourceUrl, Href(Collection))) << Lunch.ResourceUrl;
    // What remains after the collection's address is the object's name. A leading slash left here
    // would mean the address was joined with two, and would make the name 41 characters long.
    const std::string Name = Lunch.ResourceUrl.substr(Href(Collection).size());
    // 36 characters of GUID and 4 of ".ics" make 40.
    ASSERT_EQ(Name.size(), 40u) << Name;
    EXPECT_TRUE(EndsWith(Name, ".ics"));
    // The first character outside lower-case hex digits and hyphens must be the dot at position
    // 36. Braces or capital letters in the GUID would be found earlier and fail the check.
    EXPECT_EQ(Name.find_first_not_of("0123456789abcdef-"), 36u) << Name;
    std::string ETag;
    // The UID is built from the same GUID as the file name, with "@quillora" behind it, so the two
    // can be checked against each other.
    EXPECT_NE(Get(Name, ETag).find("UID:" + Name.substr(0, 36) + "@quillora\r\n"), std::string::npos);

    // Guests need the account's scheduling addresses, which this server does not offer: nothing
    // is stored.
    D.ExpectFailed(
        [&] {
            D.View.SaveRemoteEvent(D.Id, {}, true, "Offsite", EncodeDate(2030, 3, 6), 600, 660,
                                   {"cy@example.org"}, {}, false, false, "");
        },
        "This calendar server did not advertise invitation scheduling.");
    ASSERT_EQ(D.Synchronise(), "");
    // Still one Lunch and two Standups: the refused Offsite event did not reach the collection.
    EXPECT_EQ(D.Shown().size(), 3u);

    // A collection address without its trailing slash gets one.
    TWriteDesk Bare(NewCalendarId("caldav-"), Collection.substr(0, Collection.size() - 1), User, Password);
    Bare.View.SaveRemoteEvent(Bare.Id, {}, true, "Coffee", EncodeDate(2030, 3, 6), 600, 630, {}, {}, false,
                              false, "");
    ASSERT_EQ(Bare.Synchronise(), "");
    EXPECT_TRUE(StartsWith(Bare.Event("Coffee", EncodeDate(2030, 3, 6)).ResourceUrl, Href(Collection)));
}

// Runs each kind of change on a single event and on one occurrence of a series, and compares the
// view before and after a fetch. Moves appear at once because they update the cached row, while
// edits and answers appear only after the next synchronisation.
TEST_F(CalDAVWrites, EditsMovesAndAnswersOfSingleEventsAndOccurrences)
{
    TWriteDesk &D = *Desk;
    Put("review.ics", Invitation("review-1", "Review"));
    Put("planning.ics", SeriesInvitation("planning-1", "Planning"));
    ASSERT_EQ(D.Synchronise(), "");
    ASSERT_EQ(D.Shown(), (std::vector<std::string>{
                             "Planning 03-06 780-840 NEEDS-ACTION", "Planning 03-13 780-840 NEEDS-ACTION",
                             "Planning 03-20 780-840 NEEDS-ACTION", "Review 03-05 600-660 NEEDS-ACTION"}));
    // The dates double as keys for D.Event, so each must be the day on which the event is shown at
    // that moment. After a move the event has to be looked up under its new day.
    const TDateTime Mar5 = EncodeDate(2030, 3, 5), Mar6 = EncodeDate(2030, 3, 6),
                    Mar13 = EncodeDate(2030, 3, 13), Mar20 = EncodeDate(2030, 3, 20);

    // The edit gives a new title, day and time but no guests, and Ann's open answer is still there
    // afterwards: an edit keeps the attendees that the object already has.
    D.View.SaveRemoteEvent(D.Id, D.Event("Review", Mar5), false, "Design review", EncodeDate(2030, 3, 7), 840,
                           900, {}, {}, false, false, "ignored for a change");
    D.View.SaveRemoteEvent(D.Id, D.Event("Planning", Mar13), false, "Planning (moved)", Mar13, 900, 960, {},
                           {}, false, false, "");
    // The previous write already changed planning.ics, so the version known from the
    // synchronisation is out of date. The answer still succeeds, because each write reads the
    // object first and makes its own change conditional on that version.
    D.View.RespondToRemoteEvent(D.Event("Planning", Mar6), "ACCEPTED");
    D.ExpectWritten(3, "an edit, an occurrence edit and an answer");
    ASSERT_EQ(D.Synchronise(), "");
    EXPECT_EQ(D.Shown(), (std::vector<std::string>{"Design review 03-07 840-900 NEEDS-ACTION",
                                                   "Planning (moved) 03-13 900-960 NEEDS-ACTION",
                                                   "Planning 03-06 780-840 ACCEPTED",
                                                   "Planning 03-20 780-840 NEEDS-ACTION"}));
    // A description passed with a change to an existing event is not stored. The invitation had
    // none, so it must still be empty.
    EXPECT_EQ(D.Event("Design review", EncodeDate(2030, 3, 7)).Description, "");

    // A move shows at once (the cached row moves), and the server has it.
    D.View.MoveRemoteEvent(D.Event("Design review", EncodeDate(2030, 3, 7)), EncodeDate(2030, 3, 8), 600);
    // One occurrence may move to another day, here from Wednesday to Thursday.
    // RefusalsBeforeAnyRequest shows that an edit of the whole series may not.
    D.View.MoveRemoteEvent(D.Event("Planning", Mar20), EncodeDate(2030, 3, 21), 600);
    // This lookup under 8 March works only because the move above has already changed the cached
    // row. No synchronisation has run in between.
    D.View.RespondToRemoteEvent(D.Event("Design review", EncodeDate(2030, 3, 8)), "DECLINED");
    D.ExpectWritten(6, "two moves and an answer");
    // A move gives only a new start and keeps the length: 840 to 900 becomes 600 to 660. The first
    // line still says NEEDS-ACTION although the event was declined, because an answer does not
    // touch the cached row.
    const std::vector<std::string> Moved{
        "Design review 03-08 600-660 NEEDS-ACTION", "Planning (moved) 03-13 900-960 NEEDS-ACTION",
        "Planning 03-06 780-840 ACCEPTED", "Planning 03-21 600-660 NEEDS-ACTION"};
    EXPECT_EQ(D.Shown(), Moved);
    ASSERT_EQ(D.Synchronise(), "");
    std::vector<std::string> Answered = Moved;
    // Index 0 is the design review because the list is sorted by text. The fetch changes just its
    // answer, which proves that the other rows in the cache already matched the server.
    Answered[0] = "Design review 03-08 600-660 DECLINED";
    EXPECT_EQ(D.Shown(), Answered);
}

// Covers the flag that chooses between one occurrence and the whole series, for an edit and for
// deletions. The single event Review stays in the collection during the first round to show that
// changes to the series leave it alone.
TEST_F(CalDAVWrites, SeriesEditsAndDeletions)
{
    TWriteDesk &D = *Desk;
    Put("review.ics", Invitation("review-1", "Review"));
    Put("planning.ics", SeriesInvitation("planning-1", "Planning"));
    Put("retro.ics", SeriesInvitation("retro-1", "Retro"));
    ASSERT_EQ(D.Synchronise(), "");
    // The series edit starts from the second occurrence, yet the expected list has all three at
    // 540 to 570. The time of day is applied to the whole series, and the series does not begin on
    // the day of the chosen occurrence.
    const TDateTime Mar6 = EncodeDate(2030, 3, 6), Mar13 = EncodeDate(2030, 3, 13);

    // The whole series: a new title and time of day from one of its occurrences.
    D.View.SaveRemoteEvent(D.Id, D.Event("Planning", Mar13), false, "Planning call", Mar13, 540, 570, {}, {},
                           true, false, "");
    // One occurrence, then the whole of another series, then a single event.
    D.View.DeleteRemoteEvent(D.Event("Retro", Mar6), false);
    D.ExpectWritten(2, "a series edit and an occurrence deleted");
    ASSERT_EQ(D.Synchronise(), "");
    EXPECT_EQ(D.Shown(),
              (std::vector<std::string>{
                  "Planning call 03-06 540-570 NEEDS-ACTION", "Planning call 03-13 540-570 NEEDS-ACTION",
                  "Planning call 03-20 540-570 NEEDS-ACTION", "Retro 03-13 780-840 NEEDS-ACTION",
                  "Retro 03-20 780-840 NEEDS-ACTION", "Review 03-05 600-660 NEEDS-ACTION"}));
    std::string ETag;
    // The object stays on the server after one occurrence is deleted, with the other two dates
    // intact. Deleting the whole series further down removes the object itself.
    EXPECT_NE(Get("retro.ics", ETag).find("STATUS:CANCELLED"), std::string::npos)
        << "one occurrence goes as a cancelled override";

    // With true, any remaining occurrence stands for its series. That the object already holds a
    // cancelled override for 6 March does not get in the way.
    D.View.DeleteRemoteEvent(D.Event("Retro", Mar13), true);
    D.View.DeleteRemoteEvent(D.Event("Review", EncodeDate(2030, 3, 5)), false);
    D.ExpectWritten(4, "a series and a single event deleted");
    ASSERT_EQ(D.Synchronise(), "");
    EXPECT_EQ(D.Shown(), (std::vector<std::string>{"Planning call 03-06 540-570 NEEDS-ACTION",
                                                   "Planning call 03-13 540-570 NEEDS-ACTION",
                                                   "Planning call 03-20 540-570 NEEDS-ACTION"}));
    // The fetch could also show no Retro events if they had merely been cancelled. The 404 proves
    // that the object is gone.
    EXPECT_EQ(ErrorOf([&] { Get("retro.ics", ETag); }), "Unable to load the event (HTTP 404).");
}

// The details dialog's buttons (and the scope and confirmation questions after it) reach the
// server: an answer, one occurrence deleted, a single event deleted.
TEST_F(CalDAVWrites, AnswersAndDeletionsChosenInTheDetailsDialog)
{
    TWriteDesk &D = *Desk;
    Put("review.ics", Invitation("review-1", "Review"));
    Put("retro.ics", SeriesInvitation("retro-1", "Retro"));
    ASSERT_EQ(D.Synchronise(), "");
    const TDateTime Mar5 = EncodeDate(2030, 3, 5), Mar6 = EncodeDate(2030, 3, 6);
    // Builds one step of a script: the first function picks the window by its title, the second
    // clicks a button. The button is found by its object name or by its caption without the "&" of
    // the shortcut, so standard buttons such as "Yes" can be named as they appear. Matching the
    // title also checks that the dialogs come in the expected order.
    const auto Press = [](const QString &Caption, const QString &Button) {
        return TModalStep{[Caption](QWidget *W) { return W->windowTitle() == Caption; },
                          [Button](QWidget *W) {
                              for (QAbstractButton *B : W->findChildren<QAbstractButton *>())
                                  if (B->objectName() == Button || B->text().remove('&') == Button)
                                      return B->click();
                              ADD_FAILURE() << "no button " << Button.toStdString();
                          }};
    };
    {
        // The script is set up before the dialog is opened, because the dialog is answered while
        // OpenEventDetails is still running. Finished then shows that every step found its window.
        TModalScript Script({Press("Event details", "MaybeButton")});
        D.View.OpenEventDetails(D.Event("Review", Mar5));
        EXPECT_TRUE(Script.Finished());
    }
    {
        // For a recurring event the delete button leads to a question about the scope. The single
        // event further down gets a yes or no confirmation instead.
        TModalScript Script(
            {Press("Event details", "DeleteButton"), Press("Delete recurring event", "This occurrence")});
        D.View.OpenEventDetails(D.Event("Retro", Mar6));
        EXPECT_TRUE(Script.Finished());
    }
    D.ExpectWritten(2, "an answer and an occurrence deleted from the dialog");
    ASSERT_EQ(D.Synchronise(), "");
    EXPECT_EQ(D.Shown(), (std::vector<std::string>{"Retro 03-13 780-840 NEEDS-ACTION",
                                                   "Retro 03-20 780-840 NEEDS-ACTION",
                                                   "Review 03-05 600-660 TENTATIVE"}));
    {
        TModalScript Script({Press("Event details", "DeleteButton"), Press("Delete event", "Yes")});
        // The event is looked up again after the synchronisation, so the dialog opens with the
        // tentative answer that the first script gave.
        D.View.OpenEventDetails(D.Event("Review", Mar5));
        EXPECT_TRUE(Script.Finished());
    }
    D.ExpectWritten(3, "a single event deleted from the dialog");
    ASSERT_EQ(D.Synchronise(), "");
    EXPECT_EQ(D.Shown(), (std::vector<std::string>{"Retro 03-13 780-840 NEEDS-ACTION",
                                                   "Retro 03-20 780-840 NEEDS-ACTION"}));
}

// A change made elsewhere is never written over: between the last synchronisation and the write
// (the writers see it), and between the write's read and its conditional write (412).
TEST_F(CalDAVWrites, ConcurrentChangesFailAndReloadWithoutRetrying)
{
    TWriteDesk &D = *Desk;
    Put("review.ics", Invitation("review-1", "Review"));
    ASSERT_EQ(D.Synchronise(), "");
    // This copy is deliberately kept while the server changes, so that the move below starts from
    // a time that is no longer true.
    const TZarvoEvent Review = D.Event("Review", EncodeDate(2030, 3, 5));

    // Moved elsewhere since the view read it: the writer refuses before any write.
    {
        std::string ETag;
        std::string Text = Get("review.ics", ETag);
        // The text is 24 characters long and is replaced by one of the same length. Only the start
        // moves, to 08:00Z, so the event now runs from 9:00 to 11:00 local time.
        Text.replace(Text.find("DTSTART:20300305T090000Z"), 24, "DTSTART:20300305T080000Z");
        Other().PutEvent(Collection + "review.ics", Text, ETag, false);
    }
    D.ExpectFailed([&] { D.View.MoveRemoteEvent(Review, EncodeDate(2030, 3, 6), 600); },
                   "The event time changed on the server. Refresh it and try again.");
    ASSERT_EQ(D.Synchronise(), "");
    const TZarvoEvent Fresh = D.Event("Review", EncodeDate(2030, 3, 5));
    // 08:00Z is 9:00 in Berlin, or minute 540. Fresh now agrees with the server, so the cases
    // below get past the comparison of times and fail only at the conditional write.
    EXPECT_EQ(Fresh.StartMinute, 540);

    // Retitled by someone else right after the write read the object (before its PUT or
    // DELETE): 412, and the other change stays.
    struct TCase {
        const char *What;
        std::function<void()> Write;
    };
    // The same outdated copy serves all four cases. The other client changes just the title
    // between them, so the start that the writers compare stays correct.
    const std::vector<TCase> Cases{
        {"edit",
         [&] {
             D.View.SaveRemoteEvent(D.Id, Fresh, false, "Mine", Fresh.EventDate, 600, 660, {}, {}, false,
                                    false, "");
         }},
        {"move", [&] { D.View.MoveRemoteEvent(Fresh, EncodeDate(2030, 3, 6), 600); }},
        {"answer", [&] { D.View.RespondToRemoteEvent(Fresh, "TENTATIVE"); }},
        {"delete", [&] { D.View.DeleteRemoteEvent(Fresh, false); }}};
    std::string Title = "Review";
    for (const TCase &Case : Cases) {
        const std::string NewTitle = Title + "+";
        // A write makes two requests here, the read and then the PUT or DELETE. The action runs
        // before the second one, so the version the write has just read is out of date when it is
        // sent. The lambda refers to Title and NewTitle, so Title may only be changed after the
        // write has run.
        RunBeforeRequest(2, [&] { Retitle("review.ics", Title, NewTitle); });
        D.ExpectFailed(Case.Write, "The event changed on the server. Refresh it and try again.");
        Title = NewTitle;
        std::string ETag;
        const std::string Text = Get("review.ics", ETag);
        // The line break belongs to the search text: "SUMMARY:Review+" alone would also be found
        // in "SUMMARY:Review++". Together with the start and the answer below, this shows that no
        // part of the failed write was stored.
        EXPECT_NE(Text.find("SUMMARY:" + Title + "\r\n"), std::string::npos) << Case.What;
        EXPECT_NE(Text.find("DTSTART:20300305T080000Z"), std::string::npos) << Case.What;
        EXPECT_NE(Text.find("PARTSTAT=NEEDS-ACTION"), std::string::npos) << Case.What;
    }
    EXPECT_EQ(D.Written, 0);
}

// A drag in the grid, with real mouse events: the drop reaches the server; a drop whose write
// fails shows its sentence and leaves the cache and the grid where the server has the event.
TEST_F(CalDAVWrites, ADragInTheGridIsSavedAndAFailedDragChangesNothing)
{
    TWriteDesk &D = *Desk;
    Put("review.ics", Invitation("review-1", "Review"));
    ASSERT_EQ(D.Synchronise(), "");
    // The size is fixed because the drags below are given in pixels.
    D.View.resize(1280, 860);
    D.View.show();
    D.View.RestoreView(cvWeek, Week, 7); // 3 to 9 March
    // Lets the pending layout and resize events run, so that the grid has its final size before it
    // is measured.
    QApplication::processEvents();
    QWidget *Grid = D.View.findChild<QWidget *>(QStringLiteral("GridPaintBox"));
    // The drag distances rest on this height: 1304 pixels for 24 hours are about 54.3 pixels an
    // hour, so 54 pixels down are one hour. A changed layout is meant to stop the test here, and
    // not further on with a puzzling drop time.
    ASSERT_EQ(Grid->height() - 110, 1304);
    // The width of one of the seven day columns, once the time column and a margin are taken off.
    // Moving right by this much lands on the next day at the same place in the column.
    const int DayW = (D.View.PaneWidth() - D.View.TimeColumnWidth() - 12) / 7;
    const auto DragReview = [&](int DX, int DY) {
        QImage Image(Grid->size(), QImage::Format_RGB32);
        Grid->render(&Image); // the click targets of this paint
        ASSERT_EQ(D.View.EventHits().size(), 1u);
        // The rectangle is copied before any event is sent, since the drag may repaint the grid
        // and rebuild the list. Press and release use the same inset of 5 pixels, so the block
        // moves by exactly DX and DY.
        const TCalendarRect Block = D.View.EventHits()[0].Rect;
        const QPointF From(Block.Left + 5, Block.Top + 5), To(Block.Left + 5 + DX, Block.Top + 5 + DY);
        // Qt describes a drag this way: the press names the left button and reports it as held,
        // the move names no button but still reports it as held, and the release names it and
        // reports none held.
        QMouseEvent Press(QEvent::MouseButtonPress, From, Grid->mapToGlobal(From), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent Move(QEvent::MouseMove, To, Grid->mapToGlobal(To), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QMouseEvent Release(QEvent::MouseButtonRelease, To, Grid->mapToGlobal(To), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        // sendEvent delivers directly and returns after the handler. When DragReview returns, the
        // write has finished, and a message box it opened has been answered by the script.
        QApplication::sendEvent(Grid, &Press);
        QApplication::sendEvent(Grid, &Move);
        QApplication::sendEvent(Grid, &Release);
    };
    // One day right and 54 pixels lower: 44.1 quarter hours from the top, so 11:00 on Wednesday.
    DragReview(DayW, 54);
    D.ExpectWritten(1, "the drop");
    // Shown before any synchronisation: the drop goes through the same move as MoveRemoteEvent,
    // which updates the cached row.
    EXPECT_EQ(D.Shown(), (std::vector<std::string>{"Review 03-06 660-720 NEEDS-ACTION"}));
    std::string ETag;
    // 11:00 in Berlin on 6 March is 10:00Z.
    EXPECT_NE(Get("review.ics", ETag).find("DTSTART:20300306T100000Z"), std::string::npos);
    ASSERT_EQ(D.Synchronise(), "");
    EXPECT_EQ(D.Shown(), (std::vector<std::string>{"Review 03-06 660-720 NEEDS-ACTION"}));

    // Retitled elsewhere between the write's read and its PUT.
    RunBeforeRequest(2, [&] { Retitle("review.ics", "Review", "Review+"); });
    QString Message;
    // The message box holds up the drop until it is closed, so the step that reads its text into
    // Message and closes it has to be in place before the drag.
    TModalScript Script({MessageBoxStep(Message)});
    DragReview(DayW, 0);
    EXPECT_TRUE(Script.Finished());
    EXPECT_EQ(Message,
              QStringLiteral("Unable to move the event: The event changed on the server. Refresh it and try "
                             "again."));
    EXPECT_EQ(D.Written, 1);
    // The drop reports the failure in a message box and does not throw, so ExpectFailed cannot be
    // used and the counters are checked by hand.
    EXPECT_EQ(D.Reloads, (std::vector<std::string>{D.Id}));
    EXPECT_EQ(D.Shown(), (std::vector<std::string>{"Review 03-06 660-720 NEEDS-ACTION"}))
        << "the cache as it was";
    EXPECT_NE(Get("review.ics", ETag).find("DTSTART:20300306T100000Z"), std::string::npos);
}

// The calendar's registration goes (from the settings, another window) while the write is on
// the wire: the server keeps the write, the view reports it written and stays whole.
TEST_F(CalDAVWrites, ACalendarRemovedWhileItsWriteRuns)
{
    TWriteDesk &D = *Desk;
    Put("review.ics", Invitation("review-1", "Review"));
    ASSERT_EQ(D.Synchronise(), "");
    const TZarvoEvent Review = D.Event("Review", EncodeDate(2030, 3, 5));
    // The action runs before the second request, the PUT. By then the move has already read the
    // registration and the password, so it can finish without them.
    RunBeforeRequest(2, [&] {
        std::string AccountId;
        bool Unused = false;
        EXPECT_TRUE(D.Store->RemoveRemoteCalendar(D.Id, AccountId, Unused));
    });
    D.View.MoveRemoteEvent(Review, EncodeDate(2030, 3, 7), 720);
    D.ExpectWritten(1, "the move reached the server");
    EXPECT_TRUE(D.Shown().empty());
    EXPECT_TRUE(D.View.Calendars().empty());
    std::string ETag;
    // 720 is 12:00 in Berlin, which is 11:00Z.
    EXPECT_NE(Get("review.ics", ETag).find("DTSTART:20300307T110000Z"), std::string::npos);
    // Later writes of that calendar find no registration, before any request.
    EXPECT_EQ(ErrorOf([&] { D.View.DeleteRemoteEvent(Review, false); }),
              "The connected calendar was not found.");
}

// The move reached the server but the cache could not follow: the move stands, the old block
// leaves the grid, the synchronisation is asked for at once and the status line says so.
TEST_F(CalDAVWrites, AMoveWhoseCacheUpdateFailsIsStillReportedSaved)
{
    TWriteDesk &D = *Desk;
    // Two events are needed here: the moved one must leave the grid while the other stays,
    // although the cache cannot be read or written at that moment.
    Put("review.ics", Invitation("review-1", "Review"));
    Put("lunch.ics", Invitation("lunch-1", "Lunch"));
    ASSERT_EQ(D.Synchronise(), "");
    ASSERT_EQ(D.Shown().size(), 2u);
    const TZarvoEvent Review = D.Event("Review", EncodeDate(2030, 3, 5));
    {
        // A second connection to the desk's own cache file plays the other program. It is opened
        // before the move but takes no lock until the action below runs.
        sqlite3 *Db = nullptr;
        ASSERT_EQ(sqlite3_open(D.Folder.File("zarvo-calendar.sqlite3").c_str(), &Db), SQLITE_OK);
        // Another program takes the cache just before the move's PUT, and keeps it until after.
        RunBeforeRequest(2, [&] {
            // The lock is taken between the move's read and its PUT. Any earlier and the view
            // could not look up the calendar, any later and the cache might already be updated.
            EXPECT_EQ(sqlite3_exec(Db, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr,
                                   nullptr),
                      SQLITE_OK);
        });
        D.View.MoveRemoteEvent(Review, EncodeDate(2030, 3, 7), 720);
        // Closing the connection drops the open transaction and its lock. It has to happen before
        // Synchronise, which writes to the same file.
        sqlite3_close(Db);
    }
    D.ExpectWritten(1, "the move is on the server");
    EXPECT_EQ(D.View.ConnectionStatus(), RemoteWriteLagStatus);
    // The view drops the moved block itself, without the cache. Showing it in its old place would
    // contradict the server until the next fetch.
    EXPECT_EQ(D.Shown(), (std::vector<std::string>{"Lunch 03-05 600-660 NEEDS-ACTION"}));
    ASSERT_EQ(D.Synchronise(), "");
    EXPECT_EQ(D.Shown(), (std::vector<std::string>{"Lunch 03-05 600-660 NEEDS-ACTION",
                                                   "Review 03-07 720-780 NEEDS-ACTION"}));
}

// Every refusal of the write path itself, before anything reaches the server.
TEST_F(CalDAVWrites, RefusalsBeforeAnyRequest)
{
    TWriteDesk &D = *Desk;
    Put("planning.ics", SeriesInvitation("planning-1", "Planning"));
    ASSERT_EQ(D.Synchronise(), "");
    const TZarvoEvent Occurrence = D.Event("Planning", EncodeDate(2030, 3, 13));
    // The variants share the real object's address and differ in one respect each, so every
    // refusal has a single cause. Single has lost its link to the series, Unsynced its address,
    // and Elsewhere names a calendar that is not registered.
    TZarvoEvent Single = Occurrence;
    Single.Recurring = false;
    Single.SeriesId.clear();
    TZarvoEvent Unsynced = Occurrence;
    Unsynced.ResourceUrl.clear();
    TZarvoEvent Elsewhere = Occurrence;
    Elsewhere.CalendarId = "caldav-{00000000-0000-4000-8000-000000000000}";
    const TDateTime Day = Occurrence.EventDate;
    const TGuestAddresses Guests{"carol@example.org"};
    TZarvoCalendarView &V = D.View;
    // Get writes the version into its second argument. Comparing this version at the end shows
    // that no case changed the object, even where the text might have come out the same.
    std::string Before;
    Get("planning.ics", Before);

    struct TCase {
        std::function<void()> Write;
        std::string Sentence;
        // Refusals made before the registration is looked up leave the view as it is. Those made
        // after it go through the same failure path as a rejected write, and so ask for a reload
        // as well.
        bool Reload; // reached the calendar's registration
    };
    // The lambdas refer to the variables above, which therefore have to outlive the table. Day + 1
    // is the following day, because a TDateTime counts in days.
    const std::vector<TCase> Cases{
        {[&] { V.SaveRemoteEvent(D.Id, Occurrence, true, "T", Day, 600, 660, {}, {}, true, false, ""); },
         "The recurring series cannot be identified.", false},
        {[&] { V.SaveRemoteEvent(D.Id, Single, false, "T", Day, 600, 660, {}, {}, true, false, ""); },
         "The recurring series cannot be identified.", false},
        {[&] { V.SaveRemoteEvent(D.Id, Occurrence, false, "T", Day + 1, 780, 840, {}, {}, true, false, ""); },
         "Change the date of individual occurrences, or edit the series in its calendar provider.", false},
        {[&] { V.SaveRemoteEvent(D.Id, Occurrence, false, "T", Day, 600, 660, Guests, {}, true, false, ""); },
         "Add guests to this series in its calendar provider.", false},
        {[&] { V.SaveRemoteEvent(D.Id, Single, false, "T", Day, 600, 660, {}, Weekly(2), false, false, ""); },
         "Changing the repeat pattern is not supported for this event.", false},
        {[&] {
             V.SaveRemoteEvent(Elsewhere.CalendarId, {}, true, "T", Day, 600, 660, {}, {}, false, false, "");
         },
         "The connected calendar was not found.", false},
        {[&] { V.DeleteRemoteEvent(Unsynced, false); }, "Refresh this calendar before deleting the event.",
         false},
        {[&] { V.MoveRemoteEvent(Unsynced, Day, 600); }, "Refresh this calendar before moving the event.",
         false},
        {[&] { V.RespondToRemoteEvent(Unsynced, "ACCEPTED"); }, "Refresh the calendar before responding.",
         false},
        {[&] { V.MoveRemoteEvent(Elsewhere, Day, 600); }, "The connected calendar was not found.", false},
        {[&] { V.SaveRemoteEvent(D.Id, Unsynced, false, "T", Day, 600, 660, {}, {}, false, false, ""); },
         "Refresh this calendar before editing the event.", true},
        {[&] {
             V.SaveRemoteEvent(D.Id, Occurrence, false, "T", Day, 600, 660, Guests, {}, false, false, "");
         },
         "Adding guests to a single CalDAV occurrence is not supported yet.", true},
    };
    for (const TCase &Case : Cases) {
        // Cleared for each case, so the count below belongs to this write alone. ExpectFailed does
        // not fit here, since it insists on a reload.
        D.Reloads.clear();
        EXPECT_EQ(ErrorOf(Case.Write), Case.Sentence);
        EXPECT_EQ(D.Reloads.size(), Case.Reload ? 1u : 0u) << Case.Sentence;
    }
    EXPECT_EQ(D.Written, 0);
    std::string After;
    Get("planning.ics", After);
    EXPECT_EQ(After, Before) << "the object was not written";
}

// A registration whose address no longer passes the address rule, and servers that answer a
// read without a usable version or fail: the server's sentence, nothing written, a reload.
TEST(CalDAVWritesBadPeers, BadAddressesAndAnswers)
{
    // A scripted server stands in for Radicale, because a real one cannot be made to leave out its
    // ETag or to fail on request.
    TFixtureServer Server;
    const std::string Base = "https://127.0.0.1:" + std::to_string(Server.Port()) + "/cal/";
    const std::string Object = Base + "review.ics";
    // The event is filled in by hand, as nothing is synchronised in this test. Its start, minute
    // 600 on 5 March, must match the 09:00Z of the invitation served below, or the move would be
    // refused for a changed time.
    TZarvoEvent Review;
    Review.Title = "Review";
    Review.ResourceUrl = Object;
    Review.EventDate = EncodeDate(2030, 3, 5);
    Review.StartMinute = 600;
    Review.EndMinute = 660;

    {
        // Same server and path, but with http. The address is checked before any connection is
        // made, which the empty request list confirms.
        TWriteDesk Plain(NewCalendarId("caldav-"),
                         "http://127.0.0.1:" + std::to_string(Server.Port()) + "/cal/", User, Password);
        Review.CalendarId = Plain.Id;
        Plain.ExpectFailed([&] { Plain.View.MoveRemoteEvent(Review, EncodeDate(2030, 3, 6), 600); },
                           "Enter a valid HTTPS calendar address without credentials.");
        EXPECT_TRUE(Server.Requests().empty());
    }

    TWriteDesk D(NewCalendarId("caldav-"), Base, User, Password);
    Review.CalendarId = D.Id;
    const std::string Text = Invitation("review-1", "Review");
    struct TCase {
        const char *What;
        TFixtureReply Read;
        TFixtureReply Write;
        std::string Sentence;
    };
    const TFixtureHeaders Calendar{{"Content-Type", "text/calendar"}};
    // Returns a copy of the calendar headers with the given ETag added, so the common headers stay
    // unchanged for the case without one.
    auto With = [&](const char *ETag) {
        TFixtureHeaders Headers = Calendar;
        Headers.push_back({"ETag", ETag});
        return Headers;
    };
    // The first three cases have a PUT that would succeed with 204. If the view sent it despite
    // the unusable read, the write would count as done and ExpectFailed would report it.
    const std::vector<TCase> Cases{
        {"200 without an ETag",
         {200, Calendar, Text},
         {204, {}, ""},
         "The server did not provide a version for safe editing."},
        {"200 with a weak ETag",
         {200, With("W/\"1\""), Text},
         {204, {}, ""},
         "The server did not provide a version for safe editing."},
        {"a failing read", {500, {}, "oops"}, {204, {}, ""}, "Unable to load the event (HTTP 500)."},
        {"a failing write",
         {200, With("\"1\""), Text},
         {500, {}, "oops"},
         "The server could not save the event (HTTP 500)."},
    };
    for (const TCase &Case : Cases) {
        // Routes and requests are cleared together, so that a case neither answers from the
        // previous one nor counts its requests.
        Server.ClearRoutes();
        Server.ClearRequests();
        Server.On("GET", "/cal/review.ics", Case.Read);
        Server.On("PUT", "/cal/review.ics", Case.Write);
        D.ExpectFailed([&] { D.View.MoveRemoteEvent(Review, EncodeDate(2030, 3, 5), 660); }, Case.Sentence);
        // A PUT is expected only in the last case, and it must carry the strong ETag from the
        // read. If one were sent after a failed or weak read, it could not have this value and the
        // check would show it.
        for (const TFixtureRequest &R : Server.Requests())
            if (R.Method == "PUT")
                EXPECT_EQ(R.Header("if-match"), "\"1\"") << Case.What;
    }

    // A new object stored with 201 and a weak ETag is stored: the write succeeded.
    Server.ClearRoutes();
    // The path is a wildcard because the name of a new object is a GUID made during the write.
    Server.On("PUT", "/cal/*", TFixtureReply{201, {{"ETag", "W/\"2\""}}, ""});
    D.View.SaveRemoteEvent(D.Id, {}, true, "Lunch", EncodeDate(2030, 3, 5), 720, 780, {}, {}, false, false,
                           "");
    // Exactly one: the failures above must not have counted, and the weak ETag in the answer does
    // not turn a stored event into a failure. A weak version is refused only when it comes from
    // the read before a change.
    EXPECT_EQ(D.Written, 1);
    const std::vector<TFixtureRequest> Requests = Server.Requests();
    ASSERT_FALSE(Requests.empty());
    // "*" makes the server refuse the PUT if something already exists at that address, so creating
    // an event cannot replace another one.
    EXPECT_EQ(Requests.back().Header("if-none-match"), "*");
}

// ---- Google Calendar and Microsoft Graph on their fixtures ----

// Berlin winter time: UTC + 1.
std::string GoogleTimes(const std::string &Day, const std::string &Start, const std::string &End)
{
    // Returns two members of a JSON object without the braces around them, to be joined with
    // others. Day needs two digits. GoogleTimes("05", "10:00", "11:00") starts at
    // 2030-03-05T10:00:00+01:00.
    return R"("start": {"dateTime": "2030-03-)" + Day + "T" + Start +
           R"(:00+01:00", "timeZone": "Europe/Berlin"},
              "end": {"dateTime": "2030-03-)" +
           Day + "T" + End + R"(:00+01:00", "timeZone": "Europe/Berlin"})";
}

// Also a fragment, and it ends with a comma, so another member has to follow it. Ann is marked as
// "self" and has not answered, which the view shows as NEEDS-ACTION.
const char *const GoogleGuests = R"("organizer": {"email": "bob@example.com"},
    "attendees": [{"email": "bob@example.com", "organizer": true, "responseStatus": "accepted"},
                  {"email": "ann@example.com", "self": true, "responseStatus": "needsAction"}], )";

// Each test starts from one single event and a daily series of three, already synchronised and
// shown. The fixture plays Google and records requests that break its rules, and TearDown fails
// the test if there were any.
class GoogleWrites : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The client secret has to be in the keyring before the first synchronisation, which needs
        // it to exchange the refresh token.
        SaveGoogleClientSecret(Google.ClientId(), Google.ClientSecret());
        Desk = std::make_unique<TWriteDesk>(NewCalendarId("google-"), Google.Calendar, Google.Calendar,
                                            Google.RefreshToken(), Google.ClientId());
        // Keeps the id that the fixture gave the event, so that a test can look at it or change it
        // on the server's side later.
        Review = Google.Add(Google.Calendar, std::string(R"({"summary": "Review", )") + GoogleGuests +
                                                 GoogleTimes("05", "10:00", "11:00") + "}");
        Google.Add(Google.Calendar, std::string(R"({"id": "daily", "summary": "Daily", )") + GoogleGuests +
                                        R"("recurrence": ["RRULE:FREQ=DAILY;COUNT=3"], )" +
                                        GoogleTimes("11", "08:00", "08:30") + "}");
        // The fixture does not expand the recurrence rule, so the series needs its three instances
        // added by hand. Their ids follow the pattern daily_20300311 and they point to the master
        // through recurringEventId.
        for (const char *Day : {"11", "12", "13"})
            Google.Add(Google.Calendar, std::string(R"({"id": "daily_203003)") + Day +
                                            R"(", "recurringEventId": "daily", "summary": "Daily", )" +
                                            GoogleGuests + GoogleTimes(Day, "08:00", "08:30") + "}");
        ASSERT_EQ(Desk->Synchronise(), "");
        ASSERT_EQ(Desk->Shown(), (std::vector<std::string>{"Daily 03-11 480-510 NEEDS-ACTION",
                                                           "Daily 03-12 480-510 NEEDS-ACTION",
                                                           "Daily 03-13 480-510 NEEDS-ACTION",
                                                           "Review 03-05 600-660 NEEDS-ACTION"}));
    }
    void TearDown() override
    {
        // The waiting action is removed before anything else, since it may refer to variables of
        // the finished test.
        RunBeforeRequest(0, nullptr);
        EXPECT_EQ(Google.Violations(), std::vector<std::string>{});
    }

    // The order counts: Routing needs the fixture's port, and the desk goes before both of them on
    // destruction, while the routes to the fixture are still in place.
    TGoogleCalendarFixture Google;
    TProviderRouting Routing{Google.Port()};
    std::unique_ptr<TWriteDesk> Desk;
    std::string Review;
};

// Takes all kinds of writes through one calendar. The first six go out without a synchronisation
// in between, so several of them start from rows that no longer match the server and must still
// succeed.
TEST_F(GoogleWrites, CreateEditMoveAnswerAndDelete)
{
    TWriteDesk &D = *Desk;
    const TDateTime Mar11 = EncodeDate(2030, 3, 11), Mar12 = EncodeDate(2030, 3, 12),
                    Mar13 = EncodeDate(2030, 3, 13);
    // Guests are accepted here, unlike on the Radicale server, which offers no scheduling.
    D.View.SaveRemoteEvent(D.Id, {}, true, "Lunch", EncodeDate(2030, 3, 6), 720, 780, {"cy@example.com"}, {},
                           false, false, "Bring the plans");
    D.View.SaveRemoteEvent(D.Id, {}, true, "Standup", EncodeDate(2030, 3, 4), 540, 555, {}, Weekly(2), false,
                           false, "");
    D.View.RespondToRemoteEvent(D.Event("Review", EncodeDate(2030, 3, 5)), "ACCEPTED");
    // The second write to Review within one synchronisation. The expected list below shows both
    // results, the new title and time and the accepted answer, so the edit did not undo the
    // answer.
    D.View.SaveRemoteEvent(D.Id, D.Event("Review", EncodeDate(2030, 3, 5)), false, "Design review",
                           EncodeDate(2030, 3, 7), 840, 900, {}, {}, false, false, "");
    D.View.RespondToRemoteEvent(D.Event("Daily", Mar11), "DECLINED");
    D.View.MoveRemoteEvent(D.Event("Daily", Mar12), Mar12, 600);
    D.ExpectWritten(6, "two new events, an edit, two answers and a move");
    // The list is a snapshot of what the fixture stores. It is kept in a variable because the
    // iterator from the search below points into it.
    const std::vector<TGoogleCalendarFixture::TJson> Events = Google.Events(Google.Calendar);
    const auto Standup =
        std::find_if(Events.begin(), Events.end(), [](const auto &E) { return E["summary"] == "Standup"; });
    ASSERT_NE(Standup, Events.end());
    // (The fixture lists the instances it was given, so a new series is checked where it is stored.)
    EXPECT_EQ((*Standup)["recurrence"],
              TGoogleCalendarFixture::TJson::parse(R"(["RRULE:FREQ=WEEKLY;INTERVAL=1;COUNT=2"])"));
    EXPECT_EQ((*Standup)["start"]["timeZone"], "Europe/Berlin");

    ASSERT_EQ(D.Synchronise(), "");
    // Standup is absent for the reason given above. Lunch has no answer behind its minutes,
    // because Ann is its organiser and not a guest.
    EXPECT_EQ(D.Shown(),
              (std::vector<std::string>{"Daily 03-11 480-510 DECLINED", "Daily 03-12 600-630 NEEDS-ACTION",
                                        "Daily 03-13 480-510 NEEDS-ACTION",
                                        "Design review 03-07 840-900 ACCEPTED", "Lunch 03-06 720-780"}));
    EXPECT_EQ(D.Event("Lunch", EncodeDate(2030, 3, 6)).Description, "Bring the plans");

    // The series' title and time from an unchanged occurrence, then deletions.
    D.View.SaveRemoteEvent(D.Id, D.Event("Daily", Mar13), false, "Daily sync", Mar13, 510, 540, {}, {}, true,
                           false, "");
    // Checked on the master, because the fixture does not carry a change of the series over to the
    // instances it was given.
    EXPECT_EQ(Google.Event(Google.Calendar, "daily")["summary"], "Daily sync");
    D.View.MoveRemoteEvent(D.Event("Lunch", EncodeDate(2030, 3, 6)), EncodeDate(2030, 3, 8), 540);
    EXPECT_NE(std::find(D.Shown().begin(), D.Shown().end(), "Lunch 03-08 540-600"), D.Shown().end())
        << "the moved row shows at once";
    D.View.DeleteRemoteEvent(D.Event("Daily", Mar12), false);
    // An instance of a series is kept on Google and marked as cancelled, so the fixture can still
    // be asked for it.
    EXPECT_EQ(Google.Event(Google.Calendar, "daily_20300312")["status"], "cancelled");
    D.View.DeleteRemoteEvent(D.Event("Design review", EncodeDate(2030, 3, 7)), false);
    // Any occurrence can stand for its series here too. The remaining occurrence on 13 March goes
    // with it, as the last list shows.
    D.View.DeleteRemoteEvent(D.Event("Daily", Mar11), true);
    D.ExpectWritten(11, "a series edit, a move and three deletions");
    ASSERT_EQ(D.Synchronise(), "");
    EXPECT_EQ(D.Shown(), (std::vector<std::string>{"Lunch 03-08 540-600"}));
}

// The number of requests Write makes, for a change timed between a write's read and its write.
template <typename TFixture> std::size_t RequestCount(TFixture &Fixture, const std::function<void()> &Write)
{
    // The count is a difference, so requests made before do not matter, but the fixture's list
    // must not be cleared inside Write. The write is really carried out: it changes the server and
    // counts in the desk's Written.
    const std::size_t Before = Fixture.Server().Requests().size();
    Write();
    return Fixture.Server().Requests().size() - Before;
}

// Changes the event between the read and the conditional write for each kind of write, then
// removes the calendar during a move. In the first part nothing of ours may reach Google, and in
// the second the write must stand although the cache has lost the calendar.
TEST_F(GoogleWrites, ChangesMadeOnGoogleMeanwhileFailAndReload)
{
    TWriteDesk &D = *Desk;
    // Stays valid for all four cases, because the other side changes only the title and not the
    // time.
    const TZarvoEvent Seen = D.Event("Review", EncodeDate(2030, 3, 5));
    struct TCase {
        const char *What;
        std::function<void()> Write;
    };
    const std::vector<TCase> Cases{
        {"edit",
         [&] {
             D.View.SaveRemoteEvent(D.Id, Seen, false, "Mine", Seen.EventDate, 600, 660, {}, {}, false, false,
                                    "");
         }},
        {"move", [&] { D.View.MoveRemoteEvent(Seen, EncodeDate(2030, 3, 6), 600); }},
        {"answer", [&] { D.View.RespondToRemoteEvent(Seen, "TENTATIVE"); }},
        {"delete", [&] { D.View.DeleteRemoteEvent(Seen, false); }}};
    int Round = 0;
    for (const TCase &Case : Cases) {
        const std::string Theirs = "Theirs " + std::to_string(++Round);
        // The fixture makes the change itself as soon as the event has been read, so no request
        // has to be counted here. A new title each round shows that the change found afterwards
        // belongs to this case.
        Google.ChangeAfterNextRead(Google.Calendar, Review, {{"summary", Theirs}});
        D.ExpectFailed(Case.Write, "The event changed on Google. Refresh the calendar and try again.");
        const auto Now = Google.Event(Google.Calendar, Review);
        EXPECT_EQ(Now["summary"], Theirs) << Case.What;
        EXPECT_EQ(Now["start"]["dateTime"], "2030-03-05T10:00:00+01:00") << Case.What;
        // Matters for the delete case, since a deleted event would show up here as cancelled. The
        // default covers an event without a status.
        EXPECT_NE(Now.value("status", ""), "cancelled") << Case.What;
    }
    EXPECT_EQ(D.Written, 0);

    // The calendar removed from the cache while the move is on its way: the move stands.
    const TZarvoEvent Daily = D.Event("Daily", EncodeDate(2030, 3, 13));
    // A first move of another occurrence of the same series gives the number of requests. The
    // second move is expected to make the same number, so an action set on the last one runs just
    // before its conditional write.
    const std::size_t Requests = RequestCount(Google, [&] {
        D.View.MoveRemoteEvent(D.Event("Daily", EncodeDate(2030, 3, 12)), EncodeDate(2030, 3, 12), 600);
    });
    RunBeforeRequest(static_cast<int>(Requests), [&] {
        std::string AccountId;
        bool Unused = false;
        EXPECT_TRUE(D.Store->RemoveRemoteCalendar(D.Id, AccountId, Unused));
    });
    D.View.MoveRemoteEvent(Daily, EncodeDate(2030, 3, 13), 660);
    // One for the move that was counted and one for the move during which the calendar was
    // removed.
    EXPECT_EQ(D.Written, 2);
    EXPECT_TRUE(D.Shown().empty());
    // The move is sent in UTC: 660 is 11:00 in Berlin and 10:00 in UTC. The first 16 characters
    // reach as far as the minutes and leave out the seconds and the zone.
    EXPECT_EQ(Google.Event(Google.Calendar, "daily_20300313")["start"]["dateTime"]
                  .template get<std::string>()
                  .substr(0, 16),
              "2030-03-13T10:00");
}

// The same starting point as for Google, one event and a daily series of three, in the form Graph
// uses: times in UTC with the zone named separately, and a series made of a master and its
// occurrences.
class GraphWrites : public ::testing::Test
{
protected:
    static TJsonValue Utc(const std::string &Stamp)
    {
        // Graph writes times with seven decimals and keeps the zone in a field of its own, so
        // Stamp must come without a "Z" or an offset.
        return {{"dateTime", Stamp + ".0000000"}, {"timeZone", "UTC"}};
    }
    static TJsonValue Timed(const std::string &Subject, const std::string &Start, const std::string &End)
    {
        TJsonValue Event = {{"subject", Subject}, {"start", Utc(Start)}, {"end", Utc(End)}};
        Event["organizer"] = {{"emailAddress", {{"address", "bob@contoso.example"}}}};
        // The outermost braces make a list with a single attendee, whose members are the three
        // pairs inside.
        Event["attendees"] = {{{"emailAddress", {{"name", "Ann"}, {"address", "ann@contoso.example"}}},
                               {"type", "required"},
                               {"status", {{"response", "none"}}}}};
        Event["responseStatus"] = {{"response", "notResponded"}};
        return Event;
    }

    void SetUp() override
    {
        Graph.AddCalendar({.Id = "cal-1", .Name = "Calendar"});
        // The Google client id is left empty and the Graph one is given, so only the Microsoft
        // side of the desk uses a test client.
        Desk = std::make_unique<TWriteDesk>(NewCalendarId("mswork-"), "cal-1", Graph.UserId,
                                            Graph.IssueRefreshToken(), "", Graph.ClientId);
        Review = Graph.AddEvent("cal-1", Timed("Review", "2030-03-05T09:00:00", "2030-03-05T10:00:00"));
        TJsonValue Master = Timed("Daily", "2030-03-11T07:00:00", "2030-03-11T07:30:00");
        Master["type"] = "seriesMaster";
        // Graph names zones the Windows way, and this is the name for Berlin. The times themselves
        // are in UTC, so 07:00 is shown as 8:00, minute 480.
        Master["originalStartTimeZone"] = "W. Europe Standard Time";
        Master["originalEndTimeZone"] = "W. Europe Standard Time";
        Master["recurrence"] = {
            {"pattern", {{"type", "daily"}, {"interval", 1}}},
            {"range", {{"type", "numbered"}, {"startDate", "2030-03-11"}, {"numberOfOccurrences", 3}}}};
        Series = Graph.AddEvent("cal-1", Master);
        // As with Google, the occurrences have to be added by hand. The fixture gives each its own
        // id, and seriesMasterId ties it to the master.
        for (const char *Day : {"11", "12", "13"}) {
            TJsonValue Instance = Timed("Daily", std::string("2030-03-") + Day + "T07:00:00",
                                        std::string("2030-03-") + Day + "T07:30:00");
            Instance["type"] = "occurrence";
            Instance["seriesMasterId"] = Series;
            Graph.AddEvent("cal-1", Instance);
        }
        ASSERT_EQ(Desk->Synchronise(), "");
        // Review and the three occurrences. The master is not shown as an event of its own, or
        // there would be five.
        ASSERT_EQ(Desk->Shown().size(), 4u);
    }
    void TearDown() override
    {
        RunBeforeRequest(0, nullptr);
        EXPECT_EQ(Graph.Violations(), std::vector<std::string>{});
    }

    TGraphFixture Graph;
    TProviderRouting Routing{Graph.Port()};
    std::unique_ptr<TWriteDesk> Desk;
    std::string Review;
    std::string Series;
};

// Follows the Google test, but checks the new series in the request that was sent and deletes the
// series at the end, which removes its master completely.
TEST_F(GraphWrites, CreateEditMoveAnswerAndDelete)
{
    TWriteDesk &D = *Desk;
    const TDateTime Mar11 = EncodeDate(2030, 3, 11), Mar12 = EncodeDate(2030, 3, 12),
                    Mar13 = EncodeDate(2030, 3, 13);
    D.View.SaveRemoteEvent(D.Id, {}, true, "Lunch", EncodeDate(2030, 3, 6), 720, 780, {"cy@contoso.example"},
                           {}, false, false, "Bring the plans");
    // Leaves only the requests of the next write in the list, the last of which must be the POST
    // that creates the series.
    Graph.Server().ClearRequests();
    D.View.SaveRemoteEvent(D.Id, {}, true, "Standup", EncodeDate(2030, 3, 4), 540, 555, {}, Weekly(2), false,
                           false, "");
    // (The fixture lists the instances it was given, so a new series is checked as it was sent.)
    const TFixtureRequest Posted = Graph.Server().Requests().back();
    ASSERT_EQ(Posted.Method, "POST");
    const TJsonValue Recurrence = TJsonValue::parse(Posted.Body)["recurrence"];
    EXPECT_EQ(Recurrence["pattern"]["type"], "weekly");
    EXPECT_EQ(Recurrence["range"]["numberOfOccurrences"], 2);
    // The zone of the rule has to be the Windows name as well, although the program works with
    // Europe/Berlin elsewhere.
    EXPECT_EQ(Recurrence["range"]["recurrenceTimeZone"], "W. Europe Standard Time");
    D.View.SaveRemoteEvent(D.Id, D.Event("Review", EncodeDate(2030, 3, 5)), false, "Design review",
                           EncodeDate(2030, 3, 7), 840, 900, {}, {}, false, false, "");
    D.View.RespondToRemoteEvent(D.Event("Daily", Mar11), "DECLINED");
    D.View.MoveRemoteEvent(D.Event("Daily", Mar12), Mar12, 600);
    // Uses the occurrence of 13 March, the one that was neither answered nor moved above, and
    // passes its own date, because a series edit may not change the day.
    D.View.SaveRemoteEvent(D.Id, D.Event("Daily", Mar13), false, "Daily sync", Mar13, 510, 540, {}, {}, true,
                           false, "");
    D.ExpectWritten(6, "two new events, an edit, an answer, a move and a series edit");
    EXPECT_EQ(Graph.Event("cal-1", Series)["subject"], "Daily sync");
    ASSERT_EQ(D.Synchronise(), "");
    const std::vector<std::string> Shown = D.Shown();
    // Compares beginnings only, so the answer that may follow the minutes is left open here. The
    // one answer that was given is checked separately below.
    for (const char *Expected : {"Design review 03-07 840-900", "Lunch 03-06 720-780"})
        EXPECT_NE(std::find_if(Shown.begin(), Shown.end(),
                               [&](const std::string &L) { return StartsWith(L, Expected); }),
                  Shown.end())
            << Expected;
    EXPECT_NE(std::find_if(Shown.begin(), Shown.end(),
                           [](const std::string &L) { return StartsWith(L, "Daily 03-12 600-630"); }),
              Shown.end());
    EXPECT_EQ(D.Event("Daily", Mar11).ResponseStatus, "DECLINED");

    D.View.DeleteRemoteEvent(D.Event("Lunch", EncodeDate(2030, 3, 6)), false);
    D.View.DeleteRemoteEvent(D.Event("Daily", Mar11), false);
    D.ExpectWritten(8, "two deletions");
    D.View.DeleteRemoteEvent(D.Event("Daily", Mar12), true);
    D.ExpectWritten(9, "the series deleted");
    // A deleted master is gone from the fixture, which returns a null value, while Google keeps
    // its deleted events marked as cancelled.
    EXPECT_TRUE(Graph.Event("cal-1", Series).is_null());
}

// Graph gets its change through a counted request: each write is tried on Probe first, and then
// repeated on Review with the change placed before the last request.
TEST_F(GraphWrites, ChangesMadeOnMicrosoftMeanwhileFailAndReload)
{
    TWriteDesk &D = *Desk;
    // Probe has the same form as Review, a single event with the same guests, so that a write to
    // either should take the same number of requests.
    Graph.AddEvent("cal-1", Timed("Probe", "2030-03-06T09:00:00", "2030-03-06T10:00:00"));
    ASSERT_EQ(D.Synchronise(), "");
    struct TCase {
        const char *What;
        std::function<void(const TZarvoEvent &)> Write;
    };
    // The delete case must stay last, because its trial run removes Probe, which the other cases
    // still need.
    const std::vector<TCase> Cases{
        {"edit",
         [&](const TZarvoEvent &E) {
             D.View.SaveRemoteEvent(D.Id, E, false, E.Title, E.EventDate, 600, 660, {}, {}, false, false, "");
         }},
        {"move", [&](const TZarvoEvent &E) { D.View.MoveRemoteEvent(E, E.EventDate, 660); }},
        {"delete", [&](const TZarvoEvent &E) { D.View.DeleteRemoteEvent(E, false); }}};
    // (An answer is not conditional on Graph: it is checked against the event, then posted.)
    for (const TCase &Case : Cases) {
        // The same write on another event gives the number of requests; the change lands just
        // before the last one, the conditional write.
        ASSERT_EQ(D.Synchronise(), "");
        const std::size_t Requests =
            RequestCount(Graph, [&] { Case.Write(D.Event("Probe", EncodeDate(2030, 3, 6))); });
        // The trial run changed Probe on the server, so the view is brought up to date before
        // Review is taken from it.
        ASSERT_EQ(D.Synchronise(), "");
        const TZarvoEvent Seen = D.Event("Review", EncodeDate(2030, 3, 5));
        const std::string Version = Graph.Event("cal-1", Review)["@odata.etag"];
        // Touch gives the event a new version without changing its content. A comparison of times
        // would not notice this, so the failure can only come from the conditional request.
        RunBeforeRequest(static_cast<int>(Requests), [&] { Graph.Touch("cal-1", Review); });
        D.ExpectFailed([&] { Case.Write(Seen); },
                       "The event changed on Microsoft. Refresh the calendar and try again.");
        const auto Now = Graph.Event("cal-1", Review);
        // Ends the test if the delete went through after all, since the checks below need the
        // event's members.
        ASSERT_FALSE(Now.is_null()) << Case.What;
        // The version must differ from the first one, which proves that the change really took
        // place, while the title and start are as they were and show that our write did not.
        EXPECT_NE(Now["@odata.etag"], Version) << Case.What;
        EXPECT_EQ(Now["subject"], "Review") << Case.What;
        EXPECT_EQ(Now["start"]["dateTime"], "2030-03-05T09:00:00.0000000") << Case.What;
    }
}

} // namespace
