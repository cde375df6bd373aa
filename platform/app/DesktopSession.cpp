// Apart from the bus calls, so that a batch can ask this without loading D-Bus.
#include "platform/app/DesktopServices.h"

#include <QtGlobal>
#include <unistd.h>

namespace DesktopServices {

bool isDesktopSession()
{
    if (::isatty(STDIN_FILENO) || ::isatty(STDOUT_FILENO) || ::isatty(STDERR_FILENO))
        return false;
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DISPLAY", "WAYLAND_DISPLAY"})
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    return false;
}

} // namespace DesktopServices
