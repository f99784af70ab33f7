// The text area's side of a load: the hand-over in one step, and what it keeps.
#include "testfile.h"
#include "vcl/stdctrls.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace vcl;
using namespace Qt::StringLiterals;

class TestMemo : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString Path(const QString& name) const { return dir_.filePath(name); }

    QString Write(const QByteArray& bytes)
    {
        return WriteSampleFile(dir_.filePath(u"in.txt"_s), bytes);
    }

    // About 1 MB of lines with CR LF breaks, a letter from beyond the basic plane among them.
    static QByteArray LongText()
    {
        return QByteArray("line of text \xF0\x9F\x98\x80 and more\r\n").repeated(40000);
    }

    static void Type(TMemo& memo, const QString& text) { QTest::keyClicks(memo.Widget(), text); }

    static bool Shows(QWidget* widget, const QColor& color)
    {
        const QImage image = widget->grab().toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == color)
                    return true;
        return false;
    }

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
        QVERIFY(memo.Modified());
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
        // A load is no edit: like Qt's editor taking a new text, the area is unmodified.
        QVERIFY(!memo.Modified());
        // A text of the same length but other characters is not taken for the same.
        memo.Lines().LoadFromFile(Write("ab\r\nce\r\n"));
        QCOMPARE(memo.Lines().Text(), u"ab\r\nce\r\n"_s);
    }

    // Texts far longer than one piece of the store, told apart by one letter anywhere.
    void loadingALongTextComparesEveryPiece_data()
    {
        QTest::addColumn<qsizetype>("changedAt");
        QTest::addColumn<bool>("same");
        const qsizetype size = LongText().size();
        QTest::newRow("same text") << qsizetype(-1) << true;
        QTest::newRow("first letter differs") << qsizetype(0) << false;
        QTest::newRow("a middle line's first letter differs") << size / 2 << false;
        QTest::newRow("last letter differs") << size - 3 << false; // before the final CR LF
    }
    void loadingALongTextComparesEveryPiece()
    {
        QFETCH(qsizetype, changedAt);
        QFETCH(bool, same);
        TMemo memo(nullptr);
        memo.Lines().LoadFromFile(Write(LongText()));
        memo.SetSelection(5, 2);
        QByteArray other = LongText();
        if (changedAt >= 0)
            other[changedAt] = '#';
        memo.Lines().LoadFromFile(Write(other));
        QCOMPARE(memo.SelStart(), same ? 5 : 0);
        QCOMPARE(memo.SelLength(), same ? 2 : 0);
        QCOMPARE(memo.Lines().Text().toUtf8(), other);
    }

    // The save reads the store piece by piece; the bytes come back exactly.
    void savingALongTextWritesEveryPiece()
    {
        TMemo memo(nullptr);
        const QByteArray bytes = "\xEF\xBB\xBF" + LongText();
        memo.Lines().LoadFromFile(Write(bytes));
        const QString saved = dir_.filePath(u"out.txt"_s);
        memo.Lines().SaveToFile(saved);
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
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
        QWidget* area = memo.Widget();
        area->resize(240, 120);
        area->show();
        area->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(area));
        memo.SetFocus();
        QTRY_VERIFY(memo.Focused());
        Type(memo, u"selected text"_s);
        memo.SetSelection(0, 8);
        const QPalette p = area->palette();
        const QColor highlight = p.color(QPalette::Active, QPalette::Highlight);
        QVERIFY(highlight != p.color(QPalette::Active, QPalette::Base));
        QVERIFY(Shows(area, highlight));
        area->clearFocus();
        QVERIFY(!memo.Focused());
        QVERIFY(!Shows(area, highlight));
        QCOMPARE(memo.SelText(), u"selected"_s);
    }

    void everyCharacterSurvivesTheMemo()
    {
        // No-break space, line separator, NUL and a control character pass through the real text
        // area unchanged in both directions.
        const QByteArray file = Bytes("\xEF\xBB\xBF"
                                      "a\xC2\xA0"
                                      "b\xE2\x80\xA8"
                                      "c\0d\x01\r\nlast");
        WriteFile(Path(u"chars.txt"_s), file);
        TMemo memo(nullptr);
        memo.Lines().LoadFromFile(Path(u"chars.txt"_s));
        QCOMPARE(memo.Lines().Text(), u"a\u00A0b\u2028c"_s + QChar(0) + u"d\u0001\r\nlast"_s);
        memo.Lines().SaveToFile(Path(u"chars .txt"_s));
        QCOMPARE(ReadFile(Path(u"chars .txt"_s)), file);
    }
};

QTEST_MAIN(TestMemo)
#include "test_memo.moc"
