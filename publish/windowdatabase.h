#pragma once

#include "publish/monitorpublisher.h"

#include <QString>

#include <memory>

class Monitor;
struct WindowConfig;

// The window's own device written to the database of its tsdb= key, as a station writes its
// own: while the link is open and no remote station is shown, under the name it publishes as.
// Its spool is tsdb_spool=, or tsdb-spool in the user's data folder
// (~/.local/share/tavelkorn/tsdb-spool). Nothing without tsdb=.
std::unique_ptr<MonitorPublisher> writeToDatabase(Monitor &monitor, const WindowConfig &config);

// Where the window's spool lies unless tsdb_spool= says otherwise.
QString defaultWindowSpool();
