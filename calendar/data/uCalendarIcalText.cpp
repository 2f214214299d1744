#include "uCalendarIcalText.h"

#include "uText.h"

namespace
{

const char ReplacementCharacter[] = "\xEF\xBF\xBD"; // U+FFFD

// Appends Text with every ill-formed UTF-8 sequence (a stray continuation byte, an overlong or
// surrogate form, a sequence cut short) replaced by one U+FFFD per maximal ill-formed part.
void AppendValidUtf8(std::string &Out, std::string_view Text)
{
    std::size_t i = 0;
    const std::size_t n = Text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(Text[i]);
        if (c < 0x80) {
            // Runs of ASCII are the common case: copy them at once.
            std::size_t j = i + 1;
            while (j < n && static_cast<unsigned char>(Text[j]) < 0x80)
                ++j;
            Out.append(Text.data() + i, j - i);
            i = j;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        }
        if (length == 0) {
            Out += ReplacementCharacter;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool valid = true;
        for (int k = 1; k < length; ++k, ++j) {
            const auto b = j < n ? static_cast<unsigned char>(Text[j]) : 0;
            const unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
            if (j >= n || b < lo || b > hi) {
                valid = false;
                break;
            }
        }
        if (valid)
            Out.append(Text.data() + i, j - i);
        else
            Out += ReplacementCharacter;
        i = j;
    }
}

// The content line's name (before its first ";" or ":") and value (after the first ":").
void SplitContentLine(std::string_view Line, std::string_view &Name, std::string_view &Value)
{
    const std::size_t colon = Line.find(':');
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
            if (TimeZoneDepth > 0 && ++TimeZoneParts > MaxIcalTimeZoneParts)
                throw ECalendarObjectRefused();
            if (TimeZoneDepth == 0 && SameTextAscii(TrimmedView(value), "VTIMEZONE"))
                TimeZoneDepth = Depth;
        } else if (SameTextAscii(name, "END")) {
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

        if (haveLine && !physical.empty() && (physical[0] == ' ' || physical[0] == '\t')) {
            physical.remove_prefix(1);
        } else {
            if (haveLine)
                checker.Line(line);
            line.clear();
            haveLine = true;
        }
        if (line.size() + physical.size() > MaxIcalContentLine)
            throw ECalendarObjectRefused();
        line.append(physical);
    }
    if (haveLine)
        checker.Line(line);
    return std::move(checker.Out);
}
