// Address rules, the multistatus reader and the checks that fail before any request is sent.
#include "uCalDAV.h"
#include "uCalDAVTestSupport.h"
#include "uCurlRuntime.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{

// ---- address rules -----------------------------------------------------------------------------

TEST(CalDAVAddressRules, ValidUrlTable)
{
    struct TCase {
        const char *Url;
        bool AllowLocal;
        bool Expected;
    } Cases[] = {
        {"https://caldav.example.com/dav/", false, true},
        {"HTTPS://Caldav.Example.com", false, true},
        {"https://caldav.example.com:8443/dav/?x=1", false, true},
        {"https://[2001:db8::1]/dav/", false, true},
        {"", false, false},
        {"https://caldav.example.com/dav/\r\n", false, false},
        {"https://caldav.example.com/\nX-Evil: 1", false, false},
        {"https://user@caldav.example.com/", false, false},
        {"https://user:secret@caldav.example.com/", false, false},
        {"https://:secret@caldav.example.com/", false, false},
        {"https://@caldav.example.com/", false, false},
        {"https://caldav.example.com/dav/#calendar", false, false},
        {"https://caldav.example.com/dav/#", false, false},
        {"https:///dav/", false, false},
        {"https:caldav.example.com/dav/", false, false},
        {"//caldav.example.com/dav/", false, false},
        {"/dav/", false, false},
        {" https://caldav.example.com/", false, false}, // judged as given, before trimming
        {"https://caldav.example.com/a b", false, false},
        {"ftp://caldav.example.com/", true, false},
        {"http://caldav.example.com/", false, false},
        {"http://caldav.example.com/", true, false},
        {"http://localhost:5232/", false, false},
        {"http://localhost:5232/", true, true},
        {"http://LocalHost/", true, true},
        {"http://127.0.0.1:5232/", true, true},
        {"http://[::1]:5232/", true, true},
        {"http://[0:0:0:0:0:0:0:1]/", true, false}, // exactly "[::1]"
        {"http://127.0.0.2/", true, false},
        {"http://localhost.example.com/", true, false},
    };
    for (const TCase &Case : Cases)
        EXPECT_EQ(IsValidCalDAVUrl(Case.Url, Case.AllowLocal), Case.Expected)
            << Case.Url << " local=" << Case.AllowLocal;
}

TEST(CalDAVAddressRules, OriginTable)
{
    struct TCase {
        const char *A;
        const char *B;
        bool Same;    // SameOrigin
        bool Allowed; // CalDAVOriginAllowed
    } Cases[] = {
        {"https://cal.example.com/dav/", "https://CAL.example.com/other", true, true},
        {"HTTPS://cal.example.com/", "https://cal.example.com/", true, true},
        {"https://cal.example.com/", "https://cal.example.com:443/x", true, true},
        {"https://cal.example.com:0443/", "https://cal.example.com/", true, true},
        {"https://cal.example.com/", "https://cal.example.com:8443/x", false, false},
        {"https://cal.example.com:8443/", "https://cal.example.com:8443/x", true, true},
        {"http://localhost/", "http://localhost:80/", true, true},
        {"http://localhost/", "https://localhost/", false, false},
        {"https://cal.example.com/", "https://cal.example.com.evil.test/", false, false},
        {"https://cal.example.com/", "https://evil.test/", false, false},
        // Any two iCloud CalDAV hosts are one server.
        {"https://caldav.icloud.com/", "https://p07-caldav.icloud.com/123/calendars/", false, true},
        {"https://p1-caldav.icloud.com/", "https://p99-caldav.icloud.com:443/", false, true},
        {"https://P07-CALDAV.ICLOUD.COM/", "https://caldav.icloud.com/", false, true},
        {"https://caldav.icloud.com/", "https://p07-caldav.icloud.com:8443/", false, false},
        {"https://caldav.icloud.com/", "http://p07-caldav.icloud.com/", false, false},
        {"https://caldav.icloud.com/", "https://px-caldav.icloud.com/", false, false},
        {"https://caldav.icloud.com/", "https://p-caldav.icloud.com/", false, false},
        {"https://caldav.icloud.com/", "https://p07caldav.icloud.com/", false, false},
        {"https://caldav.icloud.com/", "https://evil.p07-caldav.icloud.com/", false, false},
        {"https://caldav.icloud.com/", "https://caldav.icloud.com.evil.test/", false, false},
        {"https://caldav.icloud.com/", "https://user@p07-caldav.icloud.com/", false, false},
        {"https://cal.example.com/", "https://p07-caldav.icloud.com/", false, false},
        {"https://cal.example.com/", "not a url", false, false},
    };
    for (const TCase &Case : Cases) {
        EXPECT_EQ(SameOrigin(Case.A, Case.B), Case.Same) << Case.A << " vs " << Case.B;
        EXPECT_EQ(CalDAVOriginAllowed(Case.A, Case.B), Case.Allowed) << Case.A << " vs " << Case.B;
        EXPECT_EQ(CalDAVOriginAllowed(Case.B, Case.A), Case.Allowed) << Case.B << " vs " << Case.A;
    }
}

TEST(CalDAVAddressRules, ResolveUrlTable)
{
    TCalDAVClient Client("https://cal.example.com/dav/", "ann", "app-password", false);
    const std::string Another = "The calendar server returned an address on another server.";
    const std::string Invalid = "The calendar server returned an invalid address.";
    struct TCase {
        const char *Base;
        const char *Reference;
        std::string Expected; // the address, or the sentence raised
    } Cases[] = {
        {"https://cal.example.com/dav/", "/dav/ann/home/", "https://cal.example.com/dav/ann/home/"},
        {"https://cal.example.com/dav/ann/work/", "../home/", "https://cal.example.com/dav/ann/home/"},
        {"https://cal.example.com/dav/ann/work/", "event%201.ics",
         "https://cal.example.com/dav/ann/work/event%201.ics"},
        {"https://cal.example.com/dav/", "https://CAL.example.com:443/x", "https://CAL.example.com:443/x"},
        {"https://cal.example.com/dav/", "/.well-known/caldav", "https://cal.example.com/.well-known/caldav"},
        {"https://cal.example.com/dav/", "https://other.example.com/dav/", Another},
        {"https://cal.example.com/dav/", "//other.example.com/dav/", Another},
        {"https://cal.example.com/dav/", "http://cal.example.com/dav/", Another},
        {"https://cal.example.com/dav/", "https://cal.example.com:8443/dav/", Another},
        {"https://cal.example.com/dav/", "https://ann:pw@cal.example.com/dav/", Another},
        {"https://cal.example.com/dav/", "/dav/#top", Another},
        {"https://cal.example.com/dav/", "mailto:ann@example.com", Another},
        // The origin is judged against the account's base, not the address being resolved.
        {"https://other.example.com/x/", "/y", Another},
        {"https://cal.example.com/dav/", "/a b", Invalid},
        {"https://cal.example.com/dav/", "/%zz", Invalid},
        {"relative/base", "/x", Invalid},
    };
    for (const TCase &Case : Cases) {
        std::string Got;
        try {
            Got = Client.ResolveUrl(Case.Base, Case.Reference);
        } catch (const ECalDAV &Error) {
            Got = Error.what();
        }
        EXPECT_EQ(Got, Case.Expected) << Case.Base << " + " << Case.Reference;
    }

    TCalDAVClient ICloud("https://caldav.icloud.com/", "ann@icloud.test", "app-password", false);
    EXPECT_EQ(ICloud.ResolveUrl("https://caldav.icloud.com/", "https://p42-caldav.icloud.com/1/principal/"),
              "https://p42-caldav.icloud.com/1/principal/");
    EXPECT_EQ(
        ErrorOf([&] { ICloud.ResolveUrl("https://p42-caldav.icloud.com/", "https://icloud.evil.test/"); }),
        Another);

    TCalDAVClient Local("http://localhost:5232/", "ann", "pw", true);
    EXPECT_EQ(Local.ResolveUrl("http://localhost:5232/", "/ann/"), "http://localhost:5232/ann/");
    EXPECT_EQ(ErrorOf([&] { Local.ResolveUrl("http://localhost:5232/", "http://127.0.0.1:5232/ann/"); }),
              Another);
}

TEST(CalDAVClientChecks, ConstructorSentences)
{
    const std::string BadAddress = "Enter a valid HTTPS calendar address without credentials.";
    const std::string NoLogin = "Enter a username and password.";
    EXPECT_EQ(ErrorOf([] { TCalDAVClient("https://ann:pw@cal.example.com/", "ann", "pw", false); }),
              BadAddress);
    EXPECT_EQ(ErrorOf([] { TCalDAVClient("https://cal.example.com/#x", "ann", "pw", false); }), BadAddress);
    EXPECT_EQ(ErrorOf([] { TCalDAVClient("http://localhost:5232/", "ann", "pw", false); }), BadAddress);
    EXPECT_EQ(ErrorOf([] { TCalDAVClient("https://cal.example.com/", " \t ", "pw", false); }), NoLogin);
    EXPECT_EQ(ErrorOf([] { TCalDAVClient("https://cal.example.com/", "ann", "", false); }), NoLogin);

    // The user name is kept as given; a blank password is still a password.
    TCalDAVClient Client("https://cal.example.com/dav/", " ann ", " ", false);
    EXPECT_EQ(Client.BaseUrl(), "https://cal.example.com/dav/");
    EXPECT_EQ(Client.Username(), " ann ");
    EXPECT_EQ(Client.LastUrl(), "");
}

TEST(CalDAVClientChecks, RefusalsBeforeAnyTransfer)
{
    TCalDAVClient Client("https://cal.example.com/dav/", "ann", "app-password", false);
    int32_t Status = -1;
    EXPECT_EQ(ErrorOf([&] { Client.Request("GET", "https://evil.test/dav/", "", "", Status); }),
              "Invalid calendar server address.");
    EXPECT_EQ(ErrorOf([&] { Client.Request("GET", "http://cal.example.com/dav/", "", "", Status); }),
              "Invalid calendar server address.");
    EXPECT_EQ(ErrorOf([&] { Client.Request("GET", "https://cal.example.com/dav/\r\nX: 1", "", "", Status); }),
              "Invalid calendar server address.");
    EXPECT_EQ(ErrorOf([&] {
                  Client.Request("PUT", "https://cal.example.com/dav/a.ics", "", "", Status,
                                 "If-Match: \"1\"\r\nAuthorization: Basic x");
              }),
              "Invalid calendar event version.");
    EXPECT_EQ(Status, -1);
    for (const char *ETag : {"", "W/\"1\"", "w/\"1\""}) {
        EXPECT_EQ(ErrorOf([&] {
                      Client.PutEvent("https://cal.example.com/dav/a.ics", "BEGIN:VCALENDAR", ETag, false);
                  }),
                  "The event cannot be saved without its version.")
            << ETag;
        EXPECT_EQ(ErrorOf([&] { Client.DeleteEvent("https://cal.example.com/dav/a.ics", ETag); }),
                  "The event cannot be deleted without its version.")
            << ETag;
    }
    EXPECT_EQ(ErrorOf([&] { Client.FetchEvents("https://cal.example.com/dav/", 45000.0, 45000.0); }),
              "Invalid calendar date range.");
    EXPECT_EQ(ErrorOf([&] { Client.FetchEvents("https://cal.example.com/dav/", 45001.0, 45000.0); }),
              "Invalid calendar date range.");
    EXPECT_EQ(Client.LastUrl(), "");
}

// ---- multistatus reader ------------------------------------------------------------------------

const char *const RadicaleStyleReply = R"(<?xml version="1.0" encoding="utf-8"?>
<multistatus xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav" xmlns:ICAL="http://apple.com/ns/ical/">
  <response>
    <href>/ann/</href>
    <propstat>
      <prop><resourcetype><collection/></resourcetype><current-user-principal><href>/ann/</href></current-user-principal></prop>
      <status>HTTP/1.1 200 OK</status>
    </propstat>
    <propstat>
      <prop><displayname/><C:calendar-home-set/></prop>
      <status>HTTP/1.1 404 Not Found</status>
    </propstat>
  </response>
  <response>
    <href>/ann/work/</href>
    <propstat>
      <prop>
        <displayname>  Work  ü </displayname>
        <resourcetype><collection/><C:calendar/></resourcetype>
        <C:supported-calendar-component-set><C:comp name="VEVENT"/><C:comp name="vtodo"/></C:supported-calendar-component-set>
      </prop>
      <status>HTTP/1.1 200 OK</status>
    </propstat>
  </response>
  <response>
    <href>/ann/events/</href>
    <propstat>
      <prop>
        <resourcetype><C:calendar/><collection/></resourcetype>
        <C:supported-calendar-component-set><C:comp name="VEVENT"/></C:supported-calendar-component-set>
      </prop>
      <status>HTTP/1.1 200 OK</status>
    </propstat>
  </response>
  <response><href>/ann/gone/</href><status>HTTP/1.1 404 Not Found</status></response>
</multistatus>)";

TEST(CalDAVMultistatus, ReadsPropertiesByLocalName)
{
    const TCalDAVResources R = TCalDAVClient::Resources(RadicaleStyleReply);
    ASSERT_EQ(R.size(), 4u);
    EXPECT_EQ(R[0].Href, "/ann/");
    EXPECT_EQ(R[0].CurrentUserPrincipal, "/ann/");
    EXPECT_FALSE(R[0].IsCalendar);
    EXPECT_EQ(R[0].DisplayName, ""); // the 404 propstat contributes nothing
    EXPECT_EQ(R[0].CalendarHomeSet, "");
    EXPECT_FALSE(R[0].HasComponentSet);

    EXPECT_EQ(R[1].Href, "/ann/work/");
    EXPECT_EQ(R[1].DisplayName, "  Work  \xC3\xBC "); // not trimmed, UTF-8 kept
    EXPECT_TRUE(R[1].IsCalendar);
    EXPECT_TRUE(R[1].HasComponentSet);
    EXPECT_TRUE(R[1].SupportsTodo);
    EXPECT_EQ(R[1].InvitationSupport, isUnknown);

    EXPECT_TRUE(R[2].IsCalendar);
    EXPECT_TRUE(R[2].HasComponentSet);
    EXPECT_FALSE(R[2].SupportsTodo);

    EXPECT_EQ(R[3].Href, "/ann/gone/"); // no 200 propstat: only the address
    EXPECT_FALSE(R[3].IsCalendar);
}

TEST(CalDAVMultistatus, PrefixesAndCaseAreIgnored)
{
    // Declared and undeclared prefixes, upper-case names, a default namespace of another URI.
    const std::string Reply = R"(<?xml version="1.0"?>
<D:MultiStatus xmlns:D="DAV:">
 <D:response><D:HREF>/a/</D:HREF><d:propstat><d:prop>
   <cal:Calendar-Data>BEGIN:VCALENDAR</cal:Calendar-Data><GetETag xmlns="urn:other">"e1"</GetETag>
   <x:schedule-outbox-URL><x:href>/a/outbox/</x:href></x:schedule-outbox-URL>
   <CALENDAR-USER-ADDRESS-SET><href>mailto:ann@example.com</href><HREF>/principals/ann/</HREF></CALENDAR-USER-ADDRESS-SET>
   <D:calendar-home-set><D:href>/a/home/</D:href></D:calendar-home-set>
 </d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></D:response>
</D:MultiStatus>)";
    const TCalDAVResources R = TCalDAVClient::Resources(Reply);
    ASSERT_EQ(R.size(), 1u);
    EXPECT_EQ(R[0].Href, "/a/");
    EXPECT_EQ(R[0].CalendarData, "BEGIN:VCALENDAR");
    EXPECT_EQ(R[0].ETag, "\"e1\"");
    EXPECT_EQ(R[0].ScheduleOutboxUrl, "/a/outbox/");
    EXPECT_EQ(R[0].CalendarHomeSet, "/a/home/");
    EXPECT_EQ(R[0].CalendarUserAddresses, (TCalDAVAddresses{"mailto:ann@example.com", "/principals/ann/"}));
}

TEST(CalDAVMultistatus, LaterSuccessfulPropstatsMerge)
{
    const std::string Reply = R"(<multistatus xmlns="DAV:"><response><href>/p/</href>
 <propstat><prop><displayname>First</displayname><getetag>"1"</getetag>
   <calendar-user-address-set><href>mailto:a@example.com</href></calendar-user-address-set>
   <resourcetype><calendar/></resourcetype></prop><status>HTTP/1.1 200 OK</status></propstat>
 <propstat><prop><displayname>Ignored</displayname></prop><status>HTTP/1.1 200OK</status></propstat>
 <propstat><prop><displayname>Second</displayname><resourcetype/>
   <calendar-user-address-set><href>mailto:b@example.com</href></calendar-user-address-set>
   </prop><status>HTTP/1.1 200 OK</status></propstat>
</response></multistatus>)";
    const TCalDAVResources R = TCalDAVClient::Resources(Reply);
    ASSERT_EQ(R.size(), 1u);
    EXPECT_EQ(R[0].DisplayName, "Second");
    EXPECT_EQ(R[0].ETag, "\"1\""); // the later propstat lacks it
    EXPECT_FALSE(R[0].IsCalendar); // the later resourcetype has no calendar child
    EXPECT_EQ(R[0].CalendarUserAddresses, (TCalDAVAddresses{"mailto:a@example.com", "mailto:b@example.com"}));
}

TEST(CalDAVMultistatus, CalendarDataKeepsTextAndEntities)
{
    const std::string Reply =
        "<multistatus xmlns='DAV:' xmlns:C='urn:ietf:params:xml:ns:caldav'><response>"
        "<href>/c/1.ics</href><propstat><prop><getetag>&quot;x&amp;y&quot;</getetag>"
        "<C:calendar-data><![CDATA[BEGIN:VCALENDAR\r\nSUMMARY:a<b\r\n]]>&#x41;</C:calendar-data>"
        "</prop><status>HTTP/1.1 200 OK</status></propstat></response></multistatus>";
    const TCalDAVResources R = TCalDAVClient::Resources(Reply);
    ASSERT_EQ(R.size(), 1u);
    EXPECT_EQ(R[0].ETag, "\"x&y\"");
    // XML itself turns CR LF into LF; iCalendar readers accept either.
    EXPECT_EQ(R[0].CalendarData, "BEGIN:VCALENDAR\nSUMMARY:a<b\nA");
}

TEST(CalDAVMultistatus, HostileAndBrokenReplies)
{
    const std::string Unsupported = "The calendar server returned unsupported XML.";
    const std::string Invalid = "The calendar server returned invalid XML.";
    const std::string Unexpected = "The calendar server returned an unexpected response.";
    std::string Deep = "<multistatus xmlns='DAV:'><response><href>";
    for (int I = 0; I < 5000; ++I)
        Deep += "<a>";
    for (int I = 0; I < 5000; ++I)
        Deep += "</a>";
    Deep += "</href></response></multistatus>";
    struct TCase {
        std::string Xml;
        std::string Expected;
    } Cases[] = {
        {"<!DOCTYPE multistatus><multistatus xmlns='DAV:'/>", Unsupported},
        {"<?xml version='1.0'?>\n<!DOCTYPE m [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><m>&x;</m>",
         Unsupported},
        {"<?xml version='1.0'?>\n<!doctype m [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><m>&x;</m>", Invalid},
        {"<multistatus xmlns='DAV:'><!-- <!EnTiTy --></multistatus>", "(no error)"}, // only a comment
        {"<!DOCTYPE m [<!ENTITY a 'b'>]><multistatus xmlns='DAV:'><response><href>&a;</href></response>"
         "</multistatus>",
         Unsupported},
        // The declaration in UTF-16 (both byte orders): no byte pattern gives it away.
        {Utf16("<?xml version='1.0' encoding='UTF-16'?><!DOCTYPE m [<!ENTITY a 'b'>]><m>&a;</m>", false),
         Unsupported},
        {Utf16("<?xml version='1.0' encoding='UTF-16'?><!DOCTYPE m SYSTEM 'x.dtd'><m/>", true), Unsupported},
        {Utf16("<!DOCTYPE m><multistatus xmlns='DAV:'/>", false), Unsupported},
        {Utf16(Laughs(), false), Unsupported},
        {"<multistatus xmlns='DAV:'><response><href>/a/</href></response>", Invalid},
        {"", Invalid},
        {"not xml at all", Invalid},
        {"<multistatus xmlns='DAV:'><response><href>&xxe;</href></response></multistatus>", Invalid},
        {"<multistatus xmlns='DAV:'><response><href>/a/</href></response></multistatus><extra/>", Invalid},
        {std::string("<multistatus xmlns='DAV:'>\xFF\xFE</multistatus>"), Invalid},
        {std::string("<?xml version='1.0' encoding='UTF-16'?><m>\x20\x00\x61\xC7</m>"), Invalid},
        {Deep, Invalid},
        {"<propfind xmlns='DAV:'/>", Unexpected},
        {"<html><body>Login</body></html>", Unexpected},
    };
    // A server's reply is judged, never echoed: libxml2 writes nothing to standard error.
    testing::internal::CaptureStderr();
    for (const TCase &Case : Cases)
        EXPECT_EQ(ErrorOf([&] { TCalDAVClient::Resources(Case.Xml); }), Case.Expected)
            << Case.Xml.substr(0, 80);
    EXPECT_EQ(TCalDAVClient::Resources(Utf16("<multistatus xmlns='DAV:'><response><href>/\xC3\xA9</href>"
                                             "</response></multistatus>",
                                             false))
                  .at(0)
                  .Href,
              "/\xC3\xA9");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Nothing outside the reply is ever read: an XInclude stays an ordinary element.
    const TCalDAVResources R = TCalDAVClient::Resources(
        "<multistatus xmlns='DAV:' xmlns:xi='http://www.w3.org/2001/XInclude'><response>"
        "<href><xi:include href='file:///etc/hostname' parse='text'/></href></response></multistatus>");
    ASSERT_EQ(R.size(), 1u);
    EXPECT_EQ(R[0].Href, "");
    EXPECT_TRUE(TCalDAVClient::Resources("<multistatus xmlns='DAV:'/>").empty());

    // Large calendar data (the reply itself is capped by the transfer) is read whole, past
    // libxml2's own 10 MB text limit; a reply over the cap is refused as too large.
    const std::string Big(20'000'000, 'x');
    const TCalDAVResources Large = TCalDAVClient::Resources(
        "<multistatus xmlns='DAV:'><response><href>/a</href><propstat><prop><calendar-data>" + Big +
        "</calendar-data></prop><status>HTTP/1.1 200 OK</status></propstat></response></multistatus>");
    ASSERT_EQ(Large.size(), 1u);
    EXPECT_EQ(Large[0].CalendarData.size(), Big.size());
    EXPECT_EQ(ErrorOf([] { TCalDAVClient::Resources(std::string(MaxReplyBytes + 1, ' ')); }),
              "The calendar response exceeded the size limit.");
}

} // namespace
