/*
 * Gives the running application a reporter that appends each error's text and caption, and an
 * empty reporter again on destruction.
 */
#include "tests/support/reportederrors.h"

#include "gui/application.h"

ReportedErrors::ReportedErrors()
{
    app()->setErrorReporter([this](const QString &text, const QString &caption) {
        texts << text;
        captions << caption;
    });
}

ReportedErrors::~ReportedErrors()
{
    app()->setErrorReporter({});
}

TavelkornApplication *ReportedErrors::app()
{
    return qobject_cast<TavelkornApplication *>(QCoreApplication::instance());
}
