// Apart from the menu, so that -version and a batch need no windowing toolkit.
#include "MainMenu.h"

#include <QVariant>

#include "platform/foundation/NSBundle.h"

namespace MainMenu {

QString applicationVersion()
{
    const QVariant v = NSBundle::mainBundle()->objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion"));
    return v.typeId() == QMetaType::QString && !v.toString().isEmpty() ? v.toString()
                                                                       : QStringLiteral(DROPSIZE_VERSION);
}

} // namespace MainMenu
