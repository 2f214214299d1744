// The Zoom meetings client: the join-address rule, the meeting times, the reply limits, and the
// token renewal and meeting creation against the fixture authorization server (loopback HTTPS)
// with a meetings route. The tests run in Europe/Berlin.

#include "uZoomAPI.h"

#include "uOAuthFixture.h"
#include "uTestSentences.h"
#include "uTestTransport.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace
{

const std::string InvalidLink =
    "Zoom created a meeting but returned an invalid join link. Check your Zoom account before retrying.";

TEST(ZoomJoinAddress, OnlyHttpsOnZoomsMeetingDomainsWithoutCredentials)
{
    struct TCase {
        const char *Url;
        bool Trusted;
    };
    const TCase Cases[] = {
        {"https://zoom.us/j/123", true},
        {"https://us05web.zoom.us/j/85746065432?pwd=abc", true},
        {"HTTPS://US05WEB.ZOOM.US/j/1", true},
        {"https://zoomgov.com/j/1", true},
        {"https://agency.zoomgov.com/j/1", true},
        {"https://zoom.us:443/j/1", true},
        {"https://evilzoom.us/j/1", false},         // merely ends with the domain
        {"https://notzoomgov.com/j/1", false},      // the same for the government domain
        {"https://zoom.us.example.com/j/1", false}, // the domain is not at the end
        {"https://zoom.us./j/1", false},
        {"http://zoom.us/j/1", false},
        {"https://user@zoom.us/j/1", false},
        {"https://user:secret@us05web.zoom.us/j/1", false},
        {"https://@zoom.us/j/1", false},
        {"https:zoom.us/j/1", false}, // no authority
        {"//zoom.us/j/1", false},
        {"https://[::1]/j/1", false},
        {"https://zoom.com/j/1", false},
        {"javascript:alert(1)//zoom.us", false},
        {"", false},
        {"https://zoom us/j/1", false}, // not an address
    };
    for (const TCase &Case : Cases)
        EXPECT_EQ(ZoomJoinUrlTrusted(Case.Url), Case.Trusted) << Case.Url;
}

TEST(ZoomMeetingTime, LocalMinutesBecomeUtcAndSkippedOrOutOfRangeTimesAreRefused)
{
    const TDateTime Winter = EncodeDate(2025, 3, 4);
    EXPECT_EQ(ZoomUtcTime(Winter, 9 * 60), "2025-03-04T08:00:00Z");
    EXPECT_EQ(ZoomUtcTime(Winter, 0), "2025-03-03T23:00:00Z");
    EXPECT_EQ(ZoomUtcTime(Winter + 0.75, 1439), "2025-03-04T22:59:00Z"); // the day's time part is ignored
    EXPECT_EQ(ZoomUtcTime(EncodeDate(2025, 7, 1), 12 * 60), "2025-07-01T10:00:00Z");
    struct TCase {
        TDateTime Date;
        std::int32_t Minute;
        const char *Sentence;
    };
    const TCase Refused[] = {
        {Winter, 1440, "Invalid meeting time."},
        {Winter, -1, "Invalid meeting time."},
        // Clocks in Berlin jump from 02:00 to 03:00 on 30 March 2025.
        {EncodeDate(2025, 3, 30), 2 * 60 + 30, "That local time does not exist. Choose another time."},
    };
    for (const TCase &Case : Refused)
        EXPECT_EQ(SentenceOf([&] { ZoomUtcTime(Case.Date, Case.Minute); }), Case.Sentence) << Case.Minute;
}

TEST(ZoomReplies, AreObjectsOfAtMostOneMebibyte)
{
    const auto Padded = [](std::size_t Size) {
        std::string Text = R"({"id":1,"pad":")";
        Text += std::string(Size - Text.size() - 2, 'x');
        return Text + "\"}";
    };
    EXPECT_EQ(ParseZoomJson(Padded(MaxZoomReplyBytes))["id"], 1);
    struct TCase {
        std::string Text;
        const char *Sentence;
    };
    const TCase Cases[] = {{Padded(MaxZoomReplyBytes + 1), "Zoom returned an unexpectedly large response."},
                           {"[1]", "Zoom returned invalid data."},
                           {"\"id\"", "Zoom returned invalid data."},
                           {"<html>Zoom</html>", "Zoom returned invalid data."},
                           {"", "Zoom returned invalid data."}};
    for (const TCase &Case : Cases)
        EXPECT_EQ(SentenceOf([&] { ParseZoomJson(Case.Text); }), Case.Sentence) << Case.Text.substr(0, 20);
}

class ZoomClient : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Fixture.Server().On(
            "POST", "https://api.zoom.us/v2/users/me/meetings", [this](const TFixtureRequest &Request) {
                std::lock_guard Guard(Lock);
                Bodies.push_back(Request.Body);
                if (!Fixture.AcceptsBearer(Request, "Zoom") ||
                    Request.Header("content-type") != "application/json")
                    return TFixtureReply{401, {}, R"({"code":124,"message":"Invalid access token."})"};
                return TFixtureReply{201, {{"Content-Type", "application/json"}}, MeetingReply};
            });
    }

    // A fresh access token of the fixture.
    std::string AccessToken()
    {
        std::string Rotated;
        return ZoomRefreshAccessToken(Fixture.ZoomClientId, Fixture.IssueRefreshToken("Zoom"), Rotated);
    }

    void SetMeetingReply(const std::string &Reply)
    {
        std::lock_guard Guard(Lock);
        MeetingReply = Reply;
    }

    TOAuthFixture Fixture;
    TProviderRouting Routing{Fixture.Port()};
    std::mutex Lock;
    std::vector<std::string> Bodies;
    std::string MeetingReply =
        R"({"uuid":"x==","id":85746065432,"topic":"Review","join_url":"https://us05web.zoom.us/j/85746065432?pwd=abc"})";
};

TEST_F(ZoomClient, RenewalRotatesTheRefreshTokenAndTheOldOneIsSpent)
{
    const std::string First = Fixture.IssueRefreshToken("Zoom");
    std::string Second;
    const std::string Access = ZoomRefreshAccessToken(Fixture.ZoomClientId, First, Second);
    EXPECT_FALSE(Access.empty());
    EXPECT_FALSE(Second.empty());
    EXPECT_NE(Second, First);
    EXPECT_EQ(Second, Fixture.LastRefreshToken("Zoom"));

    std::string Unused = "stale";
    EXPECT_EQ(
        SentenceOf([&] { ZoomRefreshAccessToken(Fixture.ZoomClientId, First, Unused); }).rfind("Zoom", 0),
        0u);
    EXPECT_TRUE(Unused.empty());
    std::string Third;
    EXPECT_FALSE(ZoomRefreshAccessToken(Fixture.ZoomClientId, Second, Third).empty());
    EXPECT_EQ(Fixture.Violations(), std::vector<std::string>{});
}

TEST_F(ZoomClient, RenewalFailuresSayWhatIsMissing)
{
    std::string Rotated;
    EXPECT_EQ(SentenceOf([&] { ZoomRefreshAccessToken("", "token", Rotated); }),
              "Connect your Zoom account again.");
    EXPECT_EQ(SentenceOf([&] { ZoomRefreshAccessToken(Fixture.ZoomClientId, "", Rotated); }),
              "Connect your Zoom account again.");
    EXPECT_EQ(Fixture.Server().Requests().size(), 0u);
    for (const TOAuthFixture::TFailure Failure :
         {TOAuthFixture::TFailure::NoRefreshToken, TOAuthFixture::TFailure::NoAccessToken}) {
        const std::string Token = Fixture.IssueRefreshToken("Zoom");
        Fixture.SetFailure(Failure);
        EXPECT_EQ(SentenceOf([&] { ZoomRefreshAccessToken(Fixture.ZoomClientId, Token, Rotated); }),
                  "Zoom did not return updated credentials.");
        EXPECT_TRUE(Rotated.empty());
        Fixture.SetFailure(TOAuthFixture::TFailure::None);
    }
}

TEST_F(ZoomClient, AMeetingIsCreatedForTheSignedInUser)
{
    const TZoomMeeting Meeting =
        ZoomCreateMeeting(AccessToken(), "Review \xE2\x9C\x93", EncodeDate(2025, 3, 4), 9 * 60, 9 * 60 + 45);
    EXPECT_EQ(Meeting.Id, "85746065432"); // beyond 32 bits, whole
    EXPECT_EQ(Meeting.JoinUrl, "https://us05web.zoom.us/j/85746065432?pwd=abc");
    ASSERT_EQ(Bodies.size(), 1u);
    EXPECT_EQ(Bodies[0],
              "{\"topic\":\"Review \xE2\x9C\x93\",\"type\":2,\"start_time\":\"2025-03-04T08:00:00Z\","
              "\"duration\":45}");

    // A meeting may end at midnight.
    ZoomCreateMeeting(AccessToken(), "Late", EncodeDate(2025, 3, 4), 23 * 60, 1440);
    ASSERT_EQ(Bodies.size(), 2u);
    EXPECT_EQ(Bodies[1], R"({"topic":"Late","type":2,"start_time":"2025-03-04T22:00:00Z","duration":60})");
    EXPECT_EQ(Fixture.Violations(), std::vector<std::string>{});
}

TEST_F(ZoomClient, BadDetailsAreRefusedBeforeAnyRequest)
{
    const std::string Token = "token";
    const TDateTime Day = EncodeDate(2025, 3, 4);
    struct TCase {
        std::string Token, Topic;
        std::int32_t Start, End;
        const char *Sentence;
    };
    const TCase Cases[] = {
        {Token, " \t ", 540, 600, "Enter valid meeting details."},
        {"", "Review", 540, 600, "Enter valid meeting details."},
        {Token, "Review", 600, 600, "Enter valid meeting details."},
        {Token, "Review", 600, 540, "Enter valid meeting details."},
        {Token, "Review", 1380, 1441, "Enter valid meeting details."},
        {Token, "Review", -30, 60, "Invalid meeting time."},
    };
    for (const TCase &Case : Cases)
        EXPECT_EQ(SentenceOf([&] { ZoomCreateMeeting(Case.Token, Case.Topic, Day, Case.Start, Case.End); }),
                  Case.Sentence)
            << Case.Topic << " " << Case.Start << "-" << Case.End;
    EXPECT_EQ(SentenceOf([&] { ZoomCreateMeeting(Token, "Review", EncodeDate(2025, 3, 30), 150, 180); }),
              "That local time does not exist. Choose another time.");
    EXPECT_TRUE(Bodies.empty());
}

TEST_F(ZoomClient, RepliesWithoutAnIdOrATrustedJoinLinkAreRefused)
{
    const std::string Access = AccessToken();
    const auto Reply = [](const std::string &Id, const std::string &Url) {
        return "{" + (Id.empty() ? std::string() : "\"id\":" + Id + ",") + "\"join_url\":\"" + Url + "\"}";
    };
    struct TCase {
        std::string Reply;
        const char *Result; // the id, or the sentence
    };
    const std::string Padding(MaxZoomReplyBytes, ' ');
    const TCase Cases[] = {
        {Reply("\"abc-1\"", "https://zoom.us/j/1"), "abc-1"},
        {Reply("18446744073709551615", "https://zoom.us/j/1"), "18446744073709551615"},
        {Reply("", "https://zoom.us/j/1"), InvalidLink.c_str()},
        {Reply("\"\"", "https://zoom.us/j/1"), InvalidLink.c_str()},
        {Reply("1.5", "https://zoom.us/j/1"), InvalidLink.c_str()},
        {Reply("1", "https://evilzoom.us/j/1"), InvalidLink.c_str()},
        {Reply("1", "http://zoom.us/j/1"), InvalidLink.c_str()},
        {Reply("1", "https://me@zoom.us/j/1"), InvalidLink.c_str()},
        {R"({"id":1,"join_url":7})", InvalidLink.c_str()},
        {Padding + Reply("1", "https://zoom.us/j/1"), "Zoom returned an unexpectedly large response."},
        {"[]", "Zoom returned invalid data."},
    };
    for (const TCase &Case : Cases) {
        SetMeetingReply(Case.Reply);
        std::string Result;
        try {
            Result = ZoomCreateMeeting(Access, "Review", EncodeDate(2025, 3, 4), 540, 600).Id;
        } catch (const std::exception &Error) {
            Result = Error.what();
        }
        EXPECT_EQ(Result, Case.Result) << Case.Reply.substr(0, 80);
    }
}

} // namespace
