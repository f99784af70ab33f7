#include "forms.h"
#include "launch.h"

#include <windows.h>

namespace vcl::launch {

TWindowState RequestedWindowState()
{
    // The launcher's show command.
    STARTUPINFOW info{};
    info.cb = sizeof info;
    GetStartupInfoW(&info);
    if (info.dwFlags & STARTF_USESHOWWINDOW) {
        if (info.wShowWindow == SW_SHOWMAXIMIZED)
            return TWindowState::wsMaximized;
        if (info.wShowWindow == SW_SHOWMINNOACTIVE)
            return TWindowState::wsMinimized;
    }
    return TWindowState::wsNormal;
}

void KeepNoUserSettings()
{
    // Native settings are the registry's, which no path points elsewhere.
}

} // namespace vcl::launch
