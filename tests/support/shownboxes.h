#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <vector>

// Closes every message box as soon as it is shown, as a user would with its default button, and
// keeps what it said and over which window: for the boxes of everyday failures.
class ShownBoxes : public QObject
{
public:
    struct Box
    {
        QPointer<QWidget> over; // the box's parent window
        QString caption;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };

    ShownBoxes();
    ~ShownBoxes() override;

    QStringList texts() const;

    std::vector<Box> boxes;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
