/*
 * Parses an INI file into a list of lines, answers reads by scanning that list, and writes it back
 * whole. Each line keeps its original text beside what was parsed from it, so lines that mean
 * nothing here survive a save. A write checks its names, opens an update group that saves the
 * current lines and loads the file afresh, edits the lines in memory, and lets the outermost end
 * of the group replace the file. If that fails or the group is abandoned, the saved lines come
 * back. Loading discards the list, so the saved copy must be taken first.
 */
#include "uIniFile.h"

#include "uAtomicFile.h"
#include "uFileRead.h"
#include "uText.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <unordered_set>

namespace
{

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// Spaces and tabs only, unlike TrimText in uText.h: the settings format keeps other bytes.
bool IsBlank(char C)
{
    return C == ' ' || C == '\t';
}

std::string_view TrimBlanks(std::string_view S)
{
    while (!S.empty() && IsBlank(S.front()))
        S.remove_prefix(1);
    while (!S.empty() && IsBlank(S.back()))
        S.remove_suffix(1);
    return S;
}

bool HasLineBreak(std::string_view S)
{
    return S.find_first_of("\r\n") != std::string_view::npos;
}

void CheckSectionName(const std::string &Section)
{
    // A name with blanks at its ends would load trimmed and no longer equal the one written, so a
    // size that changes on trimming is refused.
    if (Section.empty() || HasLineBreak(Section) || TrimBlanks(Section).size() != Section.size() ||
        Section.find(']') != std::string::npos)
        throw EIniFile("The settings section name \"" + Section + "\" cannot be stored.");
}

void CheckKeyName(const std::string &Key)
{
    // Each refused form would load as something else: key "a=b" with value "1" makes the line
    // "a=b=1", which reads back as key "a" with value "b=1", while a leading "[", ";" or "#" turns
    // the line into a section line or a comment.
    if (Key.empty() || HasLineBreak(Key) || TrimBlanks(Key).size() != Key.size() ||
        Key.find('=') != std::string::npos || Key.front() == '[' || Key.front() == ';' || Key.front() == '#')
        throw EIniFile("The settings key \"" + Key + "\" cannot be stored.");
}

} // namespace

TIniFile::TIniFile(std::string FileName) : FFileName(std::move(FileName))
{
    Load();
}

void TIniFile::Load()
{
    std::string contents;
    FLines.clear();
    FByteOrderMark = false;
    if (const int error = ReadWholeFile(FFileName, contents)) {
        // Only a missing file counts as empty. Any other error must raise, or the next save would
        // put an almost empty file in place of one that merely could not be read.
        if (error == ENOENT)
            return;
        throw EIniFile("Unable to read the settings file " + FFileName + ": " + std::strerror(error) + ".");
    }
    std::string_view rest(contents);
    // Left in place, the mark would be part of the first line, and a "[" right after it would not
    // be seen as a section line. The flag lets Serialize put the mark back.
    if (rest.substr(0, ByteOrderMark.size()) == ByteOrderMark) {
        FByteOrderMark = true;
        rest.remove_prefix(ByteOrderMark.size());
    }
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view text = rest.substr(0, end);
        // The last line may lack a line feed, in which case the rest is consumed whole. A file
        // that ends in a line feed yields no extra empty line.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        while (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);

        TLine line;
        line.Text = std::string(text);
        const std::string_view trimmed = TrimBlanks(text);
        if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') {
            // comment or blank line
        } else if (trimmed.front() == '[') {
            // A damaged section line still ends the section before it: its keys belong to no
            // section rather than to the wrong one.
            line.Kind = BrokenSectionLine;
            if (trimmed.size() >= 2 && trimmed.back() == ']') {
                const std::string_view name = TrimBlanks(trimmed.substr(1, trimmed.size() - 2));
                if (!name.empty()) {
                    line.Kind = SectionLine;
                    line.Name = std::string(name);
                }
            }
        } else if (const auto eq = text.find('='); eq != std::string_view::npos) {
            const std::string_view key = TrimBlanks(text.substr(0, eq));
            if (!key.empty()) {
                line.Kind = ValueLine;
                line.Name = std::string(key);
                // The offset counts in the untrimmed text, because that is what is stored: "  Name
                // = x" has its "=" at 7, so ValuePos is 8 and the value is " x", blank included.
                line.ValuePos = eq + 1;
            }
        }
        FLines.push_back(std::move(line));
    }
}

std::string TIniFile::Serialize() const
{
    std::string out;
    if (FByteOrderMark)
        out += ByteOrderMark;
    // Every line ends in a bare line feed, so a save turns CRLF endings into LF and ends an
    // unterminated last line.
    for (const auto &line : FLines) {
        out += line.Text;
        out += '\n';
    }
    return out;
}

long TIniFile::FindValue(const std::string &Section, const std::string &Key) const
{
    // Every section line, damaged or not, decides this anew, so the scan goes on into later
    // occurrences of the section when an earlier one lacks the key.
    bool inSection = false;
    for (std::size_t i = 0; i < FLines.size(); ++i) {
        const TLine &line = FLines[i];
        if (line.Kind == SectionLine || line.Kind == BrokenSectionLine)
            inSection = line.Kind == SectionLine && SameTextAscii(line.Name, Section);
        else if (line.Kind == ValueLine && inSection && SameTextAscii(line.Name, Key))
            return static_cast<long>(i);
    }
    return -1;
}

std::string TIniFile::ReadString(const std::string &Section, const std::string &Key,
                                 const std::string &Default) const
{
    const long i = FindValue(Section, Key);
    if (i < 0)
        return Default;
    const TLine &line = FLines[static_cast<std::size_t>(i)];
    return line.Text.substr(line.ValuePos);
}

int TIniFile::ReadInteger(const std::string &Section, const std::string &Key, int Default) const
{
    const long i = FindValue(Section, Key);
    if (i < 0)
        return Default;
    const TLine &line = FLines[static_cast<std::size_t>(i)];
    std::string_view text = TrimBlanks(std::string_view(line.Text).substr(line.ValuePos));
    // std::from_chars takes a minus sign but no plus, so the plus is removed here. The digit check
    // then keeps "+-5" from reading as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() < '0' || text.front() > '9')
            return Default;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    // Stopping short of the end, as with "12px", or overflowing int gives the default rather than
    // a partial number.
    if (error != std::errc() || end != text.data() + text.size())
        return Default;
    return value;
}

bool TIniFile::ReadBool(const std::string &Section, const std::string &Key, bool Default) const
{
    const long i = FindValue(Section, Key);
    if (i < 0)
        return Default;
    const TLine &line = FLines[static_cast<std::size_t>(i)];
    // An empty value puts ValuePos at the end of the text, where there is no character to test.
    // Blanks are not skipped below, so "Key= 1" reads as false.
    if (line.ValuePos >= line.Text.size())
        return Default;
    return line.Text[line.ValuePos] == '1';
}

void TIniFile::WriteString(const std::string &Section, const std::string &Key, const std::string &Value)
{
    // The checks come before the group opens, so a refused name or value does not by itself
    // abandon a group the caller already has open.
    CheckSectionName(Section);
    CheckKeyName(Key);
    if (HasLineBreak(Value))
        throw EIniFile("The value of the setting \"" + Key + "\" cannot contain a line break.");
    // Inside a caller's group this only nests: nothing is re-read, and Commit leaves the writing
    // to the outermost group.
    TIniUpdate update(*this);
    Apply(Section, Key, Value);
    update.Commit();
}

void TIniFile::Apply(const std::string &Section, const std::string &Key, const std::string &Value)
{
    // The lines of the section's first occurrence start at first.
    std::size_t first = std::string::npos;
    for (std::size_t i = 0; i < FLines.size() && first == std::string::npos; ++i)
        if (FLines[i].Kind == SectionLine && SameTextAscii(FLines[i].Name, Section))
            first = i + 1;
    if (first == std::string::npos) {
        // A blank line sets the new section off, unless the file is empty or already ends in one.
        if (!FLines.empty() && !TrimBlanks(FLines.back().Text).empty())
            FLines.push_back(TLine{});
        TLine header;
        header.Kind = SectionLine;
        header.Name = Section;
        header.Text = "[" + Section + "]";
        FLines.push_back(std::move(header));
        first = FLines.size();
    }
    // Starts right below the header, which is where the key goes if the section has no value
    // lines.
    std::size_t insertAt = first;
    for (std::size_t i = first;
         i < FLines.size() && FLines[i].Kind != SectionLine && FLines[i].Kind != BrokenSectionLine; ++i) {
        if (FLines[i].Kind != ValueLine)
            continue;
        if (SameTextAscii(FLines[i].Name, Key)) {
            // Only the text after "=" changes, so the key's spelling and the blanks around it stay
            // as the file had them.
            FLines[i].Text.replace(FLines[i].ValuePos, std::string::npos, Value);
            return;
        }
        // Comments and blank lines that close the section stay below the new key: with the header
        // at 0, "A=1" at 1 and a blank line at 2, the key is inserted at 2, before the blank.
        insertAt = i + 1; // after the last value line of the section
    }
    TLine line;
    line.Kind = ValueLine;
    line.Name = Key;
    line.Text = Key + "=" + Value;
    line.ValuePos = Key.size() + 1;
    FLines.insert(FLines.begin() + static_cast<long>(insertAt), std::move(line));
}

void TIniFile::BeginUpdate()
{
    // Only the outermost group saves and re-reads; a re-read in an inner one would drop the
    // changes the outer group has made so far.
    if (FUpdateDepth++ > 0)
        return;
    FSavedLines = FLines;
    FSavedByteOrderMark = FByteOrderMark;
    FUpdateAbandoned = false;
    // Apply the changes to what is on disk now, so that writes made through another object on
    // the same file survive.
    try {
        Load();
    } catch (...) {
        // The constructor of TIniUpdate fails along with this call, so its destructor never runs
        // to lower the depth.
        --FUpdateDepth;
        RestoreSaved();
        throw;
    }
}

void TIniFile::EndUpdate()
{
    // The depth reaches zero before anything can raise, so after a failure the next BeginUpdate
    // starts a new outermost group.
    if (--FUpdateDepth > 0)
        return;
    if (FUpdateAbandoned) {
        RestoreSaved();
        throw EIniFile("The settings were not saved to " + FFileName + ".");
    }
    try {
        WriteFileAtomically(FFileName, Serialize());
    } catch (const EFileWrite &e) {
        RestoreSaved();
        throw EIniFile(e.what());
    }
    FSavedLines.clear();
}

void TIniFile::CancelUpdate() noexcept
{
    if (FUpdateDepth == 0)
        return;
    // Stays set until the next outermost BeginUpdate, so cancelling an inner group makes the outer
    // EndUpdate raise instead of saving part of the changes.
    FUpdateAbandoned = true;
    if (--FUpdateDepth == 0)
        RestoreSaved();
}

void TIniFile::RestoreSaved() noexcept
{
    FLines = std::move(FSavedLines);
    FByteOrderMark = FSavedByteOrderMark;
    // A moved-from vector has unspecified contents, hence the explicit clear.
    FSavedLines.clear();
}

void TIniFile::WriteInteger(const std::string &Section, const std::string &Key, int Value)
{
    WriteString(Section, Key, std::to_string(Value));
}

void TIniFile::WriteBool(const std::string &Section, const std::string &Key, bool Value)
{
    WriteString(Section, Key, Value ? "1" : "0");
}

bool TIniFile::SectionExists(const std::string &Section) const
{
    for (const auto &line : FLines)
        if (line.Kind == SectionLine && SameTextAscii(line.Name, Section))
            return true;
    return false;
}

bool TIniFile::ValueExists(const std::string &Section, const std::string &Key) const
{
    return FindValue(Section, Key) >= 0;
}

std::vector<std::string> TIniFile::ReadSections() const
{
    std::vector<std::string> result;
    std::unordered_set<std::string> seen;
    // Lower-cased names go into the set and the original spelling into the result, so "[Main]"
    // followed by "[MAIN]" lists only "Main".
    for (const auto &line : FLines)
        if (line.Kind == SectionLine && seen.insert(LowerAscii(line.Name)).second)
            result.push_back(line.Name);
    return result;
}

std::vector<std::string> TIniFile::ReadSectionKeys(const std::string &Section) const
{
    std::vector<std::string> result;
    std::unordered_set<std::string> seen;
    // Keys are gathered from all occurrences of the section, matching how FindValue searches.
    bool inSection = false;
    for (const auto &line : FLines) {
        if (line.Kind == SectionLine || line.Kind == BrokenSectionLine)
            inSection = line.Kind == SectionLine && SameTextAscii(line.Name, Section);
        else if (line.Kind == ValueLine && inSection && seen.insert(LowerAscii(line.Name)).second)
            result.push_back(line.Name);
    }
    return result;
}
