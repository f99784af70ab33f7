// The text view's mechanics on the offscreen platform: positions, long lines in pieces, the
// scroll ranges, the clipboard's lazy copy, input methods, keys that type nothing, the menu.
#include "text/linelayouts.h"
#include "text/textview.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QTextCharFormat>
#include <QTextLayout>

using namespace Qt::StringLiterals;

namespace {

QString repeated(QStringView unit, qsizetype units)
{
    QString s;
    while (s.size() < units)
        s += unit;
    return s;
}

// A shown view of a fixed size over `text`.
struct Shown {
    explicit Shown(const QString& text, bool wrap = false)
    {
        view.resize(400, 300);
        view.setWrap(wrap);
        view.document().setStore(text::TextStore(text));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }
    text::TextView view;
};

} // namespace

class TestTextView : public QObject {
    Q_OBJECT
private slots:
    void insertNormalizesBreaks_data();
    void insertNormalizesBreaks();
    void caretNeverSplits_data();
    void caretNeverSplits();
    void setStoreStartsOver();
    void textChangedCarriesTheEdit_data();
    void textChangedCarriesTheEdit();
    void selectionSignals_data();
    void selectionSignals();
    void longLineInPieces_data();
    void longLineInPieces();
    void piecesKeepGraphemes_data();
    void piecesKeepGraphemes();
    void barShowsWhileRowsOverflow_data();
    void barShowsWhileRowsOverflow();
    void endOfLargeTextInView_data();
    void endOfLargeTextInView();
    void wrappedRowsRefined();
    void wrappedRowsRunAcrossCuts_data();
    void wrappedRowsRunAcrossCuts();
    void lineSeparatorStartsARow_data();
    void lineSeparatorStartsARow();
    void longLineInBidiOrder_data();
    void longLineInBidiOrder();
    void endOfLongLineInView_data();
    void endOfLongLineInView();
    void keysThatTypeNothing_data();
    void keysThatTypeNothing();
    void copyIsTakenLazily_data();
    void copyIsTakenLazily();
    void copyHandsOutLfBreaks_data();
    void copyHandsOutLfBreaks();
    void copyOffersUtf8ByName();
    void copyOutlivesTheView_data();
    void copyOutlivesTheView();
    void lockedViewRefusesEdits_data();
    void lockedViewRefusesEdits();
    void preeditStaysOutOfText();
    void preeditFollowsTheCaret_data();
    void preeditFollowsTheCaret();
    void inputMethodReplaces_data();
    void inputMethodReplaces();
    void surroundingTextIsAWindow();
    void contextMenu_data();
    void contextMenu();
    void clicksSelectWordsAndLines();
    void selectionHiddenWithoutFocus();
    void caretBlinks();
    void wheelScrollsByRows();
    void shorterTextPullsViewUp();
    void barFollowsEdits_data();
    void barFollowsEdits();
    void dropInsertsAtThePoint_data();
    void dropInsertsAtThePoint();
};

void TestTextView::insertNormalizesBreaks_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("lf") << u"a\nb"_s << u"a\r\nb"_s;
    QTest::newRow("lone cr") << u"a\rb\r"_s << u"a\r\nb\r\n"_s;
    QTest::newRow("crlf kept") << u"a\r\nb"_s << u"a\r\nb"_s;
    QTest::newRow("lf cr") << u"\n\r"_s << u"\r\n\r\n"_s;
    QTest::newRow("others stay") << u"\u2028\u2029\u0085\v\f\0"_s << u"\u2028\u2029\u0085\v\f\0"_s;
}

void TestTextView::insertNormalizesBreaks()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    text::TextView view;
    view.insertText(typed);
    QCOMPARE(view.store().text(), stored);
    QCOMPARE(view.caret(), stored.size());
}

void TestTextView::caretNeverSplits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("placed");
    QTest::newRow("inside cr lf") << u"ab\r\ncd"_s << 3 << 2;
    QTest::newRow("after cr lf") << u"ab\r\ncd"_s << 4 << 4;
    QTest::newRow("inside a pair") << u"a\U0001F600b"_s << 2 << 1;
    QTest::newRow("lone low surrogate") << (u"a"_s + QChar(0xDE00) + u"b"_s) << 2 << 2;
    QTest::newRow("lone cr") << u"a\rb"_s << 2 << 2;
    QTest::newRow("past the end") << u"abc"_s << 9 << 3;
    QTest::newRow("before the start") << u"abc"_s << -4 << 0;
}

void TestTextView::caretNeverSplits()
{
    QFETCH(QString, text);
    QFETCH(int, asked);
    QFETCH(int, placed);
    text::TextView view;
    view.document().setStore(text::TextStore(text));
    view.setSelection(asked, asked);
    QCOMPARE(view.caret(), placed);
    QCOMPARE(view.anchor(), placed);
}

void TestTextView::setStoreStartsOver()
{
    Shown s(repeated(u"line of text\r\n", 100000));
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(&s.view, &end);
    s.view.insertText(u"typed");
    QVERIFY(s.view.document().canUndo());
    QVERIFY(s.view.verticalScrollBar()->value() > 0);
    s.view.document().setStore(text::TextStore(u"new\r\ntext"_s));
    QCOMPARE(s.view.caret(), 0);
    QCOMPARE(s.view.anchor(), 0);
    QVERIFY(!s.view.document().canUndo());
    QCOMPARE(s.view.verticalScrollBar()->value(), 0);
    QCOMPARE(s.view.horizontalScrollBar()->value(), 0);
    QCOMPARE(s.view.store().text(), u"new\r\ntext"_s);
}

void TestTextView::textChangedCarriesTheEdit_data()
{
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<qsizetype>>("signal");
    QTest::newRow("insert") << 2 << 2 << u"xy"_s << QList<qsizetype>{2, 0, 2};
    QTest::newRow("replace backwards") << 4 << 1 << u"z"_s << QList<qsizetype>{1, 3, 1};
    QTest::newRow("break") << 3 << 3 << u"\n"_s << QList<qsizetype>{3, 0, 2};
}

void TestTextView::textChangedCarriesTheEdit()
{
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QFETCH(QString, typed);
    QFETCH(QList<qsizetype>, signal);
    text::TextView view;
    view.document().setStore(text::TextStore(u"abcdef"_s));
    view.setSelection(anchor, caret);
    QSignalSpy spy(&view.document(), &text::TextDocument::changed);
    view.insertText(typed);
    QCOMPARE(spy.size(), 1);
    const QList<qsizetype> got{spy[0][0].value<qsizetype>(), spy[0][1].value<qsizetype>(),
                               spy[0][2].value<qsizetype>()};
    QCOMPARE(got, signal);
}

void TestTextView::selectionSignals_data()
{
    QTest::addColumn<int>("fromAnchor");
    QTest::addColumn<int>("fromCaret");
    QTest::addColumn<int>("toAnchor");
    QTest::addColumn<int>("toCaret");
    QTest::addColumn<int>("caretMoves");
    QTest::addColumn<int>("selectionChanges");
    QTest::newRow("caret only") << 1 << 1 << 3 << 3 << 1 << 0;
    QTest::newRow("select") << 1 << 1 << 1 << 4 << 1 << 1;
    QTest::newRow("same range other side") << 1 << 4 << 4 << 1 << 1 << 0;
    QTest::newRow("collapse") << 1 << 4 << 4 << 4 << 0 << 1;
    QTest::newRow("nothing") << 2 << 5 << 2 << 5 << 0 << 0;
}

void TestTextView::selectionSignals()
{
    QFETCH(int, fromAnchor);
    QFETCH(int, fromCaret);
    QFETCH(int, toAnchor);
    QFETCH(int, toCaret);
    QFETCH(int, caretMoves);
    QFETCH(int, selectionChanges);
    text::TextView view;
    view.document().setStore(text::TextStore(u"abcdefgh"_s));
    view.setSelection(fromAnchor, fromCaret);
    QSignalSpy caret(&view, &text::TextView::caretMoved);
    QSignalSpy selection(&view, &text::TextView::selectionChanged);
    view.setSelection(toAnchor, toCaret);
    QCOMPARE(caret.size(), caretMoves);
    QCOMPARE(selection.size(), selectionChanges);
    if (caretMoves)
        QCOMPARE(caret[0][0].value<qsizetype>(), toCaret);
}

void TestTextView::longLineInPieces_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("wrap");
    const QString words = repeated(u"lorem ipsum ", 200000);
    const QString solid = repeated(u"x", 200000);
    const QString pairs = repeated(u"\U0001F600", 200000);
    for (const bool wrap : {false, true}) {
        const char* mode = wrap ? "wrapped" : "unwrapped";
        QTest::addRow("words %s", mode) << words << wrap;
        QTest::addRow("no spaces %s", mode) << solid << wrap;
        QTest::addRow("surrogate pairs %s", mode) << pairs << wrap;
    }
}

void TestTextView::longLineInPieces()
{
    // Far past one piece: typing at the end and in the middle lands where asked, the caret
    // is brought into view and a click on it finds it again.
    QFETCH(QString, line);
    QFETCH(bool, wrap);
    Shown s(line, wrap);
    for (const qsizetype at : {line.size(), line.size() / 2, qsizetype(0)}) {
        s.view.setSelection(at, at);
        s.view.insertText(u"Q");
        s.view.ensureCaretVisible();
        s.view.viewport()->repaint();
        QCOMPARE(s.view.store().at(s.view.caret() - 1), u'Q');
        const QRect caret = s.view.caretRect();
        QVERIFY2(s.view.viewport()->rect().contains(caret.center()),
                 qPrintable(u"caret at %1,%2"_s.arg(caret.x()).arg(caret.y())));
        QCOMPARE(s.view.positionAt(caret.center()), s.view.caret());
    }
    QCOMPARE(s.view.store().size(), line.size() + 3);
}

void TestTextView::piecesKeepGraphemes_data()
{
    // Edits of a line longer than a piece, next to the cuts and across them; each edit keeps
    // the line a run of base-and-mark pairs.
    QTest::addColumn<int>("pos");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("insertedPairs");
    // A line break put in after the inserted pairs, splitting the line; then taken out again.
    QTest::addColumn<bool>("split");
    QTest::addColumn<bool>("joined");
    QTest::newRow("as loaded") << 0 << 0 << 0 << false << false;
    QTest::newRow("insert at the start") << 0 << 0 << 3 << false << false;
    QTest::newRow("insert near a cut") << 4094 << 0 << 1 << false << false;
    QTest::newRow("insert a piece's worth") << 4096 << 0 << 2100 << false << false;
    QTest::newRow("remove across a cut") << 4000 << 400 << 0 << false << false;
    QTest::newRow("replace across two cuts") << 3000 << 6000 << 5 << false << false;
    QTest::newRow("remove at the end") << 23990 << 10 << 0 << false << false;
    QTest::newRow("split in the third piece") << 10000 << 0 << 0 << true << false;
    QTest::newRow("split near a cut") << 4090 << 0 << 1 << true << false;
    QTest::newRow("split, replacing across two cuts") << 3000 << 6000 << 5 << true << false;
    QTest::newRow("split and joined") << 10000 << 0 << 0 << true << true;
    QTest::newRow("split and joined, pairs between") << 12000 << 0 << 7 << true << true;
    QTest::newRow("split at the start and joined") << 0 << 0 << 0 << true << true;
}

void TestTextView::piecesKeepGraphemes()
{
    // A line with no break opportunity is cut between graphemes: the caret visits each one,
    // never the middle of a base and its mark, also after an edit moved or re-cut the pieces.
    QFETCH(int, pos);
    QFETCH(int, removed);
    QFETCH(int, insertedPairs);
    QFETCH(bool, split);
    QFETCH(bool, joined);
    Shown s(repeated(u"e\u0301", 24000));
    s.view.viewport()->repaint();
    s.view.replaceRange(pos, removed, repeated(u"e\u0301", insertedPairs * 2));
    const int breakAt = pos + insertedPairs * 2;
    if (split) {
        s.view.replaceRange(breakAt, 0, u"\r\n"_s);
        s.view.viewport()->repaint();
        QCOMPARE(s.view.store().lineCount(), 2);
    }
    if (joined) {
        s.view.replaceRange(breakAt, 2, QString());
        QCOMPARE(s.view.store().lineCount(), 1);
    }
    s.view.setWrap(true); // the cuts stay, the layouts are made again
    s.view.viewport()->repaint();
    s.view.setSelection(0, 0);
    const qsizetype size = s.view.store().size();
    QCOMPARE(size, 24000 - removed + insertedPairs * 2 + (split && !joined ? 2 : 0));
    qsizetype steps = 0; // a line break is one step of two units too
    for (qsizetype at = 0; at < size; ++steps) {
        QTest::keyClick(&s.view, Qt::Key_Right);
        QCOMPARE(s.view.caret(), at + 2);
        at = s.view.caret();
    }
    QCOMPARE(steps, size / 2);
}

void TestTextView::barShowsWhileRowsOverflow_data()
{
    QTest::addColumn<bool>("wrap");
    QTest::newRow("unwrapped") << false;
    QTest::newRow("wrapped") << true;
}

void TestTextView::barShowsWhileRowsOverflow()
{
    // The vertical bar comes with the first row that does not fit and goes with it.
    QFETCH(bool, wrap);
    Shown s(u"a"_s, wrap);
    s.view.setFocus();
    QScrollBar* v = s.view.verticalScrollBar();
    QVERIFY(!v->isVisible());
    int enters = 0;
    while (!v->isVisible() && enters < 100) {
        QTest::keyClick(&s.view, Qt::Key_Return);
        QApplication::processEvents();
        ++enters;
    }
    QVERIFY(v->isVisible());
    QCOMPARE(enters, v->pageStep());
    QTest::keyClick(&s.view, Qt::Key_Backspace);
    QApplication::processEvents();
    QVERIFY(!v->isVisible());
}

void TestTextView::endOfLargeTextInView_data()
{
    QTest::addColumn<bool>("wrap");
    QTest::newRow("unwrapped") << false;
    QTest::newRow("wrapped") << true;
}

void TestTextView::endOfLargeTextInView()
{
    QFETCH(bool, wrap);
    const QString line = u"a line of text that fits the view\r\n"_s;
    Shown s(repeated(line, line.size() * 200000), wrap);
    QTest::keyClick(&s.view, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(s.view.caret(), s.view.store().size());
    QCOMPARE(s.view.verticalScrollBar()->value(), s.view.verticalScrollBar()->maximum());
    QVERIFY(s.view.viewport()->rect().contains(s.view.caretRect().center()));
    // One row per line, in both modes, since every line fits.
    const int rows = s.view.verticalScrollBar()->maximum() + s.view.verticalScrollBar()->pageStep();
    QCOMPARE(rows, s.view.store().lineCount());
}

void TestTextView::wrappedRowsRefined()
{
    // A long line counts by estimate until it is laid out; then the range is its real rows.
    const QString line = repeated(u"mmmm iiii ", 3000);
    Shown s(line + u"\r\nend"_s, true);
    s.view.viewport()->repaint();
    QTextLayout layout(line, s.view.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int rows = 0;
    const qreal width = s.view.viewport()->width() - 8;
    for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine(), ++rows)
        l.setLineWidth(width);
    layout.endLayout();
    QScrollBar* v = s.view.verticalScrollBar();
    QCOMPARE(v->maximum() + v->pageStep(), rows + 1);
}

void TestTextView::wrappedRowsRunAcrossCuts_data()
{
    // A line of several pieces; `edit` > 0 types that many letters a piece and a half in, after
    // the line was walked once, so that the rows after it flow anew; `split` then breaks the
    // line there with Enter and, walked again, joins it with Backspace.
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("edit");
    QTest::addColumn<bool>("split");
    const QString words = repeated(u"lorem ipsum dolor sit amet, consectetur ", 20000);
    const QString mixed = repeated(u"a bb ccccccccccccccccccccc dd eeeeeeeeeee ", 20000);
    QTest::newRow("words") << words << 0 << false;
    QTest::newRow("long and short words") << mixed << 0 << false;
    QTest::newRow("no spaces") << repeated(u"x", 14000) << 0 << false;
    QTest::newRow("a short last piece") << repeated(u"lorem ipsum ", 4140) << 0 << false;
    QTest::newRow("words, typed into") << words << 7 << false;
    QTest::newRow("long and short words, typed into") << mixed << 1 << false;
    // More than a few of the shorter pieces an edit cuts, their rows taken before the first's.
    QTest::newRow("words, a long stretch typed in") << words << 2500 << false;
    QTest::newRow("words, split and joined") << words << 0 << true;
    QTest::newRow("long and short words, typed into, split and joined") << mixed << 3 << true;
    QTest::newRow("no spaces, split and joined") << repeated(u"x", 14000) << 0 << true;
    QTest::newRow("no spaces, typed into, split and joined")
        << repeated(u"x", 14000) << 1500 << true;
}

void TestTextView::wrappedRowsRunAcrossCuts()
{
    // Wrapped, the rows of a line cut into pieces are the rows of the line laid out whole:
    // walked down and up again with the keys, each row starts and ends where the whole
    // layout's does, lies right under the one before, is found again by a click, and the
    // scroll range counts them all.
    QFETCH(QString, line);
    QFETCH(int, edit);
    QFETCH(bool, split);
    Shown s(line + u"\r\nend"_s, true);
    s.view.setFocus();
    const auto walk = [&](const QStringList& lines) {
        QList<int> starts;
        QList<int> ends;
        QList<bool> lastOfLine;
        QString all;
        for (const QString& text : lines) {
            QTextLayout whole(text, s.view.font());
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            option.setTabStopDistance(80);
            whole.setTextOption(option);
            whole.beginLayout();
            const int lineStart = int(all.size());
            for (QTextLine l = whole.createLine(); l.isValid(); l = whole.createLine()) {
                l.setLineWidth(s.view.viewport()->width() - 8);
                starts.append(lineStart + l.textStart());
                ends.append(lineStart + l.textStart() + l.textLength());
                lastOfLine.append(false);
            }
            whole.endLayout();
            lastOfLine.back() = true;
            all += text + u"\r\n"_s;
        }
        QTest::keyClick(&s.view, Qt::Key_Home, Qt::ControlModifier);
        const int height = s.view.caretRect().height();
        for (int row = 0; row < starts.size(); ++row) {
            if (row > 0)
                QTest::keyClick(&s.view, Qt::Key_Down);
            QTest::keyClick(&s.view, Qt::Key_Home);
            QCOMPARE(s.view.caret(), starts[row]);
            const QRect caret = s.view.caretRect();
            QCOMPARE(s.view.positionAt(caret.center()), starts[row]);
            if (row > 0)
                QCOMPARE(s.view.characterRect(starts[row - 1]).top(), caret.top() - height);
        }
        for (int row = 0; row < starts.size(); ++row) {
            s.view.setSelection(starts[row], starts[row]);
            QTest::keyClick(&s.view, Qt::Key_End);
            const bool last = lastOfLine[row];
            QCOMPARE(s.view.caret(), ends[row] - (!last && all.at(ends[row] - 1) == u' '));
        }
        for (int row = int(starts.size()) - 2; row >= 0; --row) {
            QTest::keyClick(&s.view, Qt::Key_Up);
            QTest::keyClick(&s.view, Qt::Key_Home);
            QCOMPARE(s.view.caret(), starts[row]);
        }
        s.view.viewport()->repaint();
        QScrollBar* v = s.view.verticalScrollBar();
        QCOMPARE(v->maximum() + v->pageStep(), starts.size() + 1);
    };
    walk({line});
    const int at = int(text::LineLayouts::kPieceLength * 3 / 2);
    if (edit > 0) {
        s.view.setSelection(at, at);
        s.view.insertText(repeated(u"Q", edit));
        s.view.viewport()->repaint();
        line.insert(at, repeated(u"Q", edit));
        walk({line});
    }
    if (split) {
        s.view.setSelection(at + edit, at + edit);
        QTest::keyClick(&s.view, Qt::Key_Return);
        s.view.viewport()->repaint();
        walk({line.left(at + edit), line.mid(at + edit)});
        s.view.setSelection(at + edit + 2, at + edit + 2);
        QTest::keyClick(&s.view, Qt::Key_Backspace);
        s.view.viewport()->repaint();
        QCOMPARE(s.view.store().text(), line + u"\r\nend"_s);
        walk({line});
    }
}

void TestTextView::lineSeparatorStartsARow_data()
{
    // The first unit of each visual row of `text`, which is followed by 40 short lines.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<QList<int>>("starts");
    for (const bool wrap : {false, true}) {
        const char* mode = wrap ? "wrapped" : "unwrapped";
        QTest::addRow("one separator %s", mode)
            << u"ab\u2028cd\r\nef"_s << wrap << QList<int>{0, 3, 7};
        QTest::addRow("two in a row %s", mode)
            << u"ab\u2028\u2028cd"_s << wrap << QList<int>{0, 3, 4};
        QTest::addRow("at the line's end %s", mode)
            << u"ab\u2028\r\ncd"_s << wrap << QList<int>{0, 3, 5};
    }
    // Far into a line of many pieces, and on a cut.
    const QString words = repeated(u"word ", 30000);
    QTest::newRow("in a long line")
        << (words + u"\u2028tail\u2028end"_s) << false << QList<int>{0, 30001, 30006};
    QTest::newRow("on a cut") << (repeated(u"x", 4095) + u"\u2028"_s + repeated(u"y", 5000))
                              << false << QList<int>{0, 4096};
}

void TestTextView::lineSeparatorStartsARow()
{
    // A line separator breaks the row in both modes, as Qt's layout breaks it: each row is
    // drawn below the one before, starts at the left edge, is found again by a click, and
    // counts in the scroll range.
    QFETCH(QString, text);
    QFETCH(bool, wrap);
    QFETCH(QList<int>, starts);
    Shown s(text + u"\r\n"_s + repeated(u"more\r\n", 6 * 40), wrap);
    s.view.viewport()->repaint();
    const QRect first = s.view.characterRect(0);
    for (int row = 0; row < starts.size(); ++row) {
        const QRect r = s.view.characterRect(starts[row]);
        QCOMPARE(r.top(), first.top() + row * first.height());
        QCOMPARE(r.left(), first.left());
        QCOMPARE(s.view.positionAt(r.center()), starts[row]);
    }
    s.view.setSelection(starts.back(), starts.back());
    s.view.ensureCaretVisible();
    QCOMPARE(s.view.caretRect().top(), first.top() + (starts.size() - 1) * first.height());
    QScrollBar* v = s.view.verticalScrollBar();
    QCOMPARE(v->maximum() + v->pageStep(), starts.size() + 41);
}

void TestTextView::longLineInBidiOrder_data()
{
    // A line of several pieces, unwrapped, and positions in it in the order they are shown
    // from left to right, as the bidirectional algorithm orders the whole line.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QList<int>>("leftToRight");
    const QString hebrew = repeated(u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD ", 12000);
    QTest::newRow("right to left") << hebrew << QList<int>{11000, 7000, 3000, 100};
    // The pieces wholly inside the right-to-left run go right to left; the first and the last
    // hold left-to-right text too and keep their places.
    QTest::newRow("right to left in a left-to-right line")
        << (u"abc "_s + hebrew + hebrew + hebrew + u" xyz"_s)
        << QList<int>{1, 30000, 20000, 10000, 36005};
    QTest::newRow("left to right")
        << repeated(u"lorem ipsum ", 12000) << QList<int>{100, 3000, 7000, 11000};
}

void TestTextView::longLineInBidiOrder()
{
    QFETCH(QString, line);
    QFETCH(QList<int>, leftToRight);
    Shown s(line);
    s.view.viewport()->repaint();
    qreal last = -1e18;
    for (const int pos : leftToRight) {
        s.view.setSelection(pos, pos);
        s.view.ensureCaretVisible();
        s.view.viewport()->repaint();
        const QRect caret = s.view.caretRect();
        QVERIFY2(s.view.viewport()->rect().contains(caret.center()),
                 qPrintable(u"caret at %1,%2"_s.arg(caret.x()).arg(caret.y())));
        // A click there finds the caret's place, or the unit beside it in right-to-left text.
        QVERIFY(qAbs(s.view.positionAt(caret.center()) - pos) <= 1);
        const qreal x = caret.x() + s.view.horizontalScrollBar()->value();
        QVERIFY2(x > last, qPrintable(u"%1 at %2, left of %3"_s.arg(pos).arg(x).arg(last)));
        last = x;
    }
}

void TestTextView::endOfLongLineInView_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("wide letters") << u"mmmm "_s << int(Qt::Key_End) << 0;
    QTest::newRow("narrow letters") << u"iiii "_s << int(Qt::Key_End) << 0;
    QTest::newRow("ctrl+end") << u"MWMW "_s << int(Qt::Key_End) << int(Qt::ControlModifier);
    QTest::newRow("select to the end") << u"mmmm "_s << int(Qt::Key_End) << int(Qt::ShiftModifier);
}

void TestTextView::endOfLongLineInView()
{
    // Pieces of a 10 M-unit line that were never laid out have estimated widths, which the
    // letters here are far from; the first move to its end must still show the caret, before
    // and after the pieces are drawn. The line ends a few units into its last piece, so that
    // the piece before it is in view too.
    QFETCH(QString, unit);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    const qsizetype perPiece = text::LineLayouts::kPieceLength / 5; // units cut after a space
    Shown s(repeated(unit, 5 * (perPiece * 2441 + 2)));
    QTest::keyClick(&s.view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(s.view.caret(), s.view.store().size());
    for (int paint = 0; paint < 2; ++paint) {
        const QRect caret = s.view.caretRect();
        QVERIFY2(s.view.viewport()->rect().contains(caret.center()),
                 qPrintable(u"caret at %1,%2"_s.arg(caret.x()).arg(caret.y())));
        QCOMPARE(s.view.positionAt(caret.center()), s.view.caret());
        s.view.viewport()->repaint();
    }
    QTest::keyClick(&s.view, Qt::Key_Home);
    QCOMPARE(s.view.caretRect().left(), s.view.characterRect(0).left());
    QCOMPARE(s.view.horizontalScrollBar()->value(), 0);
}

void TestTextView::keysThatTypeNothing_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");
    QTest::newRow("alt letter") << int(Qt::Key_O) << int(Qt::AltModifier) << u"o"_s << QString();
    QTest::newRow("alt digit") << int(Qt::Key_1) << int(Qt::AltModifier) << u"1"_s << QString();
    QTest::newRow("super letter") << int(Qt::Key_O) << int(Qt::MetaModifier) << u"o"_s << QString();
    QTest::newRow("ctrl letter") << int(Qt::Key_Q) << int(Qt::ControlModifier) << u"q"_s
                                 << QString();
    QTest::newRow("tab") << int(Qt::Key_Tab) << 0 << u"\t"_s << QString();
    QTest::newRow("altgr as ctrl alt")
        << int(Qt::Key_At) << int(Qt::ControlModifier | Qt::AltModifier) << u"@"_s << u"@"_s;
    QTest::newRow("shifted") << int(Qt::Key_A) << int(Qt::ShiftModifier) << u"A"_s << u"A"_s;
    QTest::newRow("return") << int(Qt::Key_Return) << 0 << u"\r"_s << u"\r\n"_s;
    // Format characters: the Persian layout's ZWNJ key, and joiners and marks typed by others.
    QTest::newRow("zwnj") << 0x200C << 0 << u"\u200C"_s << u"\u200C"_s;
    QTest::newRow("zwj") << 0x200D << 0 << u"\u200D"_s << u"\u200D"_s;
    QTest::newRow("rlm") << 0x200F << 0 << u"\u200F"_s << u"\u200F"_s;
    QTest::newRow("lrm with ctrl+shift")
        << 0x200E << int(Qt::ControlModifier | Qt::ShiftModifier) << u"\u200E"_s << u"\u200E"_s;
    QTest::newRow("zwnj with alt") << 0x200C << int(Qt::AltModifier) << u"\u200C"_s << QString();
    QTest::newRow("escape") << int(Qt::Key_Escape) << 0 << u"\x1b"_s << QString();
}

void TestTextView::keysThatTypeNothing()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(QString, stored);
    text::TextView view;
    QKeyEvent e(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
    QApplication::sendEvent(&view, &e);
    QCOMPARE(view.store().text(), stored);
    QCOMPARE(e.isAccepted(), !stored.isEmpty());
}

void TestTextView::copyIsTakenLazily_data()
{
    QTest::addColumn<int>("pos");
    QTest::addColumn<int>("removed");
    QTest::newRow("edit before") << 1 << 1;
    QTest::newRow("edit inside") << 5 << 2;
    QTest::newRow("edit after") << 10 << 1;
    QTest::newRow("insert at its start") << 3 << 0;
}

void TestTextView::copyIsTakenLazily()
{
    // The copied text stays what was copied, whatever is edited afterwards.
    QFETCH(int, pos);
    QFETCH(int, removed);
    text::TextView view;
    view.document().setStore(text::TextStore(u"0123456789ab"_s));
    view.setSelection(3, 8);
    view.copy();
    view.replaceRange(pos, removed, u"XYZ");
    QCOMPARE(QGuiApplication::clipboard()->text(), u"34567"_s);
    view.document().setStore(text::TextStore(u"other"_s));
    QCOMPARE(QGuiApplication::clipboard()->text(), u"34567"_s);
}

void TestTextView::copyHandsOutLfBreaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("cr lf") << u"a\r\nb\r\n"_s;
    QTest::newRow("lone cr and lf stay") << (u"a\rb\nc"_s + QChar(u'\r'));
    QTest::newRow("breaks only") << u"\r\n\r\n"_s;
    // Long enough that breaks fall on the store's chunk edges.
    QTest::newRow("many lines") << repeated(u"ab\r\ncd\r", 1200000);
}

void TestTextView::copyHandsOutLfBreaks()
{
    QFETCH(QString, text);
    text::TextView view;
    view.document().setStore(text::TextStore(text));
    view.selectAll();
    view.copy();
    QString lf = text;
    lf.replace(u"\r\n"_s, u"\n"_s);
    QCOMPARE(QGuiApplication::clipboard()->text(), lf);
}

void TestTextView::copyOffersUtf8ByName()
{
    text::TextView view;
    view.document().setStore(text::TextStore(u"ё€\r\n\U0001D11E"_s));
    view.selectAll();
    view.copy();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data);
    QVERIFY(data->formats().contains(u"text/plain;charset=utf-8"_s));
    QVERIFY(data->formats().contains(u"text/plain"_s));
    const QByteArray utf8 = u"ё€\n\U0001D11E"_s.toUtf8();
    QCOMPARE(data->data(u"text/plain;charset=utf-8"_s), utf8);
    QCOMPARE(data->data(u"text/plain"_s), utf8);
}

void TestTextView::copyOutlivesTheView_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::newRow("a word") << u"one two three"_s << 4 << 7;
    // Long enough that the copy shares whole chunks with the text.
    QTest::newRow("most of many lines") << repeated(u"some words\r\n", 300000) << 5 << 3000000;
}

void TestTextView::copyOutlivesTheView()
{
    // What was copied is there for a paste elsewhere, or for a clipboard manager at exit, after
    // the view and its text are gone.
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, end);
    auto view = std::make_unique<text::TextView>();
    view->document().setStore(text::TextStore(text));
    view->setSelection(start, end);
    view->copy();
    view.reset();
    const QString copied = text.mid(start, end - start).replace(u"\r\n"_s, u"\n"_s);
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    QGuiApplication::clipboard()->clear();
}

void TestTextView::lockedViewRefusesEdits_data()
{
    QTest::addColumn<QString>("route");
    for (const char* route : {"key", "Backspace", "Enter", "paste", "cut", "undo", "redo",
                              "replaceRange", "insertText", "inputMethod"})
        QTest::newRow(route) << QString::fromLatin1(route);
}

void TestTextView::lockedViewRefusesEdits()
{
    // While a job reads the text, no route changes it; afterwards each works again.
    QFETCH(QString, route);
    Shown s(u"alpha\r\nbeta"_s);
    text::TextView& view = s.view;
    view.replaceRange(0, 0, u"x");
    view.undo(); // something to redo
    if (route != u"redo")
        view.replaceRange(0, 0, u"y"); // something to undo
    QGuiApplication::clipboard()->setText(u"clip"_s);
    view.setSelection(2, 4);
    const QString before = view.store().text();
    const auto act = [&] {
        if (route == u"key")
            QTest::keyClick(&view, Qt::Key_Q);
        else if (route == u"Backspace")
            QTest::keyClick(&view, Qt::Key_Backspace);
        else if (route == u"Enter")
            QTest::keyClick(&view, Qt::Key_Return);
        else if (route == u"paste")
            view.paste();
        else if (route == u"cut")
            view.cut();
        else if (route == u"undo")
            view.undo();
        else if (route == u"redo")
            view.redo();
        else if (route == u"replaceRange")
            view.replaceRange(1, 2, u"zz");
        else if (route == u"insertText")
            view.insertText(u"zz");
        else {
            QInputMethodEvent commit;
            commit.setCommitString(u"ime"_s);
            QApplication::sendEvent(&view, &commit);
        }
    };
    view.document().setEditsLocked(true);
    act();
    QCOMPARE(view.store().text(), before);
    view.document().setEditsLocked(false);
    view.setSelection(2, 4);
    act();
    QVERIFY(view.store().text() != before);
    QGuiApplication::clipboard()->clear();
}

void TestTextView::preeditStaysOutOfText()
{
    Shown s(u"ab"_s);
    s.view.setSelection(1, 1);
    QInputMethodEvent preedit(u"xyz"_s, {});
    QApplication::sendEvent(&s.view, &preedit);
    s.view.viewport()->repaint();
    QCOMPARE(s.view.store().text(), u"ab"_s);
    QInputMethodEvent commit;
    commit.setCommitString(u"\u4F60"_s);
    QApplication::sendEvent(&s.view, &commit);
    QCOMPARE(s.view.store().text(), u"a\u4F60b"_s);
    QCOMPARE(s.view.caret(), 2);
}

void TestTextView::preeditFollowsTheCaret_data()
{
    // A preedit shown at 5, then the text or the caret changes (an edit puts the caret after
    // it): the preedit is drawn where one shown afresh at the new caret would be, and its
    // commit lands there.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::newRow("unit removed before") << u"remove"_s << u"bcdefgh\r\nline two"_s << 0;
    QTest::newRow("line inserted above") << u"break"_s << u"\r\nabcdefgh\r\nline two"_s << 2;
    QTest::newRow("caret moved") << u"move"_s << u"abcdefgh\r\nline two"_s << 2;
    QTest::newRow("caret to another line") << u"down"_s << u"abcdefgh\r\nline two"_s << 13;
}

void TestTextView::preeditFollowsTheCaret()
{
    QFETCH(QString, change);
    QFETCH(QString, text);
    QFETCH(int, caret);
    const auto compose = [](text::TextView& view) {
        QTextCharFormat underline;
        underline.setFontUnderline(true);
        QInputMethodEvent e(u"xyz"_s, {{QInputMethodEvent::TextFormat, 0, 3, underline},
                                       {QInputMethodEvent::Cursor, 3, 1, {}}});
        QApplication::sendEvent(&view, &e);
    };
    Shown changed(u"abcdefgh\r\nline two"_s);
    changed.view.setSelection(5, 5);
    compose(changed.view);
    changed.view.viewport()->repaint();
    if (change == u"remove")
        changed.view.replaceRange(0, 1, {});
    else if (change == u"break")
        changed.view.replaceRange(0, 0, u"\n");
    else if (change == u"move")
        changed.view.setSelection(2, 2);
    else
        changed.view.setSelection(13, 13);
    QCOMPARE(changed.view.caret(), caret);
    QCOMPARE(changed.view.store().text(), text);

    Shown fresh(text);
    fresh.view.setSelection(caret, caret);
    compose(fresh.view);
    QCOMPARE(changed.view.caretRect(), fresh.view.caretRect());
    QCOMPARE(changed.view.viewport()->grab().toImage(), fresh.view.viewport()->grab().toImage());

    QInputMethodEvent commit;
    commit.setCommitString(u"Q"_s);
    QApplication::sendEvent(&changed.view, &commit);
    QCOMPARE(changed.view.store().at(caret), u'Q');
    QCOMPARE(changed.view.caret(), caret + 1);
}

void TestTextView::inputMethodReplaces_data()
{
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("preedit");
    QTest::addColumn<QString>("commit");
    QTest::addColumn<int>("replaceFrom");
    QTest::addColumn<int>("replaceLength");
    QTest::addColumn<QString>("stored");
    QTest::newRow("commit at the caret") << 2 << 2 << QString() << u"X"_s << 0 << 0 << u"abXcdef"_s;
    QTest::newRow("commit over a selection")
        << 1 << 4 << QString() << u"X"_s << 0 << 0 << u"aXef"_s;
    QTest::newRow("preedit takes the selection out")
        << 4 << 1 << u"p"_s << QString() << 0 << 0 << u"aef"_s;
    QTest::newRow("replace before the caret")
        << 3 << 3 << QString() << u"XY"_s << -2 << 2 << u"aXYdef"_s;
    QTest::newRow("delete surrounding text")
        << 3 << 3 << QString() << QString() << -1 << 3 << u"abf"_s;
}

void TestTextView::inputMethodReplaces()
{
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QFETCH(QString, preedit);
    QFETCH(QString, commit);
    QFETCH(int, replaceFrom);
    QFETCH(int, replaceLength);
    QFETCH(QString, stored);
    text::TextView view;
    view.document().setStore(text::TextStore(u"abcdef"_s));
    view.setSelection(anchor, caret);
    QInputMethodEvent e(preedit, {});
    e.setCommitString(commit, replaceFrom, replaceLength);
    QApplication::sendEvent(&view, &e);
    QCOMPARE(view.store().text(), stored);
}

void TestTextView::surroundingTextIsAWindow()
{
    const QString line = repeated(u"abcdefghij", 1000000);
    text::TextView view;
    view.document().setStore(text::TextStore(line));
    view.setSelection(500005, 500005);
    const QString around = view.inputMethodQuery(Qt::ImSurroundingText).toString();
    const int at = view.inputMethodQuery(Qt::ImCursorPosition).toInt();
    QVERIFY(around.size() <= 4096);
    QCOMPARE(around.mid(at - 1, 2), u"ef"_s);
    QCOMPARE(view.inputMethodQuery(Qt::ImAbsolutePosition).toLongLong(), 500005);
}

void TestTextView::contextMenu_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("select");
    QTest::addColumn<QString>("enabled");
    // One mark per entry, Undo to Select All: x enabled, . disabled; the clipboard is empty.
    QTest::newRow("empty") << QString() << false << u"......."_s;
    QTest::newRow("typed") << u"ab"_s << false << u"x.....x"_s;
    QTest::newRow("selected") << u"ab"_s << true << u"x.xx.xx"_s;
}

void TestTextView::contextMenu()
{
    QFETCH(QString, typed);
    QFETCH(bool, select);
    QFETCH(QString, enabled);
    QGuiApplication::clipboard()->clear();
    text::TextView view;
    view.insertText(typed);
    if (select)
        view.selectAll();
    std::unique_ptr<QMenu> menu(view.createStandardContextMenu());
    QStringList captions;
    QString state;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            continue;
        captions << a->text();
        state += a->isEnabled() ? u'x' : u'.';
    }
    QCOMPARE(captions, (QStringList{u"&Undo"_s, u"&Redo"_s, u"Cu&t"_s, u"&Copy"_s, u"&Paste"_s,
                                    u"Delete"_s, u"Select All"_s}));
    QCOMPARE(state, enabled);
}

void TestTextView::clicksSelectWordsAndLines()
{
    Shown s(u"alpha beta.gamma\r\nnext"_s);
    QWidget* vp = s.view.viewport();
    const QPoint inBeta = s.view.characterRect(7).center();
    QTest::mouseDClick(vp, Qt::LeftButton, {}, inBeta);
    QCOMPARE(s.view.selectedText(), u"beta"_s);
    // Dragging on extends by words, to the nearer edge of the word under the mouse.
    QTest::mouseMove(vp, s.view.characterRect(12).center());
    QCOMPARE(s.view.selectedText(), u"beta."_s);
    QTest::mouseMove(vp, s.view.characterRect(15).center());
    QCOMPARE(s.view.selectedText(), u"beta.gamma"_s);
    QTest::mouseMove(vp, s.view.characterRect(1).center());
    QCOMPARE(s.view.selectedText(), u"alpha beta"_s);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, s.view.characterRect(1).center());
    QTest::mouseDClick(vp, Qt::LeftButton, {}, inBeta);
    QTest::mousePress(vp, Qt::LeftButton, {}, inBeta);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, inBeta);
    QCOMPARE(s.view.selectedText(), u"alpha beta.gamma\r\n"_s);
    const QPoint inNext = s.view.characterRect(19).center();
    QTest::mouseClick(vp, Qt::LeftButton, {}, inNext, 1000);
    QCOMPARE(s.view.caret(), s.view.positionAt(inNext));
    QVERIFY(!s.view.hasSelection());
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, s.view.characterRect(2).center());
    QCOMPARE(s.view.selectionStart(), 2);
    QCOMPARE(s.view.selectionEnd(), s.view.positionAt(inNext));
}

void TestTextView::selectionHiddenWithoutFocus()
{
    Shown s(u"selected text"_s);
    QPalette p = s.view.palette();
    p.setColor(QPalette::Highlight, Qt::red);
    s.view.setPalette(p);
    s.view.selectAll();
    const auto redPixels = [&] {
        const QImage image = s.view.viewport()->grab().toImage();
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                red += image.pixel(x, y) == qRgb(255, 0, 0);
        return red;
    };
    s.view.activateWindow();
    s.view.setFocus();
    QTRY_VERIFY(s.view.hasFocus());
    QVERIFY(redPixels() > 0);
    s.view.clearFocus();
    QCOMPARE(redPixels(), 0);
}

void TestTextView::caretBlinks()
{
    // The caret shows and hides at the platform's rate while focused, and not at all without.
    Shown s(u"    "_s);
    QPalette p = s.view.palette();
    p.setColor(QPalette::Text, Qt::green);
    p.setColor(QPalette::Base, Qt::black);
    s.view.setPalette(p);
    s.view.setSelection(2, 2);
    const auto caretDrawn = [&] {
        // The caret's column, a pixel either side for its rounding; the text is far enough.
        const QRect r = s.view.caretRect().adjusted(-1, 0, 1, 0);
        const QImage image = s.view.viewport()->grab().toImage();
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGreen(image.pixel(x, r.center().y())) > 128)
                return true;
        return false;
    };
    s.view.activateWindow();
    s.view.setFocus();
    QTRY_VERIFY(s.view.hasFocus());
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    QVERIFY(flash > 0);
    QTRY_VERIFY_WITH_TIMEOUT(!caretDrawn(), flash * 2);
    QTRY_VERIFY_WITH_TIMEOUT(caretDrawn(), flash * 2);
    s.view.clearFocus();
    QVERIFY(!caretDrawn());
}

void TestTextView::wheelScrollsByRows()
{
    QString text;
    for (int i = 0; i < 100; ++i)
        text += u"line %1\r\n"_s.arg(i);
    Shown s(text);
    const QPoint inside(20, 20);
    QWheelEvent wheel(inside, s.view.viewport()->mapToGlobal(inside), {}, QPoint(0, -120),
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(s.view.viewport(), &wheel);
    const int rows = QApplication::wheelScrollLines();
    QCOMPARE(s.view.verticalScrollBar()->value(), rows);
    // The row at the top is now that line, drawn where the first one was less the margin.
    const qsizetype top = s.view.positionAt(QPoint(10, 2));
    QCOMPARE(s.view.store().lineAt(top), rows);
}

void TestTextView::shorterTextPullsViewUp()
{
    // Deleting the rows below the view brings the text's end up to the bottom, as the range
    // shrinks, and what is drawn follows the scroll bar.
    QString text;
    for (int i = 0; i < 100; ++i)
        text += u"line %1\r\n"_s.arg(i, 2, 10, QChar(u'0'));
    Shown s(text);
    QTest::keyClick(&s.view, Qt::Key_End, Qt::ControlModifier);
    QScrollBar* v = s.view.verticalScrollBar();
    const int before = v->value();
    const qsizetype from = s.view.store().lineStart(90);
    s.view.replaceRange(from, s.view.store().size() - from, {});
    QCOMPARE(v->value(), v->maximum());
    QVERIFY(v->value() < before);
    const qsizetype top = s.view.positionAt(QPoint(10, 2));
    QCOMPARE(s.view.store().lineAt(top), v->value());
}

void TestTextView::barFollowsEdits_data()
{
    // Where the edit is against the view: the view is at the top or at the end of the text.
    QTest::addColumn<bool>("atEnd");
    QTest::addColumn<bool>("editAtEnd");
    QTest::newRow("enter at the end, in view") << true << true;
    QTest::newRow("line added above the view") << true << false;
    QTest::newRow("line added below the view") << false << true;
}

void TestTextView::barFollowsEdits()
{
    // An edit that adds a row moves the vertical bar, which draws after the text: once the
    // events are through, it takes updates again and shows the new range, wherever the edit was.
    QFETCH(bool, atEnd);
    QFETCH(bool, editAtEnd);
    Shown s(repeated(u"a line\r\n"_s, 8 * 400));
    QScrollBar* v = s.view.verticalScrollBar();
    if (atEnd)
        QTest::keyClick(&s.view, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::processEvents();
    const int maximum = v->maximum();
    const int value = v->value();
    // Typed where the caret is, or put in away from it, which leaves the view where it was.
    const auto addLine = [&] {
        if (atEnd && editAtEnd)
            QTest::keyClick(&s.view, Qt::Key_Return);
        else
            s.view.document().replace(editAtEnd ? s.view.store().size() : 0, 0, u"\r\n",
                                      text::UndoStack::Kind::Typing);
    };
    addLine();
    QCoreApplication::processEvents();
    QVERIFY(v->updatesEnabled());
    QCOMPARE(v->maximum(), maximum + 1);
    QCOMPARE(v->value(), atEnd ? value + 1 : 0);
    // Held again by the next edit and let go again.
    addLine();
    QCoreApplication::processEvents();
    QVERIFY(v->updatesEnabled());
    QCOMPARE(v->maximum(), maximum + 2);
}

void TestTextView::dropInsertsAtThePoint_data()
{
    QTest::addColumn<QString>("dropped");
    QTest::addColumn<QString>("stored");
    QTest::newRow("plain") << u"XY"_s << u"alpha XYbeta"_s;
    QTest::newRow("lf breaks") << u"X\nY"_s << u"alpha X\r\nYbeta"_s;
}

void TestTextView::dropInsertsAtThePoint()
{
    QFETCH(QString, dropped);
    QFETCH(QString, stored);
    Shown s(u"alpha beta"_s);
    QMimeData mime;
    mime.setText(dropped);
    const QPointF at = s.view.characterRect(6).topLeft() + QPointF(1, 2);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(s.view.viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(s.view.viewport(), &drop);
    QCOMPARE(s.view.store().text(), stored);
    QCOMPARE(s.view.caret(), 6 + stored.size() - 10);
}

QTEST_MAIN(TestTextView)
#include "test_textview.moc"
