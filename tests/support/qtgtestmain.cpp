#include <QApplication>

#include <gtest/gtest.h>

// GoogleTest with a QApplication, so tests can build widgets, run timers and spin the event
// loop (the offscreen platform is set by ctest).
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // ctest pins the platform, but test discovery starts the binary without it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
