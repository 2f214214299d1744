/*
 * Converts between what a user types in the event editor and the values behind it. Times travel as
 * minutes of the day from 0 to 1440, where 1440 stands for midnight at the end of the day; the
 * formatter's text for it is read back as 1440 only for an end time. Guest text is split,
 * validated and deduplicated into a list, and names are reduced to one or two initials.
 */
#include "uEventEditorValues.h"

#include "uText.h"

#include <cstdio>
#include <stdexcept>

namespace
{

constexpr std::size_t MaxGuests = 100;

bool IsLetterOrDigit(char C)
{
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9');
}

bool IsLocalPartChar(char C)
{
    static const std::string_view Allowed = "!#$%&'*+-./=?^_{|}~`";
    return IsLetterOrDigit(C) || Allowed.find(C) != std::string_view::npos;
}

// A plain ASCII check, not the full mail address grammar. The split is at the first "@"; a second
// one fails the domain loop, which allows only letters, digits, "-" and ".". No dot is required in
// the domain, so "a@b" passes.
bool IsValidGuestEmail(const std::string &Address)
{
    if (Address.size() < 3 || Address.size() > 254)
        return false;
    const std::size_t At = Address.find('@');
    if (At == std::string::npos || At == 0 || At == Address.size() - 1)
        return false;
    for (std::size_t I = 0; I < At; ++I)
        if (!IsLocalPartChar(Address[I]))
            return false;
    for (std::size_t I = At + 1; I < Address.size(); ++I)
        if (!IsLetterOrDigit(Address[I]) && Address[I] != '-' && Address[I] != '.')
            return false;
    const char DomainFirst = Address[At + 1];
    const char DomainLast = Address.back();
    return Address[0] != '.' && Address[At - 1] != '.' && DomainFirst != '-' && DomainFirst != '.' &&
           DomainLast != '-' && DomainLast != '.' && Address.find("..") == std::string::npos;
}

bool IsBlank(char C)
{
    return C == ' ' || C == '\t' || C == '\r' || C == '\n';
}

// One whole UTF-8 sequence at Index (by its lead octet), a single octet upper-cased.
std::string GuestInitialAt(const std::string &Name, std::size_t Index)
{
    const auto Lead = static_cast<unsigned char>(Name[Index]);
    std::size_t Length = 1;
    if ((Lead & 0xE0) == 0xC0)
        Length = 2;
    else if ((Lead & 0xF0) == 0xE0)
        Length = 3;
    else if ((Lead & 0xF8) == 0xF0)
        Length = 4;
    if (Length == 1)
        return UpperAscii(Name.substr(Index, 1));
    return Name.substr(Index, Length);
}

} // namespace

std::string FormatEventTime(std::int32_t Minute)
{
    if (Minute < 0 || Minute > 1440)
        throw std::runtime_error("Invalid event time.");
    if (Minute == 1440)
        return "12:00 AM (next day)";
    const std::int32_t H = Minute / 60;
    const std::int32_t M = Minute % 60;
    char Buffer[32];
    // Hours 0 and 12 both print as 12: minute 5 gives "12:05 AM", 725 gives "12:05 PM" and 785
    // gives "1:05 PM".
    std::snprintf(Buffer, sizeof Buffer, "%d:%.2d %s", H % 12 == 0 ? 12 : H % 12, M, H < 12 ? "AM" : "PM");
    return Buffer;
}

bool ParseEventTime(const std::string &Text, bool IsEnd, std::int32_t &Minute)
{
    Minute = 0;
    std::string S = UpperAscii(TrimText(Text));
    bool NextDay = false;
    // The suffix is 10 characters long, and EndsWith guarantees they are there before they are cut
    // off.
    if (S.size() > 9 && EndsWith(S, "(NEXT DAY)")) {
        NextDay = true;
        S = TrimText(S.substr(0, S.size() - 10));
    }
    if (S.size() <= 2 || !(EndsWith(S, "AM") || EndsWith(S, "PM")))
        return false;
    const bool Pm = EndsWith(S, "PM");
    const std::string Body = TrimText(S.substr(0, S.size() - 2));
    // Five characters fit "12:59". Together with the digit check below, this keeps std::stoi from
    // throwing on bad or overflowing text.
    if (Body.empty() || Body.size() > 5)
        return false;
    for (char C : Body)
        if (!(C >= '0' && C <= '9') && C != ':')
            return false;
    const std::size_t Colon = Body.find(':');
    std::string HourText = Body;
    std::string MinuteText = "0";
    if (Colon != std::string::npos) {
        // A colon needs an hour before it and exactly two digits after it, so ":30", "9:5" and
        // "9:30:0" are refused.
        if (Colon == 0 || Body.size() - Colon - 1 != 2 || Body.find(':', Colon + 1) != std::string::npos)
            return false;
        HourText = Body.substr(0, Colon);
        MinuteText = Body.substr(Colon + 1);
    }
    const int Hour = std::stoi(HourText);
    const int Min = std::stoi(MinuteText);
    if (Hour < 1 || Hour > 12 || Min < 0 || Min > 59)
        return false;
    // Hour 12 counts as 0 before the PM half-day is added: "12:30 PM" gives 0 + 30 + 720 = 750,
    // and "12:30 AM" gives 30.
    const std::int32_t Value = (Hour % 12) * 60 + Min + (Pm ? 720 : 0);
    // An end time of "12:00 AM" becomes 1440 even without the suffix; as a start time it stays 0.
    const bool MidnightEnd = IsEnd && Value == 0;
    if (NextDay && !MidnightEnd)
        return false;
    Minute = MidnightEnd ? 1440 : Value;
    return true;
}

bool ParseGuestAddresses(const std::string &Text, TGuestAddresses &Addresses, std::string &Error)
{
    Addresses.clear();
    Error.clear();
    std::string Piece;
    // Handles the piece collected so far and returns false only on an error. Empty pieces are
    // skipped, so doubled or trailing separators do no harm.
    const auto FlushGuestAddress = [&]() {
        const std::string Address = TrimText(Piece);
        Piece.clear();
        if (Address.empty())
            return true;
        if (!IsValidGuestEmail(Address)) {
            Error = "Enter valid email addresses separated by commas.";
            return false;
        }
        // Duplicates are dropped before the limit is checked, so repeating a guest when 100 are
        // already listed is not an error. The first spelling is kept.
        for (const std::string &Taken : Addresses)
            if (SameTextAscii(Taken, Address))
                return true;
        if (Addresses.size() >= MaxGuests) {
            Error = "Enter no more than 100 guests.";
            return false;
        }
        Addresses.push_back(Address);
        return true;
    };
    for (char C : Text) {
        if (C == '\n' || C == '\r' || C == ',' || C == ';') {
            if (!FlushGuestAddress())
                return false;
        } else {
            Piece += C;
        }
    }
    // The last address has no separator after it, so it is flushed here.
    return FlushGuestAddress();
}

std::string GuestNameInitials(const std::string &Name)
{
    const std::string Trimmed = TrimText(Name);
    if (Trimmed.empty())
        return std::string();
    std::string Result = GuestInitialAt(Trimmed, 0);
    std::size_t LastWord = 0;
    // A word starts at a non-blank after a blank, and the last such index wins: "ann b. lee" gives
    // "AL". With a single word LastWord stays 0 and only one initial is returned.
    for (std::size_t I = 1; I < Trimmed.size(); ++I)
        if (!IsBlank(Trimmed[I]) && IsBlank(Trimmed[I - 1]))
            LastWord = I;
    if (LastWord > 0)
        Result += GuestInitialAt(Trimmed, LastWord);
    return Result;
}
