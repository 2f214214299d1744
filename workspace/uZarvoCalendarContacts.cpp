// The contact-suggestion boxes of the calendar settings rows: per Google, Microsoft or Zoho
// calendar, whether the editor may look guests up in the matching signed-in mail service.
#include "uZarvoCalendarHosting.h"

#include "uContainer.h"
#include "uCalendarRecords.h"
#include "uIniFile.h"
#include "uSettings.h"

#include <QCheckBox>
#include <QSignalBlocker>

// Sets each box from the stored setting and from whether a matching signed-in service is found.
// Box i belongs to calendar i, so the loop stops at the shorter of the two lists.
void TZarvoCalendarHosting::SyncGmailContactChecks()
{
    if (!Form.Store)
        return;
    const TIniFile Ini(SettingsPath());
    for (std::size_t i = 0; i < ContactChecks.size() && i < SettingsCalendars.size(); ++i) {
        QCheckBox *Check = ContactChecks[i];
        // A calendar row without a box has a null entry, which keeps the indices of both lists
        // aligned.
        if (!Check)
            continue;
        const std::string &Id = SettingsCalendars[i].Id;
        const bool Zoho = Form.IsZohoCalendar(Id);
        TContactMatch Match = cmUnavailable;
        TMainForm *View = Form.MatchingGmailView(Id, Match);
        const QString Label = Zoho                         ? QStringLiteral("Zoho")
                              : Id.starts_with("mswork-") || Id.starts_with("mspersonal-") ? QStringLiteral("Outlook")
                                                                                           : QStringLiteral("Gmail");
        // Without this, setChecked would emit signals as if the user had clicked.
        const QSignalBlocker Detached(Check);
        Check->setChecked(Ini.ReadBool(ContactSuggestionSection(Id, Zoho), Id, false));
        // A box that is on stays usable without a match, so that the setting can still be turned
        // off.
        Check->setEnabled(View || Check->isChecked());
        if (View)
            Check->setText(QStringLiteral("Use matching ") + Label + QStringLiteral(" account for contact suggestions"));
        else if (Match == cmAmbiguous)
            Check->setText(Label + QStringLiteral(" contacts: multiple matching accounts"));
        else
            Check->setText(Label + QStringLiteral(" contacts: sign in to the matching ") + Label +
                           QStringLiteral(" service"));
    }
}

void TZarvoCalendarHosting::SetCalendarGmailContacts(int Tag)
{
    if (Tag < 0 || Tag >= static_cast<int>(ContactChecks.size()) || Tag >= static_cast<int>(SettingsCalendars.size()))
        return;
    QCheckBox *Check = ContactChecks[Tag];
    if (!Check)
        return;
    const std::string &Id = SettingsCalendars[Tag].Id;
    TContactMatch Match = cmUnavailable;
    // Turning suggestions on needs a matching service. Without one nothing is written, and the
    // refresh puts the box back to the stored value and updates its caption. Turning them off
    // needs no match.
    if (Check->isChecked() && !Form.MatchingGmailView(Id, Match)) {
        SyncGmailContactChecks();
        return;
    }
    TIniFile Ini(SettingsPath());
    // Uses the same section and key that SyncGmailContactChecks reads.
    Ini.WriteBool(ContactSuggestionSection(Id, Form.IsZohoCalendar(Id)), Id, Check->isChecked());
}
