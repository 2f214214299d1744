/*
 * Turns participant, reminder and attachment lists into JSON texts, reads participants and
 * attachments back, maps stored ordinals to enumerators and builds the key of a reminder. The
 * writers fill an ordered array and share one dump setting. The readers share a tolerant parse and
 * a typed member lookup, so bad input yields defaults or fewer entries instead of an exception.
 * The functions keep no state between calls.
 */
#include "uCalendarRecords.h"

#include "uText.h"

#include <nlohmann/json.hpp>

namespace
{

using TOrderedJson = nlohmann::ordered_json;

// The ordered type keeps members in insertion order, where plain nlohmann::json would sort them by
// name. The replace handler matters because the default one throws on invalid UTF-8.
std::string Dump(const TOrderedJson &Value)
{
    return Value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The parsed array, or an empty one for malformed text or a value that is not an array.
nlohmann::json ParseArray(const std::string &Json)
{
    // The false turns parse exceptions off; malformed text then comes back as a discarded value.
    nlohmann::json Value = nlohmann::json::parse(Json, nullptr, false);
    if (Value.is_discarded() || !Value.is_array())
        return nlohmann::json::array();
    return Value;
}

// Found separates a present but empty string from a member that is missing or not a string; both
// return empty text.
std::string StringMember(const nlohmann::json &Object, const char *Key, bool &Found)
{
    const auto It = Object.find(Key);
    Found = It != Object.end() && It->is_string();
    return Found ? It->get<std::string>() : std::string();
}

std::string StringMember(const nlohmann::json &Object, const char *Key)
{
    bool Found = false;
    return StringMember(Object, Key, Found);
}

} // namespace

TInvitationSupport InvitationSupportFromOrdinal(std::int64_t Ordinal)
{
    // The range is tested on the 64-bit value before the cast, so a huge ordinal cannot be cut
    // down to a valid one: 3 gives isIncomplete, 4 and -1 give isUnknown. An enumerator added
    // after isIncomplete needs this bound moved.
    return Ordinal >= isUnknown && Ordinal <= isIncomplete ? static_cast<TInvitationSupport>(Ordinal)
                                                           : isUnknown;
}

TCalDAVProviderKind ProviderKindFromOrdinal(std::int64_t Ordinal)
{
    return Ordinal >= ckLegacy && Ordinal <= ckICloud ? static_cast<TCalDAVProviderKind>(Ordinal) : ckLegacy;
}

std::string CalendarParticipantsJson(const TCalendarParticipants &Participants)
{
    // Starting from array() makes an empty list dump as "[]"; a default-constructed value would
    // dump as "null".
    TOrderedJson List = TOrderedJson::array();
    for (const TCalendarParticipant &P : Participants)
        List.push_back(
            {{"name", P.Name}, {"address", P.Address}, {"status", P.Status}, {"organizer", P.Organizer}});
    return Dump(List);
}

std::string CalendarRemindersJson(const TCalendarReminders &Reminders)
{
    TOrderedJson List = TOrderedJson::array();
    for (const TCalendarReminder &R : Reminders) {
        TOrderedJson Entry = {{"method", R.Method}, {"related", R.Related}};
        if (R.HasAbsolute)
            Entry["absolute"] = FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss\"Z\"", R.Absolute);
        else
            Entry["offset"] = R.Offset;
        List.push_back(std::move(Entry));
    }
    return Dump(List);
}

std::string CalendarAttachmentsJson(const TCalendarAttachments &Attachments)
{
    TOrderedJson List = TOrderedJson::array();
    for (const TCalendarAttachment &A : Attachments) {
        TOrderedJson Entry = {{"title", A.Title}};
        if (A.HasUrl)
            Entry["url"] = A.Url;
        List.push_back(std::move(Entry));
    }
    return Dump(List);
}

TCalendarParticipants ReadCalendarParticipants(const std::string &Json)
{
    TCalendarParticipants Result;
    for (const nlohmann::json &Item : ParseArray(Json)) {
        if (!Item.is_object())
            continue;
        TCalendarParticipant P;
        P.Name = StringMember(Item, "name");
        P.Address = StringMember(Item, "address");
        P.Status = StringMember(Item, "status");
        const auto Organizer = Item.find("organizer");
        // The type is tested first because get<bool> throws on other types; an "organizer" of 1
        // therefore reads as false.
        P.Organizer = Organizer != Item.end() && Organizer->is_boolean() && Organizer->get<bool>();
        Result.push_back(std::move(P));
    }
    return Result;
}

TCalendarAttachments ReadCalendarAttachments(const std::string &Json)
{
    TCalendarAttachments Result;
    for (const nlohmann::json &Item : ParseArray(Json)) {
        if (!Item.is_object())
            continue;
        TCalendarAttachment A;
        bool Found = false;
        const std::string Title = StringMember(Item, "title", Found);
        // The record's default title survives unless a string was found; an empty string does
        // replace it.
        if (Found)
            A.Title = Title;
        // HasUrl serves as the found flag, so its default of true is always overwritten.
        A.Url = StringMember(Item, "url", A.HasUrl);
        Result.push_back(std::move(A));
    }
    return Result;
}

std::string CalendarReminderKey(const TCalendarReminder &Reminder)
{
    // A "Popup" reminder 600 seconds before "start" gives "popup|start|-600". An absolute one puts
    // 0 here, so a leftover Offset cannot change its key.
    std::string Key = LowerAscii(Reminder.Method) + "|" + LowerAscii(Reminder.Related) + "|" +
                      std::to_string(Reminder.HasAbsolute ? 0 : Reminder.Offset);
    if (Reminder.HasAbsolute)
        Key += "|" + FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss", Reminder.Absolute);
    return Key;
}
