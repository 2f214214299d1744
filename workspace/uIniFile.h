#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// Raised when the settings file cannot be read or written, or when a name or value cannot be
// stored in it; what() is a finished sentence.
class EIniFile : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One INI file, read when the object is created and written through on every write.
//
// Format rules:
// - A section line is "[" name "]" (blanks around the line and inside the brackets are ignored);
//   a value line is key "=" value. The key is the text before the first "=", without blanks at
//   its ends; the value is everything after that "=" up to the end of the line, exactly as it
//   stands. Carriage returns at the end of a line (before its line feed, or at the end of the
//   file) belong to the line ending, never to the line, however many there are.
// - Section and key names are compared without regard to ASCII case.
// - Lines whose first non-blank character is ";" or "#", blank lines, lines before the first
//   section and any line that is neither a section nor a value line are kept as they are and
//   ignored on reading. A damaged section line (starting with "[" but not a section line) ends
//   the section before it, so the values after it belong to no section.
// - A section may occur more than once and a key more than once in a section. Reading takes the
//   first occurrence of the key, looking through the occurrences of its section in file order.
//   Writing goes to the first occurrence of the section: it replaces the key's first line there,
//   or appends the key to it (a new section goes at the end of the file); so a written value is
//   the one read back. Every other line stays as it was, so nothing that was in the file is lost
//   when it is written back.
// - ReadInteger accepts optional blanks, an optional sign and decimal digits that fit a 32-bit
//   integer, optionally followed by blanks; anything else reads as the default.
// - ReadBool: a missing or empty value reads as the default; otherwise the value is true exactly
//   when its first character is "1". Booleans are written as "1" and "0".
//
// Every write first re-reads the file (so that writes through another object on the same file
// are not lost), changes its lines and replaces the whole file atomically: a crash or a full
// disk leaves either the old or the new file, never a half-written one. A failed write raises
// EIniFile and leaves both the file and this object's contents as they were before the call.
// Writes that belong together (the service list and its count, the window's bounds) are made
// inside one TIniUpdate: they reach the file in one replace, so a crash leaves all or none.
//
// A missing file reads as empty and is created by the first write (its folder must exist). A
// file that exists but cannot be read raises EIniFile, so that no later write can replace it
// with an empty one.
//
// Not thread-safe: one object per operation, used by one thread.
class TIniFile
{
public:
    explicit TIniFile(std::string FileName);

    std::string ReadString(const std::string &Section, const std::string &Key,
                           const std::string &Default) const;
    int ReadInteger(const std::string &Section, const std::string &Key, int Default) const;
    bool ReadBool(const std::string &Section, const std::string &Key, bool Default) const;

    // Section and key names must be non-empty, without line breaks and without blanks at their
    // ends; a section name must not contain "]", a key must not contain "=" nor begin with "[",
    // ";" or "#". Values must not contain a line break (a value is one line). Names or values
    // that break these rules raise EIniFile and nothing is written.
    void WriteString(const std::string &Section, const std::string &Key, const std::string &Value);
    void WriteInteger(const std::string &Section, const std::string &Key, int Value);
    void WriteBool(const std::string &Section, const std::string &Key, bool Value);

    bool SectionExists(const std::string &Section) const;
    bool ValueExists(const std::string &Section, const std::string &Key) const;
    // Distinct names in order of first occurrence, spelled as at that occurrence.
    std::vector<std::string> ReadSections() const;
    std::vector<std::string> ReadSectionKeys(const std::string &Section) const;

    const std::string &FileName() const { return FFileName; }

    // Groups the writes until the matching EndUpdate: the file is re-read once, the writes change
    // this object at once (reads see them) and the outermost EndUpdate writes them in one atomic
    // replace. Groups nest. Use TIniUpdate rather than calling these directly.
    void BeginUpdate();
    // Raises EIniFile when the file cannot be written, or when an inner group was abandoned; the
    // object is then as before the outermost BeginUpdate and the file is unchanged.
    void EndUpdate();
    // Abandons the group: nothing of it is written and, once the outermost group ends, the
    // object is as before it began.
    void CancelUpdate() noexcept;

private:
    enum TLineKind { OtherLine, SectionLine, ValueLine, BrokenSectionLine };
    struct TLine {
        std::string Text; // the line as it stands in the file, without its line break
        TLineKind Kind = OtherLine;
        std::string Name;         // section name or key, without blanks at the ends
        std::size_t ValuePos = 0; // value lines: offset of the value in Text
    };

    std::string FFileName;
    bool FByteOrderMark = false;
    std::vector<TLine> FLines;
    int FUpdateDepth = 0;
    bool FUpdateAbandoned = false;
    bool FSavedByteOrderMark = false;
    std::vector<TLine> FSavedLines; // the contents before the outermost BeginUpdate

    void Load();
    void RestoreSaved() noexcept;
    // Sets Key of Section in FLines (the write rules above).
    void Apply(const std::string &Section, const std::string &Key, const std::string &Value);
    std::string Serialize() const;
    // Index of the value line of Key in Section, or -1.
    long FindValue(const std::string &Section, const std::string &Key) const;
};

// One group of writes on a TIniFile: begun by the constructor, written by Commit, abandoned by
// the destructor when Commit was not reached (an exception on the way leaves the file as it was).
class TIniUpdate
{
public:
    explicit TIniUpdate(TIniFile &Ini) : FIni(Ini) { FIni.BeginUpdate(); }
    ~TIniUpdate()
    {
        if (!FDone)
            FIni.CancelUpdate();
    }
    TIniUpdate(const TIniUpdate &) = delete;
    TIniUpdate &operator=(const TIniUpdate &) = delete;
    void Commit()
    {
        FDone = true;
        FIni.EndUpdate();
    }

private:
    TIniFile &FIni;
    bool FDone = false;
};
