#include "stylenotfoundbox.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace vcl {

TStyleNotFoundBox::TStyleNotFoundBox(const QString& text, QWidget* parent)
    : TMessageBox(QMessageBox::Critical, u"Error"_s, text, QMessageBox::NoButton, parent)
{
    close_ = addButton(u"&Close"_s, QMessageBox::RejectRole);
    setDefaultButton(static_cast<QPushButton*>(close_));
    setEscapeButton(close_);
}

void TStyleNotFoundBox::Execute(const QString& text)
{
    TStyleNotFoundBox box(text);
    box.exec();
}

void TStyleNotFoundBox::showEvent(QShowEvent* event)
{
    // The base class fixes the box's size here, so the position can only be chosen after it.
    TMessageBox::showEvent(event);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

} // namespace vcl
