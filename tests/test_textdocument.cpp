// The document on its own: edits with their breaks made CR LF, the signals around each change
// with the text as it is at that moment, undo and redo through it, the modified flag.
#include "text/store/textdocument.h"

#include <QTest>

using namespace Qt::StringLiterals;
using text::TextDocument;
using Kind = text::UndoStack::Kind;

namespace {

// Every signal of a document as a line, with the size of the text when it came.
class Listener {
public:
    // The lambdas keep this and the document's address, so both must stay in place while the
    // document sends signals. Tests create the listener after their set-up edits, which keeps
    // those out of the log.
    explicit Listener(TextDocument& doc)
    {
        // The size is read when a signal arrives, not when it is connected. That is how "of 3"
        // before a change and "of 5" after it show at which moment the text was swapped.
        const auto size = [&doc] { return QString::number(doc.size()); };
        QObject::connect(
            &doc, &TextDocument::aboutToChange,
            [this, &doc, size](qsizetype pos, qsizetype removed, qsizetype inserted) {
                // Writes two lines. The second reads the range about to go from the store itself,
                // which works only if the signal comes before the text is touched.
                log << u"about %1 %2 %3 of %4"_s.arg(pos).arg(removed).arg(inserted).arg(size())
                    << u"reads "_s + doc.store().text(pos, removed);
            });
        QObject::connect(&doc, &TextDocument::storeReplaced,
                         [this, size] { log << u"replaced of "_s + size(); });
        QObject::connect(
            &doc, &TextDocument::changed,
            [this, size](qsizetype pos, qsizetype removed, qsizetype inserted) {
                log << u"changed %1 %2 %3 of %4"_s.arg(pos).arg(removed).arg(inserted).arg(size());
            });
        QObject::connect(&doc, &TextDocument::modificationChanged, [this](bool modified) {
            log << (modified ? u"modified"_s : u"unmodified"_s);
        });
    }
    QStringList log;
};

} // namespace

class TestTextDocument : public QObject {
    Q_OBJECT

private slots:
    void editsNormaliseBreaks_data();
    void editsNormaliseBreaks();
    void undoAndRedo_data();
    void undoAndRedo();
    void storeReplacedInOneStep();
};

void TestTextDocument::editsNormaliseBreaks_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("pos");
    QTest::addColumn<int>("len");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("log");

    // Each log line gives the position, the units removed and the units inserted, then the size at
    // that moment. Two units put into "abc" at 1 give "1 0 2", of 3 before and of 5 after, and the
    // flag's signal follows the change.
    QTest::newRow("insert") << u"abc"_s << 1 << 0 << u"xy"_s << u"axybc"_s
                            << QStringList{u"about 1 0 2 of 3"_s, u"reads "_s,
                                           u"changed 1 0 2 of 5"_s, u"modified"_s};
    // LF followed by CR is not a pair, so each becomes its own CR LF. The signals already count
    // the 4 converted units, not the 2 passed in.
    QTest::newRow("lone lf and cr become pairs")
        << u"ab"_s << 1 << 0 << u"\n\r"_s << u"a\r\n\r\nb"_s
        << QStringList{u"about 1 0 4 of 2"_s, u"reads "_s, u"changed 1 0 4 of 6"_s, u"modified"_s};
    QTest::newRow("pairs stay") << u"ab"_s << 2 << 0 << u"\r\nc\r\n"_s << u"ab\r\nc\r\n"_s
                                << QStringList{u"about 2 0 5 of 2"_s, u"reads "_s,
                                               u"changed 2 0 5 of 7"_s, u"modified"_s};
    // Removes e, CR, LF and t, then inserts a lone CR as two units: 8 - 4 + 2 = 6. The break in
    // the old text counts as two units in both position and length.
    QTest::newRow("replace reads the old text first")
        << u"one\r\ntwo"_s << 2 << 4 << u"\r"_s << u"on\r\nwo"_s
        << QStringList{u"about 2 4 2 of 8"_s, u"reads e\r\nt"_s, u"changed 2 4 2 of 6"_s,
                       u"modified"_s};
    QTest::newRow("remove") << u"abcdef"_s << 0 << 6 << QString() << QString()
                            << QStringList{u"about 0 6 0 of 6"_s, u"reads abcdef"_s,
                                           u"changed 0 6 0 of 0"_s, u"modified"_s};
    // With nothing to remove or insert, the document sends no signal, records no step and stays
    // unmodified. editsNormaliseBreaks() takes all three from the empty log.
    QTest::newRow("nothing is no edit")
        << u"abc"_s << 3 << 0 << QString() << u"abc"_s << QStringList{};
}

void TestTextDocument::editsNormaliseBreaks()
{
    QFETCH(QString, start);
    QFETCH(int, pos);
    QFETCH(int, len);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(QStringList, log);
    TextDocument doc;
    doc.setStore(text::TextStore(start));
    // Created after the load, so the log holds only the edit.
    Listener heard(doc);
    const qsizetype inserted = doc.replace(pos, len, text, Kind::Block);
    QCOMPARE(doc.store().text(), expected);
    // replace() returns the units really inserted, after breaks are converted. In the row with the
    // lone CR that is 6 - 8 + 4 = 2.
    QCOMPARE(inserted, expected.size() - start.size() + len);
    QCOMPARE(heard.log, log);
    QCOMPARE(doc.isModified(), !log.isEmpty());
    QCOMPARE(doc.canUndo(), !log.isEmpty());
    if (doc.canUndo()) {
        // undo() returns where the caret belongs, at the end of the restored text. For an
        // insertion len is 0 and this is the position itself; for the replaced "e\r\nt" it is 2 +
        // 4 = 6.
        QCOMPARE(doc.undo(), pos + len);
        QCOMPARE(doc.store().text(), start);
        QVERIFY(!doc.isModified());
    }
}

// "abc", then "x" and "y" typed at its end (one step) and Enter (a step of its own); the text
// marked clean before the edits or after them; then undo (u) and redo (r) in turn.
void TestTextDocument::undoAndRedo_data()
{
    QTest::addColumn<bool>("cleanAfterEdits");
    QTest::addColumn<QString>("ops");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QStringList>("lastLog");

    // All three edits leave 7 units: abc, xy and the converted break. The log is cleared before
    // each operation, so lastLog describes only the last one.
    QTest::newRow("undo a break") << false << u"u"_s << u"abcxy"_s << 5
                                  << QStringList{u"about 5 2 0 of 7"_s, u"reads \r\n"_s,
                                                 u"changed 5 2 0 of 5"_s};
    QTest::newRow("undo typing back to clean")
        << false << u"uu"_s << u"abc"_s << 3
        << QStringList{u"about 3 2 0 of 5"_s, u"reads xy"_s, u"changed 3 2 0 of 3"_s,
                       u"unmodified"_s};
    // With no step left, undo() returns -1 and sends no signal; redo() does the same in the row
    // below with nothing to redo.
    QTest::newRow("nothing left to undo") << false << u"uuu"_s << u"abc"_s << -1 << QStringList{};
    QTest::newRow("redo away from clean")
        << false << u"uur"_s << u"abcxy"_s << 5
        << QStringList{u"about 3 0 2 of 3"_s, u"reads "_s, u"changed 3 0 2 of 5"_s, u"modified"_s};
    QTest::newRow("nothing to redo") << false << u"r"_s << u"abcxy\r\n"_s << -1 << QStringList{};
    QTest::newRow("undo away from a later clean")
        << true << u"u"_s << u"abcxy"_s << 5
        << QStringList{u"about 5 2 0 of 7"_s, u"reads \r\n"_s, u"changed 5 2 0 of 5"_s,
                       u"modified"_s};
    QTest::newRow("redo back to it") << true << u"ur"_s << u"abcxy\r\n"_s << 7
                                     << QStringList{u"about 5 0 2 of 5"_s, u"reads "_s,
                                                    u"changed 5 0 2 of 7"_s, u"unmodified"_s};
}

void TestTextDocument::undoAndRedo()
{
    QFETCH(bool, cleanAfterEdits);
    QFETCH(QString, ops);
    QFETCH(QString, expected);
    QFETCH(int, caret);
    QFETCH(QStringList, lastLog);
    TextDocument doc;
    doc.setStore(text::TextStore(u"abc"));
    // The second insertion starts where the first ended and has the same kind, so the two merge
    // into one step. The break has a kind of its own and starts another, so two undos reach "abc".
    doc.replace(3, 0, u"x", Kind::Typing);
    doc.replace(4, 0, u"y", Kind::Typing);
    doc.replace(5, 0, u"\n", Kind::LineBreak);
    QVERIFY(doc.isModified());
    if (cleanAfterEdits)
        doc.setModified(false);
    Listener heard(doc);
    qsizetype at = 0;
    for (QChar op : ops) {
        heard.log.clear();
        at = op == u'u' ? doc.undo() : doc.redo();
    }
    QCOMPARE(doc.store().text(), expected);
    QCOMPARE(at, caret);
    QCOMPARE(heard.log, lastLog);
    // The flag depends on whether the text is back at the clean state, not on the direction taken.
    // If the clean mark was set after the edits, an undo makes the document modified and a redo
    // clears it.
    QCOMPARE(doc.isModified(), expected != (cleanAfterEdits ? u"abcxy\r\n"_s : u"abc"_s));
}

// A load: the old text readable before, the new one after, nothing to undo, the flag kept.
void TestTextDocument::storeReplacedInOneStep()
{
    TextDocument doc;
    // This edit gives the load something to act on: a modified flag that must survive and an undo
    // step that must be dropped.
    doc.replace(0, 0, u"old", Kind::Typing);
    Listener heard(doc);
    doc.setStore(text::TextStore(u"new\r\ntext"));
    // The new text has 3 + 2 + 4 = 9 units. The replacement is announced between the two change
    // signals, when the size is already the new one, and no line about the flag appears because it
    // does not change.
    const QStringList expected{u"about 0 3 9 of 3"_s, u"reads old"_s, u"replaced of 9"_s,
                               u"changed 0 3 9 of 9"_s};
    QCOMPARE(heard.log, expected);
    QCOMPARE(doc.store().text(), u"new\r\ntext"_s);
    QVERIFY(!doc.canUndo());
    QVERIFY(doc.isModified());
    heard.log.clear();
    doc.setModified(false);
    // The second call changes nothing and must stay silent, so the log holds a single line.
    doc.setModified(false);
    QCOMPARE(heard.log, QStringList{u"unmodified"_s});
}

// The document needs no window, so the test runs on a core application without a display.
QTEST_GUILESS_MAIN(TestTextDocument)
#include "test_textdocument.moc"
