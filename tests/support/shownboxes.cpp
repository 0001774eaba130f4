/*
 * Watches every object in the application for Show events. Each message box shown is recorded with
 * its parent, title, text and icon. It is then closed from a queued call, by clicking its default
 * button or by rejecting it when it has none.
 */
#include "tests/support/shownboxes.h"

#include <QApplication>
#include <QEvent>
#include <QPushButton>

ShownBoxes::ShownBoxes()
{
    qApp->installEventFilter(this);
}

ShownBoxes::~ShownBoxes()
{
    qApp->removeEventFilter(this);
}

QStringList ShownBoxes::texts() const
{
    QStringList all;
    for (const Box &box : boxes)
        all << box.text;
    return all;
}

bool ShownBoxes::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show) {
        if (auto *box = qobject_cast<QMessageBox *>(watched)) {
            boxes.push_back({box->parentWidget(), box->windowTitle(), box->text(), box->icon()});
            // Once its own event loop runs.
            QMetaObject::invokeMethod(
                box,
                [box] {
                    if (QAbstractButton *button = box->defaultButton())
                        button->click();
                    else
                        box->reject();
                },
                Qt::QueuedConnection);
        }
    }
    // The base filter returns false, so the Show event still reaches the box and it opens
    // normally.
    return QObject::eventFilter(watched, event);
}
