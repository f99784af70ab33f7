// Tells the accessibility bridge what changed in a TextView: the inserted and removed text, the
// caret and the selection, and only while a client listens, so that a keystroke costs the same
// with the bridge on or off.
#pragma once

#include <QObject>
#include <QString>

namespace text {

class TextView;

class TextAccessEvents : public QObject {
    Q_OBJECT
public:
    // A change reports at most this many units of its text: what a screen reader would speak
    // of a paste or a load; it reads the rest through the text interface when it wants it.
    static constexpr qsizetype kTextLimit = 65536;

    // Lives as a child of the view.
    explicit TextAccessEvents(TextView* view);

private:
    void aboutToChange(qsizetype pos, qsizetype removed);
    void changed(qsizetype pos, qsizetype removed, qsizetype inserted);
    void caretMoved(qsizetype caret);
    void selectionChanged();
    QString clippedText(qsizetype pos, qsizetype length) const;

    TextView* view_;
    // The text that the change under way removes, taken before it goes.
    qsizetype removedPos_ = -1;
    qsizetype removedLength_ = 0;
    QString removedText_;
    // An edit moves the caret with the text without a signal of its own.
    qsizetype reportedCaret_ = 0;
};

} // namespace text
