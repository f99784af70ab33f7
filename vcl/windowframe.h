// The window manager's frame around our windows: on X11 a window may ask for the dark or the
// light variant of the desktop's decorations through the _GTK_THEME_VARIANT property.
// Elsewhere the frame is the system's and these calls do nothing.
#pragma once

#include <QString>

class QWidget;

namespace vcl {

class TWindowFrame {
public:
    // "dark" or "light" asks for that variant on every top-level window from now on, when
    // it is shown (visible ones at once); empty stops asking.
    static void SetVariant(const QString& variant);
    static QString Variant();

    // Sets the property on one top-level window; false where there is nothing to set it on.
    static bool Apply(QWidget* window, const QString& variant);
};

} // namespace vcl
