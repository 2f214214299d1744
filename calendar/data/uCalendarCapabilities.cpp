/*
 * Turns a calendar's scheduling support into a short label and into the editor's warning, and
 * tests whether a list of addresses names a usable organizer. The functions keep no state and do
 * not call one another.
 */
#include "uCalendarCapabilities.h"

#include "uCalendarProviderIcons.h"
#include "uText.h"
#include "uEventEditorValues.h"

std::string InvitationSupportLabel(TInvitationSupport Support)
{
    switch (Support) {
    case isNotAdvertised:
        return "Invitations not advertised";
    case isAdvertised:
        return "Invitations advertised";
    case isIncomplete:
        return "Organizer details unavailable";
    default:
        return "Invitation support unknown";
    }
}

bool HasOrganizerAddress(const std::vector<std::string> &Addresses)
{
    for (const std::string &Entry : Addresses) {
        const std::string Trimmed = TrimText(Entry);
        if (!SameTextAscii(Trimmed.substr(0, 7), "mailto:"))
            continue;
        const std::string Rest = Trimmed.substr(7);
        TGuestAddresses Parsed;
        std::string Error;
        // The parser must hand back one address exactly as written, so a list, or text it would
        // alter, does not count.
        if (ParseGuestAddresses(Rest, Parsed, Error) && Parsed.size() == 1 && Parsed[0] == Rest)
            return true;
    }
    return false;
}

std::string CalDAVInvitationWarning(TCalDAVProviderKind Kind, TInvitationSupport Support,
                                    const std::string &Url)
{
    if (Kind == ckZoho || Kind == ckFastmail)
        return std::string();
    // The legacy kind does not name the provider, so the icon picked for the URL decides whether
    // the calendar gets the same exemption as the two kinds above.
    if (Kind == ckLegacy) {
        const std::string Icon = CalendarProviderIcon("caldav-", Url);
        if (Icon == "zoho.png" || Icon == "fastmail.png")
            return std::string();
    }
    switch (Support) {
    case isAdvertised:
        return std::string();
    case isNotAdvertised:
        return "Invitations are unavailable: this calendar does not advertise automatic scheduling.";
    case isIncomplete:
        return "Invitations are unavailable: the organizer address could not be verified.";
    default:
        return "Invitations are unavailable: this calendar's scheduling support could not be verified.";
    }
}
