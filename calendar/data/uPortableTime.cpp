#include "uPortableTime.h"

std::tm *QuilloraLocalTime(const std::int64_t *Time, std::tm *Tm)
{
    if (!Time || !Tm)
        return nullptr;
    const std::time_t Value = static_cast<std::time_t>(*Time);
    return localtime_r(&Value, Tm);
}

std::int64_t QuilloraMakeTime(std::tm *Tm)
{
    if (!Tm)
        return -1;
    return static_cast<std::int64_t>(std::mktime(Tm));
}

std::int64_t QuilloraCurrentTime()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}
