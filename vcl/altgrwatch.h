// Whether AltGr is held while a key is pressed. X11 marks every key pressed under a held AltGr
// with its modifier; Wayland marks only the AltGr key itself, so there its presses and
// releases are followed.
#pragma once

#include <QObject>

class QKeyEvent;

namespace vcl {

class TAltGrWatch : public QObject {
public:
    // Watches the keys of the whole application while it lives.
    TAltGrWatch();

    bool Held(const QKeyEvent& key) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool down_ = false;
};

} // namespace vcl
