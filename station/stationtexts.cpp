/*
 * Builds the German lines the station logs and shows as its systemd status, each from the state
 * passed in and with nothing kept between calls. Frequencies and clock texts go through hertzText,
 * meterClockText and hostClockText with stationLocale(), so decimal marks follow that locale.
 * linkLogLine compares the link's present reason with the one before, so a caller that passes the
 * previously logged reason gets one line per change.
 */
#include "station/stationtexts.h"

#include "core/linktexts.h"
#include "measurement/frequency.h"
#include "measurement/frequencystats.h"

#include <QLocale>

QString linkLogLine(const QString &port, const LinkStatus &now, LinkReason before)
{
    // An unchanged reason gives an empty string, which callers can take as nothing to log.
    if (now.reason == before)
        return {};
    // Worked out before the switch because both the Reconnecting line and the catch-all line after
    // the switch use it.
    const QString hint = openErrorHint(now.state.openError);
    switch (now.reason) {
    case LinkReason::Open:
        // The same Open reason reads as a reopening after Lost or Reconnecting and as a first
        // opening after any other reason, e.g. Missing then Open gives "ttyUSB0 geöffnet, 38400
        // Baud".
        return (before == LinkReason::Lost || before == LinkReason::Reconnecting
                    ? QStringLiteral("%1 wieder geöffnet, %2 Baud")
                    : QStringLiteral("%1 geöffnet, %2 Baud"))
            .arg(port)
            .arg(now.state.baudRate);
    case LinkReason::Lost:
        return QStringLiteral("Verbindung zu %1 verloren; sobald das Gerät wieder da ist, wird es "
                              "neu geöffnet")
            .arg(port);
    case LinkReason::Missing:
        return QStringLiteral("%1 ist nicht vorhanden; es wird jede Sekunde danach gesehen")
            .arg(port);
    case LinkReason::Reconnecting:
        return QStringLiteral("%1 ist wieder da, aber nicht zu öffnen: %2").arg(port, hint);
    case LinkReason::Closed:
        return QStringLiteral("%1 geschlossen").arg(port);
    // These reasons, and any value the switch does not name, end in the catch-all line below,
    // where the open error's hint says what went wrong.
    case LinkReason::NoPort:
    case LinkReason::Busy:
    case LinkReason::NoAccess:
    case LinkReason::LineSettings:
    case LinkReason::Failed:
        break;
    }
    return QStringLiteral("%1: %2").arg(port, hint);
}

QString statusText(const QString &port, const LinkStatus &status, std::uint16_t lastCount)
{
    // The "port @ baud" prefix heads all three status texts, the closed one too.
    const QString where = QStringLiteral("%1 @ %2").arg(port).arg(status.state.baudRate);
    if (!status.state.open)
        return QStringLiteral("%1, nicht verbunden").arg(where);
    // A count of 0 stands for no reading yet, so no frequency is computed from it.
    if (lastCount == 0)
        return QStringLiteral("%1, noch kein Messwert").arg(where);
    return QStringLiteral("%1, %2 Hz")
        .arg(where, hertzText(frequencyHz(lastCount), stationLocale()));
}

QString minuteSummary(const FrequencyStats &minute, std::uint64_t strayBytes,
                      std::optional<double> meterPpm)
{
    // The meter clock's text is appended to both summaries, with or without telegrams.
    const QString meter =
        QStringLiteral(", Uhr des Messgeräts %1").arg(meterClockText(meterPpm, stationLocale()));
    // With no telegrams the minute has no min, max or mean, so only the stray byte count is given.
    if (minute.count() == 0)
        return QStringLiteral("Letzte Minute: keine Telegramme, %1 Bytes ohne Telegramm")
                   .arg(strayBytes) +
               meter;
    return QStringLiteral("Letzte Minute: %1 Telegramme, min %2 Hz, max %3 Hz, Mittel %4 Hz, %5 "
                          "Bytes ohne Telegramm")
               .arg(minute.count())
               .arg(hertzText(minute.minHz(), stationLocale()),
                    hertzText(minute.maxHz(), stationLocale()),
                    hertzText(minute.meanHz(), stationLocale()))
               .arg(strayBytes) +
           meter;
}

QString hostClockLogText(const std::optional<HostClockState> &state)
{
    const QString text =
        QStringLiteral("Uhr dieses Rechners: %1").arg(hostClockText(state, stationLocale()));
    // A missing state counts as not synchronised, so it also gets the warning that times cannot be
    // compared between stations.
    if (state && state->synchronised)
        return text;
    return text + QStringLiteral("; die Zeiten werden trotzdem geschrieben, mit denen anderer "
                                 "Stationen sind sie aber nicht vergleichbar");
}

QString networkModuleMissingText(const QString &path)
{
    return QStringLiteral("MQTT, Metriken und die Seite brauchen das Modul %1, das fehlt; die "
                          "Station neu installieren")
        .arg(path);
}

QString networkModuleBrokenText(const QString &path, const QString &reason)
{
    return QStringLiteral("MQTT, Metriken und die Seite brauchen das Modul %1, es lässt sich nicht "
                          "laden: %2")
        .arg(path, reason);
}
