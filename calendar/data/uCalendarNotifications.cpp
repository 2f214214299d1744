#include "uCalendarNotifications.h"

#include "uLog.h"

#include "uProcess.h"
#include "uText.h"

namespace
{

const char *const NotifyTool = "/usr/bin/notify-send";

} // namespace

TCalendarNotifier::TCalendarNotifier() : FToolPath(NotifyTool) {}

TCalendarNotifier::TCalendarNotifier(std::string ToolPath, TNotificationLauncher Launcher)
    : FToolPath(std::move(ToolPath)), FLauncher(std::move(Launcher))
{
}

bool TCalendarNotifier::Send(const std::string &Title, const std::string &Body)
{
    // Titles and bodies come from other people's invitations: "--" ends the tool's options so
    // that a title such as "-u critical" stays text.
    const std::vector<std::string> arguments = {"--app-name=Quillora", "--", Title,
                                                EscapeNotificationMarkup(Body)};
    try {
        if (FLauncher)
            FLauncher(FToolPath, arguments);
        else
            StartDetachedProgram(FToolPath, arguments);
        return true;
    } catch (const std::exception &e) {
        WriteStdErrLine(std::string("Quillora calendar reminder: ") + e.what());
        return false;
    }
}
