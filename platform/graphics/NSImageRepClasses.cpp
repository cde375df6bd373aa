/*
 * Answers class questions by name, from a fixed list for existence and from the representation
 * itself for membership.
 */
#include "platform/graphics/NSImageRepClasses.h"

#include <QStringList>

#include "platform/graphics/NSBitmapImageRep.h"

namespace NSImageRepClasses {

bool exists(const QString& className)
{
    static const QStringList names{
        QStringLiteral("NSImageRep"),    QStringLiteral("NSBitmapImageRep"), QStringLiteral("NSCachedImageRep"),
        QStringLiteral("NSPDFImageRep"), QStringLiteral("NSEPSImageRep"),    QStringLiteral("NSPICTImageRep"),
        QStringLiteral("NSIconRefBitmapImageRep"), QStringLiteral("NSIconRefImageRep"), QStringLiteral("NSCoreUIImageRep"),
    };
    return names.contains(className);
}

bool isKindOfClass(const NSImageRep& rep, const QString& className)
{
    if (className == QLatin1String("NSImageRep") || rep.className() == className)
        return true;
    // A representation reports only its own className, so the cast is what lets a bitmap subclass
    // with another name count as a bitmap.
    return className == QLatin1String("NSBitmapImageRep") && dynamic_cast<const NSBitmapImageRep*>(&rep);
}

} // namespace NSImageRepClasses
