// A piece of a UTF-8 body checked and normalised at the byte level, and its store as the workers
// build it: each equal to what the decoder gives the same bytes.
#include "expectfailure.h"
#include "text/store/linebreaks.h"
#include "text/store/textstore.h"
#include "vcl/core/encoding.h"
#include "vcl/core/sysutils.h"
#include "vcl/core/textstream.h"
#include "vcl/core/utf8piece.h"

#include <QStringDecoder>
#include <QTest>
#include <random>

using namespace vcl;
using namespace Qt::StringLiterals;

namespace {

QByteArray Bytes(const char* s, qsizetype n)
{
    return QByteArray(s, n);
}

// What today's decoder makes of a whole text: its units with the breaks made CR LF, or nothing
// when it refuses the bytes.
std::optional<QString> Decoded(const QByteArray& bytes)
{
    try {
        return text::normalizeLineBreaks(
            DecodeText(TEncodingKind::UTF8, bytes, TCodePage("UTF-8")));
    } catch (const EEncodingError&) {
        return std::nullopt;
    }
}

// A text long enough to cross the slices a piece is decoded in, with `tail` where one ends.
QByteArray AcrossSlices(QByteArrayView tail)
{
    QByteArray bytes = QByteArray((32 << 10) - 1, 'a');
    bytes += tail;
    bytes += QByteArray("\xD1\x82\n", 3).repeated(20000);
    return bytes;
}

// Texts of well-formed sequences of each length, breaks and ASCII runs in random order, half of
// them with one fault put in, so that every way a sequence can lie across a block of sixteen
// bytes comes up.
QList<QByteArray> Mixes()
{
    static const QByteArrayView good[] = {
        "a", "0123456789abcdef", "\r", "\n", "\r\n", "\xD1\x82", "\xC2\x80", "\xDF\xBF",
        "\xE2\x82\xAC", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80", "\xEF\xBF\xBF",
        "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"};
    static const QByteArrayView bad[] = {"\x80", "\xBF", "\xC0\x80", "\xC1\xBF",
                                         "\xD1", "\xE2\x82", "\xE0\x9F\xBF",
                                         "\xED\xA0\x80", "\xF0\x8F\xBF\xBF", "\xF5\x80",
                                         "\xFF", "\xD1\xD1\x82", "\xE2\x82\x82\x82"};
    std::mt19937 random(7);
    QList<QByteArray> mixes;
    for (int k = 0; k < 400; ++k) {
        QList<QByteArrayView> parts;
        for (int count = int(random() % 40) + 1; count > 0; --count)
            parts << good[random() % std::size(good)];
        if (k % 2 == 1)
            parts[random() % parts.size()] = bad[random() % std::size(bad)];
        QByteArray text;
        for (const QByteArrayView part : parts)
            text += part;
        mixes << text;
    }
    return mixes;
}

} // namespace

class TestUtf8Piece : public QObject {
    Q_OBJECT

private slots:
    void agreesWithTheDecoder_data();
    void agreesWithTheDecoder();
    void buildsWhatTheDecoderGives_data();
    void buildsWhatTheDecoderGives();
};

void TestUtf8Piece::agreesWithTheDecoder_data()
{
    QTest::addColumn<QByteArray>("bytes");
#define ROW(name, literal) QTest::newRow(name) << Bytes(literal, sizeof(literal) - 1)
    ROW("empty", "");
    ROW("ascii", "plain text");
    ROW("CR LF", "a\r\nb\r\n");
    ROW("lone CR and LF", "a\rb\nc");
    ROW("LF CR", "a\n\rb");
    ROW("CR at the end", "abc\r");
    ROW("LF at the start", "\nabc");
    ROW("CR CR LF", "\r\r\n");
    ROW("breaks in a block of sixteen", "0123456\r\n9abcde\rf\n0123456789abcdef\r");
    ROW("CR ending a block, LF starting the next", "0123456789abcde\r\n0123456789abcdef");
    ROW("NUL", "a\0b\0");
    ROW("mark in the middle", "ab\xEF\xBB\xBF"
                              "cd");
    ROW("mark at the start", "\xEF\xBB\xBF"
                             "cd");
    ROW("two, three and four bytes", "\xD1\x82\xE2\x82\xAC\xF0\x9F\x98\x80");
    ROW("highest scalar", "\xF4\x8F\xBF\xBF");
    ROW("noncharacters", "\xEF\xBF\xBE\xEF\xBF\xBF\xF0\x9F\xBF\xBF");
    ROW("overlong NUL", "\xC0\x80");
    ROW("overlong slash", "\xC1\xAF");
    ROW("overlong three bytes", "\xE0\x80\xAF");
    ROW("overlong four bytes", "\xF0\x80\x80\xAF");
    ROW("surrogate", "\xED\xA0\x80");
    ROW("surrogate pair encoded", "\xED\xA0\xBD\xED\xB8\x80");
    ROW("past U+10FFFF", "\xF4\x90\x80\x80");
    ROW("F5 lead", "\xF5\x80\x80\x80");
    ROW("FF byte", "ab\xFF");
    ROW("stray continuation", "a\x80"
                              "b");
    ROW("cut two bytes", "ab\xD1");
    ROW("cut three bytes", "ab\xE2\x82");
    ROW("cut four bytes", "ab\xF0\x9F\x98");
    ROW("cut by a break", "\xE2\x82\r\n");
    ROW("bad byte after sixteen ASCII", "0123456789abcdef\x80");
    ROW("bad byte in a block", "0123\xD1\x82"
                               "456789abc\xC3(d");
    ROW("two bytes across a block's end", "0123456789abcd\xD1\x82\r\n");
    ROW("three bytes across a block's end", "0123456789abcd\xE2\x82\xAC\n");
    ROW("three bytes after two at a block's end", "0123456789abc\xD1\x82\xE2\x82\xAC");
    ROW("two bytes cut by a lead in a block", "0123456789abc\xD1\xE2\x82\xAC");
    ROW("lead of two at a block's end, then ASCII", "0123456789abcde\xD1"
                                                    "abcdefghijklmnop");
    ROW("lead of three cut in a block's last two", "0123456789abcd\xE2\x82"
                                                   "abcdefghijklmnop");
    ROW("CR before a sequence", "0123456789abcde\r\xD1\x82\n0123456789abcdef");
#undef ROW
    QTest::newRow("a slice ends before an LF") << AcrossSlices("\r");
    QTest::newRow("a slice ends inside a sequence") << AcrossSlices("\xE2\x82\xAC");
    QTest::newRow("malformed after a slice") << AcrossSlices("\xE2\x82") + "x";
    int k = 0;
    for (const QByteArray& mix : Mixes())
        QTest::addRow("mix %d", k++) << mix;
}

void TestUtf8Piece::agreesWithTheDecoder()
{
    QFETCH(QByteArray, bytes);
    const std::optional<QString> expected = Decoded(bytes);
    const TUtf8Scan scan = ScanUtf8(bytes);
    QCOMPARE(scan.valid, expected.has_value());
    if (!scan.valid)
        return;
    const QByteArray normalized = NormalizeUtf8Breaks(bytes, scan.lone);
    QCOMPARE(normalized.size(), bytes.size() + scan.lone);
    // A mark at the start is text here, as after the one a load skips.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QCOMPARE(utf8.decode(normalized), *expected);
}

void TestUtf8Piece::buildsWhatTheDecoderGives_data()
{
    agreesWithTheDecoder_data();
}

// Strict under the mark, replacing under a UTF-8 code page: the store holds what DecodeAlone
// gives, or the load fails with its failure.
void TestUtf8Piece::buildsWhatTheDecoderGives()
{
    QFETCH(QByteArray, bytes);
    const TCodePage utf8Page("UTF-8");
    for (const TEncodingKind kind : {TEncodingKind::UTF8, TEncodingKind::SystemCodePage}) {
        const TStreamDecoder decoder(kind, utf8Page);
        QString expected;
        QString failure;
        try {
            expected = decoder.DecodeAlone(bytes);
        } catch (const EEncodingError& e) {
            failure = e.Message();
        }
        if (failure.isEmpty()) {
            QCOMPARE(BuildUtf8Piece(bytes, decoder).text(), expected);
        } else {
            ExpectFailure([&] { BuildUtf8Piece(bytes, decoder); }, "EEncodingError", failure);
        }
    }
}

QTEST_GUILESS_MAIN(TestUtf8Piece)
#include "test_utf8piece.moc"
