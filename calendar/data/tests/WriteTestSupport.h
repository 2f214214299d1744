#pragma once

// Helpers of the iCalendar writer tests: fixtures in the pinned local zone, occurrences read
// back as comparable lines, and the instance of a series as the view shows it.

#include "IcalTestSupport.h"
#include "uTestSentences.h"

#include "uCalendarChange.h"
#include "uCalendarIcal.h"
#include "uCalendarRecurringChange.h"
#include "uCalendarWrite.h"
#include "uPortableTime.h"
#include "uText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace WriteTest
{

using namespace IcalTest;

inline std::string Zone()
{
    const char *tz = std::getenv("TZ");
    return tz && *tz ? tz : "UTC";
}

inline bool InBerlin()
{
    return Zone() == "Europe/Berlin";
}

inline TDateTime Day(int Y, int M, int D)
{
    return EncodeDate(Y, M, D);
}

// The local zone's VTIMEZONE as the new-event writer copies it.
inline std::string LocalZoneBlock()
{
    const std::string text = NewRecurringCalendarEvent("z", "z", Day(2024, 1, 1), 600, 660,
                                                       "RRULE:FREQ=DAILY", Zone(), QuilloraNativeLibDir());
    const std::size_t from = text.find("BEGIN:VTIMEZONE"), to = text.find("END:VTIMEZONE\r\n");
    return text.substr(from, to + 15 - from);
}

inline std::string Replace(std::string Text, const std::string &From, const std::string &To)
{
    for (std::size_t at = Text.find(From); at != std::string::npos; at = Text.find(From, at + To.size()))
        Text.replace(at, From.size(), To);
    return Text;
}

// A fixture of tests/write (or, with the "ical/" prefix, of the reader's corpus).
inline std::string Fixture(const std::string &Name, const std::string &Until = "")
{
    const std::string folder = std::string(QUILLORA_ICAL_TEST_DATA) + "/../";
    std::string text = Crlf(ReadText(folder + (StartsWith(Name, "ical/") ? Name : "write/" + Name)));
    text = Replace(text, "\r\r\n", "\r\n");
    text = Replace(text, "@VTIMEZONE@\r\n", LocalZoneBlock());
    text = Replace(text, "@ZONE@", Zone());
    return Replace(text, "@UNTIL@", Until);
}

inline TCalendarOccurrences Read(const std::string &Text, const std::string &User = "")
{
    return ParseCalendarOccurrences(&Lib(), Text, Day(2024, 1, 1), Day(2025, 1, 1), User);
}

inline std::string Line(const TCalendarOccurrence &O)
{
    std::string line = CalendarStampText(O.StartTime) + " " + CalendarStampText(O.EndTime) + " " + O.Title;
    if (O.Recurring)
        line += " @" + O.RecurrenceId;
    if (!O.ResponseStatus.empty())
        line += " " + O.ResponseStatus;
    return line;
}

inline std::vector<std::string> Lines(const TCalendarOccurrences &Occurrences)
{
    std::vector<std::string> lines;
    for (const auto &o : Occurrences)
        lines.push_back(Line(o));
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The logical (unfolded) content lines of a text.
inline std::vector<std::string> ContentLines(const std::string &Text)
{
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == '\r')
            continue;
        if (Text[i] == '\n') {
            if (i + 1 < Text.size() && (Text[i + 1] == ' ' || Text[i + 1] == '\t')) {
                ++i;
                continue;
            }
            lines.push_back(current);
            current.clear();
            continue;
        }
        current += Text[i];
    }
    if (!current.empty())
        lines.push_back(current);
    return lines;
}

inline std::string NameOf(const std::string &Line)
{
    return UpperAscii(Line.substr(0, Line.find_first_of(";:")));
}

// Every line of Before (as libical writes it) whose property is not one the change may touch
// is still in After.
inline void ExpectKept(const std::string &Before, const std::string &After, std::set<std::string> Touched)
{
    for (const char *always : {"DTSTAMP", "LAST-MODIFIED", "SEQUENCE", "PRODID"})
        Touched.insert(always);
    const std::vector<std::string> after = ContentLines(After);
    const std::set<std::string> present(after.begin(), after.end());
    PIcalComponent parsed = Lib().icalcomponent_new_from_string(Before.c_str());
    ASSERT_NE(parsed, nullptr);
    const std::string written = Lib().ComponentText(parsed);
    Lib().icalcomponent_free(parsed);
    for (const std::string &line : ContentLines(written))
        if (!Touched.count(NameOf(line)) && NameOf(line) != "X-LIC-ERROR") {
            EXPECT_TRUE(present.count(line)) << "lost: " << line;
        }
}

// The value of the first line of a property in the event whose RECURRENCE-ID line is Rid (or
// the first event, for an empty Rid).
inline std::string Value(const std::string &Text, const std::string &Name, const std::string &Rid = "")
{
    bool inEvent = false, matches = Rid.empty();
    std::string found;
    for (const std::string &line : ContentLines(Text)) {
        if (line == "BEGIN:VEVENT") {
            inEvent = true;
            found.clear();
            continue;
        }
        if (line == "END:VEVENT") {
            if (matches && !found.empty())
                return found;
            inEvent = false;
            matches = Rid.empty() && false;
            continue;
        }
        if (!inEvent)
            continue;
        if (NameOf(line) == "RECURRENCE-ID" && !Rid.empty())
            matches = line == Rid;
        if (NameOf(line) == Name && found.empty())
            found = line.substr(line.find(':') + 1);
    }
    return "";
}

inline int Count(const std::string &Text, const std::string &Needle)
{
    int n = 0;
    for (std::size_t at = Text.find(Needle); at != std::string::npos; at = Text.find(Needle, at + 1))
        ++n;
    return n;
}

// A DTSTAMP written in this run (within a minute of now).
inline bool Fresh(const std::string &Stamp)
{
    const std::string now = CurrentUtcStamp();
    const std::string before = UtcStamp(QuilloraCurrentTime() - 60);
    return Stamp.size() == 16 && Stamp >= before && Stamp <= now;
}

struct TInstance {
    TDateTime Day = 0;
    int Start = 0, End = 0;
    std::string Key;
    TCalendarOccurrence Occurrence;
};

// The Index-th instance (by start) as the view shows its first day.
inline TInstance InstanceOf(const std::string &Text, std::size_t Index)
{
    TCalendarOccurrences all = Read(Text);
    std::sort(all.begin(), all.end(), [](const auto &A, const auto &B) { return A.StartTime < B.StartTime; });
    const TCalendarOccurrence &o = all.at(Index);
    TInstance i;
    i.Day = DateOf(o.StartTime);
    i.Start = MinuteOfDay(o.StartTime);
    i.End = DaysBetween(o.StartTime, o.EndTime) > 0 ? 1440 : MinuteOfDay(o.EndTime);
    i.Key = o.RecurrenceId;
    i.Occurrence = o;
    return i;
}

inline std::string Move(const std::string &Text, const TInstance &I, TDateTime NewDate, int NewStart,
                        int NewEnd, const std::string &Title = "Moved")
{
    return ChangeRecurringOccurrence(Lib(), Text, I.Occurrence.SeriesId, I.Key, I.Day, I.Start, I.End, Title,
                                     NewDate, NewStart, NewEnd, false, true);
}

// Before's lines with the instance's line replaced (or dropped, for an empty Replacement).
inline std::vector<std::string> WithInstance(const std::string &Before, const std::string &Key,
                                             const std::string &Replacement)
{
    std::vector<std::string> lines;
    for (const std::string &line : Lines(Read(Before)))
        if (line.find(" @" + Key) == std::string::npos)
            lines.push_back(line);
    if (!Replacement.empty())
        lines.push_back(Replacement + " @" + Key);
    std::sort(lines.begin(), lines.end());
    return lines;
}

inline std::string Stamp(TDateTime Day, int Minute)
{
    return CalendarStampText(IncMinutes(Day, Minute));
}

} // namespace WriteTest
