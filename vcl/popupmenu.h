// The drop-down of a menu level, with selection by first letter.
#pragma once

#include <QMenu>

namespace vcl {

// A drop-down that adds selection by first letter to QMenu: a typed character that is not an
// access key of the drop-down selects among the items whose caption begins with it. One
// candidate is carried out at once, exactly as Enter would (the whole menu chain closes first);
// several move the highlight to the next candidate after the current one, wrapping, and nothing
// runs. Action texts are "caption\tshortcut text"; only the caption is matched.
class TPopupMenuWidget : public QMenu {
    Q_OBJECT
public:
    explicit TPopupMenuWidget(const QString& title, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // True when the press was taken as selection by first letter.
    bool selectByFirstLetter(const QKeyEvent& event);
};

} // namespace vcl
