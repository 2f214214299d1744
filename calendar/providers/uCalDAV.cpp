#include "uCalDAV.h"

#include "uCurlRuntime.h"
#include "uLibXml.h"
#include "uText.h"
#include "uUri.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

namespace
{

constexpr const char *ICloudCalDAVHost = "caldav.icloud.com";
constexpr const char *WellKnownCalDAVPath = "/.well-known/caldav";
constexpr int MaxRedirects = 5;

constexpr const char *DiscoveryBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\" "
    "xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:prop><d:displayname/><d:resourcetype/>"
    "<d:current-user-principal/><c:calendar-home-set/><c:supported-calendar-component-set/>"
    "</d:prop></d:propfind>";
constexpr const char *SchedulingBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\" "
    "xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:prop><d:current-user-principal/>"
    "<c:calendar-user-address-set/><c:schedule-outbox-URL/></d:prop></d:propfind>";
constexpr const char *EventReportTemplate =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><c:calendar-query xmlns:d=\"DAV:\" "
    "xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:prop><d:getetag/><c:calendar-data/></d:prop>"
    "<c:filter><c:comp-filter name=\"VCALENDAR\"><c:comp-filter name=\"VEVENT\">"
    "<c:time-range start=\"{start}\" end=\"{end}\"/></c:comp-filter></c:comp-filter></c:filter>"
    "</c:calendar-query>";
constexpr const char *TaskReportBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><c:calendar-query xmlns:d=\"DAV:\" "
    "xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:prop><d:getetag/><c:calendar-data/></d:prop>"
    "<c:filter><c:comp-filter name=\"VCALENDAR\"><c:comp-filter name=\"VTODO\"/></c:comp-filter>"
    "</c:filter></c:calendar-query>";

// The sentences of the event and the task downloads, which share one algorithm.
struct TFetchSentences {
    const char *ReportFailed;
    const char *NoAddress;
    const char *GetFailed;
    const char *NoData;
};
constexpr TFetchSentences EventSentences = {
    "Calendar download failed (HTTP {}).", "The calendar server returned an event without an address.",
    "Could not download a calendar event (HTTP {}).",
    "The calendar server returned an event without usable calendar data."};
constexpr TFetchSentences TaskSentences = {
    "Task download failed (HTTP {}).", "The calendar server returned a task without an address.",
    "Could not download a task (HTTP {}).",
    "The calendar server returned a task without usable calendar data."};

constexpr const char *WrongCredentials = "The calendar server did not accept the username or password.";
constexpr const char *ChangedOnServer = "The event changed on the server. Refresh it and try again.";

bool StartsWithText(std::string_view Text, std::string_view Prefix)
{
    return Text.size() >= Prefix.size() && SameTextAscii(Text.substr(0, Prefix.size()), Prefix);
}

bool HasLineBreak(std::string_view Text)
{
    return Text.find_first_of("\r\n") != std::string_view::npos;
}

bool IsWeakETag(std::string_view ETag)
{
    return StartsWithText(ETag, "W/");
}

bool BeginsWithCalendar(std::string_view Body)
{
    return StartsWithText(TrimmedView(Body), "BEGIN:VCALENDAR");
}

// The port as a number text without leading zeros, or the scheme's default when none is given.
std::string EffectivePort(const TUriParts &Parts)
{
    std::string_view Port = Parts.Port;
    while (Port.size() > 1 && Port.front() == '0')
        Port.remove_prefix(1);
    if (!Port.empty())
        return std::string(Port);
    return SameTextAscii(Parts.Scheme, "https") ? "443" : "80";
}

std::string StripOneTrailingSlash(const std::string &Text)
{
    if (!Text.empty() && Text.back() == '/')
        return Text.substr(0, Text.size() - 1);
    return Text;
}

// A local date-time as the report's bound: eight digits of date, "T", six of time and "Z", with
// no conversion to UTC.
std::string CalDAVRangeBound(TDateTime Value)
{
    const TDateTimeParts Parts = DecodeDateTime(Value);
    return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", Parts.Year, Parts.Month, Parts.Day, Parts.Hour,
                       Parts.Minute, Parts.Second);
}

[[noreturn]] void RaiseCalDAV(const std::string &Sentence)
{
    throw ECalDAV(Sentence);
}

THttpSentences CalDAVSentences()
{
    THttpSentences Sentences;
    Sentences.Start = "Unable to start the calendar connection.";
    Sentences.Prepare = "Unable to prepare the calendar request.";
    Sentences.Configure = "Unable to configure the calendar connection.";
    Sentences.TooLarge = "The calendar response exceeded the size limit.";
    Sentences.Transfer = "Calendar connection failed: ";
    Sentences.AppendCurlText = true;
    Sentences.Raise = RaiseCalDAV;
    return Sentences;
}

// The DAV header lines of the final response, each trimmed, joined by "," without blanks.
std::string JoinedDAV(const THttpTransfer &Transfer)
{
    std::string DAV;
    for (const auto &[Name, Value] : Transfer.Headers()) {
        if (Name != "dav")
            continue;
        if (!DAV.empty())
            DAV += ',';
        DAV += Value;
    }
    return DAV;
}

// ---- multistatus reading -------------------------------------------------------------------

struct TXmlParserFree {
    void operator()(xmlParserCtxt *Parser) const { xmlFreeParserCtxt(Parser); }
};

// What the parse hooks below found; the parse stops at the first of them.
struct TXmlParseGuard {
    bool DocumentType = false;
    bool TooDeep = false;
};

// libxml2's own nesting limit of replies without XML_PARSE_HUGE, kept with it.
constexpr int MaxXmlDepth = 256;

TXmlParseGuard &GuardOf(void *Context)
{
    return *static_cast<TXmlParseGuard *>(static_cast<xmlParserCtxt *>(Context)->_private);
}

// A document type declaration: noted, and the parse ends where it begins.
void StopAtDocumentType(void *Context, const xmlChar *, const xmlChar *, const xmlChar *)
{
    GuardOf(Context).DocumentType = true;
    xmlStopParser(static_cast<xmlParserCtxt *>(Context));
}

void StartElementWithinDepth(void *Context, const xmlChar *LocalName, const xmlChar *Prefix,
                             const xmlChar *Uri, int NamespaceCount, const xmlChar **Namespaces,
                             int AttributeCount, int DefaultedCount, const xmlChar **Attributes)
{
    auto *Parser = static_cast<xmlParserCtxt *>(Context);
    if (Parser->nameNr > MaxXmlDepth) {
        GuardOf(Context).TooDeep = true;
        xmlStopParser(Parser);
        return;
    }
    xmlSAX2StartElementNs(Context, LocalName, Prefix, Uri, NamespaceCount, Namespaces, AttributeCount,
                          DefaultedCount, Attributes);
}

// The node's name after the first ":", lower-cased. libxml2 already strips declared prefixes;
// an undeclared one stays in the name ("D:href"), so it is cut here as well.
std::string XmlLocalName(const xmlNode *Node)
{
    std::string_view Name = Node->name ? reinterpret_cast<const char *>(Node->name) : "";
    size_t Colon = Name.find(':');
    if (Colon != std::string_view::npos)
        Name.remove_prefix(Colon + 1);
    return LowerAscii(Name);
}

const xmlNode *FindChildElement(const xmlNode *Parent, std::string_view Name)
{
    const std::string Wanted = LowerAscii(Name);
    for (const xmlNode *Child = Parent->children; Child; Child = Child->next)
        if (Child->type == XML_ELEMENT_NODE && XmlLocalName(Child) == Wanted)
            return Child;
    return nullptr;
}

std::string NodeText(const xmlNode *Node)
{
    xmlChar *Content = xmlNodeGetContent(Node);
    if (!Content)
        return {};
    std::string Text(reinterpret_cast<const char *>(Content));
    xmlFree(Content);
    // A text can only outgrow the reply through entities, which are refused; checked all the same.
    if (Text.size() > MaxReplyBytes)
        throw ECalDAV("The calendar response exceeded the size limit.");
    return Text;
}

std::string ChildElementText(const xmlNode *Parent, std::string_view Name)
{
    const xmlNode *Child = FindChildElement(Parent, Name);
    return Child ? NodeText(Child) : std::string();
}

bool HasComponent(const xmlNode *ComponentSet, std::string_view ComponentName)
{
    for (const xmlNode *Comp = ComponentSet->children; Comp; Comp = Comp->next) {
        if (Comp->type != XML_ELEMENT_NODE || XmlLocalName(Comp) != "comp")
            continue;
        for (const xmlAttr *Attr = Comp->properties; Attr; Attr = Attr->next) {
            if (XmlLocalName(reinterpret_cast<const xmlNode *>(Attr)) != "name")
                continue;
            xmlChar *Value = xmlNodeListGetString(Comp->doc, Attr->children, 1);
            const bool Match = Value && SameTextAscii(reinterpret_cast<const char *>(Value), ComponentName);
            xmlFree(Value);
            if (Match)
                return true;
        }
    }
    return false;
}

// Fills the fields that one successful propstat carries; fields it lacks stay as they are.
void ReadProp(const xmlNode *Prop, TCalDAVResource &Resource)
{
    if (const xmlNode *Node = FindChildElement(Prop, "displayname"))
        Resource.DisplayName = NodeText(Node);
    if (const xmlNode *Node = FindChildElement(Prop, "calendar-data"))
        Resource.CalendarData = NodeText(Node);
    if (const xmlNode *Node = FindChildElement(Prop, "getetag"))
        Resource.ETag = NodeText(Node);
    if (const xmlNode *Node = FindChildElement(Prop, "current-user-principal"))
        Resource.CurrentUserPrincipal = ChildElementText(Node, "href");
    if (const xmlNode *Node = FindChildElement(Prop, "calendar-home-set"))
        Resource.CalendarHomeSet = ChildElementText(Node, "href");
    if (const xmlNode *Node = FindChildElement(Prop, "schedule-outbox-url"))
        Resource.ScheduleOutboxUrl = ChildElementText(Node, "href");
    if (const xmlNode *Node = FindChildElement(Prop, "calendar-user-address-set")) {
        for (const xmlNode *Child = Node->children; Child; Child = Child->next)
            if (Child->type == XML_ELEMENT_NODE && XmlLocalName(Child) == "href")
                Resource.CalendarUserAddresses.push_back(NodeText(Child));
    }
    if (const xmlNode *Node = FindChildElement(Prop, "resourcetype"))
        Resource.IsCalendar = FindChildElement(Node, "calendar") != nullptr;
    if (const xmlNode *Node = FindChildElement(Prop, "supported-calendar-component-set")) {
        Resource.HasComponentSet = true;
        Resource.SupportsTodo = HasComponent(Node, "VTODO");
    }
}

} // namespace

// ---- address rules -----------------------------------------------------------------------------

bool IsValidCalDAVUrl(const std::string &Url, bool AllowLocal)
{
    if (Url.empty() || HasLineBreak(Url))
        return false;
    const auto Parts = ParseUri(Url);
    if (!Parts || !Parts->HasScheme || !Parts->HasAuthority || Parts->Host.empty())
        return false;
    // Any "@" in the authority counts as credentials, an empty user name included.
    if (Parts->HasUserInfo || Parts->HasFragment)
        return false;
    if (SameTextAscii(Parts->Scheme, "https"))
        return true;
    if (!AllowLocal || !SameTextAscii(Parts->Scheme, "http"))
        return false;
    return SameTextAscii(Parts->Host, "localhost") || Parts->Host == "127.0.0.1" || Parts->Host == "[::1]";
}

bool SameOrigin(const std::string &A, const std::string &B)
{
    const auto PartsA = ParseUri(A);
    const auto PartsB = ParseUri(B);
    if (!PartsA || !PartsB)
        return false;
    return SameTextAscii(PartsA->Scheme, PartsB->Scheme) && SameTextAscii(PartsA->Host, PartsB->Host) &&
           EffectivePort(*PartsA) == EffectivePort(*PartsB);
}

bool IsICloudCalDAVHost(const std::string &Url)
{
    if (!IsValidCalDAVUrl(Url, false))
        return false;
    const auto Parts = ParseUri(Url);
    if (!Parts || !SameTextAscii(Parts->Scheme, "https") || EffectivePort(*Parts) != "443")
        return false;
    const std::string Host = LowerAscii(Parts->Host);
    if (Host == ICloudCalDAVHost)
        return true;
    // "p", one or more digits, "-", then the CalDAV host itself.
    const std::string Suffix = std::string("-") + ICloudCalDAVHost;
    if (Host.size() < 20 || Host.front() != 'p' || Host.size() < Suffix.size() + 2 ||
        Host.compare(Host.size() - Suffix.size(), Suffix.size(), Suffix) != 0)
        return false;
    const std::string_view Digits = std::string_view(Host).substr(1, Host.size() - Suffix.size() - 1);
    return !Digits.empty() &&
           std::all_of(Digits.begin(), Digits.end(), [](char C) { return C >= '0' && C <= '9'; });
}

bool CalDAVOriginAllowed(const std::string &A, const std::string &B)
{
    return SameOrigin(A, B) || (IsICloudCalDAVHost(A) && IsICloudCalDAVHost(B));
}

// ---- client ------------------------------------------------------------------------------------

TCalDAVClient::TCalDAVClient(const std::string &Url, const std::string &Username, const std::string &Password,
                             bool AllowLocalHttp)
{
    if (!IsValidCalDAVUrl(Url, AllowLocalHttp))
        throw ECalDAV("Enter a valid HTTPS calendar address without credentials.");
    if (TrimmedView(Username).empty() || Password.empty())
        throw ECalDAV("Enter a username and password.");
    FBaseUrl = std::string(TrimmedView(Url));
    FUsername = Username;
    FPassword = Password;
    FAllowLocalHttp = AllowLocalHttp;
}

TCalDAVClient::~TCalDAVClient()
{
    // The string is never modified after construction, so this is its only buffer.
    volatile char *Bytes = FPassword.data();
    for (size_t I = 0; I < FPassword.size(); ++I)
        Bytes[I] = 0;
}

std::string TCalDAVClient::Request(const std::string &Method, const std::string &Url, const std::string &Body,
                                   const std::string &Depth, int32_t &Status, const std::string &ExtraHeader)
{
    if (!IsValidCalDAVUrl(Url, FAllowLocalHttp) || !CalDAVOriginAllowed(FBaseUrl, Url))
        throw ECalDAV("Invalid calendar server address.");
    // Sets up libcurl on first use; its failures arrive as ECalDAV through the sentences.
    THttpTransfer Transfer(CalDAVSentences());
    Transfer.AddHeader(Method == "PUT" ? "Content-Type: text/calendar; charset=utf-8"
                                       : "Content-Type: application/xml; charset=utf-8");
    if (!ExtraHeader.empty()) {
        if (HasLineBreak(ExtraHeader))
            throw ECalDAV("Invalid calendar event version.");
        Transfer.AddHeader(ExtraHeader);
    }
    if (!Depth.empty())
        Transfer.AddHeader("Depth: " + Depth);
    const bool SendBody = Method != "GET" && Method != "OPTIONS";
    if (SendBody)
        Transfer.SetBody(std::string(Body));
    THttpOptions Options;
    Options.Method = Method;
    Options.UserAgent = "Quillora/CalDAV";
    Options.Username = FUsername;
    Options.Password = FPassword;
    Options.SendBody = SendBody;
    Options.CaptureHeaders = true;
    Transfer.Configure(Options);
    WipeString(Options.Password);

    // Method, body, credentials and headers stay the same for every hop; each hop must stay on
    // the account's server (ResolveUrl), so the password never reaches another origin.
    std::string Current = Url;
    for (int Hop = 0;; ++Hop) {
        Status = Transfer.Perform(Current);
        if (Status != 301 && Status != 302 && Status != 307 && Status != 308)
            break;
        const std::string Location = Transfer.Header("location");
        if (Location.empty() || Hop == MaxRedirects)
            throw ECalDAV("The calendar server returned too many redirects.");
        Current = ResolveUrl(Current, Location);
    }
    FLastUrl = Current;
    FLastETag = Transfer.Header("etag");
    FLastDAV = JoinedDAV(Transfer);
    return Transfer.TakeBody();
}

std::string TCalDAVClient::ResolveUrl(const std::string &Base, const std::string &Reference) const
{
    const auto Resolved = ResolveUriReference(Base, Reference);
    if (!Resolved)
        throw ECalDAV("The calendar server returned an invalid address.");
    // Judged against the account's base, so that a chain of redirects cannot walk away from it.
    if (!IsValidCalDAVUrl(*Resolved, FAllowLocalHttp) || !CalDAVOriginAllowed(FBaseUrl, *Resolved))
        throw ECalDAV("The calendar server returned an address on another server.");
    return *Resolved;
}

std::string TCalDAVClient::GetEvent(const std::string &Url, std::string &ETag)
{
    int32_t Status = 0;
    std::string Body = Request("GET", Url, "", "", Status);
    if (Status != 200)
        throw ECalDAV(fmt::format("Unable to load the event (HTTP {}).", Status));
    if (!BeginsWithCalendar(Body))
        throw ECalDAV("The server returned invalid calendar data.");
    if (FLastETag.empty() || IsWeakETag(FLastETag))
        throw ECalDAV("The server did not provide a version for safe editing.");
    ETag = FLastETag;
    return Body;
}

void TCalDAVClient::PutEvent(const std::string &Url, const std::string &Data, const std::string &ETag,
                             bool IsNew)
{
    std::string ExtraHeader;
    if (IsNew) {
        ExtraHeader = "If-None-Match: *";
    } else {
        if (ETag.empty() || IsWeakETag(ETag))
            throw ECalDAV("The event cannot be saved without its version.");
        ExtraHeader = "If-Match: " + ETag;
    }
    int32_t Status = 0;
    Request("PUT", Url, Data, "", Status, ExtraHeader);
    if (Status == 412)
        throw ECalDAV(ChangedOnServer);
    if (Status != 200 && Status != 201 && Status != 204)
        throw ECalDAV(fmt::format("The server could not save the event (HTTP {}).", Status));
}

void TCalDAVClient::DeleteEvent(const std::string &Url, const std::string &ETag)
{
    if (ETag.empty() || IsWeakETag(ETag))
        throw ECalDAV("The event cannot be deleted without its version.");
    int32_t Status = 0;
    Request("DELETE", Url, "", "", Status, "If-Match: " + ETag);
    if (Status == 412)
        throw ECalDAV(ChangedOnServer);
    if (Status != 200 && Status != 204)
        throw ECalDAV(fmt::format("The server could not delete the event (HTTP {}).", Status));
}

TCalDAVResources TCalDAVClient::Resources(const std::string &Xml)
{
    TCalDAVResources Result;
    if (Xml.size() > MaxReplyBytes)
        throw ECalDAV("The calendar response exceeded the size limit.");
    InitXmlOnce();
    const TQuietXmlErrors Quiet;
    std::unique_ptr<xmlParserCtxt, TXmlParserFree> Parser(xmlNewParserCtxt());
    if (!Parser || !Parser->sax)
        throw ECalDAV("The calendar server returned invalid XML.");
    // A document type declaration stops the parse where it begins, whatever the reply's encoding,
    // before any entity of it is declared or used; such a reply is refused.
    TXmlParseGuard Guard;
    Parser->_private = &Guard;
    Parser->sax->internalSubset = StopAtDocumentType;
    Parser->sax->startElementNs = StartElementWithinDepth;
    // No network, no entity substitution, no DTD loading. Text nodes may be as long as the reply
    // (XML_PARSE_HUGE lifts libxml2's 10 MB text limit; the reply is capped at 32 MiB and, with
    // no document type, no entity can make a text longer than the reply); the nesting limit that
    // XML_PARSE_HUGE lifts is kept by the hook above.
    std::unique_ptr<xmlDoc, TXmlDocFree> Doc(
        xmlCtxtReadMemory(Parser.get(), Xml.data(), static_cast<int>(Xml.size()), nullptr, nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE));
    if (Guard.DocumentType || (Doc && (Doc->intSubset || Doc->extSubset)))
        throw ECalDAV("The calendar server returned unsupported XML.");
    if (!Doc || Guard.TooDeep || !Parser->wellFormed)
        throw ECalDAV("The calendar server returned invalid XML.");
    const xmlNode *Root = xmlDocGetRootElement(Doc.get());
    if (!Root || XmlLocalName(Root) != "multistatus")
        throw ECalDAV("The calendar server returned an unexpected response.");
    for (const xmlNode *Response = Root->children; Response; Response = Response->next) {
        if (Response->type != XML_ELEMENT_NODE || XmlLocalName(Response) != "response")
            continue;
        TCalDAVResource &Resource = Result.emplace_back();
        Resource.Href = ChildElementText(Response, "href");
        for (const xmlNode *Child = FindChildElement(Response, "propstat"); Child; Child = Child->next) {
            if (Child->type != XML_ELEMENT_NODE || XmlLocalName(Child) != "propstat")
                continue;
            if (ChildElementText(Child, "status").find(" 200 ") == std::string::npos)
                continue;
            if (const xmlNode *Prop = FindChildElement(Child, "prop"))
                ReadProp(Prop, Resource);
        }
    }
    return Result;
}

TCalDAVResources TCalDAVClient::PropfindResources(const std::string &Url, const std::string &Depth,
                                                  bool AllowWellKnown)
{
    int32_t Status = 0;
    std::string Body = Request("PROPFIND", Url, DiscoveryBody, Depth, Status);
    if (AllowWellKnown && (Status == 404 || Status == 405 || Status == 501)) {
        const auto Parts = ParseUri(Url);
        if (Parts && (Parts->Path.empty() || Parts->Path == "/") && !Parts->HasQuery)
            Body = Request("PROPFIND", ResolveUrl(Url, WellKnownCalDAVPath), DiscoveryBody, Depth, Status);
    }
    if (Status == 401)
        throw ECalDAV(WrongCredentials);
    if (Status == 501)
        throw ECalDAV("The server does not support calendar discovery at this address (HTTP 501). Check "
                      "your provider's CalDAV server address.");
    if (Status != 207)
        throw ECalDAV(fmt::format("Calendar discovery failed (HTTP {}).", Status));
    TCalDAVResources Result = Resources(Body);
    for (TCalDAVResource &Resource : Result) {
        if (Resource.Href.empty())
            throw ECalDAV("The calendar server returned an incomplete response.");
        Resource.Href = ResolveUrl(FLastUrl, Resource.Href);
    }
    return Result;
}

TCalDAVResources TCalDAVClient::DiscoverCalendars()
{
    TCalDAVResources Found = PropfindResources(FBaseUrl, "0", true);
    std::string Base = FLastUrl;
    if (Found.empty())
        throw ECalDAV("The server returned no calendar information.");
    if (Found.front().IsCalendar)
        return Found; // the starting address is itself a calendar
    std::string Home = Found.front().CalendarHomeSet;
    const std::string Principal = Found.front().CurrentUserPrincipal;
    if (Home.empty() && !Principal.empty()) {
        Found = PropfindResources(ResolveUrl(Base, Principal), "0", false);
        if (!Found.empty())
            Home = Found.front().CalendarHomeSet;
        Base = FLastUrl;
    }
    if (Home.empty())
        throw ECalDAV("The server did not provide a calendar home. Try an individual calendar URL.");
    Found = PropfindResources(ResolveUrl(Base, Home), "1", false);
    TCalDAVResources Calendars;
    for (TCalDAVResource &Resource : Found)
        if (Resource.IsCalendar)
            Calendars.push_back(std::move(Resource));
    if (Calendars.empty())
        throw ECalDAV("No calendars were found. Check that CalDAV sync is enabled.");
    return Calendars;
}

TCalDAVResources TCalDAVClient::FetchEvents(const std::string &Url, TDateTime RangeStart, TDateTime RangeEnd)
{
    if (!(RangeEnd > RangeStart))
        throw ECalDAV("Invalid calendar date range.");
    std::string Body = EventReportTemplate;
    const auto Replace = [&Body](std::string_view Key, const std::string &Value) {
        Body.replace(Body.find(Key), Key.size(), Value);
    };
    Replace("{start}", CalDAVRangeBound(RangeStart));
    Replace("{end}", CalDAVRangeBound(RangeEnd));
    return FetchObjects(Url, Body, false);
}

TCalDAVResources TCalDAVClient::FetchTasks(const std::string &Url)
{
    return FetchObjects(Url, TaskReportBody, true);
}

TCalDAVResources TCalDAVClient::FetchObjects(const std::string &Url, const std::string &Body, bool Tasks)
{
    const TFetchSentences &Sentences = Tasks ? TaskSentences : EventSentences;
    int32_t Status = 0;
    std::string Reply = Request("REPORT", Url, Body, "1", Status);
    if (Status == 401)
        throw ECalDAV(WrongCredentials);
    if (Status != 207)
        throw ECalDAV(fmt::format(fmt::runtime(Sentences.ReportFailed), Status));
    const std::string Base = FLastUrl;
    TCalDAVResources Found = Resources(Reply);
    Reply.clear();
    Reply.shrink_to_fit();
    TCalDAVResources Kept;
    Kept.reserve(Found.size());
    for (TCalDAVResource &Resource : Found) {
        if (Resource.Href.empty())
            throw ECalDAV(Sentences.NoAddress);
        Resource.Href = ResolveUrl(Base, Resource.Href);
        if (Resource.CalendarData.empty()) {
            if (StripOneTrailingSlash(Resource.Href) == StripOneTrailingSlash(Base))
                continue; // the collection's own entry
            // Servers that answer a report with addresses only: fetch each object.
            std::string Data = Request("GET", Resource.Href, "", "", Status);
            if (Status != 200)
                throw ECalDAV(fmt::format(fmt::runtime(Sentences.GetFailed), Status));
            if (!BeginsWithCalendar(Data))
                throw ECalDAV(Sentences.NoData);
            Resource.CalendarData = std::move(Data); // keeps the ETag of the report
        }
        Kept.push_back(std::move(Resource));
    }
    return Kept;
}

TInvitationSupport TCalDAVClient::InvitationSupport(const std::string &Url)
{
    int32_t Status = 0;
    Request("OPTIONS", Url, "", "", Status);
    if (Status < 200 || Status > 299)
        return isUnknown;
    std::string_view DAV = FLastDAV;
    while (true) {
        const size_t Comma = DAV.find(',');
        if (SameTextAscii(TrimmedView(DAV.substr(0, Comma)), "calendar-auto-schedule"))
            return isAdvertised;
        if (Comma == std::string_view::npos)
            break;
        DAV.remove_prefix(Comma + 1);
    }
    return isNotAdvertised;
}

TInvitationSupport TCalDAVClient::DetectInvitationSupport(const std::string &Url)
{
    const TInvitationSupport Support = InvitationSupport(Url);
    if (Support != isAdvertised)
        return Support;
    // A client whose base is the collection itself; its constructor's failures propagate.
    TCalDAVClient Collection(Url, FUsername, FPassword, FAllowLocalHttp);
    try {
        if (!HasOrganizerAddress(Collection.SchedulingAddresses()))
            return isIncomplete;
    } catch (...) {
        return isIncomplete;
    }
    return isAdvertised;
}

TCalDAVAddresses TCalDAVClient::SchedulingAddresses()
{
    const auto Ask = [this](const std::string &Url) {
        int32_t Status = 0;
        const std::string Body = Request("PROPFIND", Url, SchedulingBody, "0", Status);
        if (Status != 207)
            throw ECalDAV(fmt::format("Could not check calendar invitation support (HTTP {}).", Status));
        TCalDAVResources Found = Resources(Body);
        if (Found.size() != 1)
            throw ECalDAV("The calendar server did not identify the scheduling account.");
        return std::move(Found.front());
    };
    TCalDAVResource Answer = Ask(FBaseUrl);
    std::string Principal = Answer.CurrentUserPrincipal;
    // A collection that answers with its own outbox and addresses needs no principal.
    if (Principal.empty() && (Answer.ScheduleOutboxUrl.empty() || Answer.CalendarUserAddresses.empty())) {
        Answer = Ask(ResolveUrl(FBaseUrl, WellKnownCalDAVPath));
        Principal = Answer.CurrentUserPrincipal;
    }
    if (!Principal.empty())
        Answer = Ask(ResolveUrl(FLastUrl, Principal));
    if (Answer.ScheduleOutboxUrl.empty())
        throw ECalDAV("This calendar server did not advertise invitation scheduling.");
    ResolveUrl(FLastUrl, Answer.ScheduleOutboxUrl); // the outbox must be on the account's server
    if (Answer.CalendarUserAddresses.empty())
        throw ECalDAV("The calendar server did not provide an organizer email address.");
    return Answer.CalendarUserAddresses;
}
