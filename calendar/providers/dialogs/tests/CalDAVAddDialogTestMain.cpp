// The dialog tests share one private keyring and one QApplication. The keyring comes first, so
// that nothing in the process talks to the desktop's session bus before it is in place.
#include "uCurlRuntime.h"
#include "uKeyringHarness.h"
#include "uQtTestSupport.h"

#include <QApplication>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <memory>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    LoadQuilloraCurl();
    const auto Keyring = std::make_unique<TKeyringHarness>();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication App(argc, argv);
    RegisterAssetFonts();
    return RUN_ALL_TESTS();
}
