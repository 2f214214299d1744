#include "uMicrosoftCalendarAPI.h"

bool IsMicrosoftCalendar(const std::string &Id)
{
    return Id.rfind("mswork-", 0) == 0 || Id.rfind("mspersonal-", 0) == 0;
}
