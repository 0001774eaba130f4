/*
 * Reads a combo box's row texts and picks a row as a user would, by setting the index and then
 * emitting activated, which setCurrentIndex alone does not.
 */
#include "tests/support/listentries.h"

#include <QComboBox>

QStringList entries(const QComboBox &list)
{
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts << list.itemText(i);
    return texts;
}

bool pickEntry(QComboBox &list, const QString &text)
{
    const int index = list.findText(text);
    if (index < 0)
        return false;
    list.setCurrentIndex(index);
    Q_EMIT list.activated(index);
    return true;
}
