#pragma once

// Texts and checks about CalDAV invitation (scheduling) support.

#include "uCalendarRecords.h"

#include <string>
#include <vector>

// "Invitations not advertised", "Invitations advertised", "Organizer details unavailable" or
// "Invitation support unknown".
std::string InvitationSupportLabel(TInvitationSupport Support);
// True when some entry, trimmed, is "mailto:" (any case) followed by exactly one valid address.
bool HasOrganizerAddress(const std::vector<std::string> &Addresses);
// The editor's note on a CalDAV calendar; empty text means invitations may be sent.
std::string CalDAVInvitationWarning(TCalDAVProviderKind Kind, TInvitationSupport Support,
                                    const std::string &Url);
