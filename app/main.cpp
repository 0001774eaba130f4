#include "application.h"
#include "commandline.h"
#include "configfrm.h"
#include "displaycheck.h"
#include "portinventory.h"

#include <QIcon>

#include <cstdio>

int main(int argc, char **argv)
{
    // --help, --version and a wrong option answer before any window or port exists.
    const CommandLine options = parseCommandLine(argumentsOf(argc, argv));
    if (options.exitNow) {
        std::fputs(options.message.toLocal8Bit().constData(),
                   options.exitCode == 0 ? stdout : stderr);
        return options.exitCode;
    }
    if (reportMissingDisplay(argc, argv))
        return 1;
    TavelkornApplication app(argc, argv);
    app.setWindowIcon(QIcon(QStringLiteral(":/icons/tavelkorn-app.png")));
    const auto inventory = createSystemPortInventory();
    Tconfig config(*inventory);
    if (!options.recordPath.isEmpty())
        config.startRecording(options.recordPath);
    config.show();
    return app.exec();
}
