// The text view and X11's primary selection: what is selected is offered there, a middle click
// pastes it at the point. Runs on xcb, the platform that has the selection.
#include "text/textview.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

// Drives a text view with keys, clicks and the real pointer, then compares its stored text with
// what the two clipboards hold. Qt Test calls init() before each test and each data row, so every
// row starts with a new view holding "alpha beta\r\ngamma". The clipboards belong to the
// application and outlive the view, so a test that reads one has to set it first.
class TestTextViewX11 : public QObject {
    Q_OBJECT
private slots:
    void init();
    void selectingOffersPrimary_data();
    void selectingOffersPrimary();
    void offeredOncePerChange_data();
    void offeredOncePerChange();
    void middleClickPastesPrimary();
    void rightClickOpensMenu();
    void pasteKeys_data();
    void pasteKeys();
    void dragMovesInOneStep_data();
    void dragMovesInOneStep();

private:
    // Replaced by each init(), which destroys the view before it. The last one goes with the test
    // object, which QTEST_MAIN creates after the application and so destroys first.
    std::unique_ptr<text::TextView> view_;
};

void TestTextViewX11::init()
{
    QVERIFY(QGuiApplication::clipboard()->supportsSelection());
    // A known text in the primary selection, so that a row where nothing gets selected can tell
    // "left alone" from "offered empty".
    QGuiApplication::clipboard()->setText(u"earlier"_s, QClipboard::Selection);
    view_ = std::make_unique<text::TextView>();
    view_->resize(400, 200);
    view_->document().setStore(text::TextStore(u"alpha beta\r\ngamma"_s));
    view_->show();
    QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
    view_->activateWindow();
    view_->setFocus();
    // A widget has focus only once its window is active, and the window system grants that later,
    // hence the wait.
    QTRY_VERIFY(view_->hasFocus());
}

void TestTextViewX11::selectingOffersPrimary_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("primary");
    // One key sequence of two chords: each extends the selection by a character, giving "al".
    QTest::newRow("shift+right") << QKeySequence(u"Shift+Right, Shift+Right"_s) << u"al"_s;
    // The store keeps "\r\n", but the offered text has a plain "\n".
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

void TestTextViewX11::offeredOncePerChange_data()
{
    // Each offer may cost the platform a copy that it keeps: the same selection is offered once.
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("primaryOffers");
    QTest::addColumn<int>("clipboardOffers");
    QTest::newRow("select all twice") << QStringList{u"Ctrl+A"_s, u"Ctrl+A"_s} << 1 << 0;
    QTest::newRow("copy twice") << QStringList{u"Ctrl+A"_s, u"Ctrl+C"_s, u"Ctrl+C"_s} << 1 << 1;
    QTest::newRow("selection changed between")
        << QStringList{u"Ctrl+A"_s, u"Shift+Left"_s, u"Ctrl+A"_s} << 3 << 0;
    // Three copying commands make two clipboard offers: the cut takes what was just copied, while
    // the last copy follows a change of text. Likewise the second Ctrl+A offers again, though the
    // undo brought back equal text.
    QTest::newRow("text changed between")
        << QStringList{u"Ctrl+A"_s, u"Ctrl+C"_s, u"Ctrl+X"_s, u"Ctrl+Z"_s, u"Ctrl+A"_s, u"Ctrl+C"_s}
        << 2 << 2;
}

void TestTextViewX11::offeredOncePerChange()
{
    QFETCH(QStringList, keys);
    QFETCH(int, primaryOffers);
    QFETCH(int, clipboardOffers);
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The spies start after init() has set "earlier", so that offer is not counted.
    QSignalSpy primary(clipboard, &QClipboard::selectionChanged);
    QSignalSpy copied(clipboard, &QClipboard::dataChanged);
    for (const QString& key : keys)
        QTest::keySequence(view_.get(), QKeySequence(key));
    QCOMPARE(primary.size(), primaryOffers);
    QCOMPARE(copied.size(), clipboardOffers);
    // Holds for every row, because each one ends with the whole text selected.
    QCOMPARE(clipboard->text(QClipboard::Selection), u"alpha beta\ngamma"_s);
}

void TestTextViewX11::middleClickPastesPrimary()
{
    // The view first owns the primary selection with "alp"; the next line replaces it, so the
    // paste must read the clipboard and not the view's own selection.
    view_->setSelection(0, 3);
    QGuiApplication::clipboard()->setText(u"[P]"_s, QClipboard::Selection);
    const QPoint inGamma = view_->characterRect(14).center();
    QTest::mouseClick(view_->viewport(), Qt::MiddleButton, {}, inGamma);
    QTRY_COMPARE(view_->store().text(), u"alpha beta\r\nga[P]mma"_s);
    QVERIFY(!view_->hasSelection());
    // The selected "alp" is dropped as a selection but stays in the text. "[P]" goes in at 14, so
    // the caret ends at 14 + 3 = 17.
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
    // An open popup would take the input of the tests that follow.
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
    // Different texts in the two clipboards, so the stored result tells which one a key pastes
    // from. The caret of a new view is at 0, so the paste lands in front.
    QGuiApplication::clipboard()->setText(u"[C]"_s);
    QGuiApplication::clipboard()->setText(u"[P]"_s, QClipboard::Selection);
    QTest::keySequence(view_.get(), keys);
    QCOMPARE(view_->store().text(), stored);
}

void TestTextViewX11::dragMovesInOneStep_data()
{
    QTest::addColumn<int>("dropAt");
    QTest::addColumn<QString>("moved");
    // "alpha " (0 to 6) is dropped between "ga" and "mma"; in the other row "mma" (14 to 17) is
    // dropped after the first "a".
    QTest::newRow("forwards") << 14 << u"beta\r\ngaalpha mma"_s;
    QTest::newRow("backwards") << 1 << u"ammalpha beta\r\nga"_s;
}

void TestTextViewX11::dragMovesInOneStep()
{
    // Selected text dragged with the real pointer and dropped elsewhere in the view: the move
    // is one step, and undoing it puts the text back where it was.
    QFETCH(int, dropAt);
    QFETCH(QString, moved);
    const QString before = view_->store().text();
    // Selects the end of the text that the drop position is not in, since the drop has to land
    // outside the selection.
    if (dropAt > 6)
        view_->setSelection(0, 6);
    else
        view_->setSelection(14, 17);
    // Just right of the position's left edge, where a click finds it.
    const auto at = [&](int pos) {
        const QRect r = view_->characterRect(pos);
        return view_->viewport()->mapToGlobal(QPoint(r.left() + 1, r.center().y()));
    };
    // One character into the selection, so the press grabs the selected text.
    const QPoint from = at(view_->selectionStart() + 1);
    const QPoint to = at(dropAt);
    const QString xdotool = QStandardPaths::findExecutable(u"xdotool"_s);
    QVERIFY(!xdotool.isEmpty());
    const auto n = [](int v) { return QString::number(v); };
    QProcess pointer;
    // The first move of 12 pixels with the button down exceeds Qt's default drag distance of 10
    // and starts the drag. The pauses let the view handle each step, and the last move by one
    // pixel gives the target a further move event before the drop.
    pointer.start(xdotool, {u"mousemove"_s, n(from.x()),    n(from.y()),      u"sleep"_s,
                            u"0.2"_s,       u"mousedown"_s, u"1"_s,           u"sleep"_s,
                            u"0.2"_s,       u"mousemove"_s, n(from.x() + 12), n(from.y()),
                            u"sleep"_s,     u"0.3"_s,       u"mousemove"_s,   n(to.x()),
                            n(to.y()),      u"sleep"_s,     u"0.3"_s,         u"mousemove"_s,
                            n(to.x() + 1),  n(to.y()),      u"sleep"_s,       u"0.3"_s,
                            u"mouseup"_s,   u"1"_s});
    // This wait keeps the event loop running, which the view needs to take part in the drag; a
    // blocking wait for the process would stall it.
    QTRY_VERIFY_WITH_TIMEOUT(pointer.state() == QProcess::NotRunning, 10000);
    QCOMPARE(pointer.exitCode(), 0);
    QTRY_COMPARE(view_->store().text(), moved);
    QTest::keyClick(view_.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(view_->store().text(), before);
    // A move recorded as a removal and an insertion would still have one step left here.
    QVERIFY(!view_->document().canUndo());
}

QTEST_MAIN(TestTextViewX11)
#include "test_textview_x11.moc"
