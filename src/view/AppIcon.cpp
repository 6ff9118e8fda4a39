#include "view/AppIcon.h"

#include <QString>

// The resources live in a static library: nothing refers to them by symbol,
// so they are registered by hand before first use.
static void RegisterViewResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(velmora_view);
        return true;
    }();
    (void)registered;
}

QIcon ClientIcon()
{
    RegisterViewResources();
    QIcon icon;
    for (const int size : {16, 32, 48})
        icon.addFile(QStringLiteral(":/velmora/icons/velmora-client-%1.png").arg(size), QSize(size, size));
    return icon;
}
