#include "messagebox.h"

#include "boxcopy.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLayout>
#include <QScreen>
#include <algorithm>

namespace vcl {

TMessageBox::TMessageBox(Icon icon, const QString& title, const QString& text,
                         StandardButtons buttons, QWidget* parent)
    : QMessageBox(icon, title, text, buttons, parent)
{
    // A message holding "<br>" or "<i>", in a path for instance, is shown as it is written.
    setTextFormat(Qt::PlainText);
    TBoxCopy::Install(this);
}

int TMessageBox::CaptionWidth(const QString& title)
{
    const QFontMetrics metrics(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    // Title bars are about twice their font's line high; the icon on one side and up to three
    // buttons on the other are square.
    const int square = 2 * metrics.height();
    return metrics.horizontalAdvance(title) + 4 * square;
}

bool TMessageBox::event(QEvent* event)
{
    const bool result = QMessageBox::event(event);
    if (event->type() == QEvent::LayoutRequest)
        FitCaption();
    return result;
}

void TMessageBox::showEvent(QShowEvent* event)
{
    QMessageBox::showEvent(event);
    FitCaption();
}

void TMessageBox::FitCaption()
{
    if (!isVisible())
        return;
    int width = CaptionWidth(windowTitle());
    if (const QScreen* shown = screen())
        width = std::min(width, shown->availableGeometry().width());
    if (this->width() >= width)
        return;
    // A wider box may need fewer lines for a wrapped text.
    const int height = layout() && layout()->hasHeightForWidth()
                           ? layout()->totalHeightForWidth(width)
                           : this->height();
    setFixedSize(width, height);
    // The new size asks for a layout pass, in which the base class would size the box again.
    QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
}

} // namespace vcl
