#pragma once

#include <QString>

class StationNetwork;

// The station's network module, at TAVELKORN_NETWORK_MODULE relative to the program: the
// installed layout (<bindir>/../<libdir>/tavelkorn/) and the build tree's are the same. Never
// taken from the environment, so nothing outside the package decides what a service loads.
QString stationNetworkModulePath();

// The module's interface, loaded once and kept for the rest of the run; nothing, with the line
// to log in `why`, when it is missing or does not load.
StationNetwork *loadStationNetwork(QString &why);
