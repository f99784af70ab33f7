// The text area's side of a load: the hand-over in one step, and what it keeps.
#include "testfile.h"
#include "vcl/stdctrls.h"

#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace vcl;
using namespace Qt::StringLiterals;

class TestMemo : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString Write(const QByteArray& bytes)
    {
        return WriteSampleFile(dir_.filePath(u"in.txt"_s), bytes);
    }

    static void Type(TMemo& memo, const QString& text) { QTest::keyClicks(memo.Widget(), text); }

private slots:
    void loadingTheSameTextKeepsCaretSelectionAndUndo()
    {
        TMemo memo(nullptr);
        Type(memo, u"ab"_s);
        QTest::keyClick(memo.Widget(), Qt::Key_Return);
        Type(memo, u"cd"_s);
        memo.SetSelection(1, 3);
        // LF only in the file: after normalisation it is the same text.
        memo.Lines().LoadFromFile(Write("ab\ncd"));
        QCOMPARE(memo.SelStart(), 1);
        QCOMPARE(memo.SelLength(), 3);
        QVERIFY(memo.CanUndo());
        QCOMPARE(memo.Lines().Text(), u"ab\r\ncd"_s);
    }

    void loadingOtherTextReplacesEverything()
    {
        TMemo memo(nullptr);
        Type(memo, u"typed"_s);
        memo.Lines().LoadFromFile(Write("ab\r\ncd\r\n"));
        QCOMPARE(memo.Lines().Text(), u"ab\r\ncd\r\n"_s);
        QCOMPARE(memo.SelStart(), 0);
        QCOMPARE(memo.SelLength(), 0);
        QVERIFY(!memo.CanUndo());
        // A text of the same length but other characters is not taken for the same.
        memo.Lines().LoadFromFile(Write("ab\r\nce\r\n"));
        QCOMPARE(memo.Lines().Text(), u"ab\r\nce\r\n"_s);
    }

    void clearEmpties()
    {
        TMemo memo(nullptr);
        Type(memo, u"x"_s);
        memo.Clear();
        QCOMPARE(memo.Lines().Text(), QString());
    }

    void selectionIsHiddenWithoutFocus()
    {
        TMemo memo(nullptr);
        const QPalette p = memo.Widget()->palette();
        QCOMPARE(p.color(QPalette::Inactive, QPalette::Highlight),
                 p.color(QPalette::Inactive, QPalette::Base));
        QCOMPARE(p.color(QPalette::Inactive, QPalette::HighlightedText),
                 p.color(QPalette::Inactive, QPalette::Text));
        QVERIFY(p.color(QPalette::Active, QPalette::Highlight) !=
                p.color(QPalette::Active, QPalette::Base));
    }
};

QTEST_MAIN(TestMemo)
#include "test_memo.moc"
