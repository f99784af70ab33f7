// The text store and its line index against a plain string under seeded random edits, and the
// edits around CR LF, chunk seams and odd units that the index must count exactly.
#include "text/store/textstore.h"

#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using text::TextStore;

// What a random text is made of, a token at a time.
enum class Alphabet {
    Stressing,  // breaks and their halves, and surrogates that pair only by chance
    WellFormed, // ASCII, Cyrillic, whole pairs, NUL and breaks: chunks that UTF-8 holds
};
Q_DECLARE_METATYPE(Alphabet)

namespace {

// The line starts of a plain string: 0, then the position after each CR LF.
std::vector<qsizetype> LineStarts(const QString& model)
{
    std::vector<qsizetype> starts{0};
    for (qsizetype i = model.indexOf(u"\r\n"); i >= 0; i = model.indexOf(u"\r\n", i + 2))
        starts.push_back(i + 2);
    return starts;
}

qsizetype LongestLine(const QString& model, const std::vector<qsizetype>& starts)
{
    qsizetype longest = 0;
    for (std::size_t line = 0; line < starts.size(); ++line) {
        const qsizetype end = line + 1 < starts.size() ? starts[line + 1] - 2 : model.size();
        longest = std::max(longest, end - starts[line]);
    }
    return longest;
}

QList<QStringView> TokensOf(Alphabet alphabet)
{
    static const char16_t Stressing[] = {u'a',   u'b',   u' ',   u'\r', u'\n',  u'\r', u'\n',
                                         0x2028, 0x2029, 0x0085, 0,     0xD83D, 0xDE00};
    if (alphabet == Alphabet::Stressing) {
        QList<QStringView> tokens;
        for (const char16_t& unit : Stressing)
            tokens.append(QStringView(&unit, 1));
        return tokens;
    }
    return {u"a", u"b", u" ", u"\r\n", u"\r", u"\n", u"д", u"Ж", u"ё", u"\u2028",
            u"\U0001F600", u"\U00010348", QStringView(u"\0", 1)};
}

// Exactly `length` units of the alphabet's tokens; a token that would not fit gives way to 'a',
// so that a well-formed text cuts no pair.
QString RandomUnits(QRandomGenerator& random, qsizetype length,
                    Alphabet alphabet = Alphabet::Stressing)
{
    static const QList<QStringView> stressing = TokensOf(Alphabet::Stressing);
    static const QList<QStringView> wellFormed = TokensOf(Alphabet::WellFormed);
    const QStringView* tokens = (alphabet == Alphabet::Stressing ? stressing : wellFormed).data();
    const int count = int((alphabet == Alphabet::Stressing ? stressing : wellFormed).size());
    QString units(length, Qt::Uninitialized);
    QChar* out = units.data();
    for (qsizetype left = length; left > 0;) {
        QStringView token = tokens[random.bounded(count)];
        if (token.size() > left)
            token = u"a";
        std::memcpy(out, token.data(), std::size_t(token.size()) * sizeof(QChar));
        out += token.size();
        left -= token.size();
    }
    return units;
}

QString Pad(int units, QStringView unit = u"a")
{
    return unit.toString().repeated(units);
}

// Appends `bytes` in pieces of about `piece` bytes, each cut back to where a sequence starts.
void AppendUtf8InPieces(TextStore& store, QByteArrayView bytes, qsizetype piece)
{
    for (qsizetype at = 0; at < bytes.size();) {
        qsizetype end = std::min(bytes.size(), at + piece);
        while (end < bytes.size() && (uchar(bytes[end]) & 0xC0) == 0x80)
            ++end;
        store.appendUtf8(bytes.sliced(at, end - at));
        at = end;
    }
}

// What the save's UTF-8 encoder writes for `units`, stateless as it is.
QByteArray Utf8Of(QStringView units)
{
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    return encoder.encode(units);
}

QByteArray ReadUtf8(const TextStore& store, qsizetype pos, qsizetype length)
{
    QByteArray bytes;
    store.readUtf8(pos, length, [&](QByteArrayView piece) {
        bytes += piece;
        return true;
    });
    return bytes;
}

// Compares everything the store answers with the model, for every line and position of a small
// text and a few hundred spread over a large one.
void Compare(const TextStore& store, const QString& model)
{
    const std::vector<qsizetype> starts = LineStarts(model);
    const qsizetype lineStep = std::max<qsizetype>(1, qsizetype(starts.size()) / 300 + 1);
    const qsizetype posStep = std::max<qsizetype>(1, model.size() / 300 + 1);
    QCOMPARE(store.size(), model.size());
    QCOMPARE(store.isEmpty(), model.isEmpty());
    QCOMPARE(store.lineCount(), qsizetype(starts.size()));
    QCOMPARE(store.longestLineLength(), LongestLine(model, starts));
    for (std::size_t line = 0; line < starts.size(); line += std::size_t(lineStep)) {
        const qsizetype end = line + 1 < starts.size() ? starts[line + 1] - 2 : model.size();
        QCOMPARE(store.lineStart(qsizetype(line)), starts[line]);
        QCOMPARE(store.lineLength(qsizetype(line)), end - starts[line]);
    }
    for (qsizetype pos = 0; pos <= model.size(); pos += posStep) {
        const auto after = std::upper_bound(starts.begin(), starts.end(), pos);
        QCOMPARE(store.lineAt(pos), qsizetype(after - starts.begin()) - 1);
        if (pos < model.size())
            QCOMPARE(store.at(pos), model.at(pos));
    }
    QCOMPARE(store.text(), model);
    QVERIFY(store.equals(model));
    const QByteArray utf8 = Utf8Of(model);
    QCOMPARE(store.utf8Size(), qsizetype(utf8.size()));
    QCOMPARE(ReadUtf8(store, 0, model.size()), utf8);
    // Ranges of both kinds whose ends fall anywhere, between a pair's halves included.
    for (qsizetype pos = 0; pos < model.size(); pos += 37 * posStep + 1) {
        const qsizetype length = std::min(5 * posStep + 1, model.size() - pos);
        QCOMPARE(ReadUtf8(store, pos, length), Utf8Of(QStringView(model).sliced(pos, length)));
        QCOMPARE(store.text(pos, length), model.mid(pos, length));
    }
    QVERIFY(!store.equals(QString(model + u'x')));
    if (!model.isEmpty()) {
        QString changed = model;
        changed[changed.size() / 2] = QChar(changed.at(changed.size() / 2).unicode() ^ 1);
        QVERIFY(!store.equals(changed));
    }
}

} // namespace

class TestTextStore : public QObject {
    Q_OBJECT

private slots:
    void edgeCases_data();
    void edgeCases();
    void randomEdits_data();
    void randomEdits();
    void readHandsOutViewsInOrderAndStops();
    void appendFillsChunksDensely();
    void chunksHoldUtf8_data();
    void chunksHoldUtf8();
    void appendUtf8JoinsWhatIsThere_data();
    void appendUtf8JoinsWhatIsThere();
    void readUtf8MatchesTheEncoder_data();
    void readUtf8MatchesTheEncoder();
    void staysSmallUnderEdits();
    void movesAndSwaps();
    void snapshotsAndSplices_data();
    void snapshotsAndSplices();
    void snapshotReadOnAnotherThread_data();
    void snapshotReadOnAnotherThread();
};

enum class Edit { Insert, Remove };
Q_DECLARE_METATYPE(Edit)

void TestTextStore::edgeCases_data()
{
    QTest::addColumn<QString>("pad"); // units before the text, to put it on a chunk seam
    QTest::addColumn<QString>("before");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<int>("pos");       // after the pad
    QTest::addColumn<QString>("units"); // inserted
    QTest::addColumn<int>("length");    // removed
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("longest");

    const QString pair = u"\U0001F600"_s;
    QTest::newRow("empty store") << Pad(0) << QString() << Edit::Insert << 0 << QString() << 0 << 1
                                 << 0;
    QTest::newRow("remove everything")
        << Pad(0) << u"ab\r\ncd"_s << Edit::Remove << 0 << QString() << 6 << 1 << 0;
    QTest::newRow("insert splits CR LF")
        << Pad(0) << u"x\r\ny"_s << Edit::Insert << 2 << u"z"_s << 0 << 1 << 5;
    QTest::newRow("break between CR and LF")
        << Pad(0) << u"x\r\ny"_s << Edit::Insert << 2 << u"\r\n"_s << 0 << 2 << 2;
    QTest::newRow("remove joins CR and LF")
        << Pad(0) << u"a\rb\nc"_s << Edit::Remove << 2 << QString() << 1 << 2 << 1;
    QTest::newRow("remove a break")
        << Pad(0) << u"a\r\nb"_s << Edit::Remove << 1 << QString() << 2 << 1 << 2;
    QTest::newRow("lone CR and LF are text")
        << Pad(0) << u"\n\r"_s << Edit::Insert << 1 << u"\n\r\r"_s << 0 << 1 << 5;
    QTest::newRow("NUL kept") << Pad(0) << u"a\r\nb"_s << Edit::Insert << 4 << u"\0\0"_s << 0 << 2
                              << 3;
    QTest::newRow("lone surrogates kept")
        << Pad(0) << pair << Edit::Insert << 1 << u"\r\n"_s << 0 << 2 << 1;
    QTest::newRow("U+2028, U+2029, U+0085, VT, FF are no breaks")
        << Pad(0) << u"a\u2028b\u2029c"_s << Edit::Insert << 3 << u"\u0085\v\f"_s << 0 << 1 << 8;
    QTest::newRow("CR LF across a chunk seam")
        << Pad(4095) << u"\r\nb"_s << Edit::Insert << 3 << u"c"_s << 0 << 2 << 4095;
    QTest::newRow("remove the CR before a seam")
        << Pad(4095) << u"\r\nb"_s << Edit::Remove << 0 << QString() << 1 << 1 << 4097;
    QTest::newRow("remove joins across a seam")
        << Pad(4095) << u"\rx\nb"_s << Edit::Remove << 1 << QString() << 1 << 2 << 4095;
    QTest::newRow("LF appended to a full chunk ending in CR")
        << Pad(4095) << u"\r"_s << Edit::Insert << 1 << u"\n"_s << 0 << 2 << 4095;
    QTest::newRow("insert between CR and LF on a seam")
        << Pad(4095) << u"\r\n"_s << Edit::Insert << 1 << u"\r\n\r"_s << 0 << 3 << 4096;
    // Chunks of well-formed units are held as UTF-8; a position between a pair's halves, and a
    // lone half, must keep every unit as it is, in whatever form the chunk then takes.
    QTest::newRow("insert between a pair's halves")
        << Pad(0) << u"д\U0001F600ж"_s << Edit::Insert << 2 << u"x"_s << 0 << 1 << 5;
    QTest::newRow("other halves between a pair's halves make two pairs")
        << Pad(0) << pair << Edit::Insert << 1 << u"\xDE01\xD83D"_s << 0 << 1 << 4;
    QTest::newRow("remove a pair's high half")
        << Pad(0) << u"a"_s + pair << Edit::Remove << 1 << QString() << 1 << 1 << 2;
    QTest::newRow("remove what stood between a pair's halves")
        << Pad(0) << u"\xD83Dx\xDE00"_s << Edit::Remove << 1 << QString() << 1 << 1 << 2;
    QTest::newRow("break between the halves of a pair on a seam")
        << Pad(4095, u"д") << pair + u"b"_s << Edit::Insert << 1 << u"\r\n"_s << 0 << 2 << 4096;
    QTest::newRow("remove across a pair on a seam")
        << Pad(4095, u"д") << pair + u"b\r\nc"_s << Edit::Remove << 1 << QString() << 2 << 2
        << 4096;
    QTest::newRow("CR LF across a seam after Cyrillic")
        << Pad(4095, u"ж") << u"\r\nb"_s << Edit::Insert << 3 << u"c"_s << 0 << 2 << 4095;
    QTest::newRow("Cyrillic and NUL typed into ASCII")
        << Pad(0) << Pad(100) + u"\r\nb"_s << Edit::Insert << 50 << u"ё\0"_s << 0 << 2 << 102;
}

void TestTextStore::edgeCases()
{
    QFETCH(QString, pad);
    QFETCH(QString, before);
    QFETCH(Edit, edit);
    QFETCH(int, pos);
    QFETCH(QString, units);
    QFETCH(int, length);
    QFETCH(int, lines);
    QFETCH(int, longest);

    QString model = pad + before;
    TextStore store(model);
    if (edit == Edit::Insert) {
        store.insert(pad.size() + pos, units);
        model.insert(pad.size() + pos, units);
    } else {
        store.remove(pad.size() + pos, length);
        model.remove(pad.size() + pos, length);
    }
    Compare(store, model);
    QCOMPARE(store.lineCount(), qsizetype(lines));
    QCOMPARE(store.longestLineLength(), qsizetype(longest));
}

void TestTextStore::randomEdits_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("largest"); // units of one insert or remove at most
    QTest::addColumn<int>("every");   // steps between two full comparisons
    QTest::addColumn<Alphabet>("alphabet");

    QTest::newRow("a few chunks") << 1u << 3000 << 700 << 4 << Alphabet::Stressing;
    QTest::newRow("short edits") << 2u << 3000 << 8 << 1 << Alphabet::Stressing;
    QTest::newRow("deep tree") << 3u << 600 << 40000 << 25 << Alphabet::Stressing;
    QTest::newRow("deep tree, other seed") << 4u << 600 << 40000 << 25 << Alphabet::Stressing;
    // Chunks held as UTF-8, their pairs cut and joined again by the edits.
    QTest::newRow("a few chunks, well-formed") << 5u << 3000 << 700 << 16 << Alphabet::WellFormed;
    QTest::newRow("short edits, well-formed") << 6u << 3000 << 8 << 1 << Alphabet::WellFormed;
    QTest::newRow("deep tree, well-formed") << 7u << 600 << 40000 << 25 << Alphabet::WellFormed;
}

void TestTextStore::randomEdits()
{
    QFETCH(quint32, seed);
    QFETCH(int, steps);
    QFETCH(int, largest);
    QFETCH(int, every);
    QFETCH(Alphabet, alphabet);

    QRandomGenerator random(seed);
    TextStore store;
    QString model;
    for (int step = 1; step <= steps; ++step) {
        const qsizetype pos = random.bounded(model.size() + 1);
        const int kind = random.bounded(10);
        if (kind < 5 || model.isEmpty()) {
            const QString units = RandomUnits(random, random.bounded(largest) + 1, alphabet);
            if (kind == 0) {
                store.append(units);
                model.append(units);
            } else {
                store.insert(pos, units);
                model.insert(pos, units);
            }
        } else if (kind < 9) {
            const qsizetype length =
                std::min<qsizetype>(random.bounded(largest) + 1, model.size() - pos);
            store.remove(pos, length);
            model.remove(pos, length);
        } else if (random.bounded(20) == 0) {
            // Now and then most of the text goes, so the tree shrinks as well as grows.
            store.remove(0, model.size() - pos / 8);
            model.remove(0, model.size() - pos / 8);
        } else {
            const QString units = RandomUnits(random, random.bounded(largest) + 1, alphabet);
            const qsizetype length =
                std::min<qsizetype>(random.bounded(largest), model.size() - pos);
            store.replace(pos, length, units);
            model.replace(pos, length, units);
        }
        QCOMPARE(store.size(), model.size());
        if (step % every == 0) {
            Compare(store, model);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(u"after step %1"_s.arg(step)));
        }
    }
}

void TestTextStore::readHandsOutViewsInOrderAndStops()
{
    QRandomGenerator random(7);
    const QString model = RandomUnits(random, 20000);
    const TextStore store(model);

    QString collected;
    int views = 0;
    store.read(3, 19990, [&](QStringView piece) {
        collected += piece;
        ++views;
        return true;
    });
    QCOMPARE(collected, model.mid(3, 19990));
    QVERIFY(views > 1); // handed out chunk by chunk, not as one copy

    views = 0;
    store.read(0, model.size(), [&](QStringView) { return ++views < 2; });
    QCOMPARE(views, 2);
    QCOMPARE(store.text(4090, 12), model.mid(4090, 12));
}

void TestTextStore::appendFillsChunksDensely()
{
    // Pieces of an odd size, as a load hands them over.
    const QString piece(1'000'003, u'x');
    TextStore store;
    for (int i = 0; i < 10; ++i)
        store.append(piece);
    const qsizetype textBytes = store.size() * qsizetype(sizeof(char16_t));
    QVERIFY2(store.memoryUsed() < textBytes + textBytes / 50,
             qPrintable(u"%1 bytes for %2"_s.arg(store.memoryUsed()).arg(textBytes)));
}

void TestTextStore::chunksHoldUtf8_data()
{
    QTest::addColumn<QString>("lead"); // appended as units before the rest
    QTest::addColumn<QString>("line"); // repeated to the rest
    QTest::addColumn<bool>("asBytes"); // the rest comes through appendUtf8, else append
    QTest::addColumn<int>("piece");    // bytes or units at a time

    const QString mixed =
        u"Съешь же ещё этих мягких французских булок, да выпей чаю. Quick fox.\r\n"_s;
    QTest::newRow("ASCII, units in odd pieces")
        << QString() << u"The quick brown fox jumps over the lazy dog.\r\n"_s << false << 1'000'003;
    QTest::newRow("Latin and Cyrillic, units in odd pieces")
        << QString() << mixed << false << 1'000'003;
    QTest::newRow("Latin and Cyrillic, bytes in odd pieces")
        << QString() << mixed << true << 65'537;
    QTest::newRow("pairs, bytes in pieces smaller than a chunk")
        << QString() << u"a\U0001F600д\U00010348\0\r\n"_s << true << 1001;
    QTest::newRow("a lone surrogate first") << u"\xD800"_s << mixed << true << (1 << 20);
}

// Well-formed text takes about the bytes of its UTF-8, whichever way it came in.
void TestTextStore::chunksHoldUtf8()
{
    QFETCH(QString, lead);
    QFETCH(QString, line);
    QFETCH(bool, asBytes);
    QFETCH(int, piece);

    const QString rest = line.repeated(int(1'000'000 / line.size()));
    TextStore store(lead);
    if (asBytes) {
        AppendUtf8InPieces(store, Utf8Of(rest), piece);
    } else {
        for (qsizetype at = 0; at < rest.size(); at += piece)
            store.append(
                QStringView(rest).sliced(at, std::min<qsizetype>(piece, rest.size() - at)));
    }
    const QString model = lead + rest;
    Compare(store, model);
    QVERIFY(store.equals(TextStore(model)));
    QVERIFY2(store.memoryUsed() < store.utf8Size() + store.utf8Size() / 20,
             qPrintable(u"%1 bytes for %2"_s.arg(store.memoryUsed()).arg(store.utf8Size())));
}

void TestTextStore::appendUtf8JoinsWhatIsThere_data()
{
    QTest::addColumn<QString>("before"); // in the store as units
    QTest::addColumn<QString>("text");   // appended as UTF-8
    QTest::addColumn<int>("piece");      // bytes at a time, cut back to a sequence's start

    QRandomGenerator random(41);
    const QString mixed = RandomUnits(random, 30'000, Alphabet::WellFormed);
    QTest::newRow("empty store, one piece") << QString() << mixed << (1 << 20);
    QTest::newRow("after a lone high surrogate") << u"x\xD83D"_s << mixed << 777;
    QTest::newRow("CR before, LF first") << u"ab\r"_s << u"\n"_s + mixed << 3;
    QTest::newRow("after a full chunk") << Pad(4096) << mixed << 5000;
    QTest::newRow("a pair where one chunk fills")
        << Pad(4095, u"д") << u"\U0001F600"_s + mixed << 100'000;
    QTest::newRow("pieces of one sequence each") << u"д"_s << mixed.first(3000) << 1;
    QTest::newRow("U+FEFF first is text") << QString() << u"\uFEFFa\r\n"_s << 1;
}

void TestTextStore::appendUtf8JoinsWhatIsThere()
{
    QFETCH(QString, before);
    QFETCH(QString, text);
    QFETCH(int, piece);

    TextStore store(before);
    AppendUtf8InPieces(store, Utf8Of(text), piece);
    const QString model = before + text;
    Compare(store, model);
    QVERIFY(store.equals(TextStore(model)));
    if (before.isEmpty())
        QVERIFY(TextStore::fromUtf8(Utf8Of(text)).equals(model));
}

void TestTextStore::readUtf8MatchesTheEncoder_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("appended"); // after the store is built, so a seam may cut a pair
    QTest::addColumn<int>("pos");
    QTest::addColumn<int>("length"); // -1: to the end

    const QString seam = Pad(4095, u"д");
    QTest::newRow("range starts between a pair's halves")
        << u"aд\U0001F600b"_s << QString() << 3 << 2;
    QTest::newRow("range ends between a pair's halves")
        << u"aд\U0001F600b"_s << QString() << 0 << 3;
    QTest::newRow("lone high surrogate last") << u"ab\xD800"_s << QString() << 0 << -1;
    QTest::newRow("lone low surrogate first") << u"\xDC00"_s + u"ab"_s << QString() << 0 << -1;
    QTest::newRow("lone high before a pair") << u"\xD800\U0001F600"_s << QString() << 0 << -1;
    QTest::newRow("pair across a chunk seam") << seam + u"\xD83D"_s << u"\xDE00ж"_s << 4090 << 8;
    QTest::newRow("lone halves on either side of a seam")
        << seam + u"\xD83D"_s << u"x\xDE00"_s << 0 << -1;
    QTest::newRow("U+FEFF, NUL and U+FFFD are text")
        << u"\uFEFF\0\uFFFDa"_s << QString() << 0 << -1;
}

// The bytes a UTF-8 save takes are those the encoder writes for the units, byte for byte.
void TestTextStore::readUtf8MatchesTheEncoder()
{
    QFETCH(QString, text);
    QFETCH(QString, appended);
    QFETCH(int, pos);
    QFETCH(int, length);

    TextStore store(text);
    store.append(appended);
    const QString model = text + appended;
    const qsizetype n = length < 0 ? model.size() - pos : length;
    QCOMPARE(ReadUtf8(store, pos, n), Utf8Of(QStringView(model).sliced(pos, n)));
    Compare(store, model);
}

void TestTextStore::staysSmallUnderEdits()
{
    // Chunks stay at least a quarter full, whatever the edits did to them.
    QRandomGenerator random(11);
    TextStore store(QString(400'000, u'y'));
    for (int i = 0; i < 20000; ++i) {
        const qsizetype pos = random.bounded(store.size() + 1);
        if (random.bounded(2) == 0)
            store.insert(pos, RandomUnits(random, random.bounded(30) + 1));
        else
            store.remove(pos, std::min<qsizetype>(random.bounded(60) + 1, store.size() - pos));
    }
    const qsizetype textBytes = store.size() * qsizetype(sizeof(char16_t));
    QVERIFY2(store.memoryUsed() < 4 * textBytes + 65536,
             qPrintable(u"%1 bytes for %2"_s.arg(store.memoryUsed()).arg(textBytes)));
}

void TestTextStore::movesAndSwaps()
{
    TextStore first(u"one\r\ntwo"_s);
    TextStore second(std::move(first));
    Compare(second, u"one\r\ntwo"_s);
    Compare(first, QString()); // NOLINT(bugprone-use-after-move): a moved-from store is empty
    first.append(u"x"_s);
    Compare(first, u"x"_s);

    first.swap(second);
    Compare(first, u"one\r\ntwo"_s);
    Compare(second, u"x"_s);
    second = std::move(first);
    Compare(second, u"one\r\ntwo"_s);
    second.clear();
    Compare(second, QString());
}

void TestTextStore::snapshotsAndSplices_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("largest"); // units of one insert or remove at most
    QTest::addColumn<int>("start");   // units of the first text
    QTest::addColumn<Alphabet>("alphabet");

    QTest::newRow("one chunk") << 21u << 400 << 30 << 100 << Alphabet::Stressing;
    QTest::newRow("a few chunks") << 22u << 400 << 3000 << 9000 << Alphabet::Stressing;
    QTest::newRow("deep tree, short edits") << 23u << 150 << 20 << 600'000 << Alphabet::Stressing;
    QTest::newRow("deep tree, long edits")
        << 24u << 150 << 100'000 << 600'000 << Alphabet::Stressing;
    QTest::newRow("one chunk, well-formed") << 25u << 400 << 30 << 100 << Alphabet::WellFormed;
    QTest::newRow("a few chunks, well-formed")
        << 26u << 400 << 3000 << 9000 << Alphabet::WellFormed;
    QTest::newRow("deep tree, well-formed") << 27u << 100 << 20 << 300'000 << Alphabet::WellFormed;
}

// Snapshots and extracts taken between random edits keep their text whatever is done to the
// store they came from, and to each other; stores put into the text land there whole.
void TestTextStore::snapshotsAndSplices()
{
    QFETCH(quint32, seed);
    QFETCH(int, steps);
    QFETCH(int, largest);
    QFETCH(int, start);
    QFETCH(Alphabet, alphabet);

    QRandomGenerator random(seed);
    QString model = RandomUnits(random, start, alphabet);
    TextStore store(model);
    struct Held {
        TextStore store;
        QString model;
    };
    std::vector<Held> held;
    const auto someHeld = [&]() -> Held& { return held[random.bounded(int(held.size()))]; };
    for (int step = 1; step <= steps; ++step) {
        const qsizetype pos = random.bounded(model.size() + 1);
        const qsizetype length =
            std::min<qsizetype>(random.bounded(largest) + 1, model.size() - pos);
        switch (random.bounded(8)) {
        case 0:
            held.push_back({store.snapshot(), model});
            break;
        case 1:
            held.push_back({store.extract(pos, length), model.mid(pos, length)});
            break;
        case 2:
            if (!held.empty()) {
                const Held& piece = someHeld();
                store.insert(pos, piece.store);
                model.insert(pos, piece.model);
            }
            break;
        case 3:
            if (!held.empty()) {
                // An edit of a held store leaves the text and the other held stores alone.
                Held& other = someHeld();
                const qsizetype at = random.bounded(other.model.size() + 1);
                const QString units = RandomUnits(random, random.bounded(largest) + 1, alphabet);
                other.store.replace(at, std::min<qsizetype>(3, other.model.size() - at), units);
                other.model.replace(at, 3, units);
            }
            break;
        case 4:
            store.remove(pos, length);
            model.remove(pos, length);
            break;
        case 5:
            store.replace(pos, length, store); // into itself
            model.replace(pos, length, QString(model));
            break;
        default: {
            const QString units = RandomUnits(random, random.bounded(largest) + 1, alphabet);
            store.replace(pos, length, units);
            model.replace(pos, length, units);
        }
        }
        if (model.size() > 2 * start + 10 * largest) { // keeps the text near its first size
            store.remove(0, model.size() / 2);
            model.remove(0, model.size() / 2);
        }
        if (held.size() > 6)
            held.erase(held.begin() + random.bounded(int(held.size())));
        QCOMPARE(store.size(), model.size());
        if (step % 25 == 0 || step == steps) {
            Compare(store, model);
            for (const Held& h : held)
                Compare(h.store, h.model);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(u"after step %1"_s.arg(step)));
        }
    }
}

// A snapshot read on a worker thread while this one edits the store it came from, the edits
// falling inside the chunks the snapshot shares; the worker lets go of it last.
void TestTextStore::snapshotReadOnAnotherThread_data()
{
    QTest::addColumn<Alphabet>("alphabet");
    QTest::newRow("stressing") << Alphabet::Stressing;
    QTest::newRow("well-formed") << Alphabet::WellFormed;
}

void TestTextStore::snapshotReadOnAnotherThread()
{
    QFETCH(Alphabet, alphabet);
    QRandomGenerator random(31);
    const QString model = RandomUnits(random, 600'000, alphabet);
    TextStore store(model);
    for (int round = 0; round < 4; ++round) {
        TextStore snapshot = store.snapshot();
        const QString expected = store.text();
        std::atomic<bool> same{true};
        std::atomic<bool> editing{true};
        std::thread reader([&, held = std::move(snapshot)]() mutable {
            do {
                same = same && held.equals(expected) &&
                       held.lineCount() == expected.count(u"\r\n"_s) + 1;
            } while (editing);
            held.clear(); // let go while the other thread may still edit
        });
        for (int i = 0; i < 3000; ++i) {
            const qsizetype pos = random.bounded(store.size() + 1);
            if (i % 3 == 0)
                store.remove(pos, std::min<qsizetype>(random.bounded(5000), store.size() - pos));
            else
                store.insert(pos, RandomUnits(random, random.bounded(50) + 1, alphabet));
        }
        editing = false;
        reader.join();
        QVERIFY2(same, qPrintable(u"round %1"_s.arg(round)));
    }
}

QTEST_APPLESS_MAIN(TestTextStore)
#include "test_textstore.moc"
