/*
 * Builds a message box on the stack, gives it a single button that answers both Enter and Esc,
 * places it and blocks in exec() until it is closed.
 */
#include "msgdlg.h"

#include "application.h"
#include "messagebox.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

namespace vcl {

using namespace Qt::StringLiterals;

void ShowMessagePos(const QString& Msg, int X, int Y)
{
    QWidget* owner = Application ? Application->BoxOwner() : QApplication::activeWindow();
    TMessageBox box(QMessageBox::NoIcon, Application ? Application->Title() : QString(), Msg,
                    QMessageBox::NoButton, owner);
    QPushButton* ok = box.addButton(u"OK"_s, QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.setFont(QApplication::font("QMessageBox"));
    box.setWindowModality(Qt::ApplicationModal);
    // Follows the font and the button, since both count in the size that the centring below reads.
    box.adjustSize();
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    QPoint pos(X, Y);
    // One negative coordinate is enough: X = -1 with Y = 200 centres the box and drops the 200.
    if ((X < 0 || Y < 0) && screen) {
        const QRect area = screen->availableGeometry();
        // The box grows to its caption's width when it is shown.
        const int width = std::max(box.width(), TMessageBox::CaptionWidth(box.windowTitle()));
        pos = area.center() - QPoint(width / 2, box.height() / 2);
    }
    box.move(pos);
    box.exec();
}

} // namespace vcl
