// The message shown when the requested theme is not carried: caption "Error", the error icon
// and one "&Close" button that Esc and the title bar's close button also stand for.
#pragma once

#include "messagebox.h"

namespace vcl {

class TStyleNotFoundBox : public TMessageBox {
public:
    explicit TStyleNotFoundBox(const QString& text, QWidget* parent = nullptr);

    QAbstractButton* CloseButton() const noexcept { return close_; }

    // Shows the box for `text` and waits until it is closed.
    static void Execute(const QString& text);

protected:
    // Centred in the primary screen's work area once the box knows its size.
    void showEvent(QShowEvent* event) override;

private:
    QAbstractButton* close_;
};

} // namespace vcl
