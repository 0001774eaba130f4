#pragma once

#include <QByteArray>
#include <QString>

#include <ostream>

// GoogleTest prints a QString as its text, not as a list of 2-byte objects, in the test listing
// and in failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

// And a QByteArray as its bytes, as text.
inline void PrintTo(const QByteArray &bytes, std::ostream *out)
{
    *out << '"' << bytes.toStdString() << '"';
}
