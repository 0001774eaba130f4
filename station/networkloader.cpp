/*
 * Resolves the network module's path from the program's own directory and loads it as a Qt plugin.
 * When the file is absent or the plugin does not yield a StationNetwork, it fills `why` with the
 * line to log and returns null.
 */
#include "station/networkloader.h"

#include "station/stationnetwork.h"
#include "station/stationtexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

QString stationNetworkModulePath()
{
    // cleanPath folds the relative parts of the configured module path into one path below the
    // executable's folder.
    return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath())
                               .filePath(QStringLiteral(TAVELKORN_NETWORK_MODULE)));
}

StationNetwork *loadStationNetwork(QString &why)
{
    const QString path = stationNetworkModulePath();
    if (!QFileInfo::exists(path)) {
        why = networkModuleMissingText(path);
        return nullptr;
    }
    QPluginLoader loader(path);
    // libmosquitto and OpenSSL keep state to the end of the process.
    loader.setLoadHints(QLibrary::PreventUnloadHint);
    auto *network = qobject_cast<StationNetwork *>(loader.instance());
    if (!network)
        why = networkModuleBrokenText(path, loader.errorString());
    return network;
}
