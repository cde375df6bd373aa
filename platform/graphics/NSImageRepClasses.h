#pragma once
// The representation classes by name, as the platform's runtime answers for them: whether a
// class of that name exists, and whether a representation is of it (subclasses included: an
// icon's bitmap is a bitmap, and every representation is an NSImageRep).
#include <QString>

#include "platform/graphics/NSImageRep.h"

namespace NSImageRepClasses {

bool exists(const QString& className);
bool isKindOfClass(const NSImageRep& rep, const QString& className);

} // namespace NSImageRepClasses
