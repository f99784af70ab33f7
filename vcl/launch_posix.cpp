#include "forms.h"
#include "launch.h"

#include <QSettings>

namespace vcl::launch {

using namespace Qt::StringLiterals;

TWindowState RequestedWindowState()
{
    return TWindowState::wsNormal; // X11 and Wayland pass no show command
}

void KeepNoUserSettings()
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, u"/dev/null"_s);
}

} // namespace vcl::launch
