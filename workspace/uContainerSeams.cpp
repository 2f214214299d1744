// The places where the main window's later work plugs in. Each method is called from its fixed
// place in construction, the tick or a handler; until its code arrives it does what is written
// beside it (mostly nothing).

#include "uContainer.h"

#include "uMainForm.h"

// ---- Steps of the main timer (dialogs; the calendar's are in uContainerCalendar.cpp) ----

// Gives event dialogs that lost their owner the main window as parent.
void TContainerForm::AttachUnparentedDialogs() {}
