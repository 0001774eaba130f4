/*
 * Builds the port listing. Each port the inventory scans gets its entry text, its device path, the
 * by-id symlink that resolves to the same node, and the FTDI latency timer where sysfs has one,
 * joined by two spaces.
 */
#include "station/portlisting.h"

#include "serial/portentry.h"
#include "serial/portinventory.h"
#include "serial/portnumber.h"
#include "serial/sysfsports.h"

#include <QDir>
#include <QFileInfo>

QString byIdLink(const QString &devicePath, const QString &devRoot)
{
    // Both sides are compared as canonical paths, so a device named through any symlink still
    // matches. A path that does not resolve canonicalises to empty and yields no link.
    const QString device = QFileInfo(devicePath).canonicalFilePath();
    if (device.isEmpty())
        return {};
    const QDir byId(QDir(devRoot).filePath(QStringLiteral("serial/by-id")));
    // QDir::System brings in entries whose targets are device nodes, which Files alone would skip.
    // Sorting by name makes the choice fixed when several links lead to one device.
    for (const QFileInfo &link : byId.entryInfoList(QDir::System | QDir::Files, QDir::Name))
        if (link.isSymLink() && link.canonicalFilePath() == device)
            return link.filePath();
    return {};
}

QString latencyText(const QString &devicePath, const QString &sysRoot)
{
    const std::optional<int> ms =
        latencyTimerMs(sysRoot.toStdString(), QFileInfo(devicePath).fileName().toStdString());
    if (!ms)
        return {};
    return QStringLiteral("latency_timer %1 ms").arg(*ms);
}

QStringList portListing(PortInventory &inventory, const QString &devRoot, const QString &sysRoot)
{
    QStringList lines;
    const auto ports = inventory.scan();
    // A failed scan yields an empty listing, just as no ports would.
    if (!ports)
        return lines;
    for (const PortInfo &port : *ports) {
        const std::string entry = inventoryEntry(port);
        const QString path = QString::fromStdString(inventory.devicePath(portNumberOfEntry(entry)));
        QStringList fields{QString::fromStdString(entry), path};
        if (const QString link = byIdLink(path, devRoot); !link.isEmpty())
            fields << link;
        if (const QString latency = latencyText(path, sysRoot); !latency.isEmpty())
            fields << latency;
        lines << fields.join(QStringLiteral("  "));
    }
    return lines;
}
