#include "core/localreadout.h"

#include "measurement/readout.h"

#include <QLocale>

QString localReadoutText(float frequency)
{
    const std::string separator = QLocale().decimalPoint().toStdString();
    return QString::fromStdString(readoutText(frequency, separator.empty() ? "." : separator));
}
