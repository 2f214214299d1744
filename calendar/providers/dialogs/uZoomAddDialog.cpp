/*
 * Connects a Zoom account: the client id typed by the user starts a browser sign-in, and its
 * refresh token and client id are then stored. The base class drives the order, calling
 * CreateSession on "Sign in" and SessionSucceeded once the polled session has succeeded. FClientId
 * carries the trimmed id from the first call to the second.
 */
#include "uZoomAddDialog.h"

#include "uCalDAVCredentials.h"
#include "uCurlRuntime.h"
#include "uIniFile.h"
#include "uSettings.h"
#include "uText.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace
{

// Used only to fill the edit when the dialog opens, so a read error must not keep the dialog from
// appearing.
std::string SavedClientId(const std::string &SettingsFile)
{
    try {
        return ReadZoomClientId(TIniFile(SettingsFile));
    } catch (const std::exception &) {
        return {}; // an unreadable file shows an empty edit; saving will say what is wrong
    }
}

} // namespace

TZoomDialog *TZoomDialog::CreateDialog(QWidget *Owner)
{
    return new TZoomDialog(Owner, SettingsPath());
}

TZoomDialog::TZoomDialog(QWidget *Owner, std::string SettingsFile, TOAuthSessionLimits Limits)
    : TSignInDialog(Owner, QStringLiteral("Connect Zoom"), 510, 255, QRect(20, 120, 470, 70), 205,
                    {QStringLiteral("Could not start Zoom sign-in: "),
                     QStringLiteral("Could not connect Zoom: "),
                     QStringLiteral("Waiting for Zoom sign-in in your browser...")}),
      FSettingsFile(std::move(SettingsFile)), FLimits(Limits)
{
    AddWrappedLabel(QStringLiteral("Sign in to Zoom in your browser to create meetings from ZarvoCalendar."),
                    QRect(20, 16, 470, 38))
        ->setObjectName(QStringLiteral("IntroLabel"));
    AddWrappedLabel(QStringLiteral("Quillora Zoom public client ID"), QRect(20, 60, 470, 20));
    FClientIdEdit = new QLineEdit(this);
    FClientIdEdit->setObjectName(QStringLiteral("ClientIdEdit"));
    FClientIdEdit->setGeometry(20, 82, 470, 28);
    FClientIdEdit->setText(QString::fromStdString(SavedClientId(FSettingsFile)));
    // Typing goes into the client id first, then Tab reaches the buttons.
    setTabOrder(FClientIdEdit, findChild<QPushButton *>(QStringLiteral("SignInButton")));
    // Overrides the initial focus, which could otherwise fall on a button.
    FClientIdEdit->setFocus();
}

void TZoomDialog::SetInputsEnabled(bool Enabled)
{
    FClientIdEdit->setEnabled(Enabled);
}

std::unique_ptr<TOAuthSession> TZoomDialog::CreateSession()
{
    // The id is kept in a member so that the settings later receive exactly the id this session
    // signed in with, without reading the edit again.
    FClientId = TrimText(FClientIdEdit->text().toStdString());
    return std::make_unique<TZoomOAuthSession>(FClientId, FLimits);
}

void TZoomDialog::SessionSucceeded(TOAuthSession &Session)
{
    std::string Token = Session.TakeRefreshToken();
    try {
        // The keyring comes first: if it refuses the token, the settings are not touched and Zoom
        // is not marked as connected. The token is wiped on both ways out.
        SaveCalendarPassword(ZoomKeyringAccount, Token);
    } catch (...) {
        WipeString(Token);
        throw;
    }
    WipeString(Token);
    TIniFile Ini(FSettingsFile);
    TIniUpdate Update(Ini);
    WriteZoomClientId(Ini, FClientId);
    WriteZoomConnected(Ini, true);
    Update.Commit();
    // Accepting comes last, so an error in any step above reaches the base class, which shows it
    // and leaves the dialog open for another attempt.
    accept();
}

bool ConnectZoomAccount(QWidget *Owner)
{
    const std::unique_ptr<TZoomDialog> Dialog(TZoomDialog::CreateDialog(Owner));
    return Dialog->exec() == QDialog::Accepted;
}
