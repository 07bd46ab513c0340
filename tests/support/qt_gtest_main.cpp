// Test entry shared by every test executable: a QApplication exists before any test so that widgets,
// painters on QImage and fonts work under the offscreen platform.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QN_SOURCE_DIR", QN_SOURCE_DIR_DEFAULT, 0);
    setenv("QN_BUILD_DIR", QN_BUILD_DIR_DEFAULT, 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
