/*
 * Cuts a calendar text into physical lines, joins folded ones and passes each finished content
 * line to a checker, which copies it to the output or throws. A line is finished only once the
 * next unfolded line or the end of the text is reached. The checker's depth and time zone counters
 * run over the whole text, so lines must arrive in order and one checker serves one text.
 */
#include "uCalendarIcalText.h"

#include "uText.h"

namespace
{

// The content line's name (before its first ";" or ":") and value (after the first ":").
void SplitContentLine(std::string_view Line, std::string_view &Name, std::string_view &Value)
{
    const std::size_t colon = Line.find(':');
    // npos is the largest size, so min picks the mark that exists: in "RRULE:FREQ=DAILY;COUNT=2"
    // the colon at 5 wins over the semicolon at 16.
    const std::size_t nameEnd = std::min(Line.find(';'), colon);
    Name = Line.substr(0, nameEnd == std::string_view::npos ? Line.size() : nameEnd);
    Value = colon == std::string_view::npos ? std::string_view() : Line.substr(colon + 1);
}

// A rule's FREQ value more frequent than monthly.
bool FrequentRule(std::string_view Rule)
{
    while (!Rule.empty()) {
        const std::size_t end = Rule.find(';');
        const std::string_view part = TrimmedView(Rule.substr(0, end));
        if (part.size() > 5 && SameTextAscii(part.substr(0, 5), "FREQ=")) {
            const std::string_view freq = TrimmedView(part.substr(5));
            for (const char *word : {"SECONDLY", "MINUTELY", "HOURLY", "DAILY", "WEEKLY"})
                if (SameTextAscii(freq, word))
                    return true;
        }
        // Without this break, npos + 1 would wrap to 0, remove nothing and loop for ever.
        if (end == std::string_view::npos)
            break;
        Rule.remove_prefix(end + 1);
    }
    return false;
}

class TTextChecker
{
public:
    explicit TTextChecker(std::size_t Size) { Out.reserve(Size + Size / 64 + 16); }

    void Line(std::string_view Line)
    {
        if (Line.empty())
            return;
        std::string_view name, value;
        SplitContentLine(Line, name, value);
        if (SameTextAscii(name, "BEGIN")) {
            if (++Depth > MaxIcalNesting)
                throw ECalendarObjectRefused();
            // An outer VTIMEZONE's own BEGIN is not counted, because TimeZoneDepth is set only
            // afterwards.
            if (TimeZoneDepth > 0 && ++TimeZoneParts > MaxIcalTimeZoneParts)
                throw ECalendarObjectRefused();
            if (TimeZoneDepth == 0 && SameTextAscii(TrimmedView(value), "VTIMEZONE"))
                TimeZoneDepth = Depth;
        } else if (SameTextAscii(name, "END")) {
            // Compared before Depth drops: with VCALENDAR at 1, VTIMEZONE at 2 and STANDARD at 3,
            // the END at 3 keeps the zone open and the END at 2 closes it.
            if (Depth == TimeZoneDepth)
                TimeZoneDepth = 0;
            if (Depth > 0)
                --Depth;
        } else if (TimeZoneDepth > 0 && Depth > TimeZoneDepth &&
                   (SameTextAscii(name, "RRULE") || SameTextAscii(name, "EXRULE")) && FrequentRule(value)) {
            throw ECalendarObjectRefused();
        }
        AppendValidUtf8(Out, Line);
        Out += "\r\n";
    }

    std::string Out;

private:
    int Depth = 0;
    int TimeZoneDepth = 0; // the depth of the open VTIMEZONE, 0 outside one
    int TimeZoneParts = 0; // over the whole text
};

} // namespace

std::string PrepareIcalText(std::string_view Text)
{
    TTextChecker checker(Text.size());
    std::string line;
    bool haveLine = false;
    std::size_t i = 0;
    const std::size_t n = Text.size();
    while (i < n) {
        // One physical line and its end: LF, CR LF, CR CR LF or a bare CR.
        std::size_t end = i;
        while (end < n && Text[end] != '\r' && Text[end] != '\n')
            ++end;
        std::string_view physical = Text.substr(i, end - i);
        if (end < n && Text[end] == '\r') {
            if (end + 1 < n && Text[end + 1] == '\n')
                end += 2;
            else if (end + 2 < n && Text[end + 1] == '\r' && Text[end + 2] == '\n')
                end += 3;
            else
                ++end;
        } else if (end < n) {
            ++end;
        }
        i = end;

        // Only one leading blank is the fold mark; further blanks are content. The first physical
        // line has nothing to continue, so it keeps its blank.
        if (haveLine && !physical.empty() && (physical[0] == ' ' || physical[0] == '\t')) {
            physical.remove_prefix(1);
        } else {
            if (haveLine)
                checker.Line(line);
            line.clear();
            haveLine = true;
        }
        // Tested before appending, so the buffer never outgrows the limit however many folds
        // arrive.
        if (line.size() + physical.size() > MaxIcalContentLine)
            throw ECalendarObjectRefused();
        line.append(physical);
    }
    if (haveLine)
        checker.Line(line);
    // Out is a member, so without the move the return would copy the whole text.
    return std::move(checker.Out);
}
