#pragma once

// The value types that carry calendar data between the cache, the iCalendar reader and writers,
// the provider clients, the main window and the calendar view. Plain records with value
// semantics; lists travel as std::vector snapshots. Enumerations are stored and passed by
// ordinal in the order declared here.
//
// Three rich text fields (Participants, Reminders, Attachments) hold JSON arrays of objects. The
// writers below produce them; an empty list is written exactly as "[]", which the cache's
// reminder filter compares with.

#include "uCalendarDateTime.h"
#include "uSharedText.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// ---- Enumerations (ordinals from 0, in this order) ----

enum TCalendarViewMode : std::int32_t {
    cvDay,
    cvWeek,
    cvWork,
    cvMonth,
    cvTwoMonths,
    cvThreeMonths,
    cvYear,
    cvAgenda,
    cvCustom
};

enum TInvitationSupport : std::int32_t { isUnknown, isNotAdvertised, isAdvertised, isIncomplete };

// ckLegacy: registrations from before the provider was recorded.
enum TCalDAVProviderKind : std::int32_t { ckLegacy, ckGeneric, ckZoho, ckFastmail, ckICloud };

// rfWeekdays: Monday to Friday every week.
enum TRecurrenceFrequency : std::int32_t { rfNone, rfDaily, rfWeekdays, rfWeekly, rfMonthly, rfYearly };

enum TRecurrenceEnd : std::int32_t { reNever, reOnDate, reAfterCount };

enum TTaskProvider : std::int32_t { tpGoogle, tpMicrosoft, tpCalDAV };

// cmUnavailable: no service of that provider has the address; cmSignedOut: only signed-out
// services have it; cmUnique: exactly one signed-in service has it; cmAmbiguous: several do.
enum TContactMatch : std::int32_t { cmUnavailable, cmSignedOut, cmUnique, cmAmbiguous };

// Ordinal read back from storage; a value outside the enumeration maps to its first value.
TInvitationSupport InvitationSupportFromOrdinal(std::int64_t Ordinal);
TCalDAVProviderKind ProviderKindFromOrdinal(std::int64_t Ordinal);

// ---- Cache records ----

// One row of the calendar list.
struct TZarvoCalendarInfo {
    std::string Id;
    std::string Name;  // trimmed, never empty
    std::string Color; // "#" and six lower-case hex digits
    bool Visible = false;
    bool IsSample = false; // a local calendar whose events live in the cache's events table
};
using TZarvoCalendarInfos = std::vector<TZarvoCalendarInfo>;

// One displayed event: a local event, or one day of a cached remote occurrence (an occurrence
// spanning several days yields one TZarvoEvent per day).
struct TZarvoEvent {
    std::string Id; // "local-" or "remote-" and a braced GUID; remote ids change at every refresh
    std::string CalendarId;
    std::string Title;
    std::string Color;            // its calendar's colour at read time
    TDateTime EventDate = 0;      // the day of this row (midnight)
    std::int32_t StartMinute = 0; // 0..1439
    std::int32_t EndMinute = 0;   // 1..1440, above StartMinute
    bool IsRemote = false;
    bool AllDay = false;
    // As the same-named fields of TCalendarOccurrence; empty for local events.
    std::string Description;
    std::string Location;
    std::string HtmlDescription;
    std::string Participants;
    std::string ResponseStatus;
    std::string ResourceUrl;
    std::string Reminders;
    std::string WebUrl;
    std::string MeetingUrl;
    std::string ConferenceDetails;
    std::string EventStatus;
    std::string Attachments;
    std::string OriginalTimeZone;
    std::string SeriesId;
    std::string RecurrenceId;
    bool Recurring = false;
    TDateTime OccurrenceStart = 0; // local start of the whole occurrence
    TDateTime OccurrenceEnd = 0;   // local end of the whole occurrence
};
using TZarvoEvents = std::vector<TZarvoEvent>;

// The registration of a connected calendar.
struct TRemoteCalendar {
    std::string CalendarId; // provider prefix and braced GUID
    std::string AccountId;  // the credential store's account key, shared by an account's calendars
    std::string Url;        // CalDAV: collection address; Google, Microsoft: the provider's calendar id
    std::string Username;
    TInvitationSupport InvitationSupport = isUnknown;
    TCalDAVProviderKind ProviderKind = ckLegacy;
};
using TRemoteCalendars = std::vector<TRemoteCalendar>;

// A calendar about to be registered.
struct TNewRemoteCalendar {
    std::string Id;
    std::string Name;
    std::string Url;
    TInvitationSupport InvitationSupport = isUnknown;
    TCalDAVProviderKind ProviderKind = ckLegacy;
};
using TNewRemoteCalendars = std::vector<TNewRemoteCalendar>;

// One visibility change.
struct TCalendarVisibility {
    std::string Id;
    bool Visible = false;
};
using TCalendarVisibilities = std::vector<TCalendarVisibility>;

// ---- iCalendar records ----

// One expanded occurrence of an event, as every provider reader returns it and as the cache
// stores it.
struct TCalendarOccurrence {
    // The texts are shared by the copies of one occurrence and by the instances of one event.
    TSharedText Uid;   // the provider's event identifier; not stored in the cache
    TSharedText Title; // "(No title)" when the source has none
    TSharedText Description;
    TSharedText Location;
    TSharedText HtmlDescription;
    TSharedText Participants;   // participants JSON
    TSharedText ResponseStatus; // the user's own upper-case PARTSTAT; empty when not an attendee
    TSharedText ResourceUrl;    // CalDAV: object address; Google, Microsoft: the event id
    TSharedText Reminders;      // reminders JSON; empty = not said, "[]" = none
    TSharedText WebUrl;
    TSharedText MeetingUrl;
    TSharedText ConferenceDetails;
    TSharedText EventStatus;
    TSharedText Attachments; // attachments JSON
    TSharedText OriginalTimeZone;
    TSharedText SeriesId;     // the series' identifier for an instance of a recurring series
    std::string RecurrenceId; // decimal Unix seconds of the instance's original start
    bool Recurring = false;
    TDateTime StartTime = 0; // local
    TDateTime EndTime = 0;   // local
    bool AllDay = false;     // StartTime and EndTime are then midnights
};
using TCalendarOccurrences = std::vector<TCalendarOccurrence>;

// Raised by the iCalendar reader with a finished English sentence.
class ECalendarData : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// ---- Reminders ----

// One entry of a reminders JSON text.
struct TCalendarReminder {
    std::string Method = "popup";  // "popup", "email", "audio", "default" or another lower-case word
    std::string Related = "start"; // "start" or "end"
    std::int64_t Offset = 0;       // seconds from that edge; negative means before
    TDateTime Absolute = 0;        // UTC time of an absolute reminder
    bool HasAbsolute = false;      // Absolute is set and Offset is not used
};
using TCalendarReminders = std::vector<TCalendarReminder>;

// ---- Tasks ----

struct TTaskItem {
    TTaskProvider Provider = tpGoogle;
    std::string ListId;
    std::string ListName;
    std::string Account;
    std::string Id; // never empty
    std::string Title;
    std::string Notes;
    std::string NotesFormat; // "text" for CalDAV tasks
    std::string Status;
    std::string ParentId;
    std::string Position;
    std::string DueText; // "%.4d-%.2d-%.2d", for a timed due followed by "T%.2d:%.2d:%.2d"
    std::string DueTimeZone;
    std::string CompletedAt;
    std::string Updated;
    std::string WebLink;
    bool HasDue = false;
    bool DueHasTime = false;
    bool Completed = false;
    bool Deleted = false;
    TDateTime DueDate = 0; // midnight; the time of day stays in DueText
};
using TTaskItems = std::vector<TTaskItem>;

// ---- Recurrence ----

// A repeat rule chosen in the event editor; limits are checked by the recurrence validator.
struct TRecurrenceSpec {
    TRecurrenceFrequency Frequency = rfNone;
    std::int32_t Interval = 1; // 1..999
    TRecurrenceEnd EndKind = reNever;
    TDateTime EndDate = 0;  // last day, for reOnDate
    std::int32_t Count = 1; // 1..9999, for reAfterCount
};

// ---- Editor values and contact matching ----

// Validated e-mail addresses, at most 100, no two equal without regard to case.
using TGuestAddresses = std::vector<std::string>;

// One hosted mail service offered to the contact matcher.
struct TContactService {
    std::string ServiceId;
    std::string Provider; // "gmail", "outlook", "outlookcom", "zoho" ...
    std::string AccountEmail;
    bool SignedIn = false;
};
using TContactServices = std::vector<TContactService>;

// ---- The JSON texts ----

// One participants entry: "name", "address" (no "mailto:"), "status" (upper-case PARTSTAT or
// empty) and "organizer".
struct TCalendarParticipant {
    std::string Name;
    std::string Address;
    std::string Status;
    bool Organizer = false;
};
using TCalendarParticipants = std::vector<TCalendarParticipant>;

// One attachments entry: "title" and, when HasUrl, "url".
struct TCalendarAttachment {
    std::string Title = "Attachment";
    std::string Url;
    bool HasUrl = true;
};
using TCalendarAttachments = std::vector<TCalendarAttachment>;

// Writers: compact JSON, members in the order above, invalid UTF-8 replaced; "[]" when empty.
// A reminder with HasAbsolute writes "absolute" as "yyyy-mm-ddThh:nn:ssZ" and no "offset".
std::string CalendarParticipantsJson(const TCalendarParticipants &Participants);
std::string CalendarRemindersJson(const TCalendarReminders &Reminders);
std::string CalendarAttachmentsJson(const TCalendarAttachments &Attachments);

// Readers: elements that are not objects and unknown keys are ignored; malformed text or a
// value of the wrong type reads as missing. Missing participant fields read empty/false; a
// missing attachment "title" reads "Attachment" and a missing "url" leaves HasUrl false.
TCalendarParticipants ReadCalendarParticipants(const std::string &Json);
TCalendarAttachments ReadCalendarAttachments(const std::string &Json);

// The key under which one reminder of one occurrence is recorded as delivered: lower-cased
// Method, "|", lower-cased Related, "|", Offset in decimal (0 for absolute reminders), and for an
// absolute reminder "|" and Absolute as "yyyy-mm-ddThh:nn:ss" (UTC, no zone letter).
std::string CalendarReminderKey(const TCalendarReminder &Reminder);
