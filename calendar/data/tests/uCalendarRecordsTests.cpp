/*
 * Pins down the JSON in which participants, reminders and attachments are stored, along with the
 * text key of a reminder and the mapping of stored integers to enumeration values. Writers are
 * compared with complete strings, so key order and left-out keys count as part of the format.
 * Readers get mixed or broken input and must drop or default whatever does not fit, without
 * throwing.
 */
#include "uCalendarRecords.h"

#include <gtest/gtest.h>

namespace
{

TEST(CalendarJson, EmptyListsAreWrittenExactlyAsBrackets)
{
    EXPECT_EQ(CalendarParticipantsJson({}), "[]");
    EXPECT_EQ(CalendarRemindersJson({}), "[]");
    EXPECT_EQ(CalendarAttachmentsJson({}), "[]");
}

TEST(CalendarJson, WritersUseTheFixedKeysInOrder)
{
    EXPECT_EQ(CalendarParticipantsJson(
                  {{"Ann \"A\"", "ann@example.com", "ACCEPTED", false}, {"", "org@example.com", "", true}}),
              R"([{"name":"Ann \"A\"","address":"ann@example.com","status":"ACCEPTED","organizer":false},)"
              R"({"name":"","address":"org@example.com","status":"","organizer":true}])");

    TCalendarReminder Before;
    Before.Offset = -900;
    TCalendarReminder Absolute;
    Absolute.Method = "email";
    Absolute.HasAbsolute = true;
    Absolute.Offset = 77; // not written for an absolute reminder
    Absolute.Absolute = EncodeDateTime(2024, 3, 5, 8, 0);
    TCalendarReminder AtEnd;
    AtEnd.Method = "default";
    AtEnd.Related = "end";
    // HasAbsolute decides which time key is written: "absolute" takes the place of "offset", so
    // the 77 must not show up. Untouched fields appear with their defaults, "popup", "start" and
    // 0.
    EXPECT_EQ(CalendarRemindersJson({Before, Absolute, AtEnd}),
              R"([{"method":"popup","related":"start","offset":-900},)"
              R"({"method":"email","related":"start","absolute":"2024-03-05T08:00:00Z"},)"
              R"({"method":"default","related":"end","offset":0}])");

    TCalendarAttachment NoUrl;
    NoUrl.Title = "Attachments available in Outlook";
    NoUrl.HasUrl = false;
    EXPECT_EQ(CalendarAttachmentsJson({{"Agenda", "https://example.com/a.pdf", true}, NoUrl}),
              R"([{"title":"Agenda","url":"https://example.com/a.pdf"},)"
              R"({"title":"Attachments available in Outlook"}])");
}

TEST(CalendarJson, InvalidUtf8IsReplacedNotFatal)
{
    // The byte FF cannot occur in UTF-8. It has to come out as U+FFFD, the bytes EF BF BD, so that
    // one bad name does not cost the whole list.
    const std::string Json = CalendarParticipantsJson({{"Bad \xFF name", "a@b.c", "", false}});
    EXPECT_NE(Json.find("\xEF\xBF\xBD"), std::string::npos);
    ASSERT_EQ(ReadCalendarParticipants(Json).size(), 1u);
}

TEST(CalendarJson, ReadersIgnoreWhatTheyDoNotKnow)
{
    // Five elements give two participants: the number, the string and the null are dropped. In the
    // last object the wrong-typed name reads as empty and "yes" does not count as true.
    const TCalendarParticipants P = ReadCalendarParticipants(
        R"([1, "x", null, {"name":"Bo","address":"bo@x.org","status":"TENTATIVE","organizer":true,"role":"chair"},)"
        R"( {"name":5,"organizer":"yes"}])");
    ASSERT_EQ(P.size(), 2u);
    EXPECT_EQ(P[0].Name, "Bo");
    EXPECT_EQ(P[0].Address, "bo@x.org");
    EXPECT_EQ(P[0].Status, "TENTATIVE");
    EXPECT_TRUE(P[0].Organizer);
    EXPECT_EQ(P[1].Name, "");
    EXPECT_FALSE(P[1].Organizer);

    // HasUrl follows from the presence of "url", and a missing title becomes "Attachment".
    const TCalendarAttachments A = ReadCalendarAttachments(R"([{"url":"https://x/y"},{"title":"T"},[]])");
    ASSERT_EQ(A.size(), 2u);
    EXPECT_EQ(A[0].Title, "Attachment");
    EXPECT_TRUE(A[0].HasUrl);
    EXPECT_EQ(A[0].Url, "https://x/y");
    EXPECT_EQ(A[1].Title, "T");
    EXPECT_FALSE(A[1].HasUrl);

    for (const char *Bad : {"", "[", "{}", "\"[]\"", "[{]"}) {
        EXPECT_TRUE(ReadCalendarParticipants(Bad).empty()) << Bad;
        EXPECT_TRUE(ReadCalendarAttachments(Bad).empty()) << Bad;
    }
}

TEST(CalendarRecords, ReminderKeys)
{
    TCalendarReminder Offset;
    Offset.Method = "POPUP";
    Offset.Related = "End";
    Offset.Offset = -600;
    // Method and related edge are lower-cased, so spelling differences do not produce a second key
    // for the same reminder.
    EXPECT_EQ(CalendarReminderKey(Offset), "popup|end|-600");

    TCalendarReminder Absolute;
    Absolute.Method = "Display";
    Absolute.HasAbsolute = true;
    Absolute.Offset = 42;
    Absolute.Absolute = EncodeDateTime(2024, 12, 1, 6, 5, 9);
    // An absolute reminder has 0 in the offset place, whatever Offset holds (42 here), and its
    // time as a fourth part.
    EXPECT_EQ(CalendarReminderKey(Absolute), "display|start|0|2024-12-01T06:05:09");
}

TEST(CalendarRecords, StoredOrdinalsOutsideTheEnumerationReadAsTheFirstValue)
{
    EXPECT_EQ(InvitationSupportFromOrdinal(2), isAdvertised);
    EXPECT_EQ(InvitationSupportFromOrdinal(3), isIncomplete);
    EXPECT_EQ(InvitationSupportFromOrdinal(4), isUnknown);
    EXPECT_EQ(InvitationSupportFromOrdinal(-1), isUnknown);
    EXPECT_EQ(ProviderKindFromOrdinal(4), ckICloud);
    EXPECT_EQ(ProviderKindFromOrdinal(5), ckLegacy);
    EXPECT_EQ(ProviderKindFromOrdinal(-3), ckLegacy);
}

} // namespace
