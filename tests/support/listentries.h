#pragma once

#include <QStringList>

class QComboBox;
class QString;

// The texts of a list's rows, in order.
QStringList entries(const QComboBox &list);

// A user's pick of the row with this text, through the list's own signal; false when there is
// none.
[[nodiscard]] bool pickEntry(QComboBox &list, const QString &text);
