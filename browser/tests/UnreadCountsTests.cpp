#include "uUnreadCounts.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

struct TTitleCase {
    std::string Title;
    std::int32_t Expected;
};

TEST(UnreadCounts, ZohoTitles)
{
    const TTitleCase Cases[] = {
        {"Inbox (12 unread) - Zoho Mail", 12},
        {"Inbox (1,234 Unread)", 1234},
        {"Inbox (1234 UNREAD)", 1234},
        {"( 7 unread )", 7},
        {"(12unread)", -1},
        {"(draft) (3 unread)", 3},
        {"Inbox (3 unread", -1},
        {"Inbox", -1},
        {"(unread)", -1},
        {"( unread)", -1},
        {"(0 unread)", 0},
        {"(2147483647 unread)", 2147483647},
        {"(2147483648 unread)", -1},
        {"(99999999999999999999 unread)", -1},
        {"(12abc unread)", -1},
        // The first parenthesis that ends in "unread" decides, also when its number is bad.
        {"(x unread) (4 unread)", -1},
        {"(,123 unread)", -1},
        {"(1,23 unread)", -1},
        {"(1,2345 unread)", -1},
        {"(1234,567 unread)", -1},
        {"(12,345,678 unread)", 12345678},
        {"(1, unread)", -1},
        {"(1 2 unread)", -1},
        {"(-1 unread)", -1},
        {"(\xD9\xA3 unread)", -1}, // an Arabic-Indic digit is no digit here
    };
    for (const TTitleCase &Case : Cases)
        EXPECT_EQ(ZohoUnreadFromTitle(Case.Title), Case.Expected) << Case.Title;
    EXPECT_EQ(UnreadFromTitle(1, "Inbox (5 unread)"), 5);
    EXPECT_EQ(UnreadFromTitle(4, "Inbox (6 unread) - Yahoo Mail"), 6);
}

TEST(UnreadCounts, GmailTitles)
{
    const TTitleCase Cases[] = {
        {"Inbox (3) - someone@gmail.com - Gmail", 3},
        {"(Draft) Inbox (5)", 5},
        {"Inbox - someone@gmail.com - Gmail", -1},
        {"Inbox (1,024) - Gmail", 1024},
        {"Inbox (3", -1},
        {"() (7)", 7},
        {"(3 unread)", -1}, // "3 unread unread" is no count
        {"(2147483648)", -1},
        {"((5)", -1},
    };
    for (const TTitleCase &Case : Cases)
        EXPECT_EQ(GmailUnreadFromTitle(Case.Title), Case.Expected) << Case.Title;
    EXPECT_EQ(UnreadFromTitle(2, "Inbox (3)"), 3);
}

TEST(UnreadCounts, FastmailTitles)
{
    const TTitleCase Cases[] = {
        {"7 \u2022 Inbox", 7},
        {"7\u2009\u2022\u2009Inbox", 7},
        {"  7\u202F\u00A0 \u2022 Inbox", 7},
        {"7\u2022Inbox", 7},
        {"Inbox \u2022 7", -1},
        {"1,000 \u2022 Inbox", 1000},
        {"1,00 \u2022 Inbox", -1},
        {"7 Inbox", -1},
        {"7 - \u2022 Inbox", -1},
        {"\u2022 Inbox", -1},
        {"3000000000 \u2022 Inbox", -1},
    };
    for (const TTitleCase &Case : Cases)
        EXPECT_EQ(FastmailUnreadFromTitle(Case.Title), Case.Expected) << Case.Title;
    EXPECT_EQ(UnreadFromTitle(6, "7 \u2022 Inbox"), 7);
}

TEST(UnreadCounts, OnlyTheTitleServicesReadTheTitle)
{
    for (const std::int32_t Kind : {0, 3, 5, 7, -1}) {
        EXPECT_FALSE(TitleCarriesUnreadCount(Kind)) << Kind;
        EXPECT_EQ(UnreadFromTitle(Kind, "Inbox (3) (4 unread) 5 \u2022"), -1) << Kind;
    }
    for (const std::int32_t Kind : {1, 2, 4, 6})
        EXPECT_TRUE(TitleCarriesUnreadCount(Kind)) << Kind;
}

TEST(UnreadCounts, LongTitlesAreReadInOnePass)
{
    // A page can set any title; a megabyte of parentheses must not cost more than a scan.
    std::string Title;
    for (int I = 0; I < 200000; ++I)
        Title += "(ab) ";
    Title += "(42)";
    EXPECT_EQ(GmailUnreadFromTitle(Title), 42);
    EXPECT_EQ(ZohoUnreadFromTitle(Title), -1);
    EXPECT_EQ(FastmailUnreadFromTitle(std::string(1 << 20, '1')), -1);
}

TEST(UnreadCounts, UnreadIndicatorIsDot)
{
    EXPECT_TRUE(UnreadIndicatorIsDot("Dot", true));
    EXPECT_TRUE(UnreadIndicatorIsDot("dot", true));
    EXPECT_FALSE(UnreadIndicatorIsDot("number", true));
    EXPECT_FALSE(UnreadIndicatorIsDot("", true));
    EXPECT_FALSE(UnreadIndicatorIsDot("dots", true));
    EXPECT_TRUE(UnreadIndicatorIsDot("number", false));
    EXPECT_TRUE(UnreadIndicatorIsDot("", false));
}

} // namespace
