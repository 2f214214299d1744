// The places where later work plugs into the calendar hosting: the contact-suggestion boxes of
// the settings rows. Each body does what its comment says until that work replaces it.

#include "uZarvoCalendarHosting.h"

// Guest suggestions: captions and states of the rows' contact boxes, and their clicks. Not
// built yet: the boxes stay unlabelled and unchecked.
void TZarvoCalendarHosting::SyncGmailContactChecks() {}
void TZarvoCalendarHosting::SetCalendarGmailContacts(int) {}
