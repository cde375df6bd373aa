#include "BatchNotification.h"

#include "Classes/NSUserDefaults+Vireo.h"
#include "platform/app/DesktopServices.h"
#include "platform/app/InterfaceModule.h"
#include "platform/foundation/NSUserDefaults.h"

void BatchNotification::batchEnded(const BatchReport::Summary& summary)
{
    if (!summary.ownCommandLine || (windowShown_ && windowShown_()))
        return;
    if (summary.failed == 0 && summary.milliseconds <= kWorthTellingMs)
        return;
    if (!NSUserDefaultsVireoExtensions::boolForKey(NSUserDefaults::standardUserDefaults(),
                                                   QStringLiteral("NotifyWhenDone"), true))
        return;
    // A terminal shows the summary line already.
    if (!DesktopServices::isDesktopSession())
        return;
    // The bus is part of the interface module, loaded only for this.
    if (const InterfaceModule* interface = interfaceModule())
        interface->notify(BatchReport::summaryText(summary), BatchReport::failuresText(summary, kReasonsShown));
}
