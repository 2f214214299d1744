// The sidebar tests paint real widgets: one QApplication for the run, the Fusion style, and the
// Lato fonts of the built asset folder registered as the program does at start-up.
#include "uPaths.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QStyleFactory>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication App(argc, argv);
    const QDir Fonts(QString::fromStdString(QuilloraAssetDir() + "fonts/"));
    for (const QString &File : Fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files))
        QFontDatabase::addApplicationFont(Fonts.filePath(File));
    return RUN_ALL_TESTS();
}
