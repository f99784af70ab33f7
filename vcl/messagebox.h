// The message box every box of the program is made from: its text is always plain text, it
// copies itself on Ctrl+C, and it is never narrower than its caption.
#pragma once

#include <QMessageBox>

namespace vcl {

class TMessageBox : public QMessageBox {
public:
    TMessageBox(Icon icon, const QString& title, const QString& text,
                StandardButtons buttons = NoButton, QWidget* parent = nullptr);

    // The width a window needs so that the window manager can show `title` whole: the caption
    // in the title-bar font, and room for the title bar's icon and buttons beside it.
    static int CaptionWidth(const QString& title);

protected:
    // The base class fixes the box's size when it is shown and on every layout pass; the box is
    // widened after it each time the caption needs more.
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FitCaption();
};

} // namespace vcl
