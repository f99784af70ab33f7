// The undo stack's grouping, undo and redo, driven by a small typist over a plain string; the
// step counts and carets are those Qt's own text document gives for the same keys.
#include "text/store/undostack.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using text::TextEdit;
using text::UndoStack;

namespace {

// A text with a caret and a selection, edited as the keys of a script would edit it.
class Typist {
public:
    // The caret starts at the end of the text with nothing selected. Members are set in the order
    // they are declared, so `caret` must stay declared before `anchor`, which copies it.
    explicit Typist(const QString& start) : text(start), caret(start.size()), anchor(caret) {}

    // Runs keys such as "ab{Left}{Backspace}": {Name} is a key, anything else is typed.
    void run(const QString& script)
    {
        // A whole {Name} fills the first group, and a single character, line feeds included, fills
        // the second. A brace that opens no such name is typed as it stands.
        static const QRegularExpression token(u"\\{(\\w+)\\}|(.)"_s,
                                              QRegularExpression::DotMatchesEverythingOption);
        for (const auto& match : token.globalMatch(script)) {
            // The second group takes one character when it takes part, so empty means a key.
            if (match.captured(2).isEmpty())
                key(match.captured(1));
            else
                edit(match.captured(2), UndoStack::Kind::Typing);
        }
    }

    // Plays the edits of one step in the order the stack hands them over. They go through apply(),
    // not push(), or the undo would be recorded as a new edit.
    void undoOnce()
    {
        for (const TextEdit& e : undo.undo())
            apply(e);
    }
    void redoOnce()
    {
        for (const TextEdit& e : undo.redo())
            apply(e);
    }

    QString text;
    // Offsets in UTF-16 units, so a CR LF counts as two. Equal to the anchor when nothing is
    // selected; it may lie on either side of it.
    qsizetype caret;
    qsizetype anchor;
    UndoStack undo;

private:
    // The lower end of the selection, whichever way it was made.
    qsizetype start() const { return std::min(caret, anchor); }
    QString selected() const { return text.mid(start(), std::abs(caret - anchor)); }

    void key(const QString& name)
    {
        // Order matters in this chain: Backspace and Delete with a selection are caught first, so
        // the later branches for them find caret and anchor equal. Moves change the caret without
        // telling the stack. At the text's start Backspace asks for the empty range [0, 0), which
        // remove() ignores. WordBackspace finds no space in "ab", gets -1 + 1 = 0 and removes from
        // the start.
        if (name == u"Left")
            caret = anchor = std::max<qsizetype>(0, caret - 1);
        else if (name == u"Right")
            caret = anchor = std::min(text.size(), caret + 1);
        else if (name == u"Home")
            caret = anchor = 0;
        else if (name == u"ShiftLeft")
            caret = std::max<qsizetype>(0, caret - 1);
        else if (name == u"SelectAll")
            anchor = 0, caret = text.size();
        else if (name == u"Enter")
            edit(u"\r\n"_s, UndoStack::Kind::LineBreak);
        else if (name == u"Paste")
            edit(u"PP"_s, UndoStack::Kind::Block);
        else if ((name == u"Backspace" || name == u"Delete") && caret != anchor)
            edit(QString(), UndoStack::Kind::Block);
        else if (name == u"Backspace") // a CR LF goes whole
            remove(std::max<qsizetype>(0, caret - (text.mid(caret - 2, 2) == u"\r\n" ? 2 : 1)),
                   caret, UndoStack::Kind::Removal);
        else if (name == u"Delete")
            remove(caret, std::min(text.size(), caret + (text.mid(caret, 2) == u"\r\n" ? 2 : 1)),
                   UndoStack::Kind::Removal);
        else if (name == u"Move") // a drag's move of the selection to the text's start
            move();
        else if (name == u"WordBackspace")
            remove(text.lastIndexOf(u' ', caret - 1) + 1, caret, UndoStack::Kind::Block);
        else if (name == u"Clean")
            undo.markClean();
        else if (name == u"Undo")
            undoOnce();
        else if (name == u"Redo")
            redoOnce();
        else
            QFAIL(qPrintable(u"no key "_s + name));
    }

    // Replaces the selection, or puts units in at the caret.
    void edit(const QString& units, UndoStack::Kind kind)
    {
        // The first letter typed over a selection counts as a block, so it does not join the
        // typing before it. In "ab{ShiftLeft}xy" the x replaces b as a block and y then joins x,
        // which gives two steps.
        if (caret != anchor && kind == UndoStack::Kind::Typing)
            kind = UndoStack::Kind::Block;
        // With no selection the removed part is empty and this is a plain insertion; with empty
        // units it is a plain deletion.
        push({start(), text::TextStore(selected()), text::TextStore(units)}, kind);
    }

    // Two edits, a removal and an insertion, that one undo must take back together. For "abcd"
    // with "cd" selected, the text goes to "ab" and then to "cdab".
    void move()
    {
        // Copied first, since the push that removes it also collapses the selection.
        const QString moved = selected();
        undo.beginGroup();
        push({start(), text::TextStore(moved), text::TextStore()}, UndoStack::Kind::Block);
        push({0, text::TextStore(), text::TextStore(moved)}, UndoStack::Kind::Block);
        undo.endGroup();
    }

    // Removes [from, to), if anything.
    void remove(qsizetype from, qsizetype to, UndoStack::Kind kind)
    {
        // An empty range pushes nothing, so Delete at the end of the text leaves the stack, and
        // what can be redone, as it was.
        if (from < to)
            push({from, text::TextStore(text.mid(from, to - from)), text::TextStore()}, kind);
    }

    // Changes the text and the caret, then records the edit. The position is that in the text
    // before the edit, and the caret lands after what was inserted.
    void push(TextEdit e, UndoStack::Kind kind)
    {
        text.replace(e.pos, e.removed.size(), e.inserted.text());
        caret = anchor = e.pos + e.inserted.size();
        // The edit is given away last, as the lines above still read it.
        undo.push(std::move(e), kind);
    }

    void apply(const TextEdit& e)
    {
        // The text must hold what the edit says it removes. This catches edits handed over in the
        // wrong order or at a wrong position; on a mismatch the text stays unchanged.
        QCOMPARE(text.mid(e.pos, e.removed.size()), e.removed.text());
        text.replace(e.pos, e.removed.size(), e.inserted.text());
        caret = anchor = e.pos + e.inserted.size();
    }
};

} // namespace

class TestUndoStack : public QObject {
    Q_OBJECT

private slots:
    // QTest pairs this with the slot of the same name without _data and runs that slot once for
    // each row.
    void groupsAsQtDoes_data();
    void groupsAsQtDoes();
    void cleanStateFollowsUndoAndRedo();
    void newEditDropsRedo();
    void clearEmpties();
};

void TestUndoStack::groupsAsQtDoes_data()
{
    // Each row loads `start` with the caret at its end, runs `keys` and expects `after`. `steps`
    // is how many undos lead back to `start`.
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("caretAfterUndo"); // after undoing the last step

    QTest::newRow("spaces never split") << ""
                                        << "ab cd"
                                        << "ab cd" << 1 << 0;
    // The moves end at 2, where "ab" ended, so "cd" carries on the same step.
    QTest::newRow("moving away and back") << ""
                                          << "ab{Left}{Right}cd"
                                          << "abcd" << 1 << 0;
    // Here the caret stays at 1, inside "ab", so "cd" opens a step; undoing it leaves the caret at
    // 1.
    QTest::newRow("typing elsewhere") << ""
                                      << "ab{Left}cd"
                                      << "acdb" << 2 << 1;
    // The break takes two units, so "cd" starts at 2 + 2 = 4.
    QTest::newRow("Enter is its own step") << ""
                                           << "ab{Enter}cd"
                                           << "ab\r\ncd" << 3 << 4;
    QTest::newRow("Enter twice") << ""
                                 << "ab{Enter}{Enter}"
                                 << "ab\r\n\r\n"
                                 << 3 << 4;
    // A step that ran across the save would leave no undo back to the saved text.
    QTest::newRow("saving splits") << ""
                                   << "ab{Clean}cd"
                                   << "abcd" << 2 << 2;
    QTest::newRow("Backspace run") << "wxyz"
                                   << "{Backspace}{Backspace}"
                                   << "wx" << 1 << 4;
    QTest::newRow("Delete run") << "wxyz"
                                << "{Home}{Delete}{Delete}"
                                << "yz" << 1 << 2;
    // Delete takes z at 3 and Backspace takes y at 2; they join as "yz", which the undo puts back
    // at 2, leaving the caret at 4.
    QTest::newRow("Delete then Backspace") << "wxyz"
                                           << "{Left}{Delete}{Backspace}"
                                           << "wx" << 1 << 4;
    QTest::newRow("typing, Backspace, typing") << ""
                                               << "ab{Backspace}c"
                                               << "ac" << 3 << 1;
    QTest::newRow("Backspace, typing, Backspace") << "ab"
                                                  << "{Backspace}c{Backspace}"
                                                  << "a" << 3 << 2;
    QTest::newRow("Backspace after saving") << ""
                                            << "ab{Clean}{Backspace}{Backspace}"
                                            << "" << 2 << 2;
    QTest::newRow("select all, then typing") << "old"
                                             << "{SelectAll}ab"
                                             << "ab" << 1 << 3;
    QTest::newRow("typing over a selection after typing") << ""
                                                          << "ab{ShiftLeft}xy"
                                                          << "axy" << 2 << 2;
    QTest::newRow("two selections typed over") << ""
                                               << "ab{ShiftLeft}x{ShiftLeft}z"
                                               << "az" << 3 << 2;
    // Typing joins the paste before it, though the paste did not join "ab". One undo takes "PPcd"
    // out and leaves the caret at 2.
    QTest::newRow("paste joined by typing") << ""
                                            << "ab{Paste}cd"
                                            << "abPPcd" << 2 << 2;
    QTest::newRow("two pastes") << "q"
                                << "{Paste}{Paste}"
                                << "qPPPP" << 2 << 3;
    QTest::newRow("selection deleted, then Delete") << "abc"
                                                    << "{Left}{ShiftLeft}{Delete}{Delete}"
                                                    << "a" << 2 << 2;
    // Unlike a paste, a block that only removed text is not joined by the typing after it.
    QTest::newRow("word deleted between typing") << ""
                                                 << "ab{WordBackspace}c"
                                                 << "c" << 3 << 0;
    // The Backspace finds the caret at 0 and makes no edit, so two steps remain.
    QTest::newRow("Backspace after a word deleted") << ""
                                                    << "ab{WordBackspace}{Backspace}"
                                                    << "" << 2 << 2;
    QTest::newRow("typing after an undo") << ""
                                          << "ab{Undo}cd"
                                          << "cd" << 1 << 0;
    QTest::newRow("typing after an undone Backspace") << ""
                                                      << "abc{Backspace}{Undo}d"
                                                      << "abcd" << 1 << 0;
    QTest::newRow("typing after a redo") << ""
                                         << "ab{Undo}{Redo}c"
                                         << "abc" << 1 << 0;
    // After an undone paste c starts a step, whereas after an undone Backspace, above, d joined
    // the typing.
    QTest::newRow("typing after an undone paste") << ""
                                                  << "ab{Paste}{Undo}c"
                                                  << "abc" << 2 << 2;
    QTest::newRow("Backspace after an undone Backspace") << "wxyz"
                                                         << "{Backspace}{Undo}{Backspace}"
                                                         << "wxy" << 1 << 4;
    // d and c go as one step, CR LF as the second and b as the third. Undoing the last puts b back
    // at 1.
    QTest::newRow("Backspace across a break") << "ab\r\ncd"
                                              << "{Backspace}{Backspace}{Backspace}{Backspace}"
                                              << "a" << 3 << 2;
    QTest::newRow("Delete across a break") << "ab\r\ncd"
                                           << "{Home}{Right}{Delete}{Delete}{Delete}"
                                           << "ad" << 3 << 2;
    QTest::newRow("a move is one step") << "abcd"
                                        << "{ShiftLeft}{ShiftLeft}{Move}"
                                        << "cdab" << 1 << 4;
    // The move leaves the caret at 2, behind "cd", and x joins there. The undo also puts "cd" back
    // at 2, so the caret ends at 4.
    QTest::newRow("typing after a move joins it") << "abcd"
                                                  << "{ShiftLeft}{ShiftLeft}{Move}x"
                                                  << "cdxab" << 1 << 4;
}

void TestUndoStack::groupsAsQtDoes()
{
    QFETCH(QString, start);
    QFETCH(QString, keys);
    QFETCH(QString, after);
    QFETCH(int, steps);
    QFETCH(int, caretAfterUndo);

    Typist typist(start);
    typist.run(keys);
    QCOMPARE(typist.text, after);
    int undone = 0;
    // Undoes to the bottom and then redoes to the top, so each step is checked both ways and the
    // step count must match in both directions.
    while (typist.undo.canUndo()) {
        typist.undoOnce();
        // Checked after the first undo, which takes back the last step.
        if (undone++ == 0)
            QCOMPARE(typist.caret, qsizetype(caretAfterUndo));
    }
    QCOMPARE(undone, steps);
    QCOMPARE(typist.text, start);
    int redone = 0;
    for (; typist.undo.canRedo(); ++redone)
        typist.redoOnce();
    QCOMPARE(redone, steps);
    QCOMPARE(typist.text, after);
}

void TestUndoStack::cleanStateFollowsUndoAndRedo()
{
    Typist typist{QString()};
    QVERIFY(typist.undo.isClean());
    // Leaves two steps with the save between them: one undo gives the saved "ab", a second goes
    // past it, and a redo returns to it.
    typist.run(u"ab{Clean}cd"_s);
    QVERIFY(!typist.undo.isClean());
    typist.undoOnce();
    QVERIFY(typist.undo.isClean());
    typist.undoOnce();
    QVERIFY(!typist.undo.isClean());
    typist.redoOnce();
    QVERIFY(typist.undo.isClean());

    Typist again{QString()};
    again.run(u"ab{Clean}"_s);
    // Drops the saved state without an edit. Even the empty text, which counted as clean at first,
    // no longer does once everything is undone.
    again.undo.markModified();
    QVERIFY(!again.undo.isClean());
    again.run(u"cd"_s); // joins, as no state counts as saved now
    again.undoOnce();
    QCOMPARE(again.text, QString());
    QVERIFY(!again.undo.canUndo());
    QVERIFY(!again.undo.isClean());
}

void TestUndoStack::newEditDropsRedo()
{
    Typist typist{QString()};
    // Three steps, saved at the third. Two undos leave "ab" with the caret at its end, and the
    // saved state now lies among the steps to redo.
    typist.run(u"ab{Enter}cd{Clean}"_s);
    typist.undoOnce();
    typist.undoOnce();
    QVERIFY(typist.undo.canRedo());
    typist.run(u"{Delete}"_s); // nothing to delete: no edit, redo kept
    QVERIFY(typist.undo.canRedo());
    typist.run(u"z"_s);
    QVERIFY(!typist.undo.canRedo());
    QVERIFY(!typist.undo.isClean()); // the saved state cannot come back
    QCOMPARE(typist.text, u"abz"_s);
    // z follows "ab" directly but is a step of its own, so one undo stops at "ab".
    typist.undoOnce();
    QCOMPARE(typist.text, u"ab"_s);
}

void TestUndoStack::clearEmpties()
{
    Typist typist{QString()};
    // One step is left to undo and one to redo, so clear() has both to drop. The text is still
    // "ab" and now counts as clean.
    typist.run(u"ab{Enter}"_s);
    typist.undoOnce();
    typist.undo.clear();
    QVERIFY(!typist.undo.canUndo());
    QVERIFY(!typist.undo.canRedo());
    QVERIFY(typist.undo.isClean());
}

// The stack and the typist need no application object or event loop.
QTEST_APPLESS_MAIN(TestUndoStack)
#include "test_undostack.moc"
