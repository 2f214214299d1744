// The places where later work plugs into the calendar hosting: the account dialogs of Google,
// Microsoft and Zoom accounts and the contact-suggestion boxes of the settings rows. Each body
// does what its comment says until that work replaces it.

#include "uZarvoCalendarHosting.h"

// The Google account dialog and calendar selection. Not built yet: no account is added.
bool TZarvoCalendarHosting::RunGoogleAccountDialog()
{
    return false;
}

// The Microsoft account dialog (work or school when Work, else personal). Not built yet.
bool TZarvoCalendarHosting::RunMicrosoftAccountDialog(bool)
{
    return false;
}

// The Zoom account dialog; true when connected. Not built yet.
bool TZarvoCalendarHosting::RunZoomAccountDialog()
{
    return false;
}

// Guest suggestions: captions and states of the rows' contact boxes, and their clicks. Not
// built yet: the boxes stay unlabelled and unchecked.
void TZarvoCalendarHosting::SyncGmailContactChecks() {}
void TZarvoCalendarHosting::SetCalendarGmailContacts(int) {}
