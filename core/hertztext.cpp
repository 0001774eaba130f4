/*
 * Formats frequencies to three decimals in a given locale, and builds the station's German locale
 * without group separators.
 */
#include "core/hertztext.h"

#include <QLocale>

namespace {

constexpr int kHertzDecimals = 3;

} // namespace

QString hertzText(double hz, const QLocale &locale)
{
    return locale.toString(hz, 'f', kHertzDecimals);
}

QLocale stationLocale()
{
    QLocale locale(QLocale::German, QLocale::Germany);
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}
