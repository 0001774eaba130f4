#include "application.h"
#include "configfrm.h"
#include "portinventory.h"

#include <QIcon>

int main(int argc, char **argv)
{
    TavelkornApplication app(argc, argv);
    app.setWindowIcon(QIcon(QStringLiteral(":/icons/tavelkorn-app.png")));
    const auto inventory = createSystemPortInventory();
    Tconfig config(*inventory);
    config.show();
    return app.exec();
}
