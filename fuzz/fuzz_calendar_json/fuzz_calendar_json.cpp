// libFuzzer target: the JSON texts the calendar cache stores for each occurrence (participants,
// attachments, reminders), read as the view, the agenda and the reminder pass read them. Run with
// ./fuzz/run.sh fuzz_calendar_json [seconds].
//
// Besides crashes it checks that what a reader makes of a text is written back so that it reads
// the same (the cache rewrites these texts).
#include "uCalendarDateTime.h"
#include "uCalendarRecords.h"
#include "uCalendarReminders.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

void Check(bool Condition, const char *What)
{
    if (!Condition) {
        std::fprintf(stderr, "fuzz_calendar_json: %s\n", What);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const std::string Json(reinterpret_cast<const char *>(Data), Size);

    const std::string Participants = CalendarParticipantsJson(ReadCalendarParticipants(Json));
    Check(CalendarParticipantsJson(ReadCalendarParticipants(Participants)) == Participants,
          "participants read back otherwise");
    const std::string Attachments = CalendarAttachmentsJson(ReadCalendarAttachments(Json));
    Check(CalendarAttachmentsJson(ReadCalendarAttachments(Attachments)) == Attachments,
          "attachments read back otherwise");

    const TCalendarReminders Reminders = ReadCalendarReminders(Json);
    const std::string Written = CalendarRemindersJson(Reminders);
    Check(CalendarRemindersJson(ReadCalendarReminders(Written)) == Written, "reminders read back otherwise");
    (void)FormatCalendarReminders(Json);
    const TDateTime Start = EncodeDate(2025, 3, 30) + 2.5 / 24; // in a spring-forward gap in Europe
    for (const TCalendarReminder &Reminder : Reminders) {
        (void)CalendarReminderKey(Reminder);
        (void)ReminderDueUnix(Reminder, Start, Start + 1.0 / 24);
    }
    return 0;
}
