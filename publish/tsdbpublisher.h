#pragma once

#include "publish/databasepublisher.h"

#include <memory>

// A station's seconds (as the MQTT publisher makes them: a second is over kSecondGraceMs after
// its end), events and clocks as lines for a TsdbWriter.
std::unique_ptr<DatabasePublisher> createTsdbPublisher(TsdbSettings settings);
