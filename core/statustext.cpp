/*
 * Builds the German status line and tooltip of a window from the state of its source: a serial
 * link, a station on a broker, or the window's own publishing. linkStatusText and remoteStatusText
 * each give a line, a connected flag and a hint. composeStatus then stacks that hint with the
 * inventory's error, the publishing hint, running events and the clocks, one per line.
 */
#include "core/statustext.h"

#include "core/eventtexts.h"
#include "core/linktexts.h"
#include "serial/linkstate.h"

#include "acquisition/publishing.h"
#include "acquisition/remotesource.h"
#include "serial/portentry.h"

#include <QLocale>

StatusText linkStatusText(const LinkState &state, int silentSeconds)
{
    if (state.open) {
        // A silence of 0 seconds adds no hint, so a link that has just opened shows only its line.
        const QString hint =
            silentSeconds > 0
                ? QStringLiteral("Verbunden, aber seit %1 s kein gültiges Telegramm – Baudrate "
                                 "und Gerät prüfen")
                      .arg(silentSeconds)
                : QString();
        return {QStringLiteral("Verbunden mit %1 @ %2")
                    .arg(QString::fromStdString(portName(state.portNumber)))
                    .arg(state.baudRate),
                true, hint};
    }
    // While the port is only waiting to come back, the hint says so; otherwise openErrorHint
    // explains the failed open.
    const QString hint =
        state.waitingForPort
            ? QStringLiteral("Die Verbindung zum Gerät ist abgebrochen. Sobald der Anschluss "
                             "wieder da ist, wird er neu geöffnet.")
            : openErrorHint(state.openError);
    return {QStringLiteral("Nicht verbunden..."), false, hint};
}

StatusText remoteStatusText(const RemoteState &state, int silentSeconds)
{
    if (!state.brokerConnected) {
        QString hint = QStringLiteral("Der Broker %1 ist nicht erreichbar; neuer Versuch mit "
                                      "wachsender Pause.")
                           .arg(state.broker);
        // The broker's problem, if there is one, is added as its own sentence, with a space before
        // it and a full stop after it.
        if (!state.problem.isEmpty())
            hint += QLatin1Char(' ') + state.problem + QLatin1Char('.');
        return {QStringLiteral("Broker %1 nicht erreichbar").arg(state.brokerAddress),
                false, hint};
    }
    // A reachable broker without the station still counts as not connected, and the line names the
    // station.
    if (!state.stationOnline)
        return {QStringLiteral("%1 ist offline").arg(state.station), false,
                QStringLiteral("Die Station %1 ist bei %2 nicht online. Sobald sie sich wieder "
                               "meldet, kommen ihre Messwerte hier an.")
                    .arg(state.station, state.broker)};
    const QString where = QStringLiteral("Station %1 über %2").arg(state.station, state.broker);
    const QString hint =
        silentSeconds > 0
            ? QStringLiteral("%1, aber seit %2 s kein Telegramm – misst die Station noch?")
                  .arg(where)
                  .arg(silentSeconds)
            : where;
    return {QStringLiteral("Verbunden mit %1 @ %2").arg(state.station, state.brokerAddress),
            true, hint};
}

QString stationEntry(const QString &station, const RemoteState &state)
{
    return QStringLiteral("%1 (Station, MQTT %2)").arg(station, state.brokerAddress);
}

QString publishingHint(const PublishingState &state)
{
    QString hint = state.brokerConnected
                       ? QStringLiteral("Veröffentlicht als %1 bei %2, verbunden.")
                       : QStringLiteral("Veröffentlicht als %1 bei %2, der Broker ist nicht "
                                        "erreichbar; neuer Versuch mit wachsender Pause.");
    hint = hint.arg(state.station, state.broker);
    // The count picks singular or plural: 1 gives "1 Sekundenwert wurde verworfen", 3 gives "3
    // Sekundenwerte wurden verworfen", and 0 adds nothing.
    if (state.droppedSeconds == 1)
        hint += QStringLiteral(" 1 Sekundenwert wurde verworfen, weil der Broker zu lange fehlte.");
    else if (state.droppedSeconds > 1)
        hint += QStringLiteral(" %1 Sekundenwerte wurden verworfen, weil der Broker zu lange "
                               "fehlte.")
                    .arg(state.droppedSeconds);
    return hint;
}

StatusText composeStatus(const StatusParts &parts)
{
    // The source's text and connected flag pass through unchanged; only its hint is replaced by
    // the joined lines.
    StatusText status = parts.source;
    QStringList lines;
    if (!parts.inventoryHint.isEmpty())
        lines << parts.inventoryHint;
    if (!status.hint.isEmpty())
        lines << status.hint;
    if (parts.publishing && parts.publishing->active)
        lines << publishingHint(*parts.publishing);
    // Events are listed only when both the events and their levels are given.
    if (parts.events && parts.levels) {
        if (const QString events = runningEventsText(*parts.events, *parts.levels, QLocale());
            !events.isEmpty())
            lines << events;
    }
    // Nothing known of either clock (the first minute, a host that tells nothing) is no line.
    if (parts.showClocks && (parts.meterPpm || parts.hostClock))
        lines << QStringLiteral("Uhr des Messgeräts %1; Uhr dieses Rechners %2")
                     .arg(meterClockText(parts.meterPpm, QLocale()),
                          hostClockText(parts.hostClock, QLocale()));
    // The lines come in a fixed order: inventory, source, publishing, events, clocks. With none of
    // them, the hint is empty.
    status.hint = lines.join(QLatin1Char('\n'));
    return status;
}
