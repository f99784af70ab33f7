// The carried themes: discovery and its failures, activation, the dark look, the not-found box.
#include "vcl/core/sysutils.h"
#include "vcl/styledata.h"
#include "vcl/stylenotfoundbox.h"
#include "vcl/themes.h"
#include "vcl/windowframe.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTest>
#include <cmath>
#include <zlib.h>

using namespace vcl;
using namespace Qt::StringLiterals;

namespace {

using Resources = std::vector<TStyleResource>;

// The order matters: kDisplayNames and the version list in carriedThemes_data run parallel to this
// list, and the discovery rows slice it by position.
const QStringList kResourceNames = {u"AQUALIGHTSLATE"_s, u"COBALTXEMEDIA"_s, u"GLOSSY"_s,
                                    u"LIGHT"_s, u"WINDOWSDARK"_s};
// Entry i is the name stored inside resource i, which can differ from the resource name:
// WINDOWSDARK holds "Windows10 Dark". Themes are requested by this name, while load errors quote
// the resource name.
const QStringList kDisplayNames = {u"Aqua Light Slate"_s, u"Cobalt XEMedia"_s, u"Glossy"_s,
                                   u"Light"_s, u"Windows10 Dark"_s};

// Reads one theme as raw bytes. A missing resource ends the whole run, since the tables built from
// it would be meaningless.
QByteArray Carried(const QString& resource)
{
    QFile file(u":/vclstyle/"_s + resource);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("carried theme %s missing", qPrintable(resource));
    return file.readAll();
}

// The five carried themes, with `change` applied to the named ones and `omit` left out.
Resources CarriedSet(const QStringList& changed = {},
                     const std::function<void(QByteArray&)>& change = {},
                     const QStringList& omit = {})
{
    // Each call reads the resources afresh, so a change made for one row cannot leak into another.
    // `change` is called just for names listed in `changed`; listing a name without passing a
    // function would throw std::bad_function_call.
    Resources set;
    for (const QString& name : kResourceNames) {
        if (omit.contains(name))
            continue;
        QByteArray data = Carried(name);
        if (changed.contains(name))
            change(data);
        set.push_back({name, data});
    }
    return set;
}

void BreakStream(QByteArray& d)
{
    // The signature fills bytes 0 to 12, so 13 and 14 are the two-byte zlib header. Read as a
    // big-endian number, that header must be a multiple of 31; flipping the lowest bit moves it by
    // one, so it no longer can be.
    d[14] = static_cast<char>(d[14] ^ 0x01); // the zlib header no longer checks
}
void BreakSignature(QByteArray& d)
{
    // Index 4 is the 'S' of "VCL_STYLE", which makes the signature unrecognisable while the stream
    // behind it stays intact.
    d[4] = 'X';
}
void OldSignature(QByteArray& d)
{
    // Both signatures are 13 bytes long, so the stream keeps its offset and the version text is
    // the single difference.
    d.replace(0, 13, "VCL_STYLE 1.0");
}
void BreakChecksum(QByteArray& d)
{
    // A zlib stream ends in an Adler-32 checksum of the unpacked data. Changing its last byte
    // leaves the packed content readable, and the mismatch shows up when the stream is read to its
    // end.
    d[d.size() - 1] = static_cast<char>(d[d.size() - 1] ^ 0x5A); // only a full decode notices
}

// Hand-made containers for the cases the carried sources cannot produce.
class Content {
public:
    // The writers return the object so that fields can be chained in file order. They write bytes
    // as told, without validation, so a test can also build malformed content.
    Content& U8(quint8 v)
    {
        bytes_.append(char(v));
        return *this;
    }
    // Numbers are stored low byte first: U16(500), which is 0x01F4, writes F4 01.
    Content& U16(quint16 v) { return U8(quint8(v)).U8(quint8(v >> 8)); }
    Content& U32(quint32 v) { return U16(quint16(v)).U16(quint16(v >> 16)); }
    // A string is a 16-bit byte count followed by the bytes, with no terminator. The count is in
    // bytes, not characters, and wraps above 65535.
    Content& Str(QByteArrayView s)
    {
        U16(quint16(s.size()));
        bytes_.append(s);
        return *this;
    }
    // Writes bytes without a count, for data that no field announces or that contradicts a count
    // written before it.
    Content& Raw(QByteArrayView s)
    {
        bytes_.append(s);
        return *this;
    }

    // name, version, no credits, Fusion, dark frame, one colour, empty sheet
    static Content Minimal(QByteArrayView name, QByteArrayView role = "Window", quint8 group = 0)
    {
        // The calls below follow the order of the format, so moving one shifts every field after
        // it. U8(0) counts the credits, U16(1) counts the colours, and the closing U32(0) is the
        // length of the sheet. The parameters let a caller spoil one field and leave the rest well
        // formed.
        Content c;
        c.Str(name)
            .Str("1.0")
            .U8(0)
            .Str("Fusion")
            .Str("dark")
            .U16(1)
            .U8(group)
            .Str(role)
            .U32(0xFF101010)
            .U32(0);
        return c;
    }

    QByteArray Container(QByteArrayView signature = "VCL_STYLE 2.0") const
    {
        // `size` goes in as the room available, and compress2 replaces it with the length actually
        // written. compressBound gives the worst case, so the buffer is large enough for any
        // content.
        uLongf size = compressBound(uLong(bytes_.size()));
        QByteArray out(qsizetype(size), '\0');
        compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(bytes_.constData()), uLong(bytes_.size()), 9);
        // Cuts the unused end of the buffer. Left in place, its zeros would be bytes after the
        // stream, which Decode is expected to reject.
        out.resize(qsizetype(size));
        return signature.toByteArray() + out;
    }

private:
    // The content before compression; Container reads it without changing it, so one object can be
    // packed more than once.
    QByteArray bytes_;
};

// Relative luminance and contrast ratio as the accessibility guidelines define them.
double Luminance(const QColor& c)
{
    // Undoes the sRGB curve for one channel before weighting, since luminance is a sum of linear
    // light. The weights add up to 1, so black gives 0 and white gives 1.
    auto channel = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
// The result does not depend on the order of the arguments and runs from 1 for equal luminance to
// 21: white on black is (1 + 0.05) / (0 + 0.05). It says nothing about which of the two is darker.
double Contrast(const QColor& a, const QColor& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour that covers most of a rectangle, and the one that stands out from it most.
std::pair<QColor, QColor> BackgroundAndInk(const QImage& image, const QRect& rect)
{
    // Forcing the alpha byte to FF counts pixels by colour alone. It also keeps the value 0 out of
    // the table, which the search below relies on.
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    // 0 is not a key, so its count reads as 0 and the first colour visited replaces it.
    QRgb background = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(background))
            background = it.key();
    // Starting from the background itself gives a contrast of 1. An area of one flat colour
    // therefore returns the same colour twice and fails the legibility checks, instead of passing
    // by accident.
    QColor ink = QColor(background);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (Contrast(QColor(it.key()), QColor(background)) > Contrast(ink, QColor(background)))
            ink = QColor(it.key());
    return {QColor(background), ink};
}

// A scroll bar whose drawing options a test can take and change.
class TBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;
    QStyleOptionSlider Option() const
    {
        // initStyleOption is protected in QScrollBar, which is why a subclass is needed to reach
        // it. The option carries the bar's current range, value, size and state.
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.subControls = QStyle::SC_All; // as the bar's own painting asks for
        return option;
    }
};

// A bar as `style` draws it on a fresh, see-through picture.
QImage DrawBar(const QStyle* style, const QStyleOptionSlider& option, const QWidget* bar)
{
    // The transparent fill makes pixels the style leaves alone compare as well: two pictures match
    // only if the same areas were painted, not just in the same colours.
    QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    style->drawComplexControl(QStyle::CC_ScrollBar, &option, &p, bar);
    return image;
}

} // namespace

Q_DECLARE_METATYPE(Resources)
Q_DECLARE_METATYPE(std::function<void(QStyleOptionSlider&)>)

class TestThemes : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each row, not just once per function, so every row starts with no
    // theme chosen and discovery still to come. Any not-found box fails the test unless the test
    // installs a handler of its own.
    void init()
    {
        TStyleManager::ResetForTesting();
        TStyleManager::SetNotFoundHandler(
            [](const QString& text) { QFAIL(qPrintable(u"unexpected box: "_s + text)); });
    }
    // Runs after failed rows too. Clearing the handler matters because notFound installs one that
    // refers to a local variable, which is gone by this point.
    void cleanup()
    {
        TStyleManager::SetNotFoundHandler({});
        TStyleManager::ResetForTesting();
    }

    void discovery_data()
    {
        // `registered` is the list expected after discovery, and an empty `failure` means that
        // nothing may be raised.
        QTest::addColumn<Resources>("resources");
        QTest::addColumn<QStringList>("registered");
        QTest::addColumn<QString>("failure");

        QTest::newRow("the carried five") << CarriedSet() << kDisplayNames << QString();
        // One bad theme is reported in the singular with quotes; the first three display names
        // plus the last one remain, so just "Light" drops out.
        QTest::newRow("LIGHT stream damaged") << CarriedSet({u"LIGHT"_s}, BreakStream)
                                              << (kDisplayNames.sliced(0, 3) << u"Windows10 Dark"_s)
                                              << u"Unable to load style 'LIGHT'"_s;
        QTest::newRow("LIGHT signature wrong")
            << CarriedSet({u"LIGHT"_s}, BreakSignature)
            << (kDisplayNames.sliced(0, 3) << u"Windows10 Dark"_s)
            << u"Unable to load style 'LIGHT'"_s;
        // The names are passed as LIGHT, GLOSSY but reported as GLOSSY,LIGHT: the message follows
        // the order of the resources, joined by commas without spaces.
        QTest::newRow("GLOSSY and LIGHT damaged")
            << CarriedSet({u"LIGHT"_s, u"GLOSSY"_s}, BreakStream)
            << QStringList{u"Aqua Light Slate"_s, u"Cobalt XEMedia"_s, u"Windows10 Dark"_s}
            << u"Unable to load styles: GLOSSY,LIGHT"_s;
        QTest::newRow("three damaged, named in resource order")
            << CarriedSet({u"WINDOWSDARK"_s, u"AQUALIGHTSLATE"_s, u"COBALTXEMEDIA"_s},
                          BreakSignature)
            << QStringList{u"Glossy"_s, u"Light"_s}
            << u"Unable to load styles: AQUALIGHTSLATE,COBALTXEMEDIA,WINDOWSDARK"_s;
        // An absent resource is not a failure. The theme is missing from the list, and the problem
        // surfaces later, when somebody asks for it.
        QTest::newRow("WINDOWSDARK missing")
            << CarriedSet({}, {}, {u"WINDOWSDARK"_s}) << kDisplayNames.sliced(0, 4) << QString();
        QTest::newRow("old signature accepted")
            << CarriedSet(kResourceNames, OldSignature) << kDisplayNames << QString();
        // Discovery reads just the front of each stream, so damage at the very end goes unnoticed
        // here. onlyRequestedThemeDecoded covers what happens later.
        QTest::newRow("broken checksum passes discovery")
            << CarriedSet({u"GLOSSY"_s}, BreakChecksum) << kDisplayNames << QString();

        Resources duplicate = CarriedSet();
        // Position 4 lies directly after LIGHT, so the copy comes second. The first holder of a
        // display name keeps it and the later resource is blamed.
        duplicate.insert(duplicate.begin() + 4, {u"LIGHT2"_s, Carried(u"LIGHT"_s)});
        QTest::newRow("duplicate display name")
            << duplicate << kDisplayNames << u"Unable to load style 'LIGHT2'"_s;
        // Names that differ in case alone count as equal, and the spelling registered first is the
        // one listed.
        QTest::newRow("duplicate differing in case")
            << Resources{{u"A"_s, Content::Minimal("Night").Container()},
                         {u"B"_s, Content::Minimal("NIGHT").Container()}}
            << QStringList{u"Night"_s} << u"Unable to load style 'B'"_s;
        // EMPTY is named before BARE, so failures follow the given order and are not sorted. Both
        // resources end before any compressed data begins, which must lead to an ordinary failure.
        QTest::newRow("empty and bare-signature resources")
            << Resources{{u"EMPTY"_s, {}},
                         {u"BARE"_s, "VCL_STYLE 2.0"},
                         {u"OK"_s, Content::Minimal("Fine").Container()}}
            << QStringList{u"Fine"_s} << u"Unable to load styles: EMPTY,BARE"_s;
        QTest::newRow("empty display name")
            << Resources{{u"NONAME"_s, Content::Minimal("").Container()}} << QStringList{}
            << u"Unable to load style 'NONAME'"_s;
        QTest::newRow("unknown signature version")
            << Resources{{u"V3"_s, Content::Minimal("Three").Container("VCL_STYLE 3.0")}}
            << QStringList{} << u"Unable to load style 'V3'"_s;
    }
    void discovery()
    {
        QFETCH(Resources, resources);
        QFETCH(QStringList, registered);
        QFETCH(QString, failure);
        // Replaces the set of resources to discover. Nothing is read yet; the StyleNames call
        // below triggers that.
        TStyleManager::ResetForTesting(resources);
        QString raised;
        // The exception is caught and compared as text, so rows without a failure pass through the
        // same check with an empty string.
        try {
            TStyleManager::StyleNames();
        } catch (const ECustomStyleException& e) {
            raised = e.Message();
        }
        QCOMPARE(raised, failure);
        // Discovery happens once: the sound themes stay registered and nothing is raised again.
        QCOMPARE(TStyleManager::StyleNames(), registered);
    }

    void discoveryFailureLeavesTrySetStyle()
    {
        // The requested theme is sound here; LIGHT is the broken one. Discovery runs inside
        // TrySetStyle and its exception escapes before anything is activated, so a single bad
        // resource stops the first request.
        TStyleManager::ResetForTesting(CarriedSet({u"LIGHT"_s}, BreakStream));
        const QString styleBefore = QApplication::style()->name();
        QVERIFY_THROWS_EXCEPTION(ECustomStyleException,
                                 TStyleManager::TrySetStyle(u"Windows10 Dark"_s, true));
        // The exception must leave no trace: no theme is active and the application keeps the
        // style it had.
        QVERIFY(!TStyleManager::IsCustomStyleActive());
        QCOMPARE(QApplication::style()->name(), styleBefore);
    }

    void notFound_data()
    {
        QTest::addColumn<Resources>("resources");
        QTest::addColumn<QString>("requested");
        QTest::newRow("WINDOWSDARK missing")
            << CarriedSet({}, {}, {u"WINDOWSDARK"_s}) << u"Windows10 Dark"_s;
        QTest::newRow("no themes at all") << Resources{} << u"Windows10 Dark"_s;
        // Apart from case, the name must match exactly; surrounding spaces are not trimmed.
        QTest::newRow("name with a trailing space") << CarriedSet() << u"Windows10 Dark "_s;
        // If the message were built by repeated placeholder substitution, a "%1" in the name could
        // be replaced in turn. It has to appear in the box unchanged.
        QTest::newRow("placeholder in the name") << CarriedSet() << u"%1 Dark"_s;
    }
    void notFound()
    {
        QFETCH(Resources, resources);
        QFETCH(QString, requested);
        TStyleManager::ResetForTesting(resources);
        QStringList shown;
        // Takes the place of the failing handler from init and records each text, so the number of
        // boxes can be checked as well as the wording.
        TStyleManager::SetNotFoundHandler([&](const QString& text) { shown.append(text); });
        const QPalette paletteBefore = QApplication::palette();
        const QString styleBefore = QApplication::style()->name();

        // The second argument decides whether a miss is announced. The silent call comes first, so
        // an empty list proves that it showed nothing, and the next call must add exactly one
        // entry.
        QVERIFY(!TStyleManager::TrySetStyle(requested, false));
        QCOMPARE(shown, QStringList{});
        QVERIFY(!TStyleManager::TrySetStyle(requested, true));
        QCOMPARE(shown, QStringList{u"Style '"_s + requested + u"' not found"_s});

        QVERIFY(!TStyleManager::IsCustomStyleActive());
        QCOMPARE(TStyleManager::ActiveStyleName(), QString());
        QCOMPARE(QApplication::style()->name(), styleBefore);
        QCOMPARE(QApplication::palette(), paletteBefore);
        // An empty variant means that no theme has set a look for the window frame.
        QCOMPARE(TWindowFrame::Variant(), QString());
    }

    void nameIgnoresCase_data()
    {
        QTest::addColumn<QString>("requested");
        QTest::newRow("as carried") << u"Windows10 Dark"_s;
        QTest::newRow("lower") << u"windows10 dark"_s;
        QTest::newRow("upper") << u"WINDOWS10 DARK"_s;
        QTest::newRow("mixed") << u"wINDOWS10 dARK"_s;
    }
    void nameIgnoresCase()
    {
        QFETCH(QString, requested);
        QVERIFY(TStyleManager::TrySetStyle(requested, true));
        QVERIFY(TStyleManager::IsCustomStyleActive());
        // The reported name is the carried spelling, not the one requested, so callers can compare
        // it with StyleNames.
        QCOMPARE(TStyleManager::ActiveStyleName(), u"Windows10 Dark"_s);
    }

    // A theme whose drawing data is broken past its header is registered, and only fails when
    // it is the one requested: the others are never decoded.
    void onlyRequestedThemeDecoded()
    {
        TStyleManager::ResetForTesting(CarriedSet({u"GLOSSY"_s, u"LIGHT"_s}, BreakChecksum));
        QVERIFY(TStyleManager::TrySetStyle(u"Windows10 Dark"_s, true));
        try {
            // The lower-case request shows that the theme is found by its name, while the error
            // quotes the resource, GLOSSY.
            TStyleManager::TrySetStyle(u"glossy"_s, true);
            QFAIL("a damaged theme was activated");
        } catch (const ECustomStyleException& e) {
            QCOMPARE(e.Message(), u"Unable to load style 'GLOSSY'"_s);
        }
        // A failed switch must keep the earlier theme active, which requires decoding the new one
        // completely before replacing anything.
        QCOMPARE(TStyleManager::ActiveStyleName(), u"Windows10 Dark"_s);
    }

    void carriedThemes_data()
    {
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        // These are the themes' own versions, in the order of kResourceNames. They are independent
        // of the signature: LIGHT is version 1.0 inside a "VCL_STYLE 2.0" container.
        const QStringList versions = {u"2.0"_s, u"1.0"_s, u"2.0"_s, u"1.0"_s, u"2.0"_s};
        for (qsizetype i = 0; i < kResourceNames.size(); ++i)
            QTest::newRow(qPrintable(kResourceNames[i]))
                << kResourceNames[i] << kDisplayNames[i] << versions[i];
    }
    void carriedThemes()
    {
        QFETCH(QString, resource);
        QFETCH(QString, name);
        QFETCH(QString, version);
        const QByteArray blob = Carried(resource);
        QVERIFY(blob.startsWith("VCL_STYLE 2.0"));
        // The header and the full decode are separate paths through the same bytes, so both are
        // checked for the name they return.
        const auto header = TStyleData::ReadHeader(blob);
        QVERIFY(header);
        QCOMPARE(header->Name, name);
        QCOMPARE(header->Version, version);

        const auto data = TStyleData::Decode(blob);
        QVERIFY(data);
        QCOMPARE(data->Name, name);
        QVERIFY(!data->Credits.isEmpty());
        // QStyleFactory::create returns null for an unknown key, so each theme must name a style
        // this Qt installation offers.
        QVERIFY(QStyleFactory::keys().contains(data->StyleName, Qt::CaseInsensitive));
        // An unfocused text area shows no selection: its inactive highlight is its background.
        const QPalette p = data->Palette(QPalette());
        QCOMPARE(p.color(QPalette::Inactive, QPalette::Highlight),
                 p.color(QPalette::Inactive, QPalette::Base));
        QCOMPARE(p.color(QPalette::Inactive, QPalette::HighlightedText),
                 p.color(QPalette::Inactive, QPalette::Text));

        // Activation must end in the same colours as the direct decode; the window colour stands
        // in for the whole palette.
        QVERIFY(TStyleManager::TrySetStyle(name, false));
        QCOMPARE(TStyleManager::ActiveStyleName(), name);
        QCOMPARE(QApplication::palette().color(QPalette::Window), p.color(QPalette::Window));
    }

    void decodeRejects_data()
    {
        QTest::addColumn<QByteArray>("blob");
        QTest::addColumn<bool>("headerReads");
        QTest::addColumn<bool>("decodes");
        // The extra byte is packed together with the content, so the stream itself is valid and
        // the surplus shows up when all fields have been read. The "junk" row puts its surplus
        // behind the stream instead.
        auto trailing = Content::Minimal("Tail");
        trailing.Raw("x");
        const QByteArray good = Content::Minimal("Good").Container();
        QTest::newRow("sound") << good << true << true;
        // ReadHeader stops before the colours, so from here to the shortened stream the header
        // still reads while Decode fails.
        QTest::newRow("unknown colour role")
            << Content::Minimal("Bad", "Colour").Container() << true << false;
        QTest::newRow("placeholder role NoRole")
            << Content::Minimal("Bad", "NoRole").Container() << true << false;
        // The default group 0 decodes, as the "sound" row shows, whereas 4 has to be refused.
        QTest::newRow("colour group out of range")
            << Content::Minimal("Bad", "Window", 4).Container() << true << false;
        QTest::newRow("bytes after the content") << trailing.Container() << true << false;
        QTest::newRow("bytes after the stream") << good + "junk" << true << false;
        // The last four bytes are the checksum, so cutting six also removes two bytes of packed
        // data. The name sits at the front and can still be unpacked.
        QTest::newRow("stream cut short") << good.left(good.size() - 6) << true << false;
        QTest::newRow("name not UTF-8")
            << Content::Minimal("\xff\xfe").Container() << false << false;
        // The count promises 500 bytes and five follow. The reader must compare the count with
        // what is left before taking the string.
        QTest::newRow("name longer than the stream")
            << Content().U16(500).Raw("short").Container() << false << false;
        // 'z' is 0x7A, and its low four bits are 10, where a zlib header needs 8 for deflate, so
        // not even the name can be unpacked.
        QTest::newRow("not a zlib stream")
            << QByteArray("VCL_STYLE 2.0") + QByteArray(64, 'z') << false << false;
    }
    void decodeRejects()
    {
        QFETCH(QByteArray, blob);
        QFETCH(bool, headerReads);
        QFETCH(bool, decodes);
        QCOMPARE(TStyleData::ReadHeader(blob).has_value(), headerReads);
        QCOMPARE(TStyleData::Decode(blob).has_value(), decodes);
    }

    void darkLookApplied()
    {
        QVERIFY(TStyleManager::TrySetStyle(u"Windows10 Dark"_s, true));
        QCOMPARE(TWindowFrame::Variant(), u"dark"_s);

        // Widgets made afterwards, including those a desktop theme may give palettes of their own.
        QPlainTextEdit edit;
        QMenu menu;
        for (const QPalette& p : {edit.palette(), menu.palette(), QApplication::palette()}) {
            // Lightness runs from 0 to 255, so these limits demand backgrounds near black and text
            // near white without fixing exact colours.
            QVERIFY(p.color(QPalette::Base).lightness() < 48);
            QVERIFY(p.color(QPalette::Window).lightness() < 48);
            QVERIFY(p.color(QPalette::Text).lightness() > 220);
        }
        const QPalette p = edit.palette();
        QCOMPARE(p.color(QPalette::Inactive, QPalette::Highlight),
                 p.color(QPalette::Inactive, QPalette::Base));
        QCOMPARE(p.color(QPalette::Inactive, QPalette::HighlightedText),
                 p.color(QPalette::Inactive, QPalette::Text));
        // The inactive selection is meant to vanish into the background; the active one must not,
        // or selected text could not be seen.
        QVERIFY(p.color(QPalette::Active, QPalette::Highlight) !=
                p.color(QPalette::Active, QPalette::Base));
    }

    void darkContrast_data()
    {
        QTest::addColumn<QPalette::ColorGroup>("group");
        QTest::addColumn<QPalette::ColorRole>("text");
        QTest::addColumn<QPalette::ColorRole>("background");
        // Two groups with seven pairs each give 14 rows. Disabled colours are not held to this
        // limit.
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            const QByteArray g = group == QPalette::Active ? "active " : "inactive ";
            // The outer QByteArray turns the concatenation into a real byte array, which lives
            // until the end of the statement; newRow copies the text.
            QTest::newRow(QByteArray(g + "window text").constData())
                << group << QPalette::WindowText << QPalette::Window;
            QTest::newRow(QByteArray(g + "base text").constData())
                << group << QPalette::Text << QPalette::Base;
            QTest::newRow(QByteArray(g + "alternate base text").constData())
                << group << QPalette::Text << QPalette::AlternateBase;
            QTest::newRow(QByteArray(g + "button text").constData())
                << group << QPalette::ButtonText << QPalette::Button;
            QTest::newRow(QByteArray(g + "highlighted text").constData())
                << group << QPalette::HighlightedText << QPalette::Highlight;
            QTest::newRow(QByteArray(g + "tooltip text").constData())
                << group << QPalette::ToolTipText << QPalette::ToolTipBase;
            QTest::newRow(QByteArray(g + "link").constData())
                << group << QPalette::Link << QPalette::Base;
        }
    }
    void darkContrast()
    {
        QFETCH(QPalette::ColorGroup, group);
        QFETCH(QPalette::ColorRole, text);
        QFETCH(QPalette::ColorRole, background);
        QVERIFY(TStyleManager::TrySetStyle(u"Windows10 Dark"_s, true));
        const QPalette p = QApplication::palette();
        const double ratio = Contrast(p.color(group, text), p.color(group, background));
        // 4.5 is the minimum ratio the accessibility guidelines ask for normal text. The message
        // prints the measured ratio with two decimals.
        QVERIFY2(ratio >= 4.5, qPrintable(u"contrast %1:1"_s.arg(ratio, 0, 'f', 2)));
        // Contrast is symmetric, so dark text on a light ground would pass the line above. This
        // check makes sure that the background is the darker one.
        QVERIFY(Luminance(p.color(group, background)) < Luminance(p.color(group, text)));
    }

    // What a drop-down actually draws: its items, check mark and shortcut column legible, and
    // the separator visible against the menu's background.
    void darkMenuRendering()
    {
        QVERIFY(TStyleManager::TrySetStyle(u"Windows10 Dark"_s, true));
        QMenu menu;
        menu.addAction(u"Open"_s)->setShortcut(QKeySequence(u"Ctrl+O"_s));
        menu.addSeparator();
        QAction* wrap = menu.addAction(u"Wrap"_s);
        wrap->setCheckable(true);
        wrap->setChecked(true);
        wrap->setShortcut(QKeySequence(u"Ctrl+M"_s));
        // Polishing applies the style and style sheet, which can change fonts and margins, so it
        // has to come before the size is taken.
        menu.ensurePolished();
        menu.resize(menu.sizeHint());
        const QImage image = menu.grab().toImage();
        const qreal dpr = image.devicePixelRatio();
        // Widget geometry is in logical pixels, the grabbed picture in device pixels. At a ratio
        // of 2, an item at (10, 5) sized 60 by 20 becomes (20, 10) sized 120 by 40.
        auto scaled = [dpr](QRect r) {
            return QRect((QRectF(r).topLeft() * dpr).toPoint(), (QSizeF(r.size()) * dpr).toSize());
        };

        const QRect open = menu.actionGeometry(menu.actions().at(0));
        const QRect separator = menu.actionGeometry(menu.actions().at(1));
        const QRect wrapped = menu.actionGeometry(wrap);
        const auto [background, ink] = BackgroundAndInk(image, scaled(open));
        // Light text on a light menu cannot slip through: the ground must be dark in absolute
        // terms, and the text must stand out from it.
        QVERIFY(Luminance(background) < 0.05);
        QVERIFY2(Contrast(background, ink) >= 4.5, qPrintable(ink.name()));

        // The check mark sits in a square at the item's left, the shortcut in its right third.
        const int third = wrapped.width() / 3;
        // Each part is measured alone, because the item's label would otherwise supply the
        // contrast and hide an unreadable check mark or shortcut.
        for (const QRect& part :
             {QRect(wrapped.left(), wrapped.top(), wrapped.height(), wrapped.height()),
              QRect(wrapped.right() - third, wrapped.top(), third, wrapped.height())}) {
            const auto [bg, mark] = BackgroundAndInk(image, scaled(part));
            QVERIFY2(Contrast(bg, mark) >= 4.5, qPrintable(mark.name())); // check mark; shortcut
        }
        const auto [sepBackground, line] = BackgroundAndInk(image, scaled(separator));
        // A thin line is not text, so a lower ratio is enough. A separator that was not drawn
        // would give 1.
        QVERIFY2(Contrast(sepBackground, line) >= 2.0, qPrintable(line.name()));
    }

    // The bars look exactly as the theme's own style draws them, each state and position in
    // turn: copies served again must be of the same rectangles, and only of them.
    void darkScrollBarPixels_data()
    {
        using TChange = std::function<void(QStyleOptionSlider&)>;
        QTest::addColumn<Qt::Orientation>("orientation");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("page");
        // The values are set one after another on the same bar, so both their order and their
        // repeats are part of the test.
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<TChange>("change");
        const TChange none = [](QStyleOptionSlider&) {};
        // 0 and 100 come back after other values, to compare a repeated picture, and 99 next to
        // 100 checks that a small move is not answered with its neighbour's picture.
        const QList<int> someValues{0, 50, 100, 0, 99, 100};
        QTest::newRow("vertical") << Qt::Vertical << QSize(16, 400) << 100 << 10 << someValues
                                  << none;
        // With six million steps on 900 pixels, one step is about 0.00015 of a pixel. Neighbouring
        // values can fall on the same pixel, and rounding in the handle's position becomes
        // visible.
        QTest::newRow("vertical, a line more at the end of millions")
            << Qt::Vertical << QSize(16, 900) << 6'000'000 << 50
            << QList<int>{6'000'000, 5'999'999, 6'000'000, 0, 1, 3'000'000} << none;
        QTest::newRow("horizontal") << Qt::Horizontal << QSize(600, 16) << 1000 << 600
                                    << QList<int>{0, 400, 1000, 0} << none;
        // The value stays the same while the direction mirrors the bar, so a picture chosen by
        // value alone would be wrong.
        QTest::newRow("horizontal, right to left")
            << Qt::Horizontal << QSize(600, 16) << 1000 << 600 << QList<int>{0, 400, 0}
            << TChange([](QStyleOptionSlider& o) { o.direction = Qt::RightToLeft; });
        QTest::newRow("disabled") << Qt::Vertical << QSize(16, 400) << 100 << 10 << someValues
                                  << TChange([](QStyleOptionSlider& o) {
                                         o.state &= ~QStyle::State_Enabled;
                                     });
        QTest::newRow("handle under the pointer")
            << Qt::Vertical << QSize(16, 400) << 100 << 10 << someValues
            << TChange([](QStyleOptionSlider& o) {
                   // Hovering takes both settings: the state says that the pointer is over the
                   // bar, and the active part says where.
                   o.state |= QStyle::State_MouseOver;
                   o.activeSubControls = QStyle::SC_ScrollBarSlider;
               });
        QTest::newRow("arrow pressed")
            << Qt::Horizontal << QSize(600, 16) << 1000 << 600 << QList<int>{0, 400, 0}
            << TChange([](QStyleOptionSlider& o) {
                   o.state |= QStyle::State_Sunken;
                   o.activeSubControls = QStyle::SC_ScrollBarAddLine;
               });
        QTest::newRow("window inactive")
            << Qt::Vertical << QSize(16, 400) << 100 << 10 << someValues
            << TChange([](QStyleOptionSlider& o) { o.state &= ~QStyle::State_Active; });
    }
    void darkScrollBarPixels()
    {
        using TChange = std::function<void(QStyleOptionSlider&)>;
        QFETCH(Qt::Orientation, orientation);
        QFETCH(QSize, size);
        QFETCH(int, maximum);
        QFETCH(int, page);
        QFETCH(QList<int>, values);
        QFETCH(TChange, change);
        QVERIFY(TStyleManager::TrySetStyle(u"Windows10 Dark"_s, true));
        const auto theme = TStyleData::Decode(Carried(u"WINDOWSDARK"_s));
        QVERIFY(theme);
        // Declared before the bars so that it is destroyed after them: setStyle does not take
        // ownership, and `before` uses this style for as long as it lives.
        const std::unique_ptr<QStyle> own(QStyleFactory::create(theme->StyleName));
        QVERIFY(own);

        // The same bar in the theme's own style, painted as a widget as it was before pictures.
        TBar bar(orientation);
        TBar before(orientation);
        before.setStyle(own.get());
        // Both bars get identical size, range and page step, so any difference in the pictures
        // comes from the style. Polishing prepares them without showing them.
        for (TBar* b : {&bar, &before}) {
            b->resize(size);
            b->setRange(0, maximum);
            b->setPageStep(page);
            b->ensurePolished();
        }
        const auto paint = [&](QWidget& b) {
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            // The flags leave out the window background, so areas the bar does not paint stay
            // transparent in both pictures.
            b.render(&image, {}, {}, QWidget::DrawChildren);
            return image;
        };
        for (const int value : values) {
            bar.setValue(value);
            before.setValue(value);
            QStyleOptionSlider option = bar.Option();
            // The change affects this option alone. The widgets keep their normal state, so the
            // paint comparison below covers position and size but not the altered states.
            change(option);
            // The same option and widget go to both styles, which leaves the style as the single
            // variable.
            QCOMPARE(DrawBar(QApplication::style(), option, &bar),
                     DrawBar(own.get(), option, &bar));
            // Through the widget's own painting, and the application's style sheet over it.
            QCOMPARE(paint(bar), paint(before));
        }
    }

    void notFoundBox()
    {
        TStyleNotFoundBox box(u"Style 'Windows10 Dark' not found"_s);
        QCOMPARE(box.windowTitle(), u"Error"_s);
        QCOMPARE(box.text(), u"Style 'Windows10 Dark' not found"_s);
        QCOMPARE(box.icon(), QMessageBox::Critical);
        QCOMPARE(box.buttons().size(), 1);
        QCOMPARE(box.buttons().constFirst()->text(), u"&Close"_s);
        // A message box without an escape button would ignore the Escape key, so the close button
        // must hold that role.
        QCOMPARE(box.escapeButton(), box.CloseButton());

        box.show();
        // The frame and final position are known once the window is on screen, so the centre
        // cannot be measured earlier.
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
        // The distance adds the horizontal and vertical offsets. Two pixels allow for rounding
        // when a size is odd.
        QVERIFY2((box.frameGeometry().center() - centre).manhattanLength() <= 2,
                 qPrintable(u"%1,%2"_s.arg(box.frameGeometry().center().x())
                                .arg(box.frameGeometry().center().y())));
        // Ctrl+C copies the box as text, with the access-key marker gone.
        QGuiApplication::clipboard()->setText(u"stale"_s);
        // The clipboard was just filled with other text, so the comparison below cannot succeed on
        // something left over from before.
        QTest::keySequence(&box, QKeySequence::Copy);
        // The three spaces after "Close" and the final line break belong to the expected text, so
        // trimming would break the match.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 u"---------------------------\nError\n---------------------------\n"
                 u"Style 'Windows10 Dark' not found\n---------------------------\nClose   \n"
                 u"---------------------------\n"_s);
        // Copying must leave the box open, and the Escape check below needs it to be visible
        // still.
        QVERIFY(box.isVisible());

        QTest::keyClick(&box, Qt::Key_Escape);
        // Closing may take a few turns of the event loop, so the check is repeated until it holds
        // or times out.
        QTRY_VERIFY(!box.isVisible());
        QCOMPARE(box.clickedButton(), box.CloseButton());
    }
};

// This suite needs a full QApplication, since it builds widgets and changes the application's
// style and palette.
QTEST_MAIN(TestThemes)
#include "test_themes.moc"
