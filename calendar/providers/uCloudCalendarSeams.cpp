// SEAM: stand-ins for the Google Calendar and Microsoft Graph routines that the synchronisation
// thread calls (uGoogleCalendarAPI.h, uMicrosoftCalendarAPI.h) and that are not built yet. The
// Google and the Microsoft clients replace this file with their real implementations; until then
// a calendar of either provider synchronises to this one error and every other calendar is
// unaffected.

#include "uGoogleCalendarAPI.h"
#include "uMicrosoftCalendarAPI.h"

#include <stdexcept>

namespace
{

[[noreturn]] void GoogleNotBuilt()
{
    throw std::runtime_error("Google calendars cannot be synchronised by this version of Quillora.");
}

[[noreturn]] void MicrosoftNotBuilt()
{
    throw std::runtime_error("Microsoft calendars cannot be synchronised by this version of Quillora.");
}

} // namespace

TCalendarOccurrences GoogleListEvents(const std::string &, const std::string &, TDateTime, TDateTime)
{
    GoogleNotBuilt();
}

std::string MicrosoftAccessToken(const std::string &, bool)
{
    MicrosoftNotBuilt();
}

std::string MicrosoftAccountEmail(const std::string &, const std::string &)
{
    MicrosoftNotBuilt();
}

TCalendarOccurrences MicrosoftListEvents(const std::string &, const std::string &, TDateTime, TDateTime)
{
    MicrosoftNotBuilt();
}
