// What a node knows of its lines, counted from UTF-8 bytes as from the units they decode to.
#include "text/store/linestats.h"

#include <QStringDecoder>
#include <QTest>
#include <random>

using text::LineStats;

namespace {

// Counts the same text twice, once from its UTF-8 bytes and once from the UTF-16 units decoded
// from them, and requires every field of the two results to agree. The rows are hand-made texts,
// with breaks and sequences set around sixteen-byte blocks, followed by random mixes. No row
// states expected numbers, so the count over units is the reference.
QByteArray Bytes(const char* s, qsizetype n)
{
    return QByteArray(s, n);
}

// Well-formed texts of breaks, lone CRs and LFs, ASCII runs and sequences of every length in
// random order, so that breaks and sequences fall on every place of a block of sixteen bytes.
QList<QByteArray> Mixes()
{
    static const QByteArrayView parts[] = {"a", "0123456789abcdef", "\r\n", "\r", "\n", "\r\r\n",
                                           "\xD1\x82", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    // The fixed seed gives the same mixes on every run, so a failing "mix" row can be run again by
    // its number.
    std::mt19937 random(11);
    QList<QByteArray> mixes;
    for (int k = 0; k < 300; ++k) {
        QByteArray text;
        for (int count = int(random() % 60) + 1; count > 0; --count)
            text += parts[random() % std::size(parts)];
        mixes << text;
    }
    return mixes;
}

} // namespace

class TestLineStats : public QObject {
    Q_OBJECT

private slots:
    void utf8CountsAsTheUnits_data();
    void utf8CountsAsTheUnits();
};

void TestLineStats::utf8CountsAsTheUnits_data()
{
    QTest::addColumn<QByteArray>("bytes");
// Works on string literals only: sizeof counts the terminating NUL, which the subtraction drops,
// so "\r\n" gives 2 bytes.
#define ROW(name, literal) QTest::newRow(name) << Bytes(literal, sizeof(literal) - 1)
    ROW("empty", "");
    ROW("no break", "abc");
    ROW("a break alone", "\r\n");
    ROW("lone CR and LF", "a\rb\nc");
    ROW("CR at the end, LF at the start", "\nab\r");
    // The CR is byte 15, the last of the first sixteen, and the LF is byte 16.
    ROW("pair across a block's end", "0123456789abcde\r\n0123456789abcdef");
    ROW("pair at a block's start", "0123456789abcdef\r\n0123456789abcdef");
    ROW("pair ending a block", "0123456789abcd\r\n");
    ROW("pairs in one block", "a\r\nb\r\nc\r\n\r\n\r\ndefg");
    // Nine bytes stand before the CR but only four units: 2 + 1 + 1.
    ROW("sequences before a pair in a block", "\xF0\x9F\x98\x80\xD1\x82\xE2\x82\xAC\r\nabcdef");
    ROW("pair after a sequence across a block", "0123456789abcd\xF0\x9F\x98\x80\r\nab");
    // Ten units in 20 bytes, then seven units in 21 bytes: the longer line in units is the shorter
    // one in bytes.
    ROW("long lines of sequences", "\xD1\x82\xD1\x82\xD1\x82\xD1\x82\xD1\x82\xD1\x82\xD1\x82\xD1"
                                   "\x82\xD1\x82\xD1\x82\r\n\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"
                                   "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\r\nz");
#undef ROW
    int k = 0;
    for (const QByteArray& mix : Mixes())
        QTest::addRow("mix %d", k++) << mix;
}

void TestLineStats::utf8CountsAsTheUnits()
{
    QFETCH(QByteArray, bytes);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString units = utf8.decode(bytes);
    // Malformed bytes would decode to replacement characters, and the two counts would then
    // describe different texts.
    QVERIFY(!utf8.hasError());
    const LineStats expected = LineStats::of(units);
    const LineStats got = LineStats::ofUtf8(bytes);
    QCOMPARE(got.units, expected.units);
    QCOMPARE(got.breaks, expected.breaks);
    QCOMPARE(got.head, expected.head);
    QCOMPARE(got.tail, expected.tail);
    QCOMPARE(got.inner, expected.inner);
    QCOMPARE(got.utf8, expected.utf8);
    QCOMPARE(got.startsWithLf, expected.startsWithLf);
    QCOMPARE(got.endsWithCr, expected.endsWithCr);
    QCOMPARE(got.startsWithLow, expected.startsWithLow);
    QCOMPARE(got.endsWithHigh, expected.endsWithHigh);
}

QTEST_GUILESS_MAIN(TestLineStats)
#include "test_linestats.moc"
