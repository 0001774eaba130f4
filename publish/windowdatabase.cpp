/*
 * Builds the window's database publisher from its config. Without a tsdb URL there is none;
 * otherwise TsdbSettings is filled from the tsdb and mqtt keys and wrapped in a MonitorPublisher.
 */
#include "publish/windowdatabase.h"

#include "core/windowconfig.h"
#include "publish/tsdbpublisher.h"

#include <QStandardPaths>

QString defaultWindowSpool()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/tavelkorn/tsdb-spool");
}

std::unique_ptr<MonitorPublisher> writeToDatabase(Monitor &monitor, const WindowConfig &config)
{
    if (!config.tsdb.url)
        return nullptr;
    TsdbSettings settings;
    settings.url = *config.tsdb.url;
    settings.password = config.tsdb.password;
    settings.station = config.mqtt.station;
    // Converts megabytes to bytes: 64 << 20 = 67 108 864.
    settings.maxSpoolBytes = config.tsdb.spoolMb << 20;
    // An empty tsdb_spool falls back to the default folder.
    settings.spoolFolder = config.tsdb.spool.isEmpty() ? defaultWindowSpool() : config.tsdb.spool;
    return std::make_unique<MonitorPublisher>(monitor, createTsdbPublisher(std::move(settings)));
}
