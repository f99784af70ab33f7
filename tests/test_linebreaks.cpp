// CR LF as the only line break: the scanners at every place relative to their blocks, the
// normalisation whole and in pieces, and the pairs the line index counts.
#include "text/store/linebreaks.h"

#include <QTest>
#include <vector>

using namespace Qt::StringLiterals;
using text::normalizeLineBreaks;

// Checks the break scanners, the normaliser and the pair walker against tables of rows: Qt Test
// runs a slot ending in _data first, then calls the slot of the same name once per row, which
// reads its columns with QFETCH. Positions count UTF-16 units. The whole-text and the piecewise
// normaliser are held to one expected string, so a change to either has to keep them in agreement.
class TestLineBreaks : public QObject {
    Q_OBJECT

private slots:
    void scannersFindEachBreak_data();
    void scannersFindEachBreak();
    void normalisesLineBreaks_data();
    void normalisesLineBreaks();
    void normalisingLeavesCleanTextUncopied();
    void piecesGiveWhatTheWholeGives_data();
    void piecesGiveWhatTheWholeGives();
    void findsPairsOnly_data();
    void findsPairsOnly();
};

void TestLineBreaks::scannersFindEachBreak_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("at");
    QTest::addColumn<bool>("pair");
    // One break, at every place in texts around the eight- and sixteen-unit blocks.
    for (qsizetype n : {1, 7, 8, 9, 15, 16, 17, 31, 32, 33}) {
        for (qsizetype at = 0; at < n; ++at) {
            QString lf(n, u'x');
            lf[at] = u'\n';
            QString cr(n, u'x');
            cr[at] = u'\r';
            QTest::addRow("lf at %lld of %lld", qlonglong(at), qlonglong(n)) << lf << at << false;
            QTest::addRow("cr at %lld of %lld", qlonglong(at), qlonglong(n)) << cr << at << false;
            // A pair needs a unit after the CR, so the last place of a text gets only the two lone
            // rows, and n = 1 gets no pair row.
            if (at + 1 < n) {
                QString pair = cr;
                pair[at + 1] = u'\n';
                QTest::addRow("crlf at %lld of %lld", qlonglong(at), qlonglong(n))
                    << pair << at << true;
            }
        }
    }
}

void TestLineBreaks::scannersFindEachBreak()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, at);
    QFETCH(bool, pair);
    const auto* s = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    const qsizetype last = pair ? at + 1 : at;
    QCOMPARE(text::findBreak(s, 0, n), at);
    QCOMPARE(text::findBreak(s, at, n), at);
    // Beginning past the break finds nothing and gives n. With the break at the end, last + 1
    // equals n, so the empty range is covered too.
    QCOMPARE(text::findBreak(s, last + 1, n), n);
    QCOMPARE(text::findLastBreak(s, 0, n), last);
    QCOMPARE(text::findLastBreak(s, 0, at), -1);
    // A backward search that finds nothing gives the unit before its range: from 9 it answers 8,
    // and from 0, as above, -1.
    QCOMPARE(text::findLastBreak(s, last + 1, n), last);
    // A whole pair is not lone, so the search runs through to n; a CR as the final unit is lone.
    QCOMPARE(text::findLoneBreak(s, n), pair ? n : at);
}

void TestLineBreaks::normalisesLineBreaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("no breaks") << u"abc\t"_s << u"abc\t"_s;
    QTest::newRow("crlf stays") << u"a\r\nb\r\n"_s << u"a\r\nb\r\n"_s;
    QTest::newRow("lone lf") << u"a\nb"_s << u"a\r\nb"_s;
    QTest::newRow("lone cr") << u"a\rb"_s << u"a\r\nb"_s;
    QTest::newRow("lf cr is two breaks") << u"a\n\rb"_s << u"a\r\n\r\nb"_s;
    // The first CR has no LF behind it and is a break alone; the second belongs to the LF. Three
    // units become four.
    QTest::newRow("cr crlf") << u"\r\r\n"_s << u"\r\n\r\n"_s;
    QTest::newRow("crlf lf") << u"\r\n\n"_s << u"\r\n\r\n"_s;
    QTest::newRow("cr at the end") << u"a\r"_s << u"a\r\n"_s;
    QTest::newRow("lf at the start") << u"\na"_s << u"\r\na"_s;
    QTest::newRow("only breaks") << u"\n\n\r\r"_s << u"\r\n\r\n\r\n\r\n"_s;
    // The two pairs must pass untouched before the LF at index 7 gains its CR, taking 8 units to
    // 9.
    QTest::newRow("late lone break after clean lines")
        << u"x\r\ny\r\nz\n"_s << u"x\r\ny\r\nz\r\n"_s;
    // Breaks at every place relative to the blocks the scan works in, in long clean text.
    for (int at : {0, 1, 7, 8, 14, 15, 16, 17, 31, 32, 33, 46}) {
        const QString before(at, u'x');
        const QString after(47 - at, u'y');
        const QString clean = before + u"\r\n"_s + after + u"\r\n"_s;
        QTest::addRow("crlf at %d", at) << clean << clean;
        QTest::addRow("lone lf at %d", at) << before + u'\n' + after << before + u"\r\n"_s + after;
        QTest::addRow("lone cr at %d", at) << before + u'\r' + after << before + u"\r\n"_s + after;
        QTest::addRow("lone cr at %d, text ends", at) << before + u'\r' << before + u"\r\n"_s;
        QTest::addRow("lf cr at %d", at)
            << clean + before + u"\n\r"_s + after << clean + before + u"\r\n\r\n"_s + after;
    }
    QTest::newRow("other controls untouched")
        << u"\v\f\u0085\u2028\u2029"_s + QChar(0) << u"\v\f\u0085\u2028\u2029"_s + QChar(0);
}

void TestLineBreaks::normalisesLineBreaks()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // Both a string of its own, extended in place, and one shared with another owner.
    QString own = text;
    // QString shares its buffer on copy. Without detach the buffer would still belong to text as
    // well, and the in-place way would go untested.
    own.detach();
    QCOMPARE(normalizeLineBreaks(std::move(own)), expected);
    // Built from pointer and size, this is a deep copy, so it could not change along with
    // otherOwner if the shared buffer were written to.
    const QString input(text.constData(), text.size());
    const QString otherOwner = text;
    QCOMPARE(normalizeLineBreaks(std::move(text)), expected);
    QCOMPARE(otherOwner, input);
}

void TestLineBreaks::normalisingLeavesCleanTextUncopied()
{
    QString text = u"line one\r\nline two\r\n"_s.repeated(40) + u"last"_s;
    text.detach();
    // The same address afterwards shows that the buffer itself was handed through; equal text
    // alone would not tell a copy apart.
    const QChar* before = text.constData();
    const QString result = normalizeLineBreaks(std::move(text));
    QCOMPARE(result.constData(), before);
}

void TestLineBreaks::piecesGiveWhatTheWholeGives_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QString>("expected");

    QTest::newRow("crlf split") << QStringList{u"a\r"_s, u"\nb"_s} << u"a\r\nb"_s;
    QTest::newRow("lone cr ends a piece") << QStringList{u"a\r"_s, u"b"_s} << u"a\r\nb"_s;
    QTest::newRow("lone cr ends the text") << QStringList{u"a\r"_s} << u"a\r\n"_s;
    QTest::newRow("empty last piece after a cr") << QStringList{u"a\r"_s, QString()} << u"a\r\n"_s;
    // What is remembered about the CR has to outlast two empty pieces, or the LF would count as a
    // second break.
    QTest::newRow("empty piece between cr and lf")
        << QStringList{u"a\r"_s, QString(), QString(), u"\nb"_s} << u"a\r\nb"_s;
    QTest::newRow("cr pieces then lf") << QStringList{u"\r"_s, u"\r"_s, u"\n"_s} << u"\r\n\r\n"_s;
    QTest::newRow("lone lf starts a piece") << QStringList{u"a"_s, u"\nb"_s} << u"a\r\nb"_s;
    QTest::newRow("lf cr across") << QStringList{u"a\n"_s, u"\rb"_s} << u"a\r\n\r\nb"_s;
    // The CR ending the first piece pairs with the first LF of the next, and the second LF stands
    // alone: three breaks in all.
    QTest::newRow("crlf then cr ends a piece")
        << QStringList{u"a\r\n\r"_s, u"\n\n"_s} << u"a\r\n\r\n\r\n"_s;
}

void TestLineBreaks::piecesGiveWhatTheWholeGives()
{
    QFETCH(QStringList, pieces);
    QFETCH(QString, expected);
    // One object takes the pieces in order, since the link between a CR and a later LF lives in it
    // across calls.
    text::PieceBreaks breaks;
    QString joined;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        // take gets a copy because pieces is joined again below; the flag tells it that no LF can
        // follow.
        const QString out = breaks.take(QString(pieces[i]), i + 1 == pieces.size());
        // Nothing handed out ends in a CR that the next piece could still pair.
        if (i + 1 < pieces.size())
            QVERIFY(!out.endsWith(u'\r'));
        joined += out;
    }
    QCOMPARE(joined, expected);
    QCOMPARE(normalizeLineBreaks(pieces.join(QString())), expected);
}

void TestLineBreaks::findsPairsOnly_data()
{
    QTest::addColumn<QString>("units");
    QTest::addColumn<std::vector<qsizetype>>("after");

    QTest::newRow("empty") << QString() << std::vector<qsizetype>{};
    // Positions are those just past the LF: here the pairs take up 1-2 and 4-5, giving 3 and 6.
    QTest::newRow("pairs") << u"a\r\nb\r\n"_s << std::vector<qsizetype>{3, 6};
    QTest::newRow("lone cr and lf") << u"a\rb\nc"_s << std::vector<qsizetype>{};
    QTest::newRow("cr crlf") << u"\r\r\n"_s << std::vector<qsizetype>{3};
    QTest::newRow("lf cr") << u"\n\r"_s << std::vector<qsizetype>{};
    // Half a pair at either end of a piece is no break of the piece's own.
    QTest::newRow("cr at the end") << u"ab\r"_s << std::vector<qsizetype>{};
    QTest::newRow("lf at the start") << u"\nab\r\n"_s << std::vector<qsizetype>{5};
}

void TestLineBreaks::findsPairsOnly()
{
    QFETCH(QString, units);
    QFETCH(std::vector<qsizetype>, after);
    std::vector<qsizetype> found;
    text::forEachBreak(units, [&](qsizetype at) {
        found.push_back(at);
        return true;
    });
    QCOMPARE(found, after);
    // A row with one break would look the same stopped or not, so only rows with two or more are
    // walked again.
    if (after.size() > 1) { // stops when told
        found.clear();
        text::forEachBreak(units, [&](qsizetype at) {
            found.push_back(at);
            return false;
        });
        QCOMPARE(found, std::vector<qsizetype>{after.front()});
    }
}

QTEST_APPLESS_MAIN(TestLineBreaks)
#include "test_linebreaks.moc"
