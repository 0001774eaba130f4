#include <QApplication>

#include <gtest/gtest.h>

// GoogleTest with a QApplication, so tests can build widgets, run timers and spin the event
// loop (the offscreen platform is set by ctest).
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
