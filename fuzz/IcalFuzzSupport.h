#pragma once

// The libical binding of the iCalendar fuzz targets: the bundled copy, loaded as the program
// loads it, with a shorter parse limit (the sanitizers slow libical down several times; the
// shorter limit keeps the runs going while still exercising the limit).

#include "uCalendarIcal.h"
#include "uPaths.h"

inline TIcalLibrary &FuzzIcalLibrary()
{
    static TIcalLibrary lib(QuilloraNativeLibDir());
    static const bool limited = (SetIcalParseTimeLimit(2000), true);
    (void)limited;
    return lib;
}
