// Runs in a process whose TZ is pinned by the test registration (QUILLORA_TEST_ZONE names it),
// since the C library and ICU read the zone once per process.

#include "uCalendarDateTime.h"
#include "uCalendarTimeZone.h"
#include "uPortableTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

// An unset variable becomes an empty string, since building a std::string from a null pointer is
// undefined. SystemZoneNamesThroughIcu fails on that, while the tests tied to one zone compare
// unequal and skip themselves.
std::string PinnedZone()
{
    const char *Zone = std::getenv("QUILLORA_TEST_ZONE");
    return Zone ? Zone : "";
}

// Takes calendar numbers as people write them and shifts them to what std::tm holds, years since
// 1900 and months from 0: 10 March 2024 becomes tm_year 124, tm_mon 2, tm_mday 10.
std::tm Fields(int Y, int M, int D, int H, int N, int S)
{
    std::tm Tm{};
    Tm.tm_year = Y - 1900;
    Tm.tm_mon = M - 1;
    Tm.tm_mday = D;
    Tm.tm_hour = H;
    Tm.tm_min = N;
    Tm.tm_sec = S;
    // A negative flag leaves it to the conversion to find out whether daylight time applies. A
    // fixed 0 or 1 would claim an answer and could move results by an hour around the clock
    // changes tested below.
    Tm.tm_isdst = -1;
    return Tm;
}

// Returns the text of the std::runtime_error that Call throws, so a test can compare the exact
// sentence. A call that returns normally gives "(no failure)", which no test expects; an exception
// of another type passes through and fails the test.
std::string Sentence(const std::function<void()> &Call)
{
    try {
        Call();
    } catch (const std::runtime_error &E) {
        return E.what();
    }
    return "(no failure)";
}

TEST(CalendarZone, SystemZoneNamesThroughIcu)
{
    const std::string Zone = PinnedZone();
    ASSERT_FALSE(Zone.empty()) << "run with TZ and QUILLORA_TEST_ZONE set";
    EXPECT_EQ(LocalIanaTimeZone(""), Zone);
    if (Zone == "America/New_York") {
        EXPECT_EQ(MicrosoftTimeZone(Zone, ""), "Eastern Standard Time");
    } else if (Zone == "Africa/Monrovia") {
        EXPECT_EQ(MicrosoftTimeZone(Zone, ""), "Greenwich Standard Time");
    }
    EXPECT_EQ(MicrosoftTimeZone("Europe/Berlin", ""), "W. Europe Standard Time");
    // A zone without a Windows counterpart must end in an error, not in an empty id.
    // WindowsIdFailuresAndConversion gets the same sentence when its fake returns length zero.
    EXPECT_EQ(Sentence([] { MicrosoftTimeZone("Antarctica/Troll", ""); }),
              "The local time zone is not supported by Microsoft Calendar.");
}

TEST(CalendarZone, SpringForwardDayInNewYork)
{
    if (PinnedZone() != "America/New_York")
        GTEST_SKIP() << "needs TZ=America/New_York";
    // 2024-03-10: 02:00 EST jumps to 03:00 EDT, so 01:59 and 03:00 are one minute apart.
    std::tm Before = Fields(2024, 3, 10, 1, 59, 0);
    std::tm After = Fields(2024, 3, 10, 3, 0, 0);
    EXPECT_EQ(QuilloraMakeTime(&Before), 1710053940);
    EXPECT_EQ(QuilloraMakeTime(&After), 1710054000);
    // Fields set this flag to -1, so the 1 was written back by QuilloraMakeTime, which fills in
    // its argument as well as returning the instant.
    EXPECT_EQ(After.tm_isdst, 1);

    std::tm Tm{};
    const std::int64_t Edt = 1710054000;
    ASSERT_NE(QuilloraLocalTime(&Edt, &Tm), nullptr);
    EXPECT_EQ(Tm.tm_hour, 3);
    EXPECT_EQ(Tm.tm_isdst, 1);
    const std::int64_t Est = 1710053999;
    ASSERT_NE(QuilloraLocalTime(&Est, &Tm), nullptr);
    EXPECT_EQ(Tm.tm_hour, 1);
    EXPECT_EQ(Tm.tm_min, 59);
    EXPECT_EQ(Tm.tm_sec, 59);
    // The whole day holds 23 hours.
    std::tm Midnight = Fields(2024, 3, 10, 0, 0, 0);
    std::tm NextMidnight = Fields(2024, 3, 11, 0, 0, 0);
    // The first midnight is at UTC-5 and the next at UTC-4, so the span runs from 05:00 UTC to
    // 04:00 UTC a day later: 82800 seconds, not 86400.
    EXPECT_EQ(QuilloraMakeTime(&NextMidnight) - QuilloraMakeTime(&Midnight), 23 * 3600);
}

TEST(CalendarZone, WallClockConversionsRefuseTheSkippedHourInNewYork)
{
    if (PinnedZone() != "America/New_York")
        GTEST_SKIP() << "needs TZ=America/New_York";
    // Unix is the expected instant, with 0 meaning that none is compared: refused rows have none,
    // and the repeated hour has two valid ones.
    struct TCase {
        TDateTime Local;
        bool Exists;
        std::int64_t Unix;
    };
    const TCase Cases[] = {
        {EncodeDateTime(2024, 3, 10, 1, 59), true, 1710053940},
        {EncodeDateTime(2024, 3, 10, 2, 0), false, 0},
        {EncodeDateTime(2024, 3, 10, 2, 30), false, 0},
        {EncodeDateTime(2024, 3, 10, 3, 0), true, 1710054000},
        {EncodeDateTime(2024, 11, 3, 1, 30), true, 0}, // occurs twice: either instant
        {EncodeDateTime(2024, 7, 1, 12, 0, 30), true, 1719849630},
    };
    for (const TCase &Case : Cases) {
        // No row expects -7, so a refusal that still wrote to its output would show up.
        std::int64_t Unix = -7;
        EXPECT_EQ(TryLocalDateTimeToUnix(Case.Local, Unix), Case.Exists) << CalendarStampText(Case.Local);
        if (!Case.Exists) {
            EXPECT_EQ(Unix, -7) << "untouched on refusal";
            continue;
        }
        // 01:30 on 3 November 2024 is 05:30 UTC in daylight time and 06:30 UTC in standard time.
        // Both read back as 01:30, so the round trip below holds whichever the conversion picks.
        if (Case.Unix != 0) {
            EXPECT_EQ(Unix, Case.Unix) << CalendarStampText(Case.Local);
        }
        TDateTime Back = 0;
        ASSERT_TRUE(TryUnixToLocalDateTime(Unix, Back));
        EXPECT_EQ(CalendarStampText(Back), CalendarStampText(Case.Local));
    }
    // 1 November 2024 00:00 UTC is the evening before in New York.
    TDateTime Local = 0;
    ASSERT_TRUE(TryUnixToLocalDateTime(1730419200, Local));
    EXPECT_EQ(CalendarStampText(Local), "2024-10-31T20:00:00");
}

TEST(CalendarZone, OffsetWithSecondsInMonrovia)
{
    if (PinnedZone() != "Africa/Monrovia")
        GTEST_SKIP() << "needs TZ=Africa/Monrovia";
    // Until 1972 Liberia kept UTC-0:44:30.
    std::tm Tm{};
    // The epoch less 2670 seconds is 23:15:30 on 31 December 1969, hence tm_year 69. An offset
    // rounded to whole minutes would lose the 30 seconds.
    const std::int64_t Epoch = 0;
    ASSERT_NE(QuilloraLocalTime(&Epoch, &Tm), nullptr);
    EXPECT_EQ(Tm.tm_year, 69);
    EXPECT_EQ(Tm.tm_hour, 23);
    EXPECT_EQ(Tm.tm_min, 15);
    EXPECT_EQ(Tm.tm_sec, 30);
    std::tm NewYear = Fields(1970, 1, 1, 0, 0, 0);
    // The reverse direction: local midnight comes 44 * 60 + 30 = 2670 seconds after midnight UTC.
    EXPECT_EQ(QuilloraMakeTime(&NewYear), 2670);
    std::tm Later = Fields(1972, 6, 1, 12, 0, 0);
    EXPECT_EQ(QuilloraMakeTime(&Later), 76248000); // UTC+0 by then
}

TEST(CalendarZone, CurrentTimeAgreesWithTheLocalClock)
{
    const std::int64_t Now = QuilloraCurrentTime();
    std::tm Tm{};
    ASSERT_NE(QuilloraLocalTime(&Now, &Tm), nullptr);
    // QuilloraMakeTime writes to its argument, and Tm is still needed below, so it gets a copy.
    // The copy keeps the tm_isdst just filled in, which says which pass of a repeated autumn hour
    // is meant.
    std::tm Copy = Tm;
    EXPECT_EQ(QuilloraMakeTime(&Copy), Now);
    EXPECT_EQ(QuilloraLocalTime(nullptr, &Tm), nullptr);
    EXPECT_EQ(QuilloraMakeTime(nullptr), -1);
    const TDateTime Local = LocalNow();
    TDateTime Expected = 0;
    ASSERT_TRUE(TryEncodeDateTime(
        {Tm.tm_year + 1900, Tm.tm_mon + 1, Tm.tm_mday, Tm.tm_hour, Tm.tm_min, Tm.tm_sec, 0}, Expected));
    // TDateTime counts in days, so this allows five seconds. Some slack is needed because LocalNow
    // reads the clock later than Now did, and Expected holds whole seconds.
    EXPECT_NEAR(Local, Expected, 5.0 / 86400.0);
}

// ---- The ICU lookup, over fake ICU functions ----

std::int32_t FakeZone(const char16_t *Zone, char16_t *Result, std::int32_t Capacity, int *Error)
{
    // Follows ICU's convention of returning the full length even if Capacity cut the copy short.
    // No terminator is written, so the caller has to go by the returned length.
    std::int32_t Length = 0;
    while (Zone[Length])
        ++Length;
    for (std::int32_t I = 0; I < Length && I < Capacity; ++I)
        Result[I] = Zone[I];
    *Error = 0;
    return Length;
}

std::int32_t FakeBerlin(char16_t *Result, std::int32_t Capacity, int *Error)
{
    return FakeZone(u"Europe/Berlin", Result, Capacity, Error);
}
// ICU names a zone it cannot identify "Etc/Unknown". The changed letter case here makes sure that
// the check for it ignores case.
std::int32_t FakeUnknown(char16_t *Result, std::int32_t Capacity, int *Error)
{
    return FakeZone(u"etc/UNKNOWN", Result, Capacity, Error);
}
std::int32_t FakeEmpty(char16_t *, std::int32_t, int *Error)
{
    *Error = 0;
    return 0;
}
// ICU codes above zero are failures. The code has to be looked at before the length, since
// FakeEmpty also returns 0 and LocalZoneFailures expects another sentence for it.
std::int32_t FakeFailure(char16_t *, std::int32_t, int *Error)
{
    *Error = 1;
    return 0;
}
// The name is 8 UTF-16 units long, and the last two are a surrogate pair for one character.
// Converting unit by unit would give wrong UTF-8.
std::int32_t FakeNonAscii(char16_t *Result, std::int32_t Capacity, int *Error)
{
    return FakeZone(u"Zone/\u00C5\U0001F600", Result, Capacity, Error);
}
std::int32_t FakeWindowsFailure(const char16_t *, std::int32_t, char16_t *, std::int32_t, int *Error)
{
    *Error = 3;
    return 0;
}
std::int32_t FakeWindowsEcho(const char16_t *Id, std::int32_t Length, char16_t *WinId, std::int32_t Capacity,
                             int *Error)
{
    // Echoes the id it was given, so the UTF-16 conversion of the argument is checked too.
    for (std::int32_t I = 0; I < Length && I < Capacity; ++I)
        WinId[I] = Id[I];
    *Error = 0;
    return Length;
}

// FakeLookup is a plain function that takes only a name, so what it answers and what it was asked
// live in these globals. SetUp resets them before each fixture test.
std::vector<std::string> Asked;
void *Default = nullptr;
void *Windows = nullptr;
std::string DefaultName;

void *FakeLookup(const char *Name)
{
    Asked.push_back(Name);
    // DefaultName is a std::string, so this compares characters, not pointers.
    if (Name == DefaultName)
        return Default;
    // The bare name has 25 characters, and a limit of 28 leaves room for a suffix such as "_73".
    if (std::strncmp(Name, "ucal_getWindowsTimeZoneID", 25) == 0 && std::strlen(Name) <= 28)
        return Windows;
    return nullptr;
}

class CalendarZoneLookup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Asked.clear();
        Default = nullptr;
        Windows = nullptr;
        DefaultName = "ucal_getDefaultTimeZone";
        SetIcuSymbolLookup(FakeLookup);
    }
    void TearDown() override { SetIcuSymbolLookup(nullptr); }
};

TEST_F(CalendarZoneLookup, FindsFunctionsWithVersionSuffixesFrom99To50)
{
    Default = reinterpret_cast<void *>(FakeBerlin);
    for (const char *Name : {"ucal_getDefaultTimeZone", "ucal_getDefaultTimeZone_99",
                             "ucal_getDefaultTimeZone_73", "ucal_getDefaultTimeZone_50"}) {
        // Moving the function to a new name makes the next call search again; a pointer kept from
        // an earlier pass would break the failure checks below.
        DefaultName = Name;
        EXPECT_EQ(LocalIanaTimeZone(""), "Europe/Berlin") << Name;
    }
    for (const char *Name : {"ucal_getDefaultTimeZone_49", "ucal_getDefaultTimeZone_100",
                             "ucal_getDefaultTimeZone_", "ucal_getDefaultTimeZone72"}) {
        DefaultName = Name;
        Asked.clear();
        EXPECT_EQ(Sentence([] { LocalIanaTimeZone(""); }),
                  "The calendar time-zone library is missing a required function.")
            << Name;
        // The bare name plus the suffixes 99 down to 50 make 1 + 50 = 51 requests. Asked is
        // cleared in each pass, so the count belongs to a single call.
        ASSERT_EQ(Asked.size(), 51u);
        EXPECT_EQ(Asked.front(), "ucal_getDefaultTimeZone");
        EXPECT_EQ(Asked[1], "ucal_getDefaultTimeZone_99");
        EXPECT_EQ(Asked.back(), "ucal_getDefaultTimeZone_50");
    }
}

TEST_F(CalendarZoneLookup, LocalZoneFailures)
{
    const std::string Unnamed = "Unable to identify a named local time zone for this recurring event.";
    Default = reinterpret_cast<void *>(FakeUnknown);
    EXPECT_EQ(Sentence([] { LocalIanaTimeZone(""); }), Unnamed);
    Default = reinterpret_cast<void *>(FakeEmpty);
    EXPECT_EQ(Sentence([] { LocalIanaTimeZone(""); }), Unnamed);
    Default = reinterpret_cast<void *>(FakeFailure);
    EXPECT_EQ(Sentence([] { LocalIanaTimeZone(""); }), "Unable to identify the local time zone.");
    Default = reinterpret_cast<void *>(FakeNonAscii);
    EXPECT_EQ(LocalIanaTimeZone(""), "Zone/\xC3\x85\xF0\x9F\x98\x80");
}

TEST_F(CalendarZoneLookup, WindowsIdFailuresAndConversion)
{
    Windows = reinterpret_cast<void *>(FakeWindowsFailure);
    EXPECT_EQ(Sentence([] { MicrosoftTimeZone("Europe/Berlin", ""); }),
              "Unable to map the local time zone for Microsoft Calendar.");
    Windows = reinterpret_cast<void *>(FakeWindowsEcho);
    // The id goes out as 10 UTF-16 units and must return as the same 13 bytes, which exercises
    // both directions of the conversion, surrogate pair included.
    EXPECT_EQ(MicrosoftTimeZone("Am\xC3\xA9rica/\xF0\x9F\x98\x80", ""), "Am\xC3\xA9rica/\xF0\x9F\x98\x80");
    EXPECT_EQ(Sentence([] { MicrosoftTimeZone("", ""); }),
              "The local time zone is not supported by Microsoft Calendar.");
    Windows = nullptr;
    EXPECT_EQ(Sentence([] { MicrosoftTimeZone("Europe/Berlin", ""); }),
              "The calendar time-zone library is missing a required function.");
}

} // namespace
