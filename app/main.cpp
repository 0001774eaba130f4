#include "application.h"
#include "commandline.h"
#include "configfrm.h"
#include "displaycheck.h"
#include "historywindow.h"
#include "monitor.h"
#include "portinventory.h"
#include "programinfo.h"
#include "recorder.h"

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
    app.setWindowIcon(QIcon(QString::fromLatin1(kProgramIconPath)));
    // A recording shown without any device: no inventory, no stream, no port.
    if (!options.openPath.isEmpty()) {
        HistoryWindow history;
        history.openRecording(options.openPath);
        history.show();
        return app.exec();
    }
    const auto inventory = createSystemPortInventory();
    // The readings and the recording live apart from the window, which is one view of them.
    Monitor monitor(*inventory);
    Tconfig config(monitor);
    // After the window, so a file that cannot be opened is shown in its error box.
    if (!options.recordPath.isEmpty())
        monitor.recorder().start(options.recordPath);
    config.show();
    return app.exec();
}
