// SEAM: stand-ins for the Microsoft Graph routines that the synchronisation thread calls
// (uMicrosoftCalendarAPI.h) and that are not built yet. The Microsoft client replaces this file
// with its real implementation; until then a Microsoft calendar synchronises to this one error
// and every other calendar is unaffected.

#include "uMicrosoftCalendarAPI.h"

#include <stdexcept>

namespace
{

[[noreturn]] void MicrosoftNotBuilt()
{
    throw std::runtime_error("Microsoft calendars cannot be synchronised by this version of Quillora.");
}

} // namespace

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
