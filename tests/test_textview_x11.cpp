// The text view and X11's primary selection: what is selected is offered there, a middle click
// pastes it at the point. Runs on xcb, the platform that has the selection.
#include "text/textview.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

using namespace Qt::StringLiterals;

class TestTextViewX11 : public QObject {
    Q_OBJECT
private slots:
    void init();
    void selectingOffersPrimary_data();
    void selectingOffersPrimary();
    void middleClickPastesPrimary();

private:
    std::unique_ptr<text::TextView> view_;
};

void TestTextViewX11::init()
{
    QVERIFY(QGuiApplication::clipboard()->supportsSelection());
    QGuiApplication::clipboard()->setText(u"earlier"_s, QClipboard::Selection);
    view_ = std::make_unique<text::TextView>();
    view_->resize(400, 200);
    view_->setStore(text::TextStore(u"alpha beta\r\ngamma"_s));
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
    QTest::newRow("select all") << QKeySequence(QKeySequence::SelectAll)
                                << u"alpha beta\r\ngamma"_s;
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
    QGuiApplication::clipboard()->setText(u"[P]"_s, QClipboard::Selection);
    const QPoint inGamma = view_->characterRect(14).center();
    QTest::mouseClick(view_->viewport(), Qt::MiddleButton, {}, inGamma);
    QTRY_COMPARE(view_->store().text(), u"alpha beta\r\nga[P]mma"_s);
    QVERIFY(!view_->hasSelection());
    QCOMPARE(view_->caret(), 17);
}

QTEST_MAIN(TestTextViewX11)
#include "test_textview_x11.moc"
