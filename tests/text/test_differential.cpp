// The text view against Qt's own plain-text editor: the same keys on the same small texts must
// leave the same text, caret and selection. Runs on xcb, whose key bindings are the platform's.
#include "text/textview.h"

#include <QMetaEnum>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;
using SK = QKeySequence::StandardKey;
using Keys = QList<QKeyCombination>;

namespace {

// Texts as the view holds them: CR LF breaks.
const QList<std::pair<const char*, QString>>& texts()
{
    // The order matters: the rows below take the first text by front() and the wrapped long line
    // by index 2. The names go into the row tags.
    static const QList<std::pair<const char*, QString>> all = {
        {"ascii", u"hello world\r\nfoo_bar.baz  qux(1, 2)\r\nend"_s},
        {"empty lines", u"\r\n\r\nab\r\n\r\n"_s},
        {"long line", u"one two three four five six seven eight nine ten eleven twelve "
                      u"thirteen fourteen fifteen sixteen seventeen eighteen nineteen twenty "
                      u"twentyone twentytwo twentythree\r\nshort"_s},
        {"surrogates", u"a\U0001F600b\U0001F600\r\n\U00010348x"_s},
        {"combining", u"e\u0301e\u0301x\r\nn\u0303"_s},
        {"rtl", u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD\r\nabc"_s},
        {"tab", u"a\tb\t\tc\r\n\td"_s},
        {"line separators", u"ab\u2028cd ef\u2028\r\ngh\u2028\u2028ij"_s},
    };
    return all;
}

QKeyCombination binding(SK key)
{
    // Backspace has no binding of its own on X11; the editors match the key itself.
    if (key == SK::Backspace)
        return Qt::Key_Backspace;
    // Takes the first binding and its first key. value(0) gives an empty sequence when a key has
    // no binding, where indexing the empty list would read past its end.
    return QKeySequence::keyBindings(key).value(0)[0];
}

// A position of the view in the editor's document, where a line break is one unit.
int inOracle(const text::TextView& view, qsizetype pos)
{
    return int(pos - view.store().lineAt(pos));
}

} // namespace

class TestDifferential : public QObject {
    Q_OBJECT
private slots:
    // QTest runs this once before the rows; if it fails, none of them run.
    void initTestCase();
    void keys_data();
    void keys();

private:
    void press(QWidget* w, const Keys& keys);
    // Set once and given to both widgets, so that rows break and pages end at the same places in
    // each.
    QFont font_;
};

void TestDifferential::initTestCase()
{
    // keyBindings() answers for the running platform, so on another one the rows would press other
    // keys.
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    font_ = QFont(u"DejaVu Sans"_s);
    // A size in pixels keeps the row height and the wrapping free of the screen's resolution.
    font_.setPixelSize(14);
}

void TestDifferential::keys_data()
{
    QTest::addColumn<QString>("text");
    // An offset in the view's text, where a break is two units; keys() converts it for the editor.
    QTest::addColumn<int>("start");
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<bool>("wrap");

    // Every key here is pressed on each text, wrapped and not, from three starts, alone and after
    // a selection: 8 * 2 * 3 * 31 * 2 = 2976 rows.
    const SK single[] = {
        SK::MoveToNextChar,
        SK::MoveToPreviousChar,
        SK::MoveToNextWord,
        SK::MoveToPreviousWord,
        SK::MoveToNextLine,
        SK::MoveToPreviousLine,
        SK::MoveToStartOfLine,
        SK::MoveToEndOfLine,
        SK::MoveToStartOfDocument,
        SK::MoveToEndOfDocument,
        SK::MoveToNextPage,
        SK::MoveToPreviousPage,
        SK::SelectNextChar,
        SK::SelectPreviousChar,
        SK::SelectNextWord,
        SK::SelectPreviousWord,
        SK::SelectNextLine,
        SK::SelectPreviousLine,
        SK::SelectStartOfLine,
        SK::SelectEndOfLine,
        SK::SelectStartOfDocument,
        SK::SelectEndOfDocument,
        SK::SelectNextPage,
        SK::SelectPreviousPage,
        SK::SelectAll,
        SK::Delete,
        SK::Backspace,
        SK::DeleteEndOfWord,
        SK::DeleteStartOfWord,
        SK::DeleteEndOfLine,
        SK::InsertParagraphSeparator,
    };
    const QMetaEnum names = QMetaEnum::fromType<SK>();
    for (const auto& [name, text] : texts()) {
        const int size = int(text.size());
        for (const bool wrap : {false, true}) {
            // Starts at the ends and at a grapheme boundary near the middle.
            QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
            // Half the size may fall inside a character. The "surrogates" text has 11 units, and 5
            // lies within its second emoji, so the start moves back to 4.
            graphemes.setPosition(size / 2);
            const int middle =
                graphemes.isAtBoundary() ? size / 2 : int(graphemes.toPreviousBoundary());
            for (const int start : {0, middle, size}) {
                for (SK key : single) {
                    // Each key alone, then after a selection made with Shift+Right twice.
                    const Keys alone{binding(key)};
                    const QKeyCombination right = binding(SK::SelectNextChar);
                    // From the end of a text the two Shift+Right have nothing to select, and the
                    // key acts on a bare caret there too.
                    const Keys selected{right, right, binding(key)};
                    for (const Keys& keys : {alone, selected}) {
                        // Gives tags such as "ascii/wrap/0/sel+Delete", which tell the two key
                        // lists apart by their length.
                        QTest::addRow("%s/%s/%d/%s%s", name, wrap ? "wrap" : "nowrap", start,
                                      keys.size() > 1 ? "sel+" : "", names.valueToKey(int(key)))
                            << text << start << keys << wrap;
                    }
                }
            }
        }
    }
    // Qt's key codes for letters are those of the capitals, hence toUpper(). No Shift is added, so
    // the letters arrive in lower case.
    const auto typed = [](QStringView s) {
        Keys keys;
        for (QChar c : s)
            keys << QKeyCombination(Qt::Key(c.toUpper().unicode()));
        return keys;
    };
    const QKeyCombination undo = binding(SK::Undo);
    const QKeyCombination redo = binding(SK::Redo);
    const QKeyCombination left = binding(SK::MoveToPreviousChar);
    const QKeyCombination back(Qt::Key_Backspace);
    const QKeyCombination del = binding(SK::Delete);
    const QKeyCombination enter = binding(SK::InsertParagraphSeparator);
    const QKeyCombination down = binding(SK::MoveToNextLine);
    const QKeyCombination up = binding(SK::MoveToPreviousLine);
    const QString ascii = texts().front().second;
    QTest::newRow("type then undo") << ascii << 5 << (typed(u"ab x") << undo) << false;
    QTest::newRow("type, move, type, undo")
        << ascii << 5 << (typed(u"ab") << left << typed(u"cd") << undo) << false;
    // The first undo takes "cd" and the second the break, which leaves "ab" typed.
    QTest::newRow("enter splits undo")
        << ascii << 5 << (typed(u"ab") << enter << typed(u"cd") << undo << undo) << false;
    QTest::newRow("backspace run undo") << ascii << 9 << Keys{back, back, back, undo} << false;
    QTest::newRow("delete run undo redo") << ascii << 2 << Keys{del, del, undo, redo} << false;
    // The first undo takes c and the second brings back b, so "ab" stays.
    QTest::newRow("backspace after typing")
        << ascii << 3 << (typed(u"ab") << back << typed(u"c") << undo << undo) << false;
    QTest::newRow("select all, type, undo")
        << ascii << 0 << (Keys{binding(SK::SelectAll)} << typed(u"ab") << undo) << false;
    const QKeyCombination shiftRight = binding(SK::SelectNextChar);
    const QKeyCombination end = binding(SK::MoveToEndOfDocument);
    // Typing next to what an undo or a redo left joins its step, if nothing was typed since.
    for (int undos = 1; undos <= 2; ++undos) {
        // Running the same keys with one and with two undos shows where the border between steps
        // lies. Should the first undo take everything, the second must do nothing in both widgets.
        QTest::addRow("typing after an undo, %d undone", undos)
            << ascii << 5 << (typed(u"abc") << back << undo << typed(u"d") << Keys(undos, undo))
            << false;
        QTest::addRow("typing after a redo, %d undone", undos)
            << ascii << 5 << (typed(u"ab") << undo << redo << typed(u"c") << Keys(undos, undo))
            << false;
        // The row copies before it pastes, so each widget pastes what it copied itself and nothing
        // from an earlier row.
        QTest::addRow("typing after an undone paste, %d undone", undos)
            << ascii << 0
            << (Keys{shiftRight, binding(SK::Copy), end}
                << typed(u"ab") << binding(SK::Paste) << undo << typed(u"c") << Keys(undos, undo))
            << false;
    }
    // Backspace and Delete across a line break: the break is a step of its own.
    for (int undos = 1; undos <= 3; ++undos) {
        // Offset 15 is two letters into the second line. Five Backspaces take o and f, the break,
        // then d and l: three steps, looked at after each undo.
        QTest::addRow("backspace across a break, %d undone", undos)
            << ascii << 15 << (Keys(5, back) << Keys(undos, undo)) << false;
        // From 9 the five Deletes take l and d, the break, then f and o.
        QTest::addRow("delete across a break, %d undone", undos)
            << ascii << 9 << (Keys(5, del) << Keys(undos, undo)) << false;
    }
    // Ctrl+K with the anchor at the line's end and the caret before it.
    const QKeyCombination shiftLeft = binding(SK::SelectPreviousChar);
    const QKeyCombination lineEnd = binding(SK::MoveToEndOfLine);
    // End goes to 11 and two Shift+Left bring the caret to 9, with the anchor left at 11.
    QTest::newRow("ctrl+k, anchor at the end")
        << ascii << 3 << Keys{lineEnd, shiftLeft, shiftLeft, binding(SK::DeleteEndOfLine)} << false;
    // The z typed afterwards shows where the caret was left and whether anything was still
    // selected.
    QTest::newRow("ctrl+k, anchor at the end, typed")
        << ascii << 3 << (Keys{lineEnd, shiftLeft, binding(SK::DeleteEndOfLine)} << typed(u"z"))
        << false;
    // These keys are written out because binding() gives just one combination for each standard
    // key.
    QTest::newRow("ctrl+insert, shift+insert")
        << ascii << 0
        << Keys{shiftRight, shiftRight, Qt::CTRL | Qt::Key_Insert, end, Qt::SHIFT | Qt::Key_Insert}
        << false;
    QTest::newRow("shift+delete cuts, paste undone")
        << ascii << 6
        << Keys{shiftRight, shiftRight, Qt::SHIFT | Qt::Key_Delete, end, binding(SK::Paste), undo}
        << false;
    // Copies "h", widens the selection to "hel" and pastes over it. The undo after q shows whether
    // q joined the paste's step.
    QTest::newRow("paste over a selection")
        << ascii << 0 << Keys{shiftRight,         binding(SK::Copy), shiftRight, shiftRight,
                              binding(SK::Paste), typed(u"q")[0],    undo}
        << false;
    QString many;
    for (int i = 0; i < 60; ++i)
        many += u"line %1 with some words in it\r\n"_s.arg(i);
    const QKeyCombination pageDown = binding(SK::MoveToNextPage);
    const QKeyCombination pageUp = binding(SK::MoveToPreviousPage);
    for (const bool wrap : {false, true}) {
        QTest::addRow("pages down and up %s", wrap ? "wrapped" : "unwrapped")
            << many << 40 << Keys{pageDown, pageDown, pageUp, down} << wrap;
        QTest::addRow("pages to the end %s", wrap ? "wrapped" : "unwrapped")
            << many << 40 << Keys{pageDown, pageDown, pageDown, pageDown, pageDown, pageDown}
            << wrap;
        QTest::addRow("end and back %s", wrap ? "wrapped" : "unwrapped")
            << many << 40 << Keys{end, binding(SK::MoveToStartOfDocument), down, pageDown, up}
            << wrap;
        QTest::addRow("down past the bottom %s", wrap ? "wrapped" : "unwrapped")
            << many << 0 << Keys(14, down) << wrap;
        QTest::addRow("select pages %s", wrap ? "wrapped" : "unwrapped")
            << many << 500
            << Keys{binding(SK::SelectNextPage), binding(SK::SelectPreviousPage),
                    binding(SK::SelectPreviousPage)}
            << wrap;
    }
    // Rows of a line long enough to be laid out in pieces, across the cuts between them, where
    // the rows above were laid out: the first piece's, or all, walked from the top.
    QString words;
    // One line of at least 13000 units. The numbers wrap at 97 and the longer word comes at every
    // 13th turn, so the rows do not all break alike.
    for (int i = 0; words.size() < 13000; ++i)
        words += u"word%1 and%2 "_s.arg(i % 97).arg(i % 13 ? u""_s : u"longerword"_s);
    words += u"\r\nend"_s;
    const QKeyCombination home = binding(SK::MoveToStartOfLine);
    const QKeyCombination rowEnd = binding(SK::MoveToEndOfLine);
    // These rows need wrapping: without it the long line would be a single row and Down would
    // leave it at once.
    QTest::newRow("down across a cut") << words << 3700 << Keys(12, down) << true;
    QTest::newRow("down and up across a cut")
        << words << 3700 << Keys(12, down) + Keys(12, up) << true;
    QTest::newRow("end and home across a cut")
        << words << 3700
        << Keys{down, down, down, down, down, rowEnd, down, down, down, down, home, up, rowEnd,
                down, down}
        << true;
    QTest::newRow("select down across a cut")
        << words << 3700 << Keys(9, binding(SK::SelectNextLine)) << true;
    QTest::newRow("down across all cuts and back")
        << words << 0 << Keys(250, down) + Keys{rowEnd} + Keys(90, up) + Keys{home} << true;
    // Enter splits the line between cuts and Backspace joins it again: the rows after the edit
    // flow from the new line's start, then from the joined line's.
    QTest::newRow("enter and backspace between cuts")
        << words << 3700
        << Keys(3, down) + Keys{enter} + Keys(8, down) + Keys(8, up) + Keys{home, back} +
               Keys(6, down)
        << true;
    // Typing cuts the line again into shorter pieces; the rows after it flow on across them.
    QTest::newRow("typing between cuts, then rows down and up")
        << words << 3700 << typed(u"abc") + Keys(6, down) + Keys(3, up) + typed(u"d") << true;
    // Column 9 of the first line is past the end of "end", three letters long. Down stops there at
    // its end, and Up must return to the old x, not to column 3.
    QTest::newRow("down keeps x") << ascii << 9 << Keys{down, down, up} << false;
    QTest::newRow("down keeps x wrapped")
        << texts()[2].second << 30 << Keys{down, down, down, up} << true;
}

// Sends each key with its modifiers straight to the given widget, so the two can be driven one
// after the other.
void TestDifferential::press(QWidget* w, const Keys& keys)
{
    for (QKeyCombination k : keys)
        QTest::keyClick(w, k.key(), k.keyboardModifiers());
}

void TestDifferential::keys()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(Keys, keys);
    QFETCH(bool, wrap);

    QWidget window;
    // Wide enough for both widgets side by side: the first ends at 440, the second runs from 450
    // to 890.
    window.resize(900, 400);
    QPlainTextEdit oracle(&window);
    text::TextView view(&window);
    for (QAbstractScrollArea* w :
         {static_cast<QAbstractScrollArea*>(&oracle), static_cast<QAbstractScrollArea*>(&view)}) {
        // Fixed scroll bar policies keep a bar from appearing in one widget alone, which would
        // change its wrapping width or the rows on a page.
        w->setFont(font_);
        w->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        w->setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    }
    // Both get the same size, since wrapping depends on the width and the length of a page on the
    // height.
    oracle.setGeometry(0, 0, 440, 200);
    view.setGeometry(450, 0, 440, 200);
    oracle.setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    oracle.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    view.setWrap(wrap);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QString plain = text;
    // The editor gets one unit for each break, which is what inOracle() counts on.
    plain.replace(u"\r\n"_s, u"\n"_s);
    oracle.setPlainText(plain);
    // Must come before the cursor is placed, as inOracle() looks up lines in the view's store.
    view.document().setStore(text::TextStore(text));
    // textCursor() returns a copy, so the new position takes effect when it is set back.
    QTextCursor c = oracle.textCursor();
    c.setPosition(inOracle(view, start));
    oracle.setTextCursor(c);
    view.setSelection(start, start);

    oracle.setFocus();
    // The editor runs all its keys before the view starts. Alternating them would let one widget's
    // copy replace the other's on the shared clipboard.
    press(&oracle, keys);
    view.setFocus();
    press(&view, keys);

    QString got = view.store().text();
    got.replace(u"\r\n"_s, u"\n"_s);
    // The raw text keeps U+2028 as it is and marks the end of a block with U+2029. toPlainText()
    // would turn both into line feeds and hide a difference in the "line separators" text.
    QString want = oracle.document()->toRawText();
    want.replace(QChar::ParagraphSeparator, u'\n');
    QCOMPARE(got, want);
    QCOMPARE(inOracle(view, view.caret()), oracle.textCursor().position());
    // Together with the caret this also checks the direction of the selection, not just its
    // extent.
    QCOMPARE(inOracle(view, view.anchor()), oracle.textCursor().anchor());
    // The editor's vertical bar counts rows, not pixels, so the view must scroll in the same unit
    // to match.
    QCOMPARE(view.verticalScrollBar()->value(), oracle.verticalScrollBar()->value());
}

// Widgets need the full application object that this creates.
QTEST_MAIN(TestDifferential)
#include "test_differential.moc"
