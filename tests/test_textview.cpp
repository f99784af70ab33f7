// The text view's mechanics on the offscreen platform.
#include "text/textview.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Puts text into a fresh view for each row and checks that a lone CR or LF is stored as CR LF,
// while existing pairs and other separators stay.
class TestTextView : public QObject {
    Q_OBJECT
private slots:
    void insertNormalizesBreaks_data();
    void insertNormalizesBreaks();
};

void TestTextView::insertNormalizesBreaks_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("lf") << u"a\nb"_s << u"a\r\nb"_s;
    QTest::newRow("lone cr") << u"a\rb\r"_s << u"a\r\nb\r\n"_s;
    QTest::newRow("crlf kept") << u"a\r\nb"_s << u"a\r\nb"_s;
    // LF before CR is no pair, so each becomes its own break: two units in, four stored.
    QTest::newRow("lf cr") << u"\n\r"_s << u"\r\n\r\n"_s;
    QTest::newRow("others stay") << u"\u2028\u2029\u0085\v\f"_s << u"\u2028\u2029\u0085\v\f"_s;
}

void TestTextView::insertNormalizesBreaks()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    text::TextView view;
    view.insertText(typed);
    QCOMPARE(view.store().text(), stored);
    // The caret counts stored units, so typing "a\nb" leaves it at 4.
    QCOMPARE(view.caret(), stored.size());
}

QTEST_MAIN(TestTextView)
#include "test_textview.moc"
