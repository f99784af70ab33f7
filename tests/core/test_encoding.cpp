// Byte-order marks, decoding and encoding.
#include "units.h"
#include "vcl/core/encoding.h"
#include "vcl/core/sysutils.h"

#include <QTest>

using namespace vcl;
using namespace Qt::StringLiterals;

// Checks how leading marks are recognised, how bytes become text and how text becomes bytes, for
// UTF-8, UTF-16 in both byte orders and a range of code pages. Most checks are tables: a slot
// ending in _data declares columns and rows, and QtTest then runs the slot of the same name once
// for each row, which fetches its values by column name. Two round trips add exhaustive input,
// every UTF-16 unit and every byte value, where a table would only sample. The tests share no
// state, so each can run alone. The declaration lets the encoding kind serve as a column type.
Q_DECLARE_METATYPE(vcl::TEncodingKind)

namespace {

// The bytes of a literal, embedded NULs included.
template <std::size_t N> QByteArray Bytes(const char (&literal)[N])
{
    // The explicit length drops just the literal's closing NUL. Built from a plain pointer, the
    // array would end at the first NUL, so "\0A" would come out empty instead of as two bytes.
    return QByteArray(literal, N - 1);
}

// Builds a string from UTF-16 code units, unpaired surrogates included.
} // namespace

// QtTest finds the private slots through the meta-object, so a test renamed without its _data
// partner loses its rows. The class has no fields; each slot builds its own input.
class TestEncoding : public QObject {
    Q_OBJECT

private slots:
    void detectsMarks_data();
    void detectsMarks();
    void decodes_data();
    void decodes();
    void refusesWhatAMarkedFileCannotHold_data();
    void refusesWhatAMarkedFileCannotHold();
    void encodes_data();
    void encodes();
    void utf16BodiesComeBackIdentical();
    void singleByteFilesComeBackIdentical_data();
    void singleByteFilesComeBackIdentical();
    void codePageNamesWithUtf8Rules_data();
    void codePageNamesWithUtf8Rules();
    void systemCodePageIsUsable();
};

// In these rows a length of 0 goes with the system code page, meaning that no mark was found and
// the text starts at the first byte.
void TestEncoding::detectsMarks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<TEncodingKind>("kind");
    // Row values must have exactly the column's type, in column order. A bare 0 would be an int
    // and fail QtTest's type check, hence qsizetype(0) in the rows.
    QTest::addColumn<qsizetype>("length");

    const auto cp = TEncodingKind::SystemCodePage;
    QTest::newRow("empty") << QByteArray() << cp << qsizetype(0);
    QTest::newRow("utf8 mark cut short") << Bytes("\xEF\xBB") << cp << qsizetype(0);
    QTest::newRow("utf8 mark only") << Bytes("\xEF\xBB\xBF") << TEncodingKind::UTF8 << qsizetype(3);
    QTest::newRow("utf8 mark and text")
        << Bytes("\xEF\xBB\xBFx") << TEncodingKind::UTF8 << qsizetype(3);
    // Differs from the UTF-8 mark in the third byte alone, so comparing two bytes would not be
    // enough.
    QTest::newRow("almost a utf8 mark") << Bytes("\xEF\xBB\xBEx") << cp << qsizetype(0);
    QTest::newRow("utf16le mark") << Bytes("\xFF\xFE") << TEncodingKind::UTF16LE << qsizetype(2);
    QTest::newRow("utf16le mark cut short") << Bytes("\xFF") << cp << qsizetype(0);
    // A UTF-32 LE mark begins with the UTF-16 LE one and is taken as that.
    QTest::newRow("utf32le mark") << Bytes("\xFF\xFE\0\0") << TEncodingKind::UTF16LE
                                  << qsizetype(2);
    // The escape \0 ends before A, giving the bytes FE FF 00 41. The length covers the mark only,
    // not the character after it.
    QTest::newRow("utf16be mark") << Bytes("\xFE\xFF\0A") << TEncodingKind::UTF16BE << qsizetype(2);
    QTest::newRow("marks in the wrong order") << Bytes("\xBB\xBF\xEF") << cp << qsizetype(0);
    QTest::newRow("mark not at the start") << Bytes("x\xEF\xBB\xBF") << cp << qsizetype(0);
}

void TestEncoding::detectsMarks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(TEncodingKind, kind);
    QFETCH(qsizetype, length);
    const TPreambleMatch match = DetectPreamble(bytes);
    QCOMPARE(match.Kind, kind);
    QCOMPARE(match.Length, length);
}

// The body is what follows a mark, so no row expects one to be stripped. The Unicode kinds are all
// given UTF-8 as their page; the code page rows vary it.
void TestEncoding::decodes_data()
{
    QTest::addColumn<TEncodingKind>("kind");
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");

    const auto u8 = TEncodingKind::UTF8;
    const auto le = TEncodingKind::UTF16LE;
    const auto be = TEncodingKind::UTF16BE;
    const auto cp = TEncodingKind::SystemCodePage;
    const QByteArray utf8 = "UTF-8";

    QTest::newRow("utf8 empty") << u8 << utf8 << QByteArray() << QString();
    // Sequences of one, two and four bytes: 7 bytes become 4 UTF-16 units, as the last character
    // takes a surrogate pair.
    QTest::newRow("utf8 mixed") << u8 << utf8 << Bytes("a\xD0\x96\xF0\x9F\x98\x80") << u"aЖ😀"_s;
    QTest::newRow("utf8 second mark is text")
        << u8 << utf8 << Bytes("\xEF\xBB\xBFx") << u"\uFEFFx"_s;
    QTest::newRow("utf8 NUL kept") << u8 << utf8 << Bytes("a\0b") << Units({u'a', 0, u'b'});
    // EF BF BF is the well-formed encoding of U+FFFF. A noncharacter is still valid UTF-8 and must
    // not be refused or replaced.
    QTest::newRow("utf8 noncharacter") << u8 << utf8 << Bytes("\xEF\xBF\xBF") << Units({0xFFFF});

    QTest::newRow("utf16le empty") << le << utf8 << QByteArray() << QString();
    // The low byte comes first: 41 00 is U+0041 and 16 04 is U+0416.
    QTest::newRow("utf16le two units") << le << utf8 << Bytes("A\0\x16\x04") << u"AЖ"_s;
    // A leftover byte is dropped quietly when at least one whole unit came before it. A body of a
    // single byte is refused instead, as the refusal table below expects.
    QTest::newRow("utf16le odd last byte ignored") << le << utf8 << Bytes("A\0B") << u"A"_s;
    // The bytes 00 D8 give the unit D800. The literal is split because A is a hex digit and would
    // otherwise be read into the \xD8 escape.
    QTest::newRow("utf16le lone surrogates kept") << le << utf8
                                                  << Bytes("\x00\xD8"
                                                           "A\0"
                                                           "\x00\xDC")
                                                  << Units({0xD800, u'A', 0xDC00});
    QTest::newRow("utf16le inner mark is text") << le << utf8 << Bytes("\xFF\xFE") << u"\uFEFF"_s;
    QTest::newRow("utf16le NUL kept") << le << utf8 << Bytes("\0\0") << Units({0});
    QTest::newRow("utf16be two units") << be << utf8 << Bytes("\0A\x04\x16") << u"AЖ"_s;
    QTest::newRow("utf16be odd last byte ignored") << be << utf8 << Bytes("\0A\x04") << u"A"_s;

    // Without a mark nothing is ever refused.
    QTest::newRow("utf8 code page") << cp << utf8 << Bytes("\xD0\x96") << u"Ж"_s;
    // One bad byte costs one U+FFFD and the text after it survives. The literal is split because b
    // is a hex digit and would extend the \xFF escape.
    QTest::newRow("utf8 code page, bad bytes") << cp << utf8
                                               << Bytes("a\xFF"
                                                        "b")
                                               << u"a\uFFFDb"_s;
    // D0 opens a two-byte sequence that never ends. The decoder has to report that at the end of
    // its input, or the byte would vanish without a trace.
    QTest::newRow("utf8 code page, cut off") << cp << utf8 << Bytes("a\xD0") << u"a\uFFFD"_s;
    QTest::newRow("C locale reads as utf8")
        << cp << QByteArray("ANSI_X3.4-1968") << Bytes("\xD0\x96") << u"Ж"_s;
    QTest::newRow("cp1251") << cp << QByteArray("CP1251") << Bytes("\xCF\xF0\xE8\xE2\xE5\xF2")
                            << u"Привет"_s;
    // A UTF-8 file read in a single-byte code page: one character for each byte.
    QTest::newRow("cp1251 reads utf8 bytes")
        << cp << QByteArray("CP1251") << Bytes("\xD0\x96") << u"Р–"_s;
    // A byte a single-byte page leaves undefined stands for the C1 control of its value, above
    // those for a private-use character; a multi-byte page keeps its decoder's rules.
    QTest::newRow("cp1251 undefined byte") << cp << QByteArray("CP1251")
                                           << Bytes("a\x98"
                                                    "b")
                                           << u"a\u0098b"_s;
    // Only 0x80 is defined here, as the euro sign. The other five become the control of the same
    // value, 0x81 giving U+0081.
    QTest::newRow("cp1252 undefined bytes")
        << cp << QByteArray("CP1252") << Bytes("\x81\x8D\x8F\x90\x9D\x80")
        << u"\u0081\u008D\u008F\u0090\u009D€"_s;
    QTest::newRow("cp1253 undefined above C1")
        << cp << QByteArray("CP1253") << Bytes("\xAA\xD2\xFF") << u"\uF7AA\uF7D2\uF7FF"_s;
    // A page that composes holds a letter back until it knows whether marks follow.
    QTest::newRow("cp1255 last letter")
        << cp << QByteArray("CP1255") << Bytes("\xF9") << u"\u05E9"_s;
    QTest::newRow("cp1258 letter before an undefined byte")
        << cp << QByteArray("CP1258") << Bytes("a\x8D") << u"a\u008D"_s;
    QTest::newRow("iso-8859-1 C1 bytes")
        << cp << QByteArray("ISO-8859-1") << Bytes("\x98") << u"\u0098"_s;
    QTest::newRow("cp1251 NUL kept")
        << cp << QByteArray("CP1251") << Bytes("a\0b") << Units({u'a', 0, u'b'});
    QTest::newRow("koi8-r") << cp << QByteArray("KOI8-R") << Bytes("\xE1\xF6") << u"АЖ"_s;
    QTest::newRow("iso-8859-5") << cp << QByteArray("ISO-8859-5") << Bytes("\xB0\xB6") << u"АЖ"_s;
    QTest::newRow("gb18030 two bytes")
        << cp << QByteArray("GB18030") << Bytes("\xC4\xE3") << u"你"_s;
    QTest::newRow("gb18030 cut off")
        << cp << QByteArray("GB18030") << Bytes("a\xC4") << u"a\uFFFD"_s;
    // Four bytes give one character outside the BMP, which is two units in the resulting string.
    QTest::newRow("gb18030 beyond the BMP")
        << cp << QByteArray("GB18030") << Bytes("\x90\x30\x81\x30") << u"\U00010000"_s;
}

void TestEncoding::decodes()
{
    QFETCH(TEncodingKind, kind);
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    const QString decoded = DecodeText(kind, body, TCodePage(codePage));
    QCOMPARE(decoded, text);
}

// Malformed UTF-8 fails here, while the same kind of damage under a UTF-8 code page, in the
// decoding table, turns into U+FFFD.
void TestEncoding::refusesWhatAMarkedFileCannotHold_data()
{
    QTest::addColumn<TEncodingKind>("kind");
    QTest::addColumn<QByteArray>("body");

    const auto u8 = TEncodingKind::UTF8;
    QTest::newRow("utf8 stray continuation byte") << u8 << Bytes("ab\x80");
    // E2 82 is the start of a three-byte sequence, so the fault shows only once the input has
    // ended.
    QTest::newRow("utf8 cut off at the end") << u8 << Bytes("ab\xE2\x82");
    // C0 80 spells U+0000 in two bytes where UTF-8 allows only the shortest form.
    QTest::newRow("utf8 overlong") << u8 << Bytes("\xC0\x80");
    // ED A0 80 works out to U+D800, a surrogate, which UTF-8 may not carry. The UTF-16 kinds do
    // keep such units.
    QTest::newRow("utf8 encoded surrogate") << u8 << Bytes("\xED\xA0\x80");
    // F4 90 80 80 works out to U+110000, one past the last code point.
    QTest::newRow("utf8 beyond U+10FFFF") << u8 << Bytes("\xF4\x90\x80\x80");
    // E9 announces a three-byte sequence but nothing follows it.
    QTest::newRow("utf8 latin-1 text") << u8 << Bytes("caf\xE9");
    QTest::newRow("utf16le one byte") << TEncodingKind::UTF16LE << Bytes("A");
    // The body is one NUL byte, not an empty one; an empty body decodes to an empty string.
    QTest::newRow("utf16be one byte") << TEncodingKind::UTF16BE << Bytes("\0");
}

void TestEncoding::refusesWhatAMarkedFileCannotHold()
{
    QFETCH(TEncodingKind, kind);
    QFETCH(QByteArray, body);
    // QFAIL is reached only if decoding returns normally. The handler takes EEncodingError alone,
    // so an exception of an unrelated type does not pass for a refusal.
    try {
        DecodeText(kind, body, TCodePage("UTF-8"));
        QFAIL("decoding succeeded");
    } catch (const EEncodingError& e) {
        // The wording is compared in full, so changing the message means changing this text too.
        QCOMPARE(
            e.Message(),
            u"No mapping for the Unicode character exists in the target multi-byte code page"_s);
    }
}

// The withPreamble column is a request. Whether a mark appears also depends on the kind and the
// page: a legacy page writes none even when asked.
void TestEncoding::encodes_data()
{
    QTest::addColumn<TEncodingKind>("kind");
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("withPreamble");
    QTest::addColumn<QByteArray>("bytes");

    const auto u8 = TEncodingKind::UTF8;
    const auto le = TEncodingKind::UTF16LE;
    const auto be = TEncodingKind::UTF16BE;
    const auto cp = TEncodingKind::SystemCodePage;
    const QByteArray utf8 = "UTF-8";

    // The literal is split because a is a hex digit and would be taken into the \xBF escape.
    QTest::newRow("utf8 with mark") << u8 << utf8 << u"aЖ"_s << true
                                    << Bytes("\xEF\xBB\xBF"
                                             "a\xD0\x96");
    QTest::newRow("utf8 empty with mark")
        << u8 << utf8 << QString() << true << Bytes("\xEF\xBB\xBF");
    QTest::newRow("utf8 without mark") << u8 << utf8 << u"a"_s << false << QByteArray("a");
    // The two surrogates must be joined into one four-byte sequence, not written as two of three
    // bytes.
    QTest::newRow("utf8 pair") << u8 << utf8 << u"😀"_s << false << Bytes("\xF0\x9F\x98\x80");
    // UTF-8 cannot hold a lone surrogate, so it is written as U+FFFD, the bytes EF BF BD. Unlike
    // UTF-16, such a text does not come back unchanged.
    QTest::newRow("utf8 lone low surrogate") << u8 << utf8 << Units({u'a', 0xDC00, u'b'}) << false
                                             << Bytes("a\xEF\xBF\xBD"
                                                      "b");
    // A high surrogate at the end has no next unit to decide whether it is paired; it must still
    // be written and not left pending.
    QTest::newRow("utf8 lone high surrogate at the end")
        << u8 << utf8 << Units({u'a', 0xD800}) << false << Bytes("a\xEF\xBF\xBD");
    QTest::newRow("utf8 NUL") << u8 << utf8 << Units({0}) << false << Bytes("\0");
    // UTF-16 writes the unpaired D800 as it stands, low byte first: 00 D8.
    QTest::newRow("utf16le") << le << utf8 << Units({u'A', 0xD800}) << true
                             << Bytes("\xFF\xFE"
                                      "A\0\x00\xD8");
    QTest::newRow("utf16be") << be << utf8 << Units({u'A', 0xDC00}) << true
                             << Bytes("\xFE\xFF\0A\xDC\x00");
    QTest::newRow("utf16le empty") << le << utf8 << QString() << true << Bytes("\xFF\xFE");

    // A UTF-8 code page writes the UTF-8 mark; a legacy one none.
    QTest::newRow("utf8 code page")
        << cp << utf8 << u"Ж"_s << true << Bytes("\xEF\xBB\xBF\xD0\x96");
    QTest::newRow("utf8 code page, no mark asked")
        << cp << utf8 << u"Ж"_s << false << Bytes("\xD0\x96");
    // With no kind given the page decides, so the letter becomes the single CP1251 byte C6,
    // without a mark.
    QTest::newRow("none means the code page")
        << TEncodingKind::None << QByteArray("CP1251") << u"Ж"_s << true << Bytes("\xC6");
    QTest::newRow("cp1251") << cp << QByteArray("CP1251") << u"Привет\r\n"_s << true
                            << Bytes("\xCF\xF0\xE8\xE2\xE5\xF2\r\n");
    QTest::newRow("cp1251 empty") << cp << QByteArray("CP1251") << QString() << true
                                  << QByteArray();
    QTest::newRow("cp1251 lacking, no equivalent")
        << cp << QByteArray("CP1251") << u"a中b"_s << true << QByteArray("a?b");
    // One character may grow into several bytes: these two become seven. Output space cannot be
    // reckoned as one byte for each character, even for a single-byte page.
    QTest::newRow("cp1251 nearest equivalents")
        << cp << QByteArray("CP1251") << u"½ﬁ"_s << true << QByteArray(" 1/2 fi");
    QTest::newRow("cp1251 pair lacking is one ?")
        << cp << QByteArray("CP1251") << u"😀"_s << true << QByteArray("?");
    // Each unpaired surrogate counts as one character and gives one question mark, whereas a
    // proper pair gives one for its two units.
    QTest::newRow("cp1251 unpaired surrogates")
        << cp << QByteArray("CP1251") << Units({0xDC00, u'x', 0xD800}) << true << QByteArray("?x?");
    QTest::newRow("cp1251 NUL") << cp << QByteArray("CP1251") << Units({u'a', 0, u'b'}) << true
                                << Bytes("a\0b");
    QTest::newRow("koi8-r") << cp << QByteArray("KOI8-R") << u"АЖ"_s << true << Bytes("\xE1\xF6");
    // A stand-in for an undefined byte is that byte again; where the byte is defined, the
    // control is a character like any other the page lacks.
    QTest::newRow("cp1251 stand-in written back")
        << cp << QByteArray("CP1251") << u"a\u0098Ж\u0098"_s << true << Bytes("a\x98\xC6\x98");
    // CP1251 defines 0x88 as the euro sign. Writing U+0088 as that byte would turn the control
    // into a euro sign on the next read.
    QTest::newRow("cp1251 defined byte's control lacking")
        << cp << QByteArray("CP1251") << u"\u0088"_s << true << QByteArray("?");
    // U+F7AA goes back to the byte AA, the reverse of the decoding row for this page.
    QTest::newRow("cp1253 private-use stand-in")
        << cp << QByteArray("CP1253") << u"\uF7AAα"_s << true << Bytes("\xAA\xE1");
    // GB18030 has a real four-byte code for U+0098, so the control is encoded as an ordinary
    // character and not cut down to the byte 98.
    QTest::newRow("gb18030 has no stand-ins")
        << cp << QByteArray("GB18030") << u"\u0098"_s << true << Bytes("\x81\x30\x83\x34");
    // A set with shift states ends back in its initial state.
    QTest::newRow("iso-2022-jp") << cp << QByteArray("ISO-2022-JP") << u"日"_s << true
                                 << Bytes("\x1B$BF|\x1B(B");
}

void TestEncoding::encodes()
{
    QFETCH(TEncodingKind, kind);
    QFETCH(QByteArray, codePage);
    QFETCH(QString, text);
    QFETCH(bool, withPreamble);
    QFETCH(QByteArray, bytes);
    QCOMPARE(EncodeText(kind, text, TCodePage(codePage), withPreamble), bytes);
}

void TestEncoding::utf16BodiesComeBackIdentical()
{
    // Every code unit value, surrogates and NUL among them, survives both byte orders.
    QByteArray body;
    // The counter is an int because a 16-bit one would wrap after 0xFFFF and the loop would not
    // end.
    for (int u = 0; u <= 0xFFFF; ++u) {
        // Low byte first, so the little-endian reading meets the units in rising order, and DBFF
        // followed by DC00 forms a pair in passing.
        body.append(char(u & 0xFF));
        body.append(char(u >> 8));
    }
    const TCodePage utf8("UTF-8");
    // No mark is asked for, since the body has none and two extra bytes would break the
    // comparison.
    QCOMPARE(EncodeText(TEncodingKind::UTF16LE, DecodeText(TEncodingKind::UTF16LE, body, utf8),
                        utf8, false),
             body);
    // The same bytes read the other way round still cover every unit, only in another order: 16 04
    // is now U+1604.
    QCOMPARE(EncodeText(TEncodingKind::UTF16BE, DecodeText(TEncodingKind::UTF16BE, body, utf8),
                        utf8, false),
             body);
}

void TestEncoding::singleByteFilesComeBackIdentical_data()
{
    QTest::addColumn<QByteArray>("codePage");
    // Pages with undefined bytes in 0x80 to 0x9F, above them, and none.
    for (const char* page : {"CP1250", "CP1251", "CP1252", "CP1253", "CP1255", "CP1257", "CP1258",
                             "CP874", "ISO-8859-3", "KOI8-R"})
        QTest::newRow(page) << QByteArray(page);
}

void TestEncoding::singleByteFilesComeBackIdentical()
{
    // Opened and saved without a mark, every byte value comes back.
    QFETCH(QByteArray, codePage);
    QByteArray body;
    for (int b = 0; b <= 0xFF; ++b)
        body.append(char(b));
    const TCodePage page(codePage);
    const QString text = DecodeText(TEncodingKind::SystemCodePage, body, page);
    // A byte turned into U+FFFD could not be told from another and so not written back. Checking
    // this first separates a decoding fault from an encoding one.
    QCOMPARE(text.count(QChar::ReplacementCharacter), 0);
    QCOMPARE(EncodeText(TEncodingKind::SystemCodePage, text, page, false), body);
}

void TestEncoding::codePageNamesWithUtf8Rules_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("utf8");
    QTest::newRow("UTF-8") << QByteArray("UTF-8") << true;
    QTest::newRow("utf8") << QByteArray("utf8") << true;
    // The name stands for plain ASCII, yet it must count as UTF-8, in line with the decoding row
    // for the C locale.
    QTest::newRow("C locale") << QByteArray("ANSI_X3.4-1968") << true;
    QTest::newRow("CP1251") << QByteArray("CP1251") << false;
    QTest::newRow("KOI8-R") << QByteArray("KOI8-R") << false;
    // UTF-16 is a Unicode encoding too, but its bytes do not follow UTF-8's rules.
    QTest::newRow("UTF-16") << QByteArray("UTF-16") << false;
}

void TestEncoding::codePageNamesWithUtf8Rules()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, utf8);
    QCOMPARE(TCodePage(name).IsUtf8(), utf8);
}

void TestEncoding::systemCodePageIsUsable()
{
    // Whatever the locale says, every byte decodes without a failure.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    // The expected text depends on the machine's locale, so only its presence is checked. Under
    // UTF-8 the bytes from 0x80 up are malformed in this order and have to be replaced, not thrown
    // over.
    const QString text = DecodeText(TEncodingKind::SystemCodePage, all, TCodePage::System());
    QVERIFY(!text.isEmpty());
    QVERIFY(!TCodePage::System().Name().isEmpty());
}

// This main creates no application object, so the tests must not rely on one. The generated moc
// code is included after it because the Q_OBJECT class is defined in this source and not in a
// header.
QTEST_APPLESS_MAIN(TestEncoding)
#include "test_encoding.moc"
