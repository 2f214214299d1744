#include "uQtTestSupport.h"

#include "uPaths.h"

#include <QDir>
#include <QFontDatabase>

void RegisterAssetFonts()
{
    const QDir Fonts(QString::fromStdString(QuilloraAssetDir() + "fonts/"));
    for (const QString &File : Fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files))
        QFontDatabase::addApplicationFont(Fonts.filePath(File));
}
