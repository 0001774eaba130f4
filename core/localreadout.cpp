#include "core/localreadout.h"

#include "measurement/frequency.h"
#include "measurement/readout.h"

QString localReadoutText(float frequency)
{
    const std::string separator = QLocale().decimalPoint().toStdString();
    return QString::fromStdString(readoutText(frequency, separator.empty() ? "." : separator));
}

const QString &ReadoutTexts::of(std::uint16_t count)
{
    // Compares the locales' data, without making the separator's text.
    if (const QLocale now; now != m_locale) {
        m_locale = now;
        m_texts.clear();
    }
    if (const auto kept = m_texts.constFind(count); kept != m_texts.cend())
        return *kept;
    // A device far from its nominal value, or one that jumps, starts afresh now and then.
    if (m_texts.size() >= kKeptTexts)
        m_texts.clear();
    return *m_texts.insert(count, localReadoutText(frequencyFromCount(count)));
}
