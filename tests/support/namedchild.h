#pragma once

#include <QLatin1String>
#include <QWidget>

#include <gtest/gtest.h>

// A window's control found by its object name, as the tests drive it; a failure names it.
template <typename W> W &child(QWidget &window, const char *name)
{
    W *found = window.findChild<W *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return *found;
}
