#pragma once

#include <QStringList>

class TavelkornApplication;

// Collects the errors that escape a handler, as the application object reports them, instead
// of showing the error box; the box comes back when it goes.
class ReportedErrors
{
public:
    ReportedErrors();
    ~ReportedErrors();
    ReportedErrors(const ReportedErrors &) = delete;
    ReportedErrors &operator=(const ReportedErrors &) = delete;

    // The running application object; tests that use this run inside one.
    static TavelkornApplication *app();

    QStringList texts;
    QStringList captions;
};
