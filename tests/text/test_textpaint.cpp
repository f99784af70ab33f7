// What the text view leaves on screen after edits, moves and scrolls, each repainting only what
// it changed, must be what one whole repaint draws.
#include "text/textview.h"

#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QScreen>
#include <QStyleHints>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString numberedLines(int count, int longLine, int longWords, const QString& word = u"long "_s)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += u"\r\n"_s;
        text += i == longLine ? word.repeated(longWords) : u"line %1 of the text"_s.arg(i);
    }
    return text;
}

// Empty when the viewport on screen holds what one whole repaint draws; else why not, the two
// pictures saved to the temporary folder.
QString differsFromWholeRepaint(text::TextView& view, const QString& after)
{
    QWidget* port = view.viewport();
    // A bar that came or went moved the viewport's edges.
    const QRect area(port->mapTo(&view, QPoint(0, 0)), port->size());
    const QImage shown =
        view.screen()
            ->grabWindow(view.winId(), area.x(), area.y(), area.width(), area.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    const QImage whole = port->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (shown == whole)
        return {};
    shown.save(QDir::temp().filePath(u"textpaint-shown.png"_s));
    whole.save(QDir::temp().filePath(u"textpaint-whole.png"_s));
    return u"the screen differs from a whole repaint after "_s + after;
}

void pressKey(text::TextView& view, int combined)
{
    const QKeyCombination key = QKeyCombination::fromCombined(combined);
    QTest::keyClick(&view, key.key(), key.keyboardModifiers());
}

} // namespace

class TestTextPaint : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A steady caret: a blink between the two pictures would tell them apart.
        QGuiApplication::styleHints()->setCursorFlashTime(0);
    }

    void screenMatchesWholeRepaint_data()
    {
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<QList<int>>("keys");
        // Words of the fourth line, which is cut into pieces past 4096 units; where in it the
        // caret starts, -1 for the top of the text.
        QTest::addColumn<int>("longWords");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("word"); // of which the fourth line is made
        const QString latin = u"long "_s;
        const int shift = int(Qt::ShiftModifier);
        const int ctrl = int(Qt::ControlModifier);
        QTest::newRow("typing on the last row in view")
            << false << QList<int>{ctrl | Qt::Key_End, Qt::Key_Up,        Qt::Key_A,
                                   Qt::Key_B,          Qt::Key_Backspace, Qt::Key_Delete}
            << 200 << -1 << latin;
        QTest::newRow("Enter at the bottom scrolls")
            << false
            << QList<int>{ctrl | Qt::Key_End, Qt::Key_Return,    Qt::Key_Return,   Qt::Key_X,
                          Qt::Key_Backspace,  Qt::Key_Backspace, Qt::Key_Backspace}
            << 200 << -1 << latin;
        QTest::newRow("Down past the bottom, Up past the top")
            << false << QList<int>(30, Qt::Key_Down) + QList<int>(40, Qt::Key_Up) << 200 << -1 << latin;
        QTest::newRow("Backspace joins lines")
            << false << QList<int>{Qt::Key_Down,      Qt::Key_Down,   Qt::Key_Home,
                                   Qt::Key_Backspace, Qt::Key_Return, Qt::Key_Backspace}
            << 200 << -1 << latin;
        QTest::newRow("selection grows and shrinks")
            << false
            << QList<int>{Qt::Key_Right,         shift | Qt::Key_Down, shift | Qt::Key_Down,
                          shift | Qt::Key_Right, shift | Qt::Key_Up,   Qt::Key_Left}
            << 200 << -1 << latin;
        QTest::newRow("a long line scrolled across")
            << false << QList<int>{ctrl | Qt::Key_Home, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down,
                                   Qt::Key_End,         Qt::Key_Z,    Qt::Key_Home, Qt::Key_Down}
            << 200 << -1 << latin;
        QTest::newRow("wrapped long line edited")
            << true << QList<int>{Qt::Key_Down,   Qt::Key_Down,      Qt::Key_Down,
                                  Qt::Key_Down,   Qt::Key_Space,     Qt::Key_Space,
                                  Qt::Key_Return, Qt::Key_Backspace, Qt::Key_Backspace}
            << 200 << -1 << latin;
        // Edits in a line of many pieces: each is cut again into shorter ones around the caret,
        // at a cut and well inside a piece, wrapped rows flowing on across the new cuts.
        const QList<int> typing{Qt::Key_A,         Qt::Key_B,      Qt::Key_Backspace,
                                Qt::Key_Space,     Qt::Key_Return, Qt::Key_Backspace,
                                Qt::Key_Down,      Qt::Key_Up,     Qt::Key_Backspace,
                                Qt::Key_Backspace, Qt::Key_X};
        for (const bool wrap : {false, true}) {
            const char* mode = wrap ? "wrapped" : "unwrapped";
            QTest::addRow("middle of a line of pieces, %s", mode) << wrap << typing << 3000 << 7502 << latin;
            QTest::addRow("next to the first cut of a line of pieces, %s", mode)
                << wrap << typing + QList<int>(6, Qt::Key_Delete) + typing << 3000 << 4096 << latin;
        }
        // Keys that scroll by a row move the pixels and draw only the rows they changed.
        for (const bool wrapped : {false, true}) {
            const char* mode = wrapped ? ", wrapped" : "";
            QTest::addRow("Enter at the bottom scrolls, Backspace brings the end down%s", mode)
                << wrapped
                << QList<int>{ctrl | Qt::Key_End, Qt::Key_Return, Qt::Key_Backspace,
                              Qt::Key_Return, Qt::Key_Return, Qt::Key_Backspace, Qt::Key_Y,
                              Qt::Key_Backspace, Qt::Key_Backspace}
                << 200 << -1 << latin;
            QTest::addRow("Enter in the middle%s", mode)
                << wrapped
                << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_End,
                              Qt::Key_Return, Qt::Key_Return, Qt::Key_Backspace, Qt::Key_Down,
                              Qt::Key_Return, Qt::Key_Backspace}
                << 200 << -1 << latin;
            // Up from the end until the caret's row is the top one, which then joins the line
            // above the view.
            QTest::addRow("Backspace joins at the top row%s", mode)
                << wrapped
                << QList<int>{ctrl | Qt::Key_End} + QList<int>(30, Qt::Key_Up) +
                       QList<int>{Qt::Key_Home, Qt::Key_Backspace, Qt::Key_Backspace,
                                  Qt::Key_Return, Qt::Key_Backspace}
                << 200 << -1 << latin;
            // All taken away, then lines typed until the vertical bar comes, and taken again.
            QList<int> typed{ctrl | Qt::Key_A, Qt::Key_Backspace};
            for (int i = 0; i < 16; ++i)
                typed << Qt::Key_X << Qt::Key_Return;
            QTest::addRow("a scroll bar that comes and goes%s", mode)
                << wrapped << typed + QList<int>(32, Qt::Key_Backspace) << 200 << -1 << latin;
            // Lines of a text shorter than the view move up and down under a join and a split.
            QTest::addRow("rows below move in a short text%s", mode)
                << wrapped
                << typed.mid(0, 11) + QList<int>{ctrl | Qt::Key_Home, Qt::Key_Down, Qt::Key_Home,
                                                 Qt::Key_Backspace, Qt::Key_Return,
                                                 Qt::Key_Return, Qt::Key_Backspace}
                << 200 << -1 << latin;
        }
        // Unwrapped, a piece wider than what is drawn has only its glyphs in view drawn. Jumps
        // from the middle of a long line to the start of a short one and back, a selection
        // shown across them, the caret on and beside cuts, and pieces of right-to-left text,
        // which are drawn whole.
        const QList<int> jumps{shift | Qt::Key_Right, shift | Qt::Key_Right, shift | Qt::Key_Up,
                               shift | Qt::Key_Down,  shift | Qt::Key_Down,  shift | Qt::Key_Up,
                               Qt::Key_Return,        Qt::Key_Backspace,     Qt::Key_Up,
                               Qt::Key_Down,          shift | Qt::Key_Home,  shift | Qt::Key_End,
                               Qt::Key_Left,          Qt::Key_Return,        Qt::Key_Up,
                               Qt::Key_Down,          Qt::Key_Backspace};
        const QList<int> seams{Qt::Key_Left,          Qt::Key_Right,         Qt::Key_Right,
                               shift | Qt::Key_Left,  shift | Qt::Key_Left,  Qt::Key_Right,
                               Qt::Key_X,             Qt::Key_Backspace,     Qt::Key_Return,
                               Qt::Key_Backspace,     Qt::Key_Up,            Qt::Key_Down};
        const QString hebrew = u"\u05E9\u05DC\u05D5\u05DD "_s;
        const QString mixed = u"long \u05E9\u05DC\u05D5\u05DD "_s;
        QTest::newRow("jumps across a long line, a selection shown")
            << false << jumps << 3000 << 7502 << latin;
        QTest::newRow("jumps across a long line, wrapped") << true << jumps << 3000 << 7502 << latin;
        for (const int at : {4095, 4096, 8190, 8192})
            QTest::addRow("the caret at the cut near %d", at) << false << seams << 3000 << at << latin;
        // Jumps between places far right, and to and from empty lines: rows that show no text
        // at either place are left as they are.
        const QList<int> farRight{Qt::Key_End,       Qt::Key_Return,      Qt::Key_Return,
                                  Qt::Key_Up,        Qt::Key_Up,          ctrl | Qt::Key_Left,
                                  Qt::Key_Down,      Qt::Key_Up,          Qt::Key_Home,
                                  Qt::Key_End,       Qt::Key_Left,        shift | Qt::Key_Home,
                                  Qt::Key_Right,     Qt::Key_Down,        Qt::Key_Backspace,
                                  Qt::Key_Backspace, Qt::Key_Down,        Qt::Key_Up};
        QTest::newRow("jumps between far right and empty lines")
            << false << farRight << 3000 << 7502 << latin;
        QTest::newRow("jumps across a long right-to-left line")
            << false << jumps << 3000 << 7502 << hebrew;
        QTest::newRow("jumps across a long line of both directions")
            << false << jumps + seams << 1600 << 7502 << mixed;
    }

    // A piece wider than the view draws only its glyphs in view: the same pixels as the whole
    // row of a line short enough to be drawn by Qt's layout.
    void partlyShownPieceDrawsAsWhole_data()
    {
        QTest::addColumn<QString>("word");
        QTest::newRow("words") << u"long words "_s;
        QTest::newRow("tabs and Cyrillic") << u"\u0441\u044a\u0435\tx, "_s;
    }

    void partlyShownPieceDrawsAsWhole()
    {
        QFETCH(QString, word);
        const QString start = word.repeated(6);
        const auto drawn = [](const QString& text) {
            text::TextView view;
            view.resize(360, 240);
            view.document().setStore(text::TextStore(text));
            view.show();
            return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        const QImage whole = drawn(start);
        const QImage part = drawn(start + word.repeated(1000));
        // Up to a letter before the short line's end, where the long one's next glyphs begin.
        const QFontMetricsF metrics(QApplication::font());
        const int width = int(metrics.horizontalAdvance(start) - metrics.maxWidth());
        QVERIFY(width > 100);
        const QRect rows(0, 0, std::min(width, whole.width()), int(3 * metrics.height()));
        QCOMPARE(part.copy(rows), whole.copy(rows));
        QImage blank(rows.size(), QImage::Format_RGB32);
        blank.fill(whole.pixel(0, 0));
        QVERIFY(whole.copy(rows) != blank); // the text is in what is compared
    }

    void screenMatchesWholeRepaint()
    {
        QFETCH(bool, wrap);
        QFETCH(QList<int>, keys);
        QFETCH(int, longWords);
        QFETCH(int, start);
        QFETCH(QString, word);
        text::TextView view;
        view.resize(360, 240);
        view.setWrap(wrap);
        view.document().setStore(text::TextStore(numberedLines(60, 3, longWords, word)));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.activateWindow();
        view.setFocus();
        QTRY_VERIFY(view.hasFocus());
        if (start >= 0) {
            const qsizetype at = view.store().lineStart(3) + start;
            view.setSelection(at, at);
            view.ensureCaretVisible();
            QApplication::processEvents();
        }
        for (int i = 0; i < keys.size(); ++i) {
            pressKey(view, keys[i]);
            // Each key's own repaint reaches the screen before the next key.
            QTest::qWait(5);
            QApplication::processEvents();
            const QString fault = differsFromWholeRepaint(view, u"key %1"_s.arg(i));
            if (!fault.isEmpty())
                QFAIL(qPrintable(fault));
        }
    }

    // Keys that come faster than the repaints: several scrolls, either way, before one paint.
    void keysBetweenPaintsMatchWholeRepaint_data()
    {
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<QList<int>>("keys");  // each repainted before the next
        QTest::addColumn<QList<int>>("burst"); // then all of these before one repaint
        const QList<int> end{int(Qt::ControlModifier) | Qt::Key_End};
        QTest::newRow("Enter thrice at the bottom")
            << false << end << QList<int>{Qt::Key_Return, Qt::Key_Return, Qt::Key_Return};
        const QList<int> upAndDown{Qt::Key_Return, Qt::Key_Backspace, Qt::Key_Return,
                                   Qt::Key_Backspace, Qt::Key_Return};
        QTest::newRow("Enter and Backspace at the bottom") << false << end << upAndDown;
        QTest::newRow("Enter and Backspace at the bottom, wrapped") << true << end << upAndDown;
        QTest::newRow("Down past the bottom, most of a view")
            << false << QList<int>{} << QList<int>(28, Qt::Key_Down);
        QTest::newRow("a long line scrolled across and back")
            << false << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}
            << QList<int>{Qt::Key_End, Qt::Key_Left, Qt::Key_Home, Qt::Key_Right};
    }

    void keysBetweenPaintsMatchWholeRepaint()
    {
        QFETCH(bool, wrap);
        QFETCH(QList<int>, keys);
        QFETCH(QList<int>, burst);
        text::TextView view;
        view.resize(360, 240);
        view.setWrap(wrap);
        view.document().setStore(text::TextStore(numberedLines(60, 3, 200)));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.activateWindow();
        view.setFocus();
        QTRY_VERIFY(view.hasFocus());
        for (const int key : keys) {
            pressKey(view, key);
            QTest::qWait(5);
            QApplication::processEvents();
        }
        for (const int key : burst)
            pressKey(view, key);
        QTest::qWait(5);
        QApplication::processEvents();
        const QString fault = differsFromWholeRepaint(view, u"the keys"_s);
        if (!fault.isEmpty())
            QFAIL(qPrintable(fault));
    }
};

QTEST_MAIN(TestTextPaint)
#include "test_textpaint.moc"
