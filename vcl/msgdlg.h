// Plain message dialogs.
#pragma once

#include <QString>

namespace vcl {

// A modal message with the application title, no icon and one "OK" button; X or Y below 0
// centres it in the screen's work area.
void ShowMessagePos(const QString& Msg, int X, int Y);

} // namespace vcl
