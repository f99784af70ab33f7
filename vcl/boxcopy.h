// Ctrl+C on a message box copies its caption, text and buttons as plain text, as the system's
// boxes do elsewhere; Qt offers it on Windows only.
#pragma once

#include <QString>

class QMessageBox;

namespace vcl {

class TBoxCopy {
public:
    // The text Ctrl+C puts on the clipboard: caption, text and button captions (access-key
    // markers removed), each part between lines of dashes.
    static QString Text(const QMessageBox& box);
    // Makes Ctrl+C (the platform's copy key) on `box` copy Text(box).
    static void Install(QMessageBox* box);
};

} // namespace vcl
