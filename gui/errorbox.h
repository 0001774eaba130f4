#pragma once

#include <QString>

class QWidget;

// An everyday failure the user can do something about (a file that cannot be saved, a recording
// that stopped): a warning box over the window it happened in, captioned with what was being
// done, saying why. Errors that escape a handler go to the application object instead.
void showError(QWidget *over, const QString &what, const QString &reason);
