// A save's encoding in pieces on several threads against the one-pass stream encoder: the same
// bytes for every kind of encoding and for the units that the pieces' cuts could get wrong.
#include "text/store/textstore.h"
#include "units.h"
#include "vcl/core/jobtoken.h"
#include "vcl/core/pieceencoder.h"
#include "vcl/core/strings.h"
#include "vcl/core/sysutils.h"
#include "vcl/core/textstream.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <future>
#include <thread>

using namespace vcl;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(vcl::TEncodingKind)

namespace {

// What a save wrote before its encoding went parallel: one encoder fed the text in order.
QByteArray StreamEncoded(const QString& text, TEncodingKind kind, const TCodePage& page, bool mark,
                         int pieceSize)
{
    QByteArray bytes;
    TStreamEncoder encoder(kind, page, mark, pieceSize,
                           [&bytes](QByteArrayView piece) { bytes += piece; });
    // In uneven parts, as a store's chunks come: the encoder's cuts must not depend on them.
    for (qsizetype at = 0; at < text.size(); at += 3)
        encoder.Add(QStringView(text).sliced(at, std::min<qsizetype>(3, text.size() - at)));
    encoder.Finish();
    return bytes;
}

QByteArray PieceEncoded(const text::TextStore& text, TEncodingKind kind, const TCodePage& page,
                        bool mark, int pieceSize, int workers, qint64* count = nullptr)
{
    TPieceEncoder encoder(text, kind, page, mark, pieceSize, workers);
    TJobToken token;
    if (count)
        *count = encoder.Count(token);
    QByteArray bytes;
    const std::thread::id self = std::this_thread::get_id();
    encoder.Encode(token, [&](QByteArrayView piece) {
        // The writes stay on the job's thread.
        bytes += std::this_thread::get_id() == self ? piece : "<handed on another thread>";
    });
    return bytes;
}

// A text long enough for many pieces, with pairs, lone surrogates and characters that the code
// pages lack or map in several bytes, spread so that cuts fall on each of them.
QString Mixed()
{
    QString text;
    for (int i = 0; i < 300; ++i) {
        text += u"ab\r\n"_s;
        text += QString(i % 7, u'x');
        text += u"Жё€日本中😀"_s;
        if (i % 5 == 0)
            text += Units({0xD83D});
        if (i % 11 == 0)
            text += Units({0xDE00, u'q', 0xD800, 0xD800, 0xDC00});
        text += QChar(char16_t(0x80 + i % 32)); // C1 controls: stand-ins for undefined bytes
    }
    return text;
}

// A line list over a store whose save runs on a thread of its own while the store is edited.
class TEditedHolder : public TStrings {
public:
    text::TextStore store;
    int edits = 0;

    QString Text() const override { return store.text(); }
    text::TextStore Snapshot() const override { return store.snapshot(); }

protected:
    void SetTextStore(text::TextStore&& text) override { store = std::move(text); }
    void RunJob(const QString&, const std::function<void(TJobToken&)>& job) override
    {
        TJobToken token;
        auto done = std::async(std::launch::async, [&] { job(token); });
        while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            const qsizetype at = (qsizetype(edits) * 7919) % (store.size() + 1);
            store.insert(at, u"edit😀"_s);
            if (edits % 3 == 0)
                store.remove(at / 2, std::min<qsizetype>(50, store.size() - at / 2));
            ++edits;
        }
        done.get();
    }
};

} // namespace

class TestPieceEncoder : public QObject {
    Q_OBJECT

private slots:
    void matchesTheStreamEncoder_data();
    void matchesTheStreamEncoder();
    void cancelStopsBetweenPieces();
    void savesASnapshotWhileTheOriginalIsEdited();
};

void TestPieceEncoder::matchesTheStreamEncoder_data()
{
    QTest::addColumn<TEncodingKind>("kind");
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<bool>("stateless");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pieceSize");

    struct Encoding {
        const char* name;
        TEncodingKind kind;
        QByteArray codePage;
        bool stateless; // then the pieces joined are also the whole encoded at once
    };
    const Encoding encodings[] = {
        {"utf-8", TEncodingKind::UTF8, "CP1251", true},
        {"utf-16 le", TEncodingKind::UTF16LE, "CP1251", true},
        {"utf-16 be", TEncodingKind::UTF16BE, "CP1251", true},
        {"utf-8 code page", TEncodingKind::SystemCodePage, "UTF-8", true},
        {"cp1251", TEncodingKind::SystemCodePage, "CP1251", true},
        {"shift_jis", TEncodingKind::SystemCodePage, "SHIFT_JIS", true},
        {"gbk", TEncodingKind::SystemCodePage, "GBK", true},
        {"iso-2022-jp", TEncodingKind::SystemCodePage, "ISO-2022-JP", false},
    };
    struct Sample {
        const char* name;
        QString text;
    };
    const Sample samples[] = {
        {"empty", QString()},
        {"ascii", u"abc\r\ndef"_s},
        {"pairs at every cut", u"a😀b😀😀c😀"_s},
        {"lone high surrogates", Units({u'a', 0xD83D, u'b', 0xD800, 0xD800, 0xDC00, 0xD83D})},
        {"lone low surrogates", Units({0xDE00, u'a', 0xDC00, 0xDC00})},
        {"unmappable and multi-byte", u"Жё€日本中\u0098\uF7A0ö—…"_s},
        {"mixed", Mixed()},
    };
    for (const Encoding& encoding : encodings) {
        for (const Sample& sample : samples) {
            for (int pieceSize : {1, 3, 64, 2 << 20}) {
                QTest::addRow("%s, %s, pieces of %d", encoding.name, sample.name, pieceSize)
                    << encoding.kind << encoding.codePage << encoding.stateless << sample.text
                    << pieceSize;
            }
        }
    }
}

void TestPieceEncoder::matchesTheStreamEncoder()
{
    QFETCH(TEncodingKind, kind);
    QFETCH(QByteArray, codePage);
    QFETCH(bool, stateless);
    QFETCH(QString, text);
    QFETCH(int, pieceSize);

    const TCodePage page(codePage);
    const text::TextStore store(text);
    for (bool mark : {true, false}) {
        const QByteArray expected = StreamEncoded(text, kind, page, mark, pieceSize);
        if (stateless)
            QCOMPARE(expected, EncodeText(kind, text, page, mark));
        for (int workers : {1, 4}) {
            qint64 count = -1;
            QCOMPARE(PieceEncoded(store, kind, page, mark, pieceSize, workers, &count), expected);
            QCOMPARE(count, expected.size());
        }
    }
}

void TestPieceEncoder::cancelStopsBetweenPieces()
{
    const QString text = Mixed();
    const text::TextStore store(text);
    const TCodePage page("CP1251");
    TPieceEncoder encoder(store, TEncodingKind::UTF8, page, true, 16, 4);
    {
        TJobToken token;
        token.Cancel();
        QVERIFY_THROWS_EXCEPTION(EAbort, encoder.Count(token));
    }
    {
        TJobToken token;
        int pieces = 0;
        QVERIFY_THROWS_EXCEPTION(EAbort, encoder.Encode(token, [&](QByteArrayView) {
            if (++pieces == 2)
                token.Cancel();
        }));
        QVERIFY(pieces >= 2);
        QVERIFY(pieces < text.size() / 16);
    }
    {
        // Once committed, a cancel is refused and every piece is written.
        TJobToken token;
        token.Commit();
        QByteArray bytes;
        encoder.Encode(token, [&](QByteArrayView piece) {
            QVERIFY(!token.Cancel());
            bytes += piece;
        });
        QCOMPARE(bytes, EncodeText(TEncodingKind::UTF8, text, page, true));
    }
}

// A save through the line list, its job on a thread of its own as behind a window, while this
// thread, as the window's would, edits the store the save's snapshot came from.
void TestPieceEncoder::savesASnapshotWhileTheOriginalIsEdited()
{
    QString before;
    for (int i = 0; i < 200; ++i)
        before += Mixed();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"out.txt"_s);
    for (const QByteArray& codePage : {QByteArray("UTF-8"), QByteArray("GBK")}) {
        TEditedHolder lines;
        lines.store = text::TextStore(before);
        lines.SetCodePage(TCodePage(codePage));
        lines.SetPieceSize(4096); // many pieces: the workers that pay for them all take part
        lines.SaveToFile(path);
        QVERIFY(lines.edits > 0);
        QVERIFY(!lines.store.equals(before));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(),
                 EncodeText(TEncodingKind::SystemCodePage, before, lines.CodePage(), true));
    }
}

QTEST_GUILESS_MAIN(TestPieceEncoder)
#include "test_pieceencoder.moc"
