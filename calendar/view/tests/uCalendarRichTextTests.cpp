// The description rich text: the link test, the address scanner, the plain-text and HTML forms
// and the sanitizer, as tables over hostile input, with every sanitized output read back by
// libxml2 and checked for what it may hold.
#include "uCalendarRichText.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// ---- The link test ----

struct TLinkCase {
    const char *Url;
    bool Safe;
};

TEST(CalendarSafeLinkTest, AcceptsOnlyHttpAndHttpsWithAHostAndNoCredentials)
{
    const TLinkCase Cases[] = {
        {"https://example.com", true},
        {"http://example.com/a?b=1&c=2#top", true},
        {"HTTPS://Example.COM/Path", true},
        {"https://[::1]:8443/x", true},
        {"https://192.168.0.1/", true},
        {"", false},
        {"javascript:alert(1)", false},
        {"JavaScript://example.com/%0aalert(1)", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"file:///etc/passwd", false},
        {"mailto:someone@example.com", false},
        {"ftp://example.com/", false},
        {"https://user:secret@example.com/", false},
        {"https://user@example.com/", false},
        {"https://@example.com/", false},
        {"https:///path-without-host", false},
        {"https:example.com", false},
        {"//example.com/relative", false},
        {"https://example.com/\nhttps://evil.example", false},
        {"https://example.com/\r", false},
        {"https://exa mple.com/", false},
        {"https://example.com/\"onmouseover=\"x", false},
        {"https://example.com/<b>", false},
        {"https://example.com:99999999999999999999/", true}, // a port is digits, however many
    };
    for (const TLinkCase &Case : Cases)
        EXPECT_EQ(CalendarSafeLink(Case.Url), Case.Safe) << Case.Url;
}

TEST(CalendarRichTextTest, EscapesAmpersandFirstThenTheOtherThree)
{
    EXPECT_EQ(EscapeCalendarHTML("a & <b> \"c\" &amp; 'd'"), "a &amp; &lt;b&gt; &quot;c&quot; &amp;amp; 'd'");
    EXPECT_EQ(EscapeCalendarHTML(""), "");
}

// ---- The address scanner ----

struct TScanCase {
    const char *Text;
    std::size_t From;
    bool Found;
    const char *Candidate;
    std::size_t RunEnd;
};

TEST(CalendarRichTextTest, ScannerEndsAddressesAtBlanksQuotesAndAnglesAndTrimsTrailingPunctuation)
{
    const TScanCase Cases[] = {
        {"see https://a.example/x.", 4, true, "https://a.example/x", 24},
        {"(https://a.example/x),", 1, true, "https://a.example/x", 22},
        {"https://a.example/x]);.", 0, true, "https://a.example/x", 23},
        {"HTTP://A.example\tnext", 0, true, "HTTP://A.example", 16},
        {"http://a.example\"x", 0, true, "http://a.example", 16},
        {"http://a.example'x", 0, true, "http://a.example", 16},
        {"http://a.example<x", 0, true, "http://a.example", 16},
        {"https://", 0, true, "https://", 8},
        {"http:/a.example", 0, false, "", 0},
        {"xhttps://a.example", 0, false, "", 0},
        {"ftp://a.example", 0, false, "", 0},
        {"https://a.example", 17, false, "", 0},
    };
    for (const TScanCase &Case : Cases) {
        std::size_t CandidateEnd = 0, RunEnd = 0;
        const std::string Text = Case.Text;
        ASSERT_EQ(ScanCalendarAddress(Text, Case.From, CandidateEnd, RunEnd), Case.Found) << Case.Text;
        if (!Case.Found)
            continue;
        EXPECT_EQ(Text.substr(Case.From, CandidateEnd - Case.From), Case.Candidate) << Case.Text;
        EXPECT_EQ(RunEnd, Case.RunEnd) << Case.Text;
    }
}

// ---- Plain text as HTML ----

struct TTextCase {
    const char *Text;
    const char *Html;
};

TEST(CalendarRichTextTest, PlainTextLinksOnlySafeAddressesAndKeepsTrailingPunctuationAsText)
{
    const TTextCase Cases[] = {
        {"Join at https://meet.example/abc.",
         "Join at <a href=\"https://meet.example/abc\">https://meet.example/abc</a>."},
        {"(see https://a.example/x), then",
         "(see <a href=\"https://a.example/x\">https://a.example/x</a>), then"},
        {"line one\r\nline two\n", "line one<br/>line two<br/>"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"https://a.example/?q=1&r=\"2\"",
         "<a href=\"https://a.example/?q=1&amp;r=\">https://a.example/?q=1&amp;r=</a>&quot;2&quot;"},
        {"javascript:alert(1) file:///etc/passwd", "javascript:alert(1) file:///etc/passwd"},
        {"https://user:pw@a.example/ ok", "https://user:pw@a.example/ ok"},
        // An unsafe address is text whole: a safe one hidden in it is not linked.
        {"https://user@a.example/https://b.example", "https://user@a.example/https://b.example"},
        {"https://", "https://"},
        {"", ""},
    };
    for (const TTextCase &Case : Cases)
        EXPECT_EQ(CalendarTextHTML(Case.Text), Case.Html) << Case.Text;
}

// ---- The sanitizer ----

// Everything a sanitized output holds when read back: element names and attributes.
void CollectMarkup(const xmlNode *Node, std::vector<std::string> &Elements,
                   std::vector<std::string> &Attributes)
{
    for (const xmlNode *Child = Node; Child; Child = Child->next) {
        if (Child->type == XML_ELEMENT_NODE) {
            Elements.emplace_back(reinterpret_cast<const char *>(Child->name));
            for (const xmlAttr *A = Child->properties; A; A = A->next) {
                xmlChar *Value = xmlGetProp(Child, A->name);
                Attributes.push_back(std::string(reinterpret_cast<const char *>(A->name)) + "=" +
                                     (Value ? reinterpret_cast<const char *>(Value) : ""));
                xmlFree(Value);
            }
        }
        if (Child->type == XML_ELEMENT_NODE)
            CollectMarkup(Child->children, Elements, Attributes);
    }
}

// The output, read as the description panel reads its page, holds no element but the kept ones
// (and the page's frame) and no attribute but a safe href on a link; sanitizing the page again
// gives the same output.
void ExpectOnlyTheSubset(const std::string &Output, const std::string &Input)
{
    const std::string Page = "<html><body>" + Output + "</body></html>";
    htmlDocPtr Doc =
        htmlReadMemory(Page.data(), static_cast<int>(Page.size()), nullptr, "UTF-8",
                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    ASSERT_NE(Doc, nullptr);
    std::vector<std::string> Elements, Attributes;
    CollectMarkup(xmlDocGetRootElement(Doc), Elements, Attributes);
    xmlFreeDoc(Doc);
    for (const std::string &Name : Elements)
        EXPECT_TRUE(Name == "html" || Name == "body" || Name == "a" || Name == "br" || Name == "b" ||
                    Name == "strong" || Name == "i" || Name == "em" || Name == "u")
            << Name << " from " << Input;
    for (const std::string &Attribute : Attributes) {
        ASSERT_EQ(Attribute.rfind("href=", 0), 0u) << Attribute << " from " << Input;
        EXPECT_TRUE(CalendarSafeLink(Attribute.substr(5))) << Attribute << " from " << Input;
    }
    EXPECT_EQ(CalendarDescriptionHTML(Page, ""), Output)
        << "sanitizing again changed the output of " << Input;
}

struct TSanitizerCase {
    const char *Html;
    const char *Text;
    const char *Expected;
};

TEST(CalendarRichTextTest, SanitizerKeepsOnlyLinksBreaksAndEmphasis)
{
    const TSanitizerCase Cases[] = {
        // Dropped with their content.
        {"<p>Hi<script>alert(1)</script> there</p>", "", "Hi there<br/>"},
        {"<style>body{background:url(javascript:x)}</style><b>x</b>", "", "<b>x</b>"},
        {"<div>a<iframe src=\"https://evil.example\">inner</iframe>b</div>", "", "ab<br/>"},
        {"<div>a<object data=\"x.swf\"><param name=a>fallback</object>b</div>", "", "ab<br/>"},
        {"<SCRIPT>alert(1)</SCRIPT><P>Loud</P>", "", "Loud<br/>"},
        // Paragraphs, blocks, list items and breaks.
        {"<p>One</p><p>Two</p>", "", "One<br/>Two<br/>"},
        {"<ul><li>a</li><li>b</li></ul>", "", "a<br/>b<br/>"},
        {"<div>line<br>next<br/>last</div>", "", "line<br/>next<br/>last<br/>"},
        {"<div><br>kept</br></div>", "", "<br/>kept<br/>"},
        // Attributes never pass; elements outside the subset leave their text.
        {"<div><span style=\"color:expression(alert(1))\">styled</span></div>", "", "styled<br/>"},
        {"<div><b onclick=\"alert(1)\" class=x>Bold</b></div>", "", "<b>Bold</b><br/>"},
        {"<div><strong>s</strong><em>e</em><i>i</i><u>u</u></div>", "",
         "<strong>s</strong><em>e</em><i>i</i><u>u</u><br/>"},
        {"<div><img src=x onerror=alert(1)>after</div>", "", "after<br/>"},
        {"<div><h1>Head</h1><table><tr><td>cell</td></tr></table></div>", "", "Headcell<br/>"},
        {"<div><svg><script>alert(1)</script><text>t</text></svg></div>", "", "t<br/>"},
        // Links: only safe ones, with one decoding of character references.
        {"<div><a href=\"https://a.example/?x=1&amp;y=2\" onclick=\"x\" target=_blank>go</a></div>", "",
         "<a href=\"https://a.example/?x=1&amp;y=2\">go</a><br/>"},
        {"<div><a href=\"https://a.example/?x=1&amp;amp;y=2\">twice</a></div>", "",
         "<a href=\"https://a.example/?x=1&amp;amp;y=2\">twice</a><br/>"},
        {"<div><a href=\"javascript:alert(1)\">js</a></div>", "", "js<br/>"},
        {"<div><a href=\"jav&#x09;ascript:alert(1)\">tab</a></div>", "", "tab<br/>"},
        {"<div><a href=\"data:text/html;base64,PHNjcmlwdD4=\">data</a></div>", "", "data<br/>"},
        {"<div><a href=\"file:///etc/passwd\">file</a></div>", "", "file<br/>"},
        {"<div><a href=\"https://user:pw@a.example/\">creds</a></div>", "", "creds<br/>"},
        {"<div><a href=\"https://a.example/&#10;x\">break</a></div>", "", "break<br/>"},
        {"<div><a>no address</a></div>", "", "no address<br/>"},
        {"<div><a href=\"https://a.example/\"><a href=\"https://b.example/\">inner</a></a></div>", "",
         "<a href=\"https://a.example/\"></a><a href=\"https://b.example/\">inner</a><br/>"},
        // Text is escaped, entities of a document type are never expanded.
        {"<div>1 &lt; 2 &amp;&amp; \"q\"</div>", "", "1 &lt; 2 &amp;&amp; &quot;q&quot;<br/>"},
        {"<!DOCTYPE html [<!ENTITY x \"EXPANDED\">]><div>&x;</div>", "", "]&gt;<br/>&amp;x;<br/>"},
        // Unclosed and stray tags.
        {"<div><b>open <i>more", "", "<b>open <i>more</i></b><br/>"},
        {"<div>a</b></i></div>b", "", "a<br/>b"},
        // Bare text gains libxml2's implied paragraph.
        {"just text", "", "just text<br/>"},
        // Nothing but tags and blanks: the plain text instead.
        {"<p> </p><div>\n</div><br>", "plain https://a.example.",
         "plain <a href=\"https://a.example\">https://a.example</a>."},
        {"<script>only</script>", "fallback", "fallback"},
        {"<b> </b><a href=\"https://a.example\"></a>", "fallback", "fallback"},
        {"", "a\nb", "a<br/>b"},
    };
    for (const TSanitizerCase &Case : Cases) {
        const std::string Output = CalendarDescriptionHTML(Case.Html, Case.Text);
        EXPECT_EQ(Output, Case.Expected) << Case.Html;
        EXPECT_EQ(CalendarDescriptionPage(Case.Html, Case.Text), "<html><body>" + Output + "</body></html>");
        ExpectOnlyTheSubset(Output, Case.Html);
    }
}

TEST(CalendarRichTextTest, SanitizerSurvivesDeepNestingAndLongText)
{
    std::string Deep;
    for (int I = 0; I < 10000; ++I)
        Deep += "<div><b>";
    Deep += "bottom";
    const std::string DeepOutput = CalendarDescriptionHTML(Deep, "fallback");
    ExpectOnlyTheSubset(DeepOutput, "10,000 levels");
    EXPECT_FALSE(CalendarDescriptionText(Deep, "fallback").empty());

    const std::string Long(10 * 1024 * 1024, 'x');
    const std::string LongHtml = "<p>" + Long + "</p>";
    const std::string LongOutput = CalendarDescriptionHTML(LongHtml, "fallback");
    // libxml2 ends a text node at its limit of 10,000,000 bytes; the rest is left out.
    ASSERT_GE(LongOutput.size(), 9000000u);
    EXPECT_EQ(LongOutput, Long.substr(0, LongOutput.size() - 5) + "<br/>");
    EXPECT_EQ(CalendarTextHTML(Long), Long);
}

// ---- The text form and the links ----

struct TTextFormCase {
    const char *Html;
    const char *Text;
    const char *Expected;
};

TEST(CalendarRichTextTest, TextFormBreaksAfterBlocksAndFallsBackToThePlainText)
{
    const TTextFormCase Cases[] = {
        {"<p>Para</p>after", "", "Para\nafter"},
        {"<div>a<br>b</div><ul><li>c</li></ul>", "", "a\nb\nc"},
        {"<div>1 &lt; 2 &amp; <b>bold</b></div>", "", "1 < 2 & bold"},
        {"<p>x<script>hidden()</script><style>p{}</style></p>", "", "x"},
        {"<p>  </p>", "plain", "plain"},
        {"", "plain only", "plain only"},
    };
    for (const TTextFormCase &Case : Cases)
        EXPECT_EQ(CalendarDescriptionText(Case.Html, Case.Text), Case.Expected) << Case.Html;
}

struct TLinksCase {
    const char *Html;
    const char *Text;
    std::vector<std::string> Links;
};

TEST(CalendarRichTextTest, LinksAreTheSafeHrefsThenTheSafeAddressesOfTheTextOnceEach)
{
    const TLinksCase Cases[] = {
        // The Links list and the panel's link decode an href the same way.
        {"<div><a href=\"https://a.example/?x=1&amp;y=2\">a</a></div>", "", {"https://a.example/?x=1&y=2"}},
        {"<div><a href=\"https://A.example/\">a</a> https://a.EXAMPLE/. <a "
         "href=\"https://b.example\">b</a></div>",
         "",
         {"https://A.example/", "https://b.example"}},
        {"<div><a href=\"javascript:x\">https://c.example/p)</a></div>", "", {"https://c.example/p"}},
        {"<div><a href=\"https://u:p@a.example/\">x</a> http://v@b.example</div>", "", {}},
        {"<div><script>var u='https://hidden.example';</script></div>", "", {}},
        {"",
         "see https://d.example/one, and https://d.example/two.",
         {"https://d.example/one", "https://d.example/two"}},
        {"<p></p>", "fallback https://e.example", {"https://e.example"}},
    };
    for (const TLinksCase &Case : Cases) {
        TCalendarLinks Links;
        CalendarDescriptionLinks(Case.Html, Case.Text, Links);
        EXPECT_EQ(Links.Items(), Case.Links) << Case.Html << Case.Text;
    }
}

TEST(CalendarRichTextTest, LinksAlreadyListedAreNotAddedAgainInAnyLetterCase)
{
    TCalendarLinks Links;
    EXPECT_TRUE(Links.Add("https://Meet.example/x"));
    CalendarDescriptionLinks("", "https://meet.EXAMPLE/x and https://other.example", Links);
    EXPECT_EQ(Links.Items(), (std::vector<std::string>{"https://Meet.example/x", "https://other.example"}));
    EXPECT_TRUE(Links.Contains("HTTPS://OTHER.EXAMPLE"));
    EXPECT_FALSE(Links.Contains("https://other.example/"));
}

} // namespace
