/*
 * Resolves the font folder to a path, registers each listed file from it with Qt, then changes
 * only the family of the tooltip and menu fonts, so their size and weight stay.
 */
#include "uAppFonts.h"

#include "uPaths.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QString>
#include <QToolTip>

#include <filesystem>

namespace
{
const char *const FontFiles[] = {"Lato-Regular.ttf", "Lato-Bold.ttf",       "Lato-Semibold.ttf",
                                 "Lato-Italic.ttf",  "Lato-BoldItalic.ttf", "Lato-SemiboldItalic.ttf"};

QFont WithLato(QFont Font)
{
    Font.setFamily(QStringLiteral("Lato"));
    return Font;
}
} // namespace

bool ConfigureQuilloraFonts(const std::string &FontFolder)
{
    bool Result = true;
    std::string Folder = FontFolder;
    if (Folder.empty()) {
        std::error_code Error;
        // With an error code, a failed lookup does not throw; the asset path is then used as it
        // stands.
        const auto Absolute = std::filesystem::absolute(QuilloraAssetDir() + "fonts", Error);
        Folder = Error ? QuilloraAssetDir() + "fonts" : Absolute.lexically_normal().string();
    }
    Folder = IncludeTrailingSeparator(Folder);

    for (const char *File : FontFiles) {
        const QString Path = QString::fromStdString(Folder + File);
        // Qt answers -1 for a file it cannot load; the loop goes on, so the remaining faces are
        // still registered.
        if (QFontDatabase::addApplicationFont(Path) < 0)
            Result = false;
    }

    // The hint (tooltip) font and the menu font.
    QToolTip::setFont(WithLato(QToolTip::font()));
    QApplication::setFont(WithLato(QApplication::font("QMenu")), "QMenu");
    QApplication::setFont(WithLato(QApplication::font("QMenuBar")), "QMenuBar");
    return Result;
}
