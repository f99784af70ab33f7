// The text area's side of a load: the hand-over in one step, and what it keeps.
#include "testfile.h"
#include "vcl/stdctrls.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace vcl;
using namespace Qt::StringLiterals;

// Drives a real text area by key events and by file loads, then checks what a load keeps: the same
// text leaves caret, selection and undo alone, another text resets them. Write puts the bytes in
// one file in the temporary folder, so the load right after it reads those bytes. The last test
// needs an active window, as focus decides whether the selection is painted.
class TestMemo : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString Write(const QByteArray& bytes)
    {
        return WriteSampleFile(dir_.filePath(u"in.txt"_s), bytes);
    }

    static void Type(TMemo& memo, const QString& text) { QTest::keyClicks(memo.Widget(), text); }

    // Needs an exact colour match, so one plain highlight pixel is enough, while blended glyph
    // edges do not count.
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
        // Start 1 and length 3 take in b, CR and LF, so the selection spans the break.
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
        // Were the two colours equal, the plain background would pass for a selection and both
        // picture checks would mean nothing.
        QVERIFY(highlight != p.color(QPalette::Active, QPalette::Base));
        QVERIFY(Shows(area, highlight));
        area->clearFocus();
        QVERIFY(!memo.Focused());
        QVERIFY(!Shows(area, highlight));
        // Losing focus only stops the painting; the eight selected characters stay selected.
        QCOMPARE(memo.SelText(), u"selected"_s);
    }
};

QTEST_MAIN(TestMemo)
#include "test_memo.moc"
