#include "platform/app/InterfaceModule.h"

#include <cstdio>

#include "platform/codecs/SharedModule.h"

// Defined where the interface is linked in whole; resolved at link time, so never taken from
// another library.
extern "C" const InterfaceModule* dropsize_interface_module() __attribute__((weak, visibility("hidden")));

const InterfaceModule* interfaceModule()
{
    static const InterfaceModule* const module = [] {
        if (dropsize_interface_module)
            return dropsize_interface_module();
        const InterfaceModule* loaded =
            sharedModuleInterface<InterfaceModule>("interface", "dropsize_interface_module", kInterfaceModuleVersion);
        if (!loaded)
            std::fprintf(stderr, "dropsize: cannot load its interface module (libdropsize_interface.so)\n");
        return loaded;
    }();
    return module;
}
