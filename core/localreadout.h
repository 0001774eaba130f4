#pragma once

#include <QHash>
#include <QLocale>
#include <QString>

#include <cstdint>

// The readout text of a frequency with the decimal separator of the user's regional settings
// ("50,013 Hz" in German), "." where the locale gives none.
QString localReadoutText(float frequency);

// The readout texts of the counts a device sent lately, each localReadoutText of its frequency:
// a reading walks around its nominal value, so most counts come back and are not formatted
// again on every poll. Follows a change of the default locale; keeps at most kKeptTexts.
class ReadoutTexts
{
public:
    static constexpr qsizetype kKeptTexts = 256;

    const QString &of(std::uint16_t count);
    qsizetype kept() const { return m_texts.size(); }

private:
    QLocale m_locale;
    QHash<std::uint16_t, QString> m_texts;
};
