/*
 * Runs tables of texts through ResolveUriReference and ParseUri and compares the results. Both
 * answer an optional, empty when the input is refused, so accepted rows assert a value before
 * reading it. The failing row's text is added to each message, since the checks share one loop.
 */
#include "uUri.h"

#include <gtest/gtest.h>

namespace
{

// One reference and the full URI expected from it; the base is the same for the whole table and is
// passed in the test.
struct TResolveCase {
    const char *Reference;
    const char *Expected;
};

// RFC 3986 section 5.4: normal and abnormal examples against the base "http://a/b/c/d;p?q".
const TResolveCase Rfc3986Examples[] = {
    {"g:h", "g:h"},
    {"g", "http://a/b/c/g"},
    {"./g", "http://a/b/c/g"},
    {"g/", "http://a/b/c/g/"},
    {"/g", "http://a/g"},
    {"//g", "http://g"},
    {"?y", "http://a/b/c/d;p?y"},
    {"g?y", "http://a/b/c/g?y"},
    {"#s", "http://a/b/c/d;p?q#s"},
    {"g#s", "http://a/b/c/g#s"},
    {"g?y#s", "http://a/b/c/g?y#s"},
    {";x", "http://a/b/c/;x"},
    {"g;x", "http://a/b/c/g;x"},
    {"g;x?y#s", "http://a/b/c/g;x?y#s"},
    {"", "http://a/b/c/d;p?q"},
    {".", "http://a/b/c/"},
    {"./", "http://a/b/c/"},
    {"..", "http://a/b/"},
    {"../", "http://a/b/"},
    {"../g", "http://a/b/g"},
    {"../..", "http://a/"},
    {"../../", "http://a/"},
    {"../../g", "http://a/g"},
    {"../../../g", "http://a/g"},
    {"../../../../g", "http://a/g"},
    {"/./g", "http://a/g"},
    {"/../g", "http://a/g"},
    {"g.", "http://a/b/c/g."},
    {".g", "http://a/b/c/.g"},
    {"g..", "http://a/b/c/g.."},
    {"..g", "http://a/b/c/..g"},
    {"./../g", "http://a/b/g"},
    {"./g/.", "http://a/b/c/g/"},
    {"g/./h", "http://a/b/c/g/h"},
    {"g/../h", "http://a/b/c/h"},
    {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
    {"g;x=1/../y", "http://a/b/c/y"},
    {"g?y/./x", "http://a/b/c/g?y/./x"},
    {"g?y/../x", "http://a/b/c/g?y/../x"},
    {"g#s/./x", "http://a/b/c/g#s/./x"},
    {"g#s/../x", "http://a/b/c/g#s/../x"},
    {"http:g", "http:g"}, // strict resolution
};

TEST(UriResolve, Rfc3986Examples)
{
    for (const TResolveCase &Case : Rfc3986Examples) {
        // The base path /b/c/d;p loses its last segment before the reference is appended. "../g"
        // gives /b/c/../g, where ".." removes c, leaving /b/g. "../../../g" removes c and b, and
        // the third ".." has nothing left to remove, so the result is /g.
        const auto Resolved = ResolveUriReference("http://a/b/c/d;p?q", Case.Reference);
        ASSERT_TRUE(Resolved.has_value()) << Case.Reference;
        EXPECT_EQ(*Resolved, Case.Expected) << Case.Reference;
    }
}

// Either side can cause a refusal: the first three rows have a bad reference, the last two a bad
// base.
TEST(UriResolve, RefusesWhatIsNotUriSyntax)
{
    const char *Bad[][2] = {
        {"http://a/b", "g h"},          // blank
        {"http://a/b", "/%zz"},         // broken percent escape
        {"http://a/b", "http://[::1/"}, // unclosed IP literal
        {"/relative/base", "g"},        // base without a scheme
        {"http://a b/", "g"},           // base not URI syntax
    };
    for (const auto &Pair : Bad)
        EXPECT_FALSE(ResolveUriReference(Pair[0], Pair[1]).has_value()) << Pair[0] << " + " << Pair[1];
    // The explicit length keeps the NUL inside the string; passed as a plain literal it would end
    // after "g", which is a valid reference.
    EXPECT_FALSE(ResolveUriReference("http://a/", std::string("g\0h", 3)).has_value());
}

TEST(UriParse, Components)
{
    struct TCase {
        const char *Text;
        bool Authority, UserInfo, Port, Query, Fragment;
        const char *Scheme, *Host, *PortText, *Path;
    } Cases[] = {
        {"https://Example.com", true, false, false, false, false, "https", "Example.com", "", ""},
        {"https://h/", true, false, false, false, false, "https", "h", "", "/"},
        {"https://h:/x", true, false, true, false, false, "https", "h", "", "/x"},
        {"https://u:p@h:8443/a/b?q=1#f", true, true, true, true, true, "https", "h", "8443", "/a/b"},
        {"https://@h/", true, true, false, false, false, "https", "h", "", "/"},
        {"https://[::1]:8/x", true, false, true, false, false, "https", "[::1]", "8", "/x"},
        {"https://[::1]/", true, false, false, false, false, "https", "[::1]", "", "/"},
        {"https:///x", true, false, false, false, false, "https", "", "", "/x"},
        {"https://h?", true, false, false, true, false, "https", "h", "", ""},
        {"https://h#", true, false, false, false, true, "https", "h", "", ""},
        {"mailto:a@b.c", false, false, false, false, false, "mailto", "", "", "a@b.c"},
        {"/a/b?c", false, false, false, true, false, "", "", "", "/a/b"},
    };
    for (const TCase &Case : Cases) {
        const auto Parts = ParseUri(Case.Text);
        ASSERT_TRUE(Parts.has_value()) << Case.Text;
        EXPECT_EQ(Parts->HasAuthority, Case.Authority) << Case.Text;
        EXPECT_EQ(Parts->HasUserInfo, Case.UserInfo) << Case.Text;
        EXPECT_EQ(Parts->HasPort, Case.Port) << Case.Text;
        EXPECT_EQ(Parts->HasQuery, Case.Query) << Case.Text;
        EXPECT_EQ(Parts->HasFragment, Case.Fragment) << Case.Text;
        EXPECT_EQ(Parts->Scheme, Case.Scheme) << Case.Text;
        EXPECT_EQ(Parts->Host, Case.Host) << Case.Text;
        EXPECT_EQ(Parts->Port, Case.PortText) << Case.Text;
        EXPECT_EQ(Parts->Path, Case.Path) << Case.Text;
    }
    // In order: a blank in the path, a percent sign without digits, a line break in the host, a
    // blank in the scheme and a port that is not a number.
    for (const char *Bad : {"https://h/a b", "https://h/%", "http://h\n/", "ht tp://h/", "https://h:x/"})
        EXPECT_FALSE(ParseUri(Bad).has_value()) << Bad;
}

} // namespace
