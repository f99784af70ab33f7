// The view commands: wrapping, text size, the message and closing.
#include "text/textview.h"
#include "ui/glimbrae.h"
#include "vcltest.h"

#include <QMainWindow>
#include <climits>

using namespace vcl;
using namespace Qt::StringLiterals;

namespace {

text::TextView* Editor()
{
    return qobject_cast<text::TextView*>(Form1->Memo1->Widget());
}

// Sends the key straight to the editor, wherever the focus is. It returns once the key is handled,
// so results can be checked on the next line.
void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(Editor(), key, modifiers);
}

// Types the text after clearing, so the memo has something to undo, which several tests rely on.
// Line breaks are not typed this way: press Return for them.
void SetText(const QString& text)
{
    Form1->Memo1->Clear();
    QTest::keyClicks(Editor(), text);
}

} // namespace

// Runs the commands with their real handlers on one form that all tests share, so each test has to
// leave the form as it found it. Wrapping is switched an even number of times, and size changes
// are walked back to 9. The order of the slots counts too: sizeWalk() needs a font that still
// follows the form's, and closing ends everything.
class TestGlimbraeView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Application->CreateForm(Form1);
        Form1->Show();
        QVERIFY(QTest::qWaitForWindowActive(Form1->Window()));
    }

    void wrapSwitchKeepsSelectionAndFocus()
    {
        SetText(u"hello world"_s);
        Press(Qt::Key_Return);
        QTest::keyClicks(Editor(), u"second line"_s);
        // Select "lo wo" from right to left: the caret stands at the start.
        Editor()->setSelection(8, 3);
        Form1->Memo1->SetModified(true);
        // Makes sure there is something to undo first; the switch is expected to drop it, while
        // the modified mark stays.
        QVERIFY(Form1->Memo1->CanUndo());

        Press(Qt::Key_M, Qt::ControlModifier);
        QVERIFY(Form1->N10->Checked());
        QCOMPARE(Form1->Memo1->ScrollBars(), TScrollStyle::ssVertical);
        QVERIFY(Editor()->wrap());
        QCOMPARE(Editor()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(Form1->Memo1->Lines().Text(), u"hello world\r\nsecond line"_s);
        QCOMPARE(Form1->Memo1->SelText(), u"lo wo"_s);
        QCOMPARE(Editor()->caret(), 8); // now at the end
        QCOMPARE(Editor()->anchor(), 3);
        QVERIFY(Form1->Memo1->Focused());
        QVERIFY(!Form1->Memo1->CanUndo());
        QVERIFY(Form1->Memo1->Modified());

        Press(Qt::Key_M, Qt::ControlModifier);
        QVERIFY(!Form1->N10->Checked());
        QCOMPARE(Form1->Memo1->ScrollBars(), TScrollStyle::ssBoth);
        QVERIFY(!Editor()->wrap());
        QCOMPARE(Editor()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(Form1->Memo1->SelText(), u"lo wo"_s);
        QCOMPARE(Form1->Memo1->Lines().Text(), u"hello world\r\nsecond line"_s);
    }

    void wrapSwitchOnEmptyText()
    {
        Form1->Memo1->Clear();
        Press(Qt::Key_M, Qt::ControlModifier);
        QCOMPARE(Form1->Memo1->Lines().Text(), QString());
        QCOMPARE(Form1->Memo1->SelStart(), 0);
        // Switches back, so that the next test starts unwrapped.
        Press(Qt::Key_M, Qt::ControlModifier);
        QVERIFY(!Form1->N10->Checked());
    }

    // Wrapping only shows the text: the long line stays one line.
    void wrapShowsRowsButKeepsTheLine()
    {
        // 400 words with the last space trimmed: 1999 characters, far wider than the window.
        const QString longLine = QString(u"word "_s).repeated(400).trimmed();
        SetText(longLine);
        // The first and the last character share a row exactly when the line is not wrapped.
        const auto rowsApart = [&] {
            return Editor()->characterRect(longLine.size() - 1).top() >
                   Editor()->characterRect(0).top();
        };
        Press(Qt::Key_M, Qt::ControlModifier);
        QApplication::processEvents();
        QTRY_VERIFY(rowsApart());
        // The rows are only a matter of display: the store still counts one line.
        QCOMPARE(Editor()->store().lineCount(), 1);
        QCOMPARE(Form1->Memo1->Lines().Text(), longLine);
        Press(Qt::Key_M, Qt::ControlModifier);
        QTRY_VERIFY(!rowsApart());
    }

    void sizeWalk_data()
    {
        QTest::addColumn<int>("ppi");
        QTest::addColumn<QList<int>>("heights");
        // From size 9 down to -4, one F11 each: the text almost vanishes, then grows again.
        QTest::newRow("96 dpi") << 96
                                << QList<int>{-12, -11, -9, -8, -7, -5, -4, -3, -1, 0, 1, 3, 4, 5};
        QTest::newRow("144 dpi") << 144 << QList<int>{-18, -16, -14, -12, -10, -8, -6,
                                                      -4,  -2,  0,   2,   4,   6,  8};
    }
    void sizeWalk()
    {
        QFETCH(int, ppi);
        QFETCH(QList<int>, heights);
        // The density is the same for the whole run, so at most one row goes on from here. A
        // second one would fail below, as the walk leaves the font detached from the form's.
        if (Form1->PixelsPerInch() != ppi)
            QSKIP("needs a screen at this density: test_glimbrae_view runs the 96 dpi row, "
                  "test_glimbrae_view_scaled the 144 dpi one");
        // A reference to the memo's live font: each key press shows in it without asking again.
        TFont& font = Form1->Memo1->Font();
        QCOMPARE(font.Height(), heights.first());
        QVERIFY(Form1->Memo1->ParentFont());
        for (int i = 1; i < heights.size(); ++i) {
            Press(Qt::Key_F11);
            QCOMPARE(font.Height(), heights[i]);
            QCOMPARE(font.Size(), 9 - i);
        }
        QVERIFY(!Form1->Memo1->ParentFont());
        // Starts one before the last entry, which is the height already set, and so ends at size
        // 9.
        for (int i = heights.size() - 2; i >= 0; --i) {
            Press(Qt::Key_F12);
            QCOMPARE(font.Height(), heights[i]);
        }
        QCOMPARE(font.Size(), 9);
    }

    void sizeChangeLeavesTextAlone()
    {
        SetText(u"abc def"_s);
        // Start and length here, unlike the editor's anchor and caret: three characters from
        // position 1.
        Form1->Memo1->SetSelection(1, 3);
        const QFont before = Editor()->font();
        Press(Qt::Key_F12);
        QVERIFY(Editor()->font().pixelSize() > before.pixelSize());
        QVERIFY(Form1->Memo1->CanUndo());
        QCOMPARE(Form1->Memo1->SelText(), u"bc "_s);
        // The size survives wrap switches.
        Press(Qt::Key_M, Qt::ControlModifier);
        Press(Qt::Key_M, Qt::ControlModifier);
        QCOMPARE(Form1->Memo1->Font().Size(), 10);
        // Size 10 is 10 * 96 / 72 = 13.33 pixels, rounded to 13.
        QCOMPARE(Editor()->font().pixelSize(), 13);
        // Back to size 9 for the tests that follow.
        Press(Qt::Key_F11);
    }

    void overflowChangesNothing_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("key");
        // At 72 dpi, as set below, a height of -INT_MAX is a size of INT_MAX, and one step more no
        // longer fits an int.
        QTest::newRow("largest size, F12") << -INT_MAX << int(Qt::Key_F12);
        QTest::newRow("smallest size, F11") << INT_MIN << int(Qt::Key_F11);
    }
    void overflowChangesNothing()
    {
        QFETCH(int, height);
        QFETCH(int, key);
        TFont& font = Form1->Memo1->Font();
        const int ppi = font.PixelsPerInch();
        font.SetPixelsPerInch(72);
        // Set after the density, so that this exact height is what the key starts from.
        font.SetHeight(height);
        const TSeenBox box = CaptureModalBox([&] { Press(Qt::Key(key)); });
        QCOMPARE(font.Height(), height);
        // Restored before the box is checked, so a failure there does not leave the next test with
        // a huge font.
        font.SetPixelsPerInch(ppi);
        font.SetHeight(-12);
        QVERIFY(box.shown);
        QCOMPARE(box.text, u"Integer overflow."_s);
        QCOMPARE(box.title, Application->Title());
        QCOMPARE(box.icon, QMessageBox::Critical);
    }

    void message()
    {
        // Stays -1 if the second function never runs, which the last check then reports.
        int boxesWhileOpen = -1;
        const TSeenBox box =
            CaptureModalBox([] { Press(Qt::Key_F1); },
                            [&] {
                                // F1 inside the open message opens nothing more.
                                QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_F1);
                                // The same key sent to the editor behind the box, where the
                                // shortcut would normally run.
                                Press(Qt::Key_F1);
                                boxesWhileOpen = 0;
                                for (QWidget* w : QApplication::topLevelWidgets())
                                    boxesWhileOpen +=
                                        qobject_cast<QMessageBox*>(w) && w->isVisible();
                            });
        QVERIFY(box.shown);
        QCOMPARE(box.title, Application->Title());
        QCOMPARE(box.text, u"сабака ням ням"_s);
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QCOMPARE(box.buttons, QStringList{u"OK"_s});
        QCOMPARE(boxesWhileOpen, 1);
    }

    // Last: closing ends the application.
    void shiftEscCloses()
    {
        SetText(u"unsaved"_s);
        Press(Qt::Key_Escape, Qt::ShiftModifier);
        // Checked right after the key: unsaved text neither delays the closing nor brings up a
        // question.
        QVERIFY(Application->Terminated());
        QVERIFY(!Form1->Visible());
    }
};

SCRIVLET_TEST_MAIN(TestGlimbraeView)
#include "test_glimbrae_view.moc"
