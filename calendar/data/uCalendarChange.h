#pragma once

// Changing existing CalDAV events: the object text fetched from the server is parsed by libical,
// proved to still be what the user saw, changed and serialised whole again. Shapes that cannot be
// changed safely are refused with a sentence for the user (std::runtime_error); a refusal leaves
// nothing half-changed, since the caller gets no text at all.
//
// The helpers below the routines are shared with the recurring-event writer.

#include "uCalendarDateTime.h"
#include "uLibIcal.h"

#include <cstdint>
#include <string>
#include <vector>

// Raises unless Data holds exactly one VEVENT that is not part of a series.
void CheckSimpleCalendarEvent(const TIcalLibrary &Lib, const std::string &Data);
// New title and times (UTC) of a simple, timed, single-day event.
std::string UpdateSimpleCalendarEvent(const TIcalLibrary &Lib, const std::string &Data,
                                      const std::string &Summary, TDateTime Date, std::int32_t StartMinute,
                                      std::int32_t EndMinute);
// Moves a simple event shown on OldDate from OldStart..OldEnd to NewDate at NewStart, keeping
// its length; refuses when the server's event no longer has the old times.
std::string MoveSimpleCalendarEvent(const TIcalLibrary &Lib, const std::string &Data, TDateTime OldDate,
                                    std::int32_t OldStart, std::int32_t OldEnd, TDateTime NewDate,
                                    std::int32_t NewStart);
// Sets the account's own PARTSTAT ("ACCEPTED", "TENTATIVE" or "DECLINED", any case).
std::string SetCalendarResponse(const TIcalLibrary &Lib, const std::string &Data,
                                const std::string &AccountEmail, const std::string &Response);
// Adds guests as attendees who are asked to reply, and the account as organizer when the event
// has none. OrganizerAddresses are the account's calendar-user addresses from the server.
std::string AddCalendarGuests(const TIcalLibrary &Lib, const std::string &Data,
                              const std::string &PreferredOrganizer,
                              const std::vector<std::string> &OrganizerAddresses,
                              const std::vector<std::string> &Guests, bool IsNew);

// The address of a "mailto:" value (any case) holding exactly one valid address, else empty.
std::string MailtoAddress(const std::string &Value);

// ---- Shared with the recurring-event writer ----

// Calendar object texts longer than this are refused as invalid, as the HTTP layer refuses
// larger replies.
constexpr std::size_t MaxCalendarObjectSize = 32u * 1024 * 1024;

// One calendar object parsed for a change. Refused with "The event contains invalid calendar
// data." when libical cannot parse it, when it is not one VCALENDAR, or when libical could not
// keep everything it read (a line it turned into an error note, a parameter or a component it
// dropped), so that writing it back can never lose part of it.
class TIcalObject
{
public:
    TIcalObject(const TIcalLibrary &Lib, const std::string &Data);
    ~TIcalObject();
    TIcalObject(const TIcalObject &) = delete;
    TIcalObject &operator=(const TIcalObject &) = delete;

    // The whole object as libical writes it; FailureSentence when that gives nothing.
    std::string Serialise(const char *FailureSentence) const;

    const TIcalLibrary &Lib;
    PIcalComponent Root = nullptr;
};

// The first VEVENT; "This calendar item is not an event." without one, "This event contains
// more than one component." with a second.
PIcalComponent SingleEvent(const TIcalObject &Object);
// The same for an event that is not part of a series ("Editing or deleting recurring events is
// not supported yet.").
PIcalComponent SingleSimpleEvent(const TIcalObject &Object);
// The local start and end of a simple, timed event that ends on its start day or at the next
// midnight.
void SimpleEventTimes(const TIcalObject &Object, TDateTime &Start, TDateTime &End);

// A property's time as local wall-clock time: a floating time as it is, a zoned one converted;
// a TZID is resolved through the object's own VTIMEZONE or the built-in zones ("The event uses
// an unsupported time zone.").
TDateTime PropertyTimeToLocal(const TIcalObject &Object, PIcalComponent Event, TIcalKind PropertyKind,
                              TIcalTime Time);
// The zone a TZID names: the object's own VTIMEZONE first, then libical's built-in zones (a name
// with ".." is never looked up); nullptr when neither knows it.
PIcalTimeZone ObjectTimeZone(const TIcalObject &Object, const std::string &Tzid);
// The TZID parameter of the first property of a kind, or empty.
std::string PropertyTzid(const TIcalLibrary &Lib, PIcalComponent Event, TIcalKind PropertyKind);

// Sets DTSTART or DTEND to a UTC time. Setting DTEND first removes DURATION, which libical
// would otherwise keep in its place.
void SetUtcTime(const TIcalLibrary &Lib, PIcalComponent Event, TIcalKind PropertyKind,
                std::int64_t UnixSeconds);
// Replaces every property of the line's kind with the one parsed from Line; FailureSentence
// when libical cannot parse it.
void ReplaceProperty(const TIcalLibrary &Lib, PIcalComponent Event, TIcalKind PropertyKind,
                     const std::string &Line, const char *FailureSentence);
// Fresh DTSTAMP and LAST-MODIFIED (current UTC time) and, with BumpSequence, SEQUENCE one higher
// (a missing SEQUENCE counts as 0).
void TouchEvent(const TIcalLibrary &Lib, PIcalComponent Event, bool BumpSequence);

// Minutes of the day of a local end time, 1440 when it lies on a later day than Day.
std::int32_t EndMinuteOn(TDateTime Day, TDateTime End);
// The head of a property's line (its name and parameters, unfolded), without the ":" and value.
std::string PropertyHead(const TIcalLibrary &Lib, PIcalProperty Property);

// Library text, or empty for none.
std::string PCharToString(const char *Text);
// Text without a leading "mailto:" (any case).
std::string WithoutMailto(const std::string &Value);
// "ACCEPTED", "TENTATIVE" or "DECLINED" for those words in any case, else empty.
std::string ResponseWord(const std::string &Response);
// Sets PARTSTAT of the first attendee of Event whose address is Address (any case); false when
// none is.
bool SetAttendeeResponse(const TIcalLibrary &Lib, PIcalComponent Event, const std::string &Address,
                         const std::string &Word);
