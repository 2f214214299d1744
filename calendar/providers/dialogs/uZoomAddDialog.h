#pragma once

// The Zoom account dialog: the user types the client id of their Zoom app (a public OAuth
// client, no secret) and signs in through a loopback session; the refresh token goes into the
// keyring under "zoom-oauth" and the trimmed client id with the connected flag into the settings
// file's [zoom] section, in one write. When the keyring step succeeds and the settings file
// cannot be written, the new token stays stored and the dialog shows the error.
//
//   if (ConnectZoomAccount(this))
//       ... show the section's Zoom controls as connected ...

#include "uSignInDialog.h"

#include <string>

class QLineEdit;

// The keyring account of the Zoom refresh token.
inline constexpr const char *ZoomKeyringAccount = "zoom-oauth";

class TZoomDialog : public TSignInDialog
{
    Q_OBJECT
public:
    // SettingsFile: the settings file ("preferences.ini" of the configuration folder unless a
    // test passes its own); the edit starts with its [zoom] "client_id".
    static TZoomDialog *CreateDialog(QWidget *Owner);
    TZoomDialog(QWidget *Owner, std::string SettingsFile, TOAuthSessionLimits Limits = {});

protected:
    std::unique_ptr<TOAuthSession> CreateSession() override;
    void SessionSucceeded(TOAuthSession &Session) override;
    void SetInputsEnabled(bool Enabled) override;

private:
    std::string FSettingsFile;
    TOAuthSessionLimits FLimits;
    QLineEdit *FClientIdEdit = nullptr;
    std::string FClientId; // the trimmed id of the running attempt
};

// Shows the dialog modally; True when Zoom was connected.
bool ConnectZoomAccount(QWidget *Owner);
