#include <QCoreApplication>

#include <gtest/gtest.h>

// GoogleTest with a QCoreApplication, for tests that run timers, spin the event loop or start
// processes but build no widgets, as the station does.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
