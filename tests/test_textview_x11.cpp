// The text view and X11's primary selection: what is selected is offered there, a middle click
// pastes it at the point. Runs on xcb, the platform that has the selection.
#include "text/textview.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

using namespace Qt::StringLiterals;

// Drives a shown, focused view with key and mouse events and checks what passes between its text,
// the clipboard and the primary selection. The init slot runs before each test function and each
// data row, so every case starts from the same two-line text and a known primary text. Results
// that may arrive through the event loop are polled with the QTRY macros instead of being read
// once.
class TestTextViewX11 : public QObject {
    Q_OBJECT
private slots:
    void init();
    void selectingOffersPrimary_data();
    void selectingOffersPrimary();
    void middleClickPastesPrimary();
    void rightClickOpensMenu();
    void pasteKeys_data();
    void pasteKeys();

private:
    std::unique_ptr<text::TextView> view_;
};

void TestTextViewX11::init()
{
    QVERIFY(QGuiApplication::clipboard()->supportsSelection());
    // A known text here lets a row show that primary was left alone: moving the caret without
    // selecting must still find "earlier".
    QGuiApplication::clipboard()->setText(u"earlier"_s, QClipboard::Selection);
    view_ = std::make_unique<text::TextView>();
    view_->resize(400, 200);
    view_->document().setStore(text::TextStore(u"alpha beta\r\ngamma"_s));
    view_->show();
    QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
    view_->activateWindow();
    view_->setFocus();
    QTRY_VERIFY(view_->hasFocus());
}

void TestTextViewX11::selectingOffersPrimary_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("primary");
    QTest::newRow("shift+right") << QKeySequence(u"Shift+Right, Shift+Right"_s) << u"al"_s;
    // The stored CR LF is offered as a single LF.
    QTest::newRow("select all") << QKeySequence(QKeySequence::SelectAll) << u"alpha beta\ngamma"_s;
    QTest::newRow("caret move keeps it") << QKeySequence(u"Right, End"_s) << u"earlier"_s;
}

void TestTextViewX11::selectingOffersPrimary()
{
    QFETCH(QKeySequence, keys);
    QFETCH(QString, primary);
    QTest::keySequence(view_.get(), keys);
    QTRY_COMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection), primary);
}

void TestTextViewX11::middleClickPastesPrimary()
{
    view_->setSelection(0, 3);
    // Set after the selection, so that primary holds "[P]" whatever selecting "alp" offered.
    QGuiApplication::clipboard()->setText(u"[P]"_s, QClipboard::Selection);
    // "alpha beta" and CR LF take 12 units, so position 14 is the first "m" of "gamma".
    const QPoint inGamma = view_->characterRect(14).center();
    QTest::mouseClick(view_->viewport(), Qt::MiddleButton, {}, inGamma);
    QTRY_COMPARE(view_->store().text(), u"alpha beta\r\nga[P]mma"_s);
    QVERIFY(!view_->hasSelection());
    // The paste went in at 14 and is three units long, which puts the caret after it at 17; "alp"
    // was deselected, not replaced.
    QCOMPARE(view_->caret(), 17);
}

void TestTextViewX11::rightClickOpensMenu()
{
    // Away from the text, as a user may click; the menu pops up where the click was.
    const QPoint point(300, 150);
    // Through the window, as the platform delivers it: the menu comes from an unaccepted press.
    QTest::mouseClick(view_->windowHandle(), Qt::RightButton, {},
                      view_->viewport()->mapTo(view_.get(), point));
    QTRY_VERIFY(QApplication::activePopupWidget());
    QWidget* menu = QApplication::activePopupWidget();
    QCOMPARE(menu->geometry().topLeft(), view_->viewport()->mapToGlobal(point));
    // An open popup grabs mouse and keyboard input, which the next test needs.
    menu->close();
}

void TestTextViewX11::pasteKeys_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("stored");
    QTest::newRow("ctrl+v") << QKeySequence(u"Ctrl+V"_s) << u"[C]alpha beta\r\ngamma"_s;
    QTest::newRow("shift+insert") << QKeySequence(u"Shift+Ins"_s) << u"[C]alpha beta\r\ngamma"_s;
    QTest::newRow("ctrl+shift+insert")
        << QKeySequence(u"Ctrl+Shift+Ins"_s) << u"[P]alpha beta\r\ngamma"_s;
}

void TestTextViewX11::pasteKeys()
{
    QFETCH(QKeySequence, keys);
    QFETCH(QString, stored);
    // Different texts in the two places show which one a key pasted; the caret is still at 0, so
    // it lands in front.
    QGuiApplication::clipboard()->setText(u"[C]"_s);
    QGuiApplication::clipboard()->setText(u"[P]"_s, QClipboard::Selection);
    QTest::keySequence(view_.get(), keys);
    QCOMPARE(view_->store().text(), stored);
}

QTEST_MAIN(TestTextViewX11)
#include "test_textview_x11.moc"
