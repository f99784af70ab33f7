// Loading and saving text files through the line list: golden files, failures and their exact
// messages, what a failure leaves behind.
#include "expectfailure.h"
#include "testfile.h"
#include "text/store/textstore.h"
#include "units.h"
#include "vcl/core/fileio.h"
#include "vcl/core/filesource.h"
#include "vcl/core/jobtoken.h"
#include "vcl/core/strings.h"
#include "vcl/core/sysutils.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <new>
#include <unistd.h>

using namespace vcl;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(vcl::TEncodingKind)

namespace {

// A line list over a plain string, counting what the load does to it.
class TTextHolder : public TStrings {
public:
    enum class Refusal { None, Capacity, Allocation };

    QString text;
    Refusal refusal = Refusal::None;
    int handOvers = 0;
    int updateDepth = 0;
    int updates = 0;

    QString Text() const override { return text; }

protected:
    void SetTextStore(text::TextStore&& store) override
    {
        QVERIFY(updateDepth > 0); // handed over while redrawing is suspended
        if (refusal == Refusal::Capacity)
            throw EInvalidOperation(QString::fromUtf16(msg::MemoTooLarge));
        if (refusal == Refusal::Allocation)
            throw std::bad_alloc();
        ++handOvers;
        text = store.text();
    }
    void BeginUpdate() override
    {
        ++updateDepth;
        ++updates;
    }
    void EndUpdate() override { --updateDepth; }
};

// A line list whose load can be cancelled from its source, as the window's Cancel does.
class TCancellableLines : public TTextHolder {
public:
    TJobToken* token = nullptr; // while a job runs
    qint64 done = -1;           // bytes the last job counted as done

protected:
    void RunJob(const QString&, const std::function<void(TJobToken&)>& job) override
    {
        TJobToken own;
        token = &own;
        const auto finish = qScopeGuard([this, &own] {
            done = own.Done();
            token = nullptr;
        });
        job(own);
    }
};

// A file's bytes as a disk gives them: in order, or at any place from several threads at once.
// Its reads at places can find the end early, as in a file cut short meanwhile, fail from an
// offset on, or call `onRead` before the read of that number (from 1).
class TPlacedSource : public TFileSource {
public:
    struct TPlan {
        QByteArray bytes;
        qint64 size = -1;       // the size it tells; the bytes' count when -1
        qsizetype endsAt = -1;  // where reads at places find the end; the bytes' end when -1
        qsizetype failsAt = -1; // a read at a place reaching this offset fails with EIO
        int callAt = 0;
        std::function<void()> onRead;
        std::atomic<int>* readsAt = nullptr; // counts them
    };

    explicit TPlacedSource(const TPlan& plan) : plan_(plan) {}
    qint64 Size() const noexcept override { return plan_.size >= 0 ? plan_.size : End(); }
    qsizetype Read(char* buffer, qsizetype max, const TJobToken&) override
    {
        const qsizetype n = std::min(max, plan_.bytes.size() - done_);
        std::memcpy(buffer, plan_.bytes.constData() + done_, std::size_t(n));
        done_ += n;
        return n;
    }
    bool ReadsAt() const noexcept override { return true; }
    qsizetype ReadAt(char* buffer, qsizetype max, qint64 offset, const TJobToken& token) override
    {
        if (plan_.readsAt->fetch_add(1) + 1 == plan_.callAt)
            plan_.onRead();
        token.CheckCancelled();
        if (plan_.failsAt >= 0 && offset + max > plan_.failsAt)
            throw fileio::TOsError{EIO};
        const qsizetype n = std::clamp<qsizetype>(End() - offset, 0, max);
        std::memcpy(buffer, plan_.bytes.constData() + offset, std::size_t(n));
        return n;
    }

private:
    qsizetype End() const noexcept { return plan_.endsAt >= 0 ? plan_.endsAt : plan_.bytes.size(); }

    TPlan plan_;
    qsizetype done_ = 0;
};

// A body whose sequences of two, three and four bytes, CR LF pairs, lone CRs and LFs and a CR at
// the end fall on every place of a cut for pieces of a few bytes.
QByteArray MixedBody()
{
    return QByteArray("a\r\n\xD0\x96\xE2\x82\xAC\xF0\x9F\x98\x80\r\r\n\nb\r").repeated(9);
}

// Bytes handed out as asked, calling `onRead` before the read of that number (from 1).
class TBytesSource : public TFileSource {
public:
    TBytesSource(QByteArray bytes, int at, std::function<void()> onRead)
        : bytes_(std::move(bytes)), at_(at), onRead_(std::move(onRead))
    {
    }
    qint64 Size() const noexcept override { return bytes_.size(); }
    qsizetype Read(char* buffer, qsizetype max, const TJobToken&) override
    {
        if (++reads_ == at_)
            onRead_();
        const qsizetype n = std::min(max, bytes_.size() - done_);
        std::memcpy(buffer, bytes_.constData() + done_, std::size_t(n));
        done_ += n;
        return n;
    }

private:
    QByteArray bytes_;
    int at_;
    std::function<void()> onRead_;
    int reads_ = 0;
    qsizetype done_ = 0;
};

// Loads `path` into `lines`; the failure's message, or nothing when it loaded.
QString LoadFailure(TStrings& lines, const QString& path)
{
    try {
        lines.LoadFromFile(path);
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}

} // namespace

class TestStrings : public QObject {
    Q_OBJECT

private:
    QString Path(const QString& name) const { return QDir(dir_->path()).filePath(name); }

    std::unique_ptr<QTemporaryDir> dir_;

private slots:
    void initTestCase();
    void init();

    void loadsAndSavesGoldenFiles_data();
    void loadsAndSavesGoldenFiles();
    void decodingFailureKeepsTextAndSwitchesEncoding_data();
    void decodingFailureKeepsTextAndSwitchesEncoding();
    void streamsAcrossPieces_data();
    void streamsAcrossPieces();
    void malformedUtf8FailsInAnyPiece_data();
    void malformedUtf8FailsInAnyPiece();
    void cancelWhilePiecesAreBuilt_data();
    void cancelWhilePiecesAreBuilt();
    void piecesReadAtTheirPlacesGiveTheWhole_data();
    void piecesReadAtTheirPlacesGiveTheWhole();
    void fileThatChangesOrFailsWhileReadAtPlaces_data();
    void fileThatChangesOrFailsWhileReadAtPlaces();
    void cancelWhilePiecesAreReadAtPlaces_data();
    void cancelWhilePiecesAreReadAtPlaces();
    void capacityFailureKeepsText_data();
    void capacityFailureKeepsText();
    void typedTextGoesOutInTheCodePage_data();
    void typedTextGoesOutInTheCodePage();

    void openFailures_data();
    void openFailures();
    void openFailureNamesTheFullPath();
    void openAndSaveAgreeOnTheFullPath();
    void unreadableFile();

    void longPaths();
};

void TestStrings::initTestCase()
{
    // The system's error descriptions in the messages below are the untranslated ones.
    std::setlocale(LC_MESSAGES, "C");
}

void TestStrings::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestStrings::loadsAndSavesGoldenFiles_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<TEncodingKind>("encoding");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("saved");

    const QByteArray utf8 = "UTF-8";
    const QByteArray cp1251 = "CP1251";
    const auto cp = TEncodingKind::SystemCodePage;
    const auto u8 = TEncodingKind::UTF8;
    const auto le = TEncodingKind::UTF16LE;
    const auto be = TEncodingKind::UTF16BE;

    QTest::newRow("empty file, utf8 locale")
        << utf8 << QByteArray() << cp << QString() << Bytes("\xEF\xBB\xBF");
    QTest::newRow("empty file, cp1251")
        << cp1251 << QByteArray() << cp << QString() << QByteArray();
    QTest::newRow("utf8 mark only")
        << cp1251 << Bytes("\xEF\xBB\xBF") << u8 << QString() << Bytes("\xEF\xBB\xBF");
    QTest::newRow("utf8 with LF breaks") << cp1251
                                         << Bytes("\xEF\xBB\xBF"
                                                  "a\n\xD0\x96\n")
                                         << u8 << u"a\r\nЖ\r\n"_s
                                         << Bytes("\xEF\xBB\xBF"
                                                  "a\r\n\xD0\x96\r\n");
    QTest::newRow("utf8 second mark is text") << cp1251
                                              << Bytes("\xEF\xBB\xBF\xEF\xBB\xBF"
                                                       "a")
                                              << u8 << u"\uFEFFa"_s
                                              << Bytes("\xEF\xBB\xBF\xEF\xBB\xBF"
                                                       "a");
    QTest::newRow("utf16le crlf, no final break") << cp1251
                                                  << Bytes("\xFF\xFE"
                                                           "a\0\r\0\n\0b\0")
                                                  << le << u"a\r\nb"_s
                                                  << Bytes("\xFF\xFE"
                                                           "a\0\r\0\n\0b\0");
    QTest::newRow("utf16be lone cr") << cp1251 << Bytes("\xFE\xFF\0a\0\r\0b") << be << u"a\r\nb"_s
                                     << Bytes("\xFE\xFF\0a\0\r\0\n\0b");
    QTest::newRow("LF CR gives two breaks")
        << cp1251 << QByteArray("a\n\rb") << cp << u"a\r\n\r\nb"_s << QByteArray("a\r\n\r\nb");
    QTest::newRow("mixed breaks") << cp1251 << QByteArray("1\r\n2\r3\n4\r\r\n") << cp
                                  << u"1\r\n2\r\n3\r\n4\r\n\r\n"_s
                                  << QByteArray("1\r\n2\r\n3\r\n4\r\n\r\n");
    QTest::newRow("FF FE plus three bytes") << cp1251
                                            << Bytes("\xFF\xFE"
                                                     "A\0B")
                                            << le << u"A"_s
                                            << Bytes("\xFF\xFE"
                                                     "A\0");
    QTest::newRow("surrogates as they come") << cp1251
                                             << Bytes("\xFF\xFE\x00\xDC"
                                                      "A\0\x00\xD8")
                                             << le << Units({0xDC00, u'A', 0xD800})
                                             << Bytes("\xFF\xFE\x00\xDC"
                                                      "A\0\x00\xD8");
    QTest::newRow("utf32le mark read as utf16le") << cp1251
                                                  << Bytes("\xFF\xFE\0\0"
                                                           "A\0\0\0")
                                                  << le << Units({0, u'A', 0})
                                                  << Bytes("\xFF\xFE\0\0"
                                                           "A\0\0\0");
    QTest::newRow("NUL kept, utf16") << cp1251
                                     << Bytes("\xFF\xFE"
                                              "a\0\0\0b\0")
                                     << le << Units({u'a', 0, u'b'})
                                     << Bytes("\xFF\xFE"
                                              "a\0\0\0b\0");
    QTest::newRow("NUL kept, code page")
        << cp1251 << Bytes("a\0b") << cp << Units({u'a', 0, u'b'}) << Bytes("a\0b");
    QTest::newRow("no-break space and line separator")
        << cp1251 << Bytes("\xEF\xBB\xBF\xC2\xA0\xE2\x80\xA8") << u8 << u"\u00A0\u2028"_s
        << Bytes("\xEF\xBB\xBF\xC2\xA0\xE2\x80\xA8");
    QTest::newRow("utf8 without mark in cp1251")
        << cp1251 << Bytes("\xD0\x96") << cp << u"Р–"_s << Bytes("\xD0\x96");
    QTest::newRow("utf8 without mark in a utf8 locale")
        << utf8 << Bytes("\xD0\x96") << cp << u"Ж"_s << Bytes("\xEF\xBB\xBF\xD0\x96");
    QTest::newRow("bad bytes without mark, utf8 locale") << utf8
                                                         << Bytes("a\xFF"
                                                                  "b")
                                                         << cp << u"a\uFFFDb"_s
                                                         << Bytes("\xEF\xBB\xBF"
                                                                  "a\xEF\xBF\xBD"
                                                                  "b");
    QTest::newRow("koi8-r locale") << QByteArray("KOI8-R") << Bytes("\xE1\xF6\n") << cp
                                   << u"АЖ\r\n"_s << Bytes("\xE1\xF6\r\n");
}

void TestStrings::loadsAndSavesGoldenFiles()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, file);
    QFETCH(TEncodingKind, encoding);
    QFETCH(QString, text);
    QFETCH(QByteArray, saved);

    TTextHolder lines;
    lines.SetCodePage(TCodePage(codePage));
    lines.text = u"typed before"_s;
    WriteFile(Path(u"in.txt"_s), file);
    lines.LoadFromFile(Path(u"in.txt"_s));
    QCOMPARE(lines.Encoding(), encoding);
    QCOMPARE(lines.text, text);
    QCOMPARE(lines.handOvers, 1);
    QCOMPARE(lines.updates, 1);
    QCOMPARE(lines.updateDepth, 0);

    lines.SaveToFile(Path(u"out .txt"_s));
    QCOMPARE(ReadFile(Path(u"out .txt"_s)), saved);
    QCOMPARE(lines.Encoding(), encoding);
}

void TestStrings::decodingFailureKeepsTextAndSwitchesEncoding_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<TEncodingKind>("encoding");
    QTest::addColumn<QByteArray>("saved");

    QTest::newRow("invalid utf8 after the mark") << Bytes("\xEF\xBB\xBF"
                                                          "ok\xC3")
                                                 << TEncodingKind::UTF8
                                                 << Bytes("\xEF\xBB\xBF"
                                                          "kept");
    QTest::newRow("latin-1 after a utf8 mark") << Bytes("\xEF\xBB\xBF"
                                                        "caf\xE9")
                                               << TEncodingKind::UTF8
                                               << Bytes("\xEF\xBB\xBF"
                                                        "kept");
    QTest::newRow("FF FE plus one byte") << Bytes("\xFF\xFE"
                                                  "A")
                                         << TEncodingKind::UTF16LE
                                         << Bytes("\xFF\xFE"
                                                  "k\0e\0p\0t\0");
    QTest::newRow("FE FF plus one byte") << Bytes("\xFE\xFF"
                                                  "A")
                                         << TEncodingKind::UTF16BE << Bytes("\xFE\xFF\0k\0e\0p\0t");
}

void TestStrings::decodingFailureKeepsTextAndSwitchesEncoding()
{
    QFETCH(QByteArray, file);
    QFETCH(TEncodingKind, encoding);
    QFETCH(QByteArray, saved);

    TTextHolder lines;
    lines.SetCodePage(TCodePage("CP1251"));
    lines.text = u"kept"_s;
    WriteFile(Path(u"bad.txt"_s), file);
    ExpectFailure(
        [&] { lines.LoadFromFile(Path(u"bad.txt"_s)); }, "EEncodingError",
        u"No mapping for the Unicode character exists in the target multi-byte code page"_s);
    QCOMPARE(lines.text, u"kept"_s);
    QCOMPARE(lines.handOvers, 0);
    QCOMPARE(lines.updateDepth, 0);
    QCOMPARE(lines.Encoding(), encoding);
    // The next save goes out in the encoding the failed load detected.
    lines.SaveToFile(Path(u"next .txt"_s));
    QCOMPARE(ReadFile(Path(u"next .txt"_s)), saved);
}

void TestStrings::streamsAcrossPieces_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("saved");

    struct Sample {
        const char* name;
        QByteArray codePage;
        QByteArray file;
        QString text;
        QByteArray saved; // as read when empty
    };
    const Sample samples[] = {
        {"utf8 sequences",
         "CP1251",
         Bytes("\xEF\xBB\xBF"
               "a\xE2\x82\xAC"
               "b\xF0\x9F\x98\x80"),
         u"a€b😀"_s,
         {}},
        {"utf8 without mark in a utf8 locale", "UTF-8",
         Bytes("\xD0\x96\xE2\x82"
               "a"),
         u"Ж\uFFFD\uFFFDa"_s, // one for each byte, as when decoded whole
         Bytes("\xEF\xBB\xBF\xD0\x96\xEF\xBF\xBD\xEF\xBF\xBD"
               "a")},
        {"utf16 surrogate pair",
         "CP1251",
         Bytes("\xFF\xFE"
               "a\0\x3D\xD8\x00\xDE"
               "b\0"),
         u"a😀b"_s,
         {}},
        {"utf16 odd last byte", "CP1251",
         Bytes("\xFE\xFF\0a\0b"
               "c"),
         u"ab"_s, Bytes("\xFE\xFF\0a\0b")},
        {"utf16be pair, CR LF and a lone CR", "CP1251",
         Bytes("\xFE\xFF\0a\xD8\x3D\xDE\x00\0\r\0\n\0\r"), u"a😀\r\n\r\n"_s,
         Bytes("\xFE\xFF\0a\xD8\x3D\xDE\x00\0\r\0\n\0\r\0\n")},
        {"utf16 lone halves",
         "CP1251",
         Bytes("\xFF\xFE\x00\xD8"
               "A\0\x00\xDC"),
         Units({0xD800, u'A', 0xDC00}),
         {}},
        {"utf16 CR, then LF", "CP1251",
         Bytes("\xFF\xFE"
               "a\0\r\0\n\0\r\0"),
         u"a\r\n\r\n"_s,
         Bytes("\xFF\xFE"
               "a\0\r\0\n\0\r\0\n\0")},
        {"CR LF, lone CR, CR at the end", "CP1251", Bytes("a\r\nb\rc\r"), u"a\r\nb\r\nc\r\n"_s,
         Bytes("a\r\nb\r\nc\r\n")},
        {"LF after CR LF", "CP1251", Bytes("\r\n\n"), u"\r\n\r\n"_s, Bytes("\r\n\r\n")},
        {"double-byte code page",
         "GB18030",
         Bytes("\xD6\xD0"
               "a\x81\x30\x81\x30"),
         u"中a\u0080"_s,
         {}},
        {"stateful code page",
         "ISO-2022-JP",
         Bytes("\x1B$BF|\x1B(B"
               "a"),
         u"日a"_s,
         {}},
    };
    for (const Sample& sample : samples) {
        for (int pieceSize : {1, 2, 3, 5}) {
            QTest::addRow("%s, pieces of %d", sample.name, pieceSize)
                << sample.codePage << sample.file << pieceSize << sample.text
                << (sample.saved.isNull() ? sample.file : sample.saved);
        }
    }
}

void TestStrings::streamsAcrossPieces()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, file);
    QFETCH(int, pieceSize);
    QFETCH(QString, text);
    QFETCH(QByteArray, saved);

    TTextHolder lines;
    lines.SetCodePage(TCodePage(codePage));
    lines.SetPieceSize(pieceSize);
    WriteFile(Path(u"in.txt"_s), file);
    lines.LoadFromFile(Path(u"in.txt"_s));
    QCOMPARE(lines.text, text);
    QCOMPARE(lines.handOvers, 1);
    lines.SaveToFile(Path(u"out.txt"_s));
    QCOMPARE(ReadFile(Path(u"out.txt"_s)), saved);
}

void TestStrings::malformedUtf8FailsInAnyPiece_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("pieceSize");

    const QByteArray bodies[] = {Bytes("ab\xC3(cd"), Bytes("abcd\xE2\x82"),
                                 Bytes("\x80"
                                       "abcd"),
                                 Bytes("ab\xF0\x9F\x98"
                                       "c")};
    for (const QByteArray& body : bodies) {
        for (int pieceSize : {1, 2, 3, 4, 7})
            QTest::addRow("%s, pieces of %d", body.toHex(' ').constData(), pieceSize)
                << body << pieceSize;
    }
}

void TestStrings::malformedUtf8FailsInAnyPiece()
{
    QFETCH(QByteArray, body);
    QFETCH(int, pieceSize);

    TTextHolder lines;
    lines.text = u"kept"_s;
    lines.SetPieceSize(pieceSize);
    WriteFile(Path(u"bad.txt"_s), Bytes("\xEF\xBB\xBF") + body);
    ExpectFailure(
        [&] { lines.LoadFromFile(Path(u"bad.txt"_s)); }, "EEncodingError",
        u"No mapping for the Unicode character exists in the target multi-byte code page"_s);
    QCOMPARE(lines.text, u"kept"_s);
    QCOMPARE(lines.handOvers, 0);
    QCOMPARE(lines.Encoding(), TEncodingKind::UTF8);
}

void TestStrings::cancelWhilePiecesAreBuilt_data()
{
    QTest::addColumn<int>("cancelAt"); // the read that cancels
    for (int at : {2, 3, 10, 50})
        QTest::addRow("at read %d", at) << at;
}

// A cancel while earlier pieces are still being built changes nothing, whichever piece sees it.
void TestStrings::cancelWhilePiecesAreBuilt()
{
    QFETCH(int, cancelAt);
    TCancellableLines lines;
    lines.text = u"kept"_s;
    lines.SetPieceSize(64);
    const QByteArray body = Bytes("\xEF\xBB\xBF") + QByteArray("line \xD1\x82\r\n").repeated(400);
    TFileSource::SetOpenerForTesting([&](const QString&) {
        return std::make_unique<TBytesSource>(body, cancelAt, [&] { lines.token->Cancel(); });
    });
    const auto restore = qScopeGuard([] { TFileSource::SetOpenerForTesting({}); });
    QVERIFY_THROWS_EXCEPTION(EAbort, lines.LoadFromFile(Path(u"any.txt"_s)));
    QCOMPARE(lines.text, u"kept"_s);
    QCOMPARE(lines.handOvers, 0);
    QCOMPARE(lines.updateDepth, 0);
}

void TestStrings::piecesReadAtTheirPlacesGiveTheWhole_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("pieceSize");

    struct Sample {
        const char* name;
        QByteArray codePage;
        QByteArray file;
    };
    const Sample samples[] = {
        {"sequences and breaks", "CP1251", Bytes("\xEF\xBB\xBF") + MixedBody()},
        {"without mark in a utf8 locale", "UTF-8", MixedBody()},
        // Replaced, one character for each stray or cut sequence, as when decoded whole.
        {"malformed in a utf8 locale", "UTF-8",
         QByteArray("ab\xE2\x82"
                    "cd\xF0\x9F\x98\x80\x80\r\n\xC3")
             .repeated(7)},
        {"malformed after the mark", "CP1251",
         Bytes("\xEF\xBB\xBF") + MixedBody() + "\xC3(" + MixedBody()},
    };
    for (const Sample& sample : samples) {
        for (int pieceSize : {4, 5, 6, 7, 8, 9, 13})
            QTest::addRow("%s, pieces of %d", sample.name, pieceSize)
                << sample.codePage << sample.file << pieceSize;
    }
}

// Each piece read at its place starts where the one before ends: the text, or the failure, is
// that of the file decoded in one piece, and every byte counts once as done.
void TestStrings::piecesReadAtTheirPlacesGiveTheWhole()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, file);
    QFETCH(int, pieceSize);

    TTextHolder whole;
    whole.SetCodePage(TCodePage(codePage));
    whole.text = u"kept"_s;
    whole.SetPieceSize(file.size() + 1);
    WriteFile(Path(u"in.txt"_s), file);
    const QString failure = LoadFailure(whole, Path(u"in.txt"_s));

    std::atomic<int> readsAt{0};
    TFileSource::SetOpenerForTesting([&](const QString&) {
        return std::make_unique<TPlacedSource>(
            TPlacedSource::TPlan{file, -1, -1, -1, 0, {}, &readsAt});
    });
    const auto restore = qScopeGuard([] { TFileSource::SetOpenerForTesting({}); });
    TCancellableLines lines;
    lines.SetCodePage(TCodePage(codePage));
    lines.text = u"kept"_s;
    lines.SetPieceSize(pieceSize);
    const QString placedFailure = LoadFailure(lines, Path(u"in.txt"_s));
    QVERIFY(readsAt.load() > 0);
    QCOMPARE(placedFailure, failure);
    QCOMPARE(lines.text, whole.text);
    if (failure.isEmpty())
        QCOMPARE(lines.done, qint64(file.size()));
}

void TestStrings::fileThatChangesOrFailsWhileReadAtPlaces_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("endsAt");
    QTest::addColumn<int>("failsAt");
    QTest::addColumn<QString>("failure"); // none: the text of the bytes up to endsAt

    const int length = int(MixedBody().size()) + 3;
    const QString ioError = u"Cannot open file \"%1\". Input/output error"_s;
    QTest::newRow("read error in a later piece") << qint64(-1) << -1 << 60 << ioError;
    QTest::newRow("read error at the last byte") << qint64(-1) << -1 << length - 1 << ioError;
    QTest::newRow("cut short in a sequence") << qint64(-1) << 49 << -1 << QString();
    QTest::newRow("cut short between CR and LF") << qint64(-1) << 35 << -1 << QString();
    QTest::newRow("cut short at a piece's place") << qint64(-1) << 40 << -1 << QString();
    QTest::newRow("grown since its size was told") << qint64(20) << -1 << -1 << QString();
    QTest::newRow("shrunk since its size was told")
        << qint64(length + 100) << -1 << -1 << QString();
}

// A read failing at a later place changes nothing, as a failure to open does; a file that ends
// before its size, or goes on past it, gives the text of the bytes up to where its reads end.
void TestStrings::fileThatChangesOrFailsWhileReadAtPlaces()
{
    QFETCH(qint64, size);
    QFETCH(int, endsAt);
    QFETCH(int, failsAt);
    QFETCH(QString, failure);

    const QByteArray file = Bytes("\xEF\xBB\xBF") + MixedBody();
    const QByteArray read = endsAt >= 0 ? file.first(endsAt) : file;
    TTextHolder whole;
    whole.text = u"kept"_s;
    whole.SetPieceSize(file.size() + 1);
    WriteFile(Path(u"in.txt"_s), read);
    const QString wholeFailure = LoadFailure(whole, Path(u"in.txt"_s));

    std::atomic<int> readsAt{0};
    TFileSource::SetOpenerForTesting([&](const QString&) {
        return std::make_unique<TPlacedSource>(
            TPlacedSource::TPlan{file, size, endsAt, failsAt, 0, {}, &readsAt});
    });
    const auto restore = qScopeGuard([] { TFileSource::SetOpenerForTesting({}); });
    TTextHolder lines;
    lines.text = u"kept"_s;
    lines.SetPieceSize(8);
    if (!failure.isEmpty()) {
        ExpectFailure([&] { lines.LoadFromFile(Path(u"in.txt"_s)); }, "EFOpenError",
                      failure.arg(Path(u"in.txt"_s)));
        QCOMPARE(lines.text, u"kept"_s);
        QCOMPARE(lines.handOvers, 0);
        QCOMPARE(lines.Encoding(), TEncodingKind::None);
    } else {
        const QString placedFailure = LoadFailure(lines, Path(u"in.txt"_s));
        QCOMPARE(placedFailure, wholeFailure);
        QCOMPARE(lines.text, whole.text);
    }
    QVERIFY(readsAt.load() > 0);
    QCOMPARE(lines.updateDepth, 0);
}

void TestStrings::cancelWhilePiecesAreReadAtPlaces_data()
{
    QTest::addColumn<int>("cancelAt"); // the read at a place that cancels
    for (int at : {1, 2, 7, 40})
        QTest::addRow("at read %d", at) << at;
}

// A cancel while pieces are read at their places changes nothing, whichever read sees it.
void TestStrings::cancelWhilePiecesAreReadAtPlaces()
{
    QFETCH(int, cancelAt);
    TCancellableLines lines;
    lines.text = u"kept"_s;
    lines.SetPieceSize(16);
    const QByteArray file = Bytes("\xEF\xBB\xBF") + MixedBody().repeated(4);
    std::atomic<int> readsAt{0};
    TFileSource::SetOpenerForTesting([&](const QString&) {
        return std::make_unique<TPlacedSource>(TPlacedSource::TPlan{
            file, -1, -1, -1, cancelAt, [&] { lines.token->Cancel(); }, &readsAt});
    });
    const auto restore = qScopeGuard([] { TFileSource::SetOpenerForTesting({}); });
    QVERIFY_THROWS_EXCEPTION(EAbort, lines.LoadFromFile(Path(u"any.txt"_s)));
    QVERIFY(readsAt.load() >= cancelAt);
    QCOMPARE(lines.text, u"kept"_s);
    QCOMPARE(lines.handOvers, 0);
    QCOMPARE(lines.updateDepth, 0);
}

void TestStrings::capacityFailureKeepsText_data()
{
    QTest::addColumn<int>("refusal");
    QTest::newRow("holder refuses") << int(TTextHolder::Refusal::Capacity);
    QTest::newRow("allocation fails") << int(TTextHolder::Refusal::Allocation);
}

void TestStrings::capacityFailureKeepsText()
{
    QFETCH(int, refusal);
    TTextHolder lines;
    lines.text = u"kept"_s;
    lines.refusal = TTextHolder::Refusal(refusal);
    WriteFile(Path(u"big.txt"_s), Bytes("\xFE\xFF\0x"));
    ExpectFailure([&] { lines.LoadFromFile(Path(u"big.txt"_s)); }, "EInvalidOperation",
                  u"Text exceeds memo capacity"_s);
    QCOMPARE(lines.text, u"kept"_s);
    QCOMPARE(lines.updateDepth, 0);
    QCOMPARE(lines.Encoding(), TEncodingKind::UTF16BE);
}

void TestStrings::typedTextGoesOutInTheCodePage_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("saved");

    QTest::newRow("cp1251, lacking character")
        << QByteArray("CP1251") << u"Ж中\r\nx"_s << QByteArray("\xC6?\r\nx");
    QTest::newRow("cp1251, ends with a break")
        << QByteArray("CP1251") << u"a\r\n"_s << QByteArray("a\r\n");
    QTest::newRow("utf8 locale writes the mark")
        << QByteArray("UTF-8") << u"Ж中"_s << QByteArray("\xEF\xBB\xBF\xD0\x96\xE4\xB8\xAD");
    QTest::newRow("utf8 locale, unpaired surrogate")
        << QByteArray("UTF-8") << Units({0xD800}) << QByteArray("\xEF\xBB\xBF\xEF\xBF\xBD");
}

void TestStrings::typedTextGoesOutInTheCodePage()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QString, text);
    QFETCH(QByteArray, saved);

    TTextHolder lines;
    lines.SetCodePage(TCodePage(codePage));
    lines.text = text;
    QCOMPARE(lines.Encoding(), TEncodingKind::None);
    lines.SaveToFile(Path(u"typed .txt"_s));
    QCOMPARE(ReadFile(Path(u"typed .txt"_s)), saved);
    // A save picks the code page without remembering it; saving again writes the same file.
    QCOMPARE(lines.Encoding(), TEncodingKind::None);
    lines.SaveToFile(Path(u"typed .txt"_s));
    QCOMPARE(ReadFile(Path(u"typed .txt"_s)), saved);
    QCOMPARE(Listing(dir_->path()), QStringList{u"typed .txt"_s});
}

void TestStrings::openFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");

    QTest::newRow("missing file") << u"missing.txt"_s << u"No such file or directory"_s;
    QTest::newRow("missing folder") << u"nowhere/missing.txt"_s << u"No such file or directory"_s;
    QTest::newRow("a folder") << u"folder"_s << u"Is a directory"_s;
    QTest::newRow("through a regular file") << u"plain.txt/x"_s << u"Not a directory"_s;
    QTest::newRow("name too long") << QString(300, u'n') << u"File name too long"_s;
}

void TestStrings::openFailures()
{
    QFETCH(QString, name);
    QFETCH(QString, description);

    QVERIFY(QDir(dir_->path()).mkdir(u"folder"_s));
    WriteFile(Path(u"plain.txt"_s), "plain");
    WriteFile(Path(u"utf16.txt"_s), Bytes("\xFE\xFF\0a"));
    TTextHolder lines;
    lines.LoadFromFile(Path(u"utf16.txt"_s));
    lines.text = u"kept"_s;
    const int updatesBefore = lines.updates;

    const QString path = Path(name);
    ExpectFailure([&] { lines.LoadFromFile(path); }, "EFOpenError",
                  u"Cannot open file \"%1\". %2"_s.arg(path, description));
    QCOMPARE(lines.text, u"kept"_s);
    QCOMPARE(lines.Encoding(), TEncodingKind::UTF16BE);
    QCOMPARE(lines.updates, updatesBefore); // failed before anything was suspended
    QCOMPARE(ReadFile(Path(u"plain.txt"_s)), QByteArray("plain"));
}

void TestStrings::openFailureNamesTheFullPath()
{
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir_->path()));
    TTextHolder lines;
    const QString expected =
        u"Cannot open file \"%1\". No such file or directory"_s.arg(Path(u"missing.txt"_s));
    ExpectFailure([&] { lines.LoadFromFile(u"sub/../missing.txt"_s); }, "EFOpenError", expected);
    ExpectFailure([&] { lines.LoadFromFile(u"./missing.txt"_s); }, "EFOpenError", expected);
    QVERIFY(QDir::setCurrent(cwd));
}

void TestStrings::openAndSaveAgreeOnTheFullPath()
{
    // "missing/.." is taken away before the file is opened, as the messages name it.
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir_->path()));
    QVERIFY(QDir().mkdir(u"dir"_s));
    WriteFile(Path(u"dir/f.txt"_s), "old");
    TTextHolder lines;
    lines.SetCodePage(TCodePage("CP1251"));
    lines.LoadFromFile(u"dir/missing/../f.txt"_s);
    QCOMPARE(lines.text, u"old"_s);
    lines.text = u"new"_s;
    lines.SaveToFile(u"dir/missing/../f.txt"_s);
    QCOMPARE(ReadFile(Path(u"dir/f.txt"_s)), QByteArray("new"));
    QCOMPARE(Listing(Path(u"dir"_s)), QStringList{u"f.txt"_s});
    QVERIFY(QDir::setCurrent(cwd));
}

void TestStrings::unreadableFile()
{
    if (::geteuid() == 0)
        QSKIP("root reads files whatever their permissions; run as another user to cover this");
    WriteFile(Path(u"secret.txt"_s), "secret");
    QVERIFY(QFile::setPermissions(Path(u"secret.txt"_s), QFileDevice::WriteOwner));
    TTextHolder lines;
    ExpectFailure([&] { lines.LoadFromFile(Path(u"secret.txt"_s)); }, "EFOpenError",
                  u"Cannot open file \"%1\". Permission denied"_s.arg(Path(u"secret.txt"_s)));
    QCOMPARE(lines.Encoding(), TEncodingKind::None);
}

void TestStrings::longPaths()
{
    // Far beyond the 259 characters of the classic limit.
    QString folder = dir_->path();
    for (int i = 0; i < 6; ++i)
        folder += u'/' + QString(60, QChar(u'a' + i));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + u"/long name .txt"_s;
    QVERIFY(path.size() > 400);

    TTextHolder lines;
    lines.text = u"far away"_s;
    lines.SaveToFile(path);
    lines.text.clear();
    lines.LoadFromFile(path);
    QCOMPARE(lines.text, u"far away"_s);
}

QTEST_GUILESS_MAIN(TestStrings)
#include "test_strings.moc"
