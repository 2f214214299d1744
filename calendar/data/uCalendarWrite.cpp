/*
 * Builds the iCalendar text of new events. Single events and series in UTC carry UTC stamps; other
 * series carry local times together with the VTIMEZONE block of their zone, read from the bundled
 * files, so that they keep their time of day across clock changes. Titles, UIDs and descriptions
 * go through EscapeICalText. AddNewEventDescription works afterwards on a finished text, and
 * invalid input raises std::runtime_error.
 */
#include "uCalendarWrite.h"

#include "uCalendarIcalText.h"
#include "uPaths.h"
#include "uPortableTime.h"
#include "uText.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace
{

const char *const Crlf = "\r\n";
// The quoted letters are copied literally; the result looks like 20250610T083000Z.
const char *const UtcStampPattern = "yyyymmdd\"T\"hhnnss\"Z\"";

std::string Header()
{
    return std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quillora//ZarvoCalendar//EN\r\n");
}

bool IsUtcZoneName(const std::string &Zone)
{
    return SameTextAscii(Zone, "UTC") || SameTextAscii(Zone, "Etc/UTC");
}

// The position of Line at the start of a line of Text (not inside another line's value, where
// a summary such as "END:VEVENT" would otherwise be found), or npos.
std::size_t FindLine(const std::string &Text, const std::string &Line)
{
    // The first line has no line break in front of it, so the search below would miss it.
    if (StartsWith(Text, Line))
        return 0;
    const std::size_t at = Text.find("\r\n" + Line);
    // Skips the CR LF that was part of the search, so the position is that of the line itself.
    return at == std::string::npos ? at : at + 2;
}

// The VTIMEZONE block of a zone file, its TZID replaced by the plain zone name.
std::string ZoneBlock(const std::string &Path, const std::string &TimeZone)
{
    std::ifstream in(Path, std::ios::binary);
    std::string block, line;
    bool inside = false, hasTzid = false, complete = false;
    while (std::getline(in, line)) {
        // Removes the CR that getline leaves, and trailing blanks, so the comparisons work for
        // either kind of line ending; each line gets a fresh CR LF below.
        while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ')
            line.pop_back();
        if (!inside) {
            if (line != "BEGIN:VTIMEZONE")
                continue;
            inside = true;
        }
        if (StartsWith(line, "TZID:")) {
            // The TZID here must equal the one in DTSTART and DTEND, or the event would refer to a
            // zone that the object does not define.
            line = "TZID:" + TimeZone;
            hasTzid = true;
        }
        block += line + Crlf;
        if (line == "END:VTIMEZONE") {
            complete = true;
            break;
        }
    }
    // A file that ends early or names no TZID is refused, so a partial block is not written into
    // an event.
    if (!complete || !hasTzid)
        throw std::runtime_error("The bundled calendar time zone is incomplete.");
    return block;
}

} // namespace

std::string LocalToUtcStamp(TDateTime Date, std::int32_t Minute)
{
    return UtcStamp(LocalToUtcSeconds(Date, Minute));
}

std::string UtcStamp(std::int64_t UnixSeconds)
{
    return FormatDateTime(UtcStampPattern, UnixToDateTime(UnixSeconds));
}

std::string LocalICalStamp(TDateTime Date, std::int32_t Minute)
{
    // The result is dropped on purpose: the call is here so that a time which the conversion
    // refuses with an exception is refused here too.
    LocalToUtcStamp(Date, Minute);
    TDateTime day = DateOf(Date);
    // Minute 1440 is the midnight that ends the day and is written as 000000 of the next day,
    // since hour 24 does not exist in the format. Minute 1410 gives 233000.
    if (Minute == 1440) {
        day = IncMinutes(day, 1440);
        Minute = 0;
    }
    char time[16];
    std::snprintf(time, sizeof time, "%.2d%.2d00", Minute / 60, Minute % 60);
    return FormatDateTime("yyyymmdd", day) + "T" + time;
}

std::string CurrentUtcStamp()
{
    return UtcStamp(QuilloraCurrentTime());
}

// The result holds no raw line break, so a value cannot end its line and begin another property.
std::string EscapeICalText(const std::string &Text)
{
    std::string out;
    out.reserve(Text.size() + Text.size() / 16);
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case ';':
            out += "\\;";
            break;
        case ',':
            out += "\\,";
            break;
        // CR LF counts as one break; a lone CR or a lone LF gives one as well.
        case '\r':
            if (i + 1 < Text.size() && Text[i + 1] == '\n')
                ++i;
            out += "\\n";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string NewCalendarEvent(const std::string &Uid, const std::string &Summary, TDateTime Date,
                             std::int32_t StartMinute, std::int32_t EndMinute)
{
    // The start must lie before the end within the same day, so empty events and events running
    // past midnight are refused.
    if (TrimmedView(Uid).empty() || TrimmedView(Summary).empty() || StartMinute >= EndMinute)
        throw std::runtime_error("Invalid event details.");
    const std::string start = LocalToUtcStamp(Date, StartMinute);
    const std::string end = LocalToUtcStamp(Date, EndMinute);
    return Header() + "BEGIN:VEVENT\r\nUID:" + EscapeICalText(Uid) + Crlf + "DTSTAMP:" + CurrentUtcStamp() +
           Crlf + "DTSTART:" + start + Crlf + "DTEND:" + end + Crlf + "SUMMARY:" + EscapeICalText(Summary) +
           Crlf + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

std::string NewRecurringCalendarEvent(const std::string &Uid, const std::string &Summary, TDateTime Date,
                                      std::int32_t StartMinute, std::int32_t EndMinute,
                                      const std::string &RRuleLine, const std::string &TimeZone,
                                      const std::string &NativeDir)
{
    // The rule line is inserted unescaped, so it must be a single RRULE line; a line break in it
    // would add further properties.
    if (TrimmedView(Uid).empty() || TrimmedView(Summary).empty() || StartMinute >= EndMinute ||
        !StartsWith(RRuleLine, "RRULE:") || RRuleLine.find_first_of("\r\n") != std::string::npos)
        throw std::runtime_error("Invalid recurring event details.");

    // UTC has no clock changes, so no zone block is needed and a plain event with the rule added
    // is enough.
    if (IsUtcZoneName(TimeZone)) {
        std::string text = NewCalendarEvent(Uid, Summary, Date, StartMinute, EndMinute);
        text.insert(FindLine(text, "END:VEVENT\r\n"), RRuleLine + Crlf);
        return text;
    }

    // The name becomes part of a file path and of property lines. These tests keep the path below
    // the zone folder and keep out characters such as ":" and ";" that would change a property.
    bool validName = !TimeZone.empty() && TimeZone[0] != '/' && TimeZone.find("..") == std::string::npos;
    for (char c : TimeZone)
        validName = validName && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                  (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '/' || c == '_');
    if (!validName)
        throw std::runtime_error("Invalid local calendar time zone.");

    const std::string zoneFile =
        IncludeTrailingSeparator(NativeDir) + "libical-zoneinfo/" + TimeZone + ".ics";
    // Opened once just to tell a zone that is not bundled from a damaged file, which ZoneBlock
    // reports with another message.
    std::ifstream probe(zoneFile, std::ios::binary);
    if (!probe)
        throw std::runtime_error("The bundled calendar data does not contain the local time zone: " +
                                 TimeZone);
    probe.close();
    const std::string block = ZoneBlock(zoneFile, TimeZone);

    const std::string start = LocalICalStamp(Date, StartMinute);
    const std::string end = LocalICalStamp(Date, EndMinute);
    return Header() + block + "BEGIN:VEVENT\r\nUID:" + EscapeICalText(Uid) + Crlf +
           "DTSTAMP:" + CurrentUtcStamp() + Crlf + "DTSTART;TZID=" + TimeZone + ":" + start + Crlf +
           "DTEND;TZID=" + TimeZone + ":" + end + Crlf + RRuleLine + Crlf +
           "SUMMARY:" + EscapeICalText(Summary) + Crlf + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

std::string RecurrenceUntilUtc(TDateTime Date)
{
    // Minute 1439 is 23:59 local time, so the whole last day still belongs to the series; the
    // seconds become 59 below. With a zone two hours ahead of UTC, June 10 ends in T215959Z.
    std::string stamp = LocalToUtcStamp(Date, 1439);
    // Makes sure that the three characters replaced below really are zero seconds and the "Z".
    if (!EndsWith(stamp, "00Z"))
        throw std::runtime_error("Invalid recurrence end time.");
    stamp.replace(stamp.size() - 3, 3, "59Z");
    return stamp;
}

std::string AddNewEventDescription(const std::string &Ics, const std::string &Description)
{
    const std::size_t end = FindLine(Ics, "END:VEVENT");
    // Accepts only an event that has no description yet, so a second call on the same text is
    // refused and not added twice.
    if (FindLine(Ics, "BEGIN:VEVENT") == std::string::npos || end == std::string::npos ||
        Ics.find("\r\nDESCRIPTION") != std::string::npos)
        throw std::runtime_error("Invalid new calendar event.");

    const std::string line = "DESCRIPTION:" + EscapeICalText(Description);
    // The reader refuses an object with a longer line, so it could never be shown.
    if (line.size() > MaxIcalContentLine)
        throw std::runtime_error("The event description is too long.");
    std::string folded;
    folded.reserve(line.size() + line.size() / 25 + 8);
    // Lines are folded at 75 octets. Continuation lines get 74, because their leading blank counts
    // too: 200 ASCII octets become pieces of 75, 74 and 51.
    std::size_t from = 0, limit = 75;
    while (line.size() - from > limit) {
        std::size_t cut = from + limit;
        // Never split a character: move left over UTF-8 continuation octets. Text that is all
        // continuation octets (not UTF-8) is cut at the limit rather than not at all.
        while (cut > from && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        if (cut == from)
            cut = from + limit;
        folded.append(line, from, cut - from);
        folded += "\r\n ";
        from = cut;
        limit = 74;
    }
    folded.append(line, from, std::string::npos);

    std::string result;
    result.reserve(Ics.size() + folded.size() + 2);
    // The folded property goes directly in front of END:VEVENT, so it belongs to the event;
    // everything around it is copied unchanged.
    result.append(Ics, 0, end);
    result += folded;
    result += Crlf;
    result.append(Ics, end, std::string::npos);
    return result;
}
