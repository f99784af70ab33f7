// The text store and its line index against a plain string under seeded random edits, and the
// edits around CR LF, chunk seams and odd units that the index must count exactly.
#include "text/store/textstore.h"

#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using text::TextStore;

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
    QVERIFY(!store.equals(QString(model + u'x')));
    if (!model.isEmpty()) {
        QString changed = model;
        changed[changed.size() / 2] = QChar(changed.at(changed.size() / 2).unicode() ^ 1);
        QVERIFY(!store.equals(changed));
    }
}

// Units that stress the index: breaks and their halves, a pair, and units that are no break.
QString RandomUnits(QRandomGenerator& random, qsizetype length)
{
    static constexpr char16_t Alphabet[] = {u'a',   u'b',   u' ',   u'\r', u'\n',  u'\r', u'\n',
                                            0x2028, 0x2029, 0x0085, 0,     0xD83D, 0xDE00};
    QString units(length, Qt::Uninitialized);
    for (QChar& c : units)
        c = QChar(Alphabet[random.bounded(int(std::size(Alphabet)))]);
    return units;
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
    void staysSmallUnderEdits();
    void movesAndSwaps();
    void snapshotsAndSplices_data();
    void snapshotsAndSplices();
    void snapshotReadOnAnotherThread();
};

enum class Edit { Insert, Remove };
Q_DECLARE_METATYPE(Edit)

void TestTextStore::edgeCases_data()
{
    QTest::addColumn<int>("pad"); // units of 'a' before the text, to put it on a chunk seam
    QTest::addColumn<QString>("before");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<int>("pos");       // after the pad
    QTest::addColumn<QString>("units"); // inserted
    QTest::addColumn<int>("length");    // removed
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("longest");

    const QString pair = u"\U0001F600"_s;
    QTest::newRow("empty store") << 0 << QString() << Edit::Insert << 0 << QString() << 0 << 1 << 0;
    QTest::newRow("remove everything")
        << 0 << u"ab\r\ncd"_s << Edit::Remove << 0 << QString() << 6 << 1 << 0;
    QTest::newRow("insert splits CR LF")
        << 0 << u"x\r\ny"_s << Edit::Insert << 2 << u"z"_s << 0 << 1 << 5;
    QTest::newRow("break between CR and LF")
        << 0 << u"x\r\ny"_s << Edit::Insert << 2 << u"\r\n"_s << 0 << 2 << 2;
    QTest::newRow("remove joins CR and LF")
        << 0 << u"a\rb\nc"_s << Edit::Remove << 2 << QString() << 1 << 2 << 1;
    QTest::newRow("remove a break")
        << 0 << u"a\r\nb"_s << Edit::Remove << 1 << QString() << 2 << 1 << 2;
    QTest::newRow("lone CR and LF are text")
        << 0 << u"\n\r"_s << Edit::Insert << 1 << u"\n\r\r"_s << 0 << 1 << 5;
    QTest::newRow("NUL kept") << 0 << u"a\r\nb"_s << Edit::Insert << 4 << u"\0\0"_s << 0 << 2 << 3;
    QTest::newRow("lone surrogates kept")
        << 0 << pair << Edit::Insert << 1 << u"\r\n"_s << 0 << 2 << 1;
    QTest::newRow("U+2028, U+2029, U+0085, VT, FF are no breaks")
        << 0 << u"a\u2028b\u2029c"_s << Edit::Insert << 3 << u"\u0085\v\f"_s << 0 << 1 << 8;
    QTest::newRow("CR LF across a chunk seam")
        << 4095 << u"\r\nb"_s << Edit::Insert << 3 << u"c"_s << 0 << 2 << 4095;
    QTest::newRow("remove the CR before a seam")
        << 4095 << u"\r\nb"_s << Edit::Remove << 0 << QString() << 1 << 1 << 4097;
    QTest::newRow("remove joins across a seam")
        << 4095 << u"\rx\nb"_s << Edit::Remove << 1 << QString() << 1 << 2 << 4095;
    QTest::newRow("LF appended to a full chunk ending in CR")
        << 4095 << u"\r"_s << Edit::Insert << 1 << u"\n"_s << 0 << 2 << 4095;
    QTest::newRow("insert between CR and LF on a seam")
        << 4095 << u"\r\n"_s << Edit::Insert << 1 << u"\r\n\r"_s << 0 << 3 << 4096;
}

void TestTextStore::edgeCases()
{
    QFETCH(int, pad);
    QFETCH(QString, before);
    QFETCH(Edit, edit);
    QFETCH(int, pos);
    QFETCH(QString, units);
    QFETCH(int, length);
    QFETCH(int, lines);
    QFETCH(int, longest);

    QString model = QString(pad, u'a') + before;
    TextStore store(model);
    if (edit == Edit::Insert) {
        store.insert(pad + pos, units);
        model.insert(pad + pos, units);
    } else {
        store.remove(pad + pos, length);
        model.remove(pad + pos, length);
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

    QTest::newRow("a few chunks") << 1u << 3000 << 700 << 4;
    QTest::newRow("short edits") << 2u << 3000 << 8 << 1;
    QTest::newRow("deep tree") << 3u << 600 << 40000 << 25;
    QTest::newRow("deep tree, other seed") << 4u << 600 << 40000 << 25;
}

void TestTextStore::randomEdits()
{
    QFETCH(quint32, seed);
    QFETCH(int, steps);
    QFETCH(int, largest);
    QFETCH(int, every);

    QRandomGenerator random(seed);
    TextStore store;
    QString model;
    for (int step = 1; step <= steps; ++step) {
        const qsizetype pos = random.bounded(model.size() + 1);
        const int kind = random.bounded(10);
        if (kind < 5 || model.isEmpty()) {
            const QString units = RandomUnits(random, random.bounded(largest) + 1);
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
            const QString units = RandomUnits(random, random.bounded(largest) + 1);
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

    QTest::newRow("one chunk") << 21u << 400 << 30 << 100;
    QTest::newRow("a few chunks") << 22u << 400 << 3000 << 9000;
    QTest::newRow("deep tree, short edits") << 23u << 150 << 20 << 600'000;
    QTest::newRow("deep tree, long edits") << 24u << 150 << 100'000 << 600'000;
}

// Snapshots and extracts taken between random edits keep their text whatever is done to the
// store they came from, and to each other; stores put into the text land there whole.
void TestTextStore::snapshotsAndSplices()
{
    QFETCH(quint32, seed);
    QFETCH(int, steps);
    QFETCH(int, largest);
    QFETCH(int, start);

    QRandomGenerator random(seed);
    QString model = RandomUnits(random, start);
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
                const QString units = RandomUnits(random, random.bounded(largest) + 1);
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
            const QString units = RandomUnits(random, random.bounded(largest) + 1);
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
void TestTextStore::snapshotReadOnAnotherThread()
{
    QRandomGenerator random(31);
    const QString model = RandomUnits(random, 600'000);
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
                store.insert(pos, RandomUnits(random, random.bounded(50) + 1));
        }
        editing = false;
        reader.join();
        QVERIFY2(same, qPrintable(u"round %1"_s.arg(round)));
    }
}

QTEST_APPLESS_MAIN(TestTextStore)
#include "test_textstore.moc"
