/*
 * Shows a modal warning box with the given parent widget.
 */
#include "gui/errorbox.h"

#include <QMessageBox>

void showError(QWidget *over, const QString &what, const QString &reason)
{
    QMessageBox::warning(over, what, reason);
}
