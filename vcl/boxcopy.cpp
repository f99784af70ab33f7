/*
 * Answers the copy key on a message box through an event filter. Install attaches the filter,
 * which claims the key while shortcuts are being matched and, on the press itself, has Text build
 * the clipboard content from what the box shows at that moment.
 */
#include "boxcopy.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>

using namespace Qt::StringLiterals;

namespace vcl {

namespace {

// "&Close" shows as Close; "&&" stands for one ampersand.
QString WithoutAccessKeys(const QString& caption)
{
    QString plain;
    plain.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // Drops the marker and keeps the character after it unexamined, so "A&&B" gives "A&B"; a
        // final "&" has nothing to mark and stays.
        if (caption.at(i) == u'&' && i + 1 < caption.size())
            ++i;
        plain += caption.at(i);
    }
    return plain;
}

class CopyFilter : public QObject {
public:
    // The box is also the parent, so it deletes the filter and box_ needs no clean-up.
    explicit CopyFilter(QMessageBox* box) : QObject(box), box_(box) {}

    bool eventFilter(QObject*, QEvent* event) override
    {
        const bool key =
            event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
        if (!key || !static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy))
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            // Accepting makes Qt deliver the key as a normal press, which then does the copying.
            event->accept(); // ours, not a shortcut's
            return true;
        }
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(TBoxCopy::Text(*box_));
        return true;
    }

private:
    QMessageBox* box_;
};

} // namespace

QString TBoxCopy::Text(const QMessageBox& box)
{
    const QString rule = u"---------------------------\n"_s;
    QString buttons;
    for (const QAbstractButton* button : box.buttons())
        buttons += WithoutAccessKeys(button->text()) + u"   "_s;
    return rule + box.windowTitle() + u'\n' + rule + box.text() + u'\n' + rule + buttons + u'\n' +
           rule;
}

void TBoxCopy::Install(QMessageBox* box)
{
    // The focused button passes the key on to the box, where the filter takes it.
    box->installEventFilter(new CopyFilter(box));
}

} // namespace vcl
