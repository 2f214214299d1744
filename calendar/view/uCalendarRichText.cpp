#include "uCalendarRichText.h"

#include "uLibXml.h"
#include "uText.h"
#include "uUri.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <limits>
#include <memory>
#include <mutex>

namespace
{

// ---- libxml2 ----

using TXmlDoc = TXmlDocPtr;

// The forgiving HTML reader: recovers from any fault, fetches nothing, expands no entity of a
// document type. Empty when libxml2 gives no document at all.
TXmlDoc ParseDescription(std::string_view Html)
{
    if (Html.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return nullptr;
    InitXmlOnce();
    TQuietXmlErrors Quiet;
    return TXmlDoc(
        htmlReadMemory(Html.data(), static_cast<int>(Html.size()), nullptr, "UTF-8",
                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET));
}

// The walks below recurse once per element level. libxml2 nests its HTML tree as deep as the
// markup asks, so anything below this depth is left out rather than risking the stack.
constexpr int MaxNodeDepth = 256;

std::string_view NodeName(const xmlNode *Node)
{
    return Node->name ? std::string_view(reinterpret_cast<const char *>(Node->name)) : std::string_view();
}

bool IsNamed(const xmlNode *Node, std::string_view Name)
{
    return SameTextAscii(NodeName(Node), Name);
}

// Elements dropped with everything inside them.
bool IsDroppedElement(const xmlNode *Node)
{
    return IsNamed(Node, "script") || IsNamed(Node, "style") || IsNamed(Node, "iframe") ||
           IsNamed(Node, "object");
}

bool IsTextNode(const xmlNode *Node)
{
    return Node->type == XML_TEXT_NODE || Node->type == XML_CDATA_SECTION_NODE;
}

// Only the document and its elements are walked into (not a document type's declarations).
bool HasWalkedChildren(const xmlNode *Node)
{
    return Node->type == XML_ELEMENT_NODE || Node->type == XML_DOCUMENT_NODE ||
           Node->type == XML_HTML_DOCUMENT_NODE;
}

std::string_view NodeContent(const xmlNode *Node)
{
    return Node->content ? std::string_view(reinterpret_cast<const char *>(Node->content))
                         : std::string_view();
}

// The address of an "a" element, for the panel's link and the Links list alike. libxml2 has
// already decoded the attribute's character references ("&amp;" is "&" here) exactly once, as a
// browser does; decoding a second time would turn a written "&amp;amp;" into another address.
std::string AnchorAddress(const xmlNode *Node)
{
    xmlChar *Value = xmlGetProp(Node, BAD_CAST "href");
    if (!Value)
        return std::string();
    std::string Address(reinterpret_cast<const char *>(Value));
    xmlFree(Value);
    return Address;
}

void AppendEscaped(std::string &Out, std::string_view Text)
{
    for (const char C : Text) {
        switch (C) {
        case '&':
            Out += "&amp;";
            break;
        case '<':
            Out += "&lt;";
            break;
        case '>':
            Out += "&gt;";
            break;
        case '"':
            Out += "&quot;";
            break;
        default:
            Out += C;
        }
    }
}

void AppendLink(std::string &Out, std::string_view Url, std::string_view Inner)
{
    Out += "<a href=\"";
    AppendEscaped(Out, Url);
    Out += "\">";
    Out += Inner;
    Out += "</a>";
}

// ---- The sanitizer ----

struct TSanitizer {
    std::string Out;
    bool InLink = false;  // a link inside a link is kept as its content
    bool HasText = false; // some text other than blanks was written

    void Children(const xmlNode *Node, int Depth)
    {
        if (HasWalkedChildren(Node))
            for (const xmlNode *Child = Node->children; Child; Child = Child->next)
                NodeHTML(Child, Depth + 1);
    }

    // CalendarNodeHTML: appends the node's safe HTML to Out.
    void NodeHTML(const xmlNode *Node, int Depth)
    {
        if (Depth > MaxNodeDepth)
            return;
        if (IsTextNode(Node)) {
            // libxml2 passes ill-formed UTF-8 of the input through; the panel gets it replaced.
            std::string Content;
            AppendValidUtf8(Content, NodeContent(Node));
            HasText = HasText || !TrimmedView(Content).empty();
            AppendEscaped(Out, Content);
            return;
        }
        if (IsDroppedElement(Node))
            return;
        if (IsNamed(Node, "br")) {
            Out += "<br/>";
            return;
        }
        if (IsNamed(Node, "a") && !InLink) {
            const std::string Href = AnchorAddress(Node);
            if (CalendarSafeLink(Href)) {
                Out += "<a href=\"";
                AppendEscaped(Out, Href);
                Out += "\">";
                InLink = true;
                Children(Node, Depth);
                InLink = false;
                Out += "</a>";
                return;
            }
        }
        for (const char *Kept : {"b", "strong", "i", "em", "u"}) {
            if (IsNamed(Node, Kept)) {
                Out += '<';
                Out += Kept;
                Out += '>';
                Children(Node, Depth);
                Out += "</";
                Out += Kept;
                Out += '>';
                return;
            }
        }
        Children(Node, Depth);
        if (IsNamed(Node, "p") || IsNamed(Node, "div") || IsNamed(Node, "li"))
            Out += "<br/>";
    }
};

// CalendarNodeText: appends the node's text to Out and its safe hrefs to Links (when given).
void NodeText(const xmlNode *Node, int Depth, std::string &Out, TCalendarLinks *Links)
{
    if (Depth > MaxNodeDepth)
        return;
    if (IsTextNode(Node)) {
        Out += NodeContent(Node);
        return;
    }
    if (IsDroppedElement(Node))
        return;
    if (Links && IsNamed(Node, "a")) {
        const std::string Href = AnchorAddress(Node);
        if (CalendarSafeLink(Href))
            Links->Add(Href);
    }
    if (HasWalkedChildren(Node))
        for (const xmlNode *Child = Node->children; Child; Child = Child->next)
            NodeText(Child, Depth + 1, Out, Links);
    if (IsNamed(Node, "br") || IsNamed(Node, "p") || IsNamed(Node, "div") || IsNamed(Node, "li"))
        Out += '\n';
}

// CalendarTextAndLinks: the description's text form; with Links, also its safe links.
std::string TextAndLinks(std::string_view Html, std::string_view Text, TCalendarLinks *Links)
{
    std::string Result(Text);
    if (!Html.empty()) {
        if (TXmlDoc Doc = ParseDescription(Html)) {
            std::string Collected;
            NodeText(reinterpret_cast<const xmlNode *>(Doc.get()), 0, Collected, Links);
            std::string Trimmed = TrimText(Collected);
            if (!Trimmed.empty())
                Result = std::move(Trimmed);
        }
    }
    if (Links) {
        std::size_t I = 0;
        while (I < Result.size()) {
            std::size_t CandidateEnd = 0, RunEnd = 0;
            if (ScanCalendarAddress(Result, I, CandidateEnd, RunEnd)) {
                const std::string Candidate = Result.substr(I, CandidateEnd - I);
                if (CalendarSafeLink(Candidate))
                    Links->Add(Candidate);
                I = RunEnd;
            } else {
                ++I;
            }
        }
    }
    return Result;
}

bool StartsWithNoCase(std::string_view Text, std::size_t From, std::string_view Prefix)
{
    return Text.size() - From >= Prefix.size() && SameTextAscii(Text.substr(From, Prefix.size()), Prefix);
}

} // namespace

std::string EscapeCalendarHTML(std::string_view Text)
{
    std::string Out;
    Out.reserve(Text.size());
    AppendEscaped(Out, Text);
    return Out;
}

bool CalendarSafeLink(std::string_view Url)
{
    if (Url.empty() || Url.find_first_of("\r\n") != std::string_view::npos)
        return false;
    const std::optional<TUriParts> Parts = ParseUri(std::string(Url));
    if (!Parts || !Parts->HasScheme)
        return false;
    if (!SameTextAscii(Parts->Scheme, "http") && !SameTextAscii(Parts->Scheme, "https"))
        return false;
    // Any "@" in the authority counts as credentials, even an empty user name.
    return Parts->HasAuthority && !Parts->Host.empty() && !Parts->HasUserInfo;
}

bool ScanCalendarAddress(std::string_view Text, std::size_t From, std::size_t &CandidateEnd,
                         std::size_t &RunEnd)
{
    if (From >= Text.size() || (Text[From] != 'h' && Text[From] != 'H'))
        return false;
    if (!StartsWithNoCase(Text, From, "http://") && !StartsWithNoCase(Text, From, "https://"))
        return false;
    std::size_t End = From;
    while (End < Text.size()) {
        const unsigned char C = static_cast<unsigned char>(Text[End]);
        if (C <= 32 || C == '"' || C == '\'' || C == '<' || C == '>')
            break;
        ++End;
    }
    RunEnd = End;
    while (End > From) {
        const char C = Text[End - 1];
        if (C != ')' && C != ',' && C != '.' && C != ';' && C != ']')
            break;
        --End;
    }
    CandidateEnd = End;
    return true;
}

std::string CalendarTextHTML(std::string_view Input)
{
    std::string Valid;
    AppendValidUtf8(Valid, Input);
    const std::string_view Text = Valid;
    std::string Out;
    Out.reserve(Text.size() + Text.size() / 8);
    std::size_t I = 0;
    while (I < Text.size()) {
        std::size_t CandidateEnd = 0, RunEnd = 0;
        if (ScanCalendarAddress(Text, I, CandidateEnd, RunEnd)) {
            const std::string_view Candidate = Text.substr(I, CandidateEnd - I);
            if (CalendarSafeLink(Candidate)) {
                std::string Escaped = EscapeCalendarHTML(Candidate);
                AppendLink(Out, Candidate, Escaped);
            } else {
                // Shown as text whole, so that no address hidden inside it becomes a link.
                AppendEscaped(Out, Candidate);
            }
            I = CandidateEnd;
            continue;
        }
        const char C = Text[I++];
        if (C == '\n')
            Out += "<br/>";
        else if (C != '\r')
            AppendEscaped(Out, std::string_view(&C, 1));
    }
    return Out;
}

std::string CalendarDescriptionHTML(std::string_view Html, std::string_view Text)
{
    if (Html.empty())
        return CalendarTextHTML(Text);
    TXmlDoc Doc = ParseDescription(Html);
    if (!Doc)
        return CalendarTextHTML(Text);
    TSanitizer Sanitizer;
    Sanitizer.Out.reserve(Html.size());
    Sanitizer.NodeHTML(reinterpret_cast<const xmlNode *>(Doc.get()), 0);
    // Markup without any text (empty paragraphs, breaks, blanks) shows the plain text instead, as
    // the text form that sizes the panel does.
    if (!Sanitizer.HasText)
        return CalendarTextHTML(Text);
    return std::move(Sanitizer.Out);
}

std::string CalendarDescriptionPage(std::string_view Html, std::string_view Text)
{
    return "<html><body>" + CalendarDescriptionHTML(Html, Text) + "</body></html>";
}

std::string CalendarDescriptionText(std::string_view Html, std::string_view Text)
{
    return TextAndLinks(Html, Text, nullptr);
}

void CalendarDescriptionLinks(std::string_view Html, std::string_view Text, TCalendarLinks &Links)
{
    TextAndLinks(Html, Text, &Links);
}

bool TCalendarLinks::Add(const std::string &Url)
{
    if (!FLowered.insert(LowerAscii(Url)).second)
        return false;
    FItems.push_back(Url);
    return true;
}

bool TCalendarLinks::Contains(std::string_view Url) const
{
    return FLowered.count(LowerAscii(Url)) != 0;
}
