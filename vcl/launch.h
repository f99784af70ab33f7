// What the platform hands a program as it starts, one implementation per platform: the state
// its launcher asks of the first window, and where Qt keeps user settings.
#pragma once

namespace vcl {
enum class TWindowState; // forms.h
}

namespace vcl::launch {

// The state the launcher asked the first window to show in; wsNormal when it asked none.
TWindowState RequestedWindowState();

// Points Qt's user settings where no file can be made, where a settings file is what it uses.
void KeepNoUserSettings();

} // namespace vcl::launch
