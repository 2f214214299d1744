// The main of the widget tests: one QApplication for the whole run, the Fusion style, and the Lato
// fonts of the built asset folder registered as the program does at start-up.
#include "uQtTestSupport.h"

#include <QApplication>
#include <QStyleFactory>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication App(argc, argv);
    RegisterAssetFonts();
    return RUN_ALL_TESTS();
}
