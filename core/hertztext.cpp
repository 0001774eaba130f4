#include "core/hertztext.h"

namespace {

constexpr int kHertzDecimals = 3;

} // namespace

QString hertzText(double hz)
{
    return QString::number(hz, 'f', kHertzDecimals).replace(QLatin1Char('.'), QLatin1Char(','));
}
