#include "application.h"
#include "configfrm.h"
#include "displaycheck.h"
#include "portinventory.h"

#include <QIcon>

int main(int argc, char **argv)
{
    if (reportMissingDisplay(argc, argv))
        return 1;
    TavelkornApplication app(argc, argv);
    app.setWindowIcon(QIcon(QStringLiteral(":/icons/tavelkorn-app.png")));
    const auto inventory = createSystemPortInventory();
    Tconfig config(*inventory);
    config.show();
    return app.exec();
}
