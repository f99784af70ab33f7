// What the accessibility bridge reads from a text view and what it is told: ranges, caret and
// selection, units at an offset, attributes, edits that undo, and change events that carry
// only the changed text, even at the end of a 10 M-unit line.
#include "text/textaccess.h"
#include "text/textaccessevents.h"
#include "text/store/textunits.h"
#include "text/textview.h"

#include <QAccessible>
#include <QTest>
#include <utility>
#include <vector>
#if __has_include(<qpa/qplatformaccessibility.h>)
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#endif

using namespace Qt::StringLiterals;
using text::TextView;

namespace {

// A surrogate pair, a CR LF, an empty line and a line of words and separators.
const QString kSample = u"a\U0001F600b\r\n\r\nfoo_bar.baz  qux(1, 2)"_s;

// Holds one event in a shape that fits each kind listen() records. For a selection change,
// position is the selection's start and inserted holds its end as decimal digits; a caret move
// leaves both strings empty through the default initialisers.
struct Heard {
    QAccessible::Event type;
    int position;
    QString removed = {};
    QString inserted = {};
};

// The update handler is a plain function pointer and can capture nothing, so the events collect in
// a global. show() empties it as its last step, and a test clears it again after any set-up whose
// events should not count.
std::vector<Heard> heard;

// What a screen reader's arrival does: only the platform layer can say that one listens.
void setScreenReader(bool listening)
{
#if __has_include(<qpa/qplatformaccessibility.h>)
    // The platform may offer no accessibility object, so the pointer is tested first. setActive()
    // also sets what QAccessible::isActive() returns, which is what REQUIRE_LISTENER() looks at.
    if (QPlatformAccessibility* platform =
            QGuiApplicationPrivate::platformIntegration()->accessibility())
        platform->setActive(listening);
#else
    Q_UNUSED(listening);
#endif
}

// This has to be a macro: QSKIP returns from the function it stands in, so in a helper it would
// leave only the helper. It tests the outcome, not the header, so it also skips when the platform
// has no accessibility object to switch on.
#define REQUIRE_LISTENER()                                                                         \
    if (!QAccessible::isActive())                                                                  \
    QSKIP("Qt's private headers are needed to report a listening screen reader offscreen")

// Runs in place of Qt's own delivery for every accessibility update in the process. The event
// belongs to the sender and lasts only for the call, so what the tests need is copied out. The
// event's type decides which subclass the cast may name.
void listen(QAccessibleEvent* event)
{
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
        heard.push_back({e->type(), e->changePosition(), {}, e->textInserted()});
        break;
    }
    case QAccessible::TextRemoved: {
        const auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
        heard.push_back({e->type(), e->changePosition(), e->textRemoved(), {}});
        break;
    }
    case QAccessible::TextUpdated: {
        const auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
        heard.push_back({e->type(), e->changePosition(), e->textRemoved(), e->textInserted()});
        break;
    }
    case QAccessible::TextCaretMoved:
        heard.push_back(
            {event->type(), static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition()});
        break;
    case QAccessible::TextSelectionChanged: {
        const auto* e = static_cast<QAccessibleTextSelectionEvent*>(event);
        // The end travels as text in inserted, so that Heard needs no field for selections alone;
        // changeEvents() therefore compares it with "15" and not with a number.
        heard.push_back({e->type(), e->selectionStart(), {}, QString::number(e->selectionEnd())});
        break;
    }
    // Focus, state and other events that come with showing a window are dropped here, so they
    // cannot disturb the tests that expect an empty list.
    default:
        break;
    }
}

std::vector<Heard> heardOf(QAccessible::Event type)
{
    std::vector<Heard> of;
    std::copy_if(heard.begin(), heard.end(), std::back_inserter(of),
                 [&](const Heard& h) { return h.type == type; });
    return of;
}

// Takes the three text events together, in the order they came. A change reported as a removal and
// then an insertion where one update is expected gives two entries and fails the comparison, which
// filtering by a single type would not reveal.
std::vector<Heard> heardTextChanges()
{
    std::vector<Heard> changes;
    std::copy_if(heard.begin(), heard.end(), std::back_inserter(changes), [](const Heard& h) {
        return h.type == QAccessible::TextInserted || h.type == QAccessible::TextRemoved ||
               h.type == QAccessible::TextUpdated;
    });
    return changes;
}

// One line per event, for comparisons that show what differs.
QStringList describe(const std::vector<Heard>& events)
{
    QStringList lines;
    // The two strings go in through one arg() call, which fills %3 and %4 in a single pass. With
    // separate calls, a removed text that itself held "%4" would be filled in by the next one.
    for (const Heard& h : events)
        lines << u"%1 at %2: -\"%3\" +\"%4\""_s.arg(int(h.type))
                     .arg(h.position)
                     .arg(h.removed, h.inserted);
    return lines;
}

// "name:value;" pairs; a backslash keeps the next character from ending a name or a value.
QMap<QString, QString> parseAttributes(const QString& attributes)
{
    // A name counts as missing while it is a null string, so only the first colon of a pair
    // separates and later ones stay in the value. std::exchange hands the collected text on and
    // leaves a null string behind for the next pair. Text after the last semicolon is not stored.
    QMap<QString, QString> map;
    QString name;
    QString field;
    for (qsizetype i = 0; i < attributes.size(); ++i) {
        const QChar c = attributes[i];
        // The backslash is kept along with the character it protects, so expected values must
        // contain it too. The bounds test makes a backslash at the very end an ordinary character
        // instead of reading past the string.
        if (c == u'\\' && i + 1 < attributes.size()) {
            field += c;
            field += attributes[++i];
        } else if (c == u':' && name.isNull()) {
            name = std::exchange(field, QString());
        } else if (c == u';') {
            map.insert(std::exchange(name, QString()), std::exchange(field, QString()));
        } else {
            field += c;
        }
    }
    return map;
}

// Chooses between textBeforeOffset(), textAtOffset() and textAfterOffset() in units(). The value
// passes through the data table as an int.
enum Which { Before, At, After };

} // namespace

// Qt Test calls init() and cleanup() around every data row, so each row gets a new view showing
// kSample, with the caret at 0 and no undo history from another row. Tests that need other text
// call show() again, which replaces the view and the interface together.
class TestTextAccess : public QObject {
    Q_OBJECT

    std::unique_ptr<TextView> view_;
    // Borrowed: QAccessible keeps the interface and deletes it when the view goes. Anything
    // obtained from it must be fetched again after show().
    QAccessibleInterface* iface_ = nullptr;

    // Looks the interface up at each call and does not store it, so a test that calls show()
    // midway goes on with the new view.
    QAccessibleTextInterface* textIface() const { return iface_->textInterface(); }
    void show(const QString& text)
    {
        view_ = std::make_unique<TextView>();
        // The size is fixed and small so that a text of 300 lines cannot fit, which geometry()
        // needs for a line that starts out of sight.
        view_->resize(400, 300);
        view_->document().setStore(text::TextStore(text));
        view_->show();
        QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
        iface_ = QAccessible::queryAccessibleInterface(view_.get());
        QVERIFY(iface_);
        // Comes last, so that events from loading the text and showing the window are not taken
        // for those of the test.
        heard.clear();
    }

private slots:
    void initTestCase()
    {
        // The factory must be in place before show() first asks for an interface, or Qt would
        // answer with its general one for widgets. Both installations hold for the whole process,
        // so once before all tests is enough.
        text::installTextViewAccessibility();
        QAccessible::installUpdateHandler(listen);
    }

    void init()
    {
        // Switched on before every row, because silentWhenNoClientListens() switches it off for a
        // while and could stop in between if a check failed.
        setScreenReader(true);
        show(kSample);
    }

    void cleanup()
    {
        // The borrowed pointer is dropped before the view, since destroying the view also ends the
        // interface it points to.
        iface_ = nullptr;
        view_.reset();
    }

    void roleStatesAndInterfaces()
    {
        // Proves that the installed factory made the interface; Qt's general widget interface
        // would fail the cast.
        QVERIFY(dynamic_cast<text::TextViewAccessible*>(iface_));
        QCOMPARE(iface_->role(), QAccessible::EditableText);
        QVERIFY(iface_->textInterface());
        QVERIFY(iface_->editableTextInterface());
        QVERIFY(iface_->valueInterface());
        QVERIFY(iface_->actionInterface());
        view_->activateWindow();
        view_->setFocus();
        // Focus arrives through the event loop after the window becomes active, so this polls for
        // it. state() returns a snapshot and must be read afterwards, or focused could still be
        // false.
        QTRY_VERIFY(view_->hasFocus());
        const QAccessible::State state = iface_->state();
        QVERIFY(state.multiLine);
        QVERIFY(state.selectableText);
        QVERIFY(state.editable);
        QVERIFY(state.focusable);
        QVERIFY(state.focused);
        QVERIFY(!state.readOnly);
    }

    void textRanges_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("expected");
        // Offsets count UTF-16 units and the end is exclusive. In kSample, a is 0, the pair 1 and
        // 2, b 3, the breaks 4 to 7, foo_bar 8 to 14, the dot 15, baz 16 to 18, two spaces 19 and
        // 20, qux 21 to 23, and the closing bracket 29, which makes 30 units. The tables below use
        // the same offsets.
        QTest::newRow("all, end -1") << 0 << -1 << kSample;
        QTest::newRow("the pair") << 1 << 3 << u"\U0001F600"_s;
        QTest::newRow("across CR LF") << 3 << 6 << u"b\r\n"_s;
        QTest::newRow("the empty line's break") << 6 << 8 << u"\r\n"_s;
        QTest::newRow("a word") << 8 << 15 << u"foo_bar"_s;
        // An end beyond the text is cut to 30, which leaves units 28 and 29. A start behind its
        // end, as in the next row, yields an empty string; the ends are not swapped.
        QTest::newRow("past the end") << 28 << 99 << u"2)"_s;
        QTest::newRow("reversed") << 9 << 8 << QString();
    }
    void textRanges()
    {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, expected);
        QCOMPARE(textIface()->characterCount(), int(kSample.size()));
        QCOMPARE(textIface()->text(start, end), expected);
    }

    void caretAndSelection()
    {
        textIface()->setCursorPosition(3);
        QCOMPARE(textIface()->cursorPosition(), 3);
        QCOMPARE(view_->caret(), 3);
        // Offset 2 lies between the two halves of the pair, so the caret goes back to 1 and not on
        // to 3.
        textIface()->setCursorPosition(2); // inside the pair: the view keeps it whole
        QCOMPARE(textIface()->cursorPosition(), 1);
        QCOMPARE(textIface()->selectionCount(), 0);

        // The first argument is the index of the selection, then come the anchor and the caret.
        // The caret therefore ends at 15, the second offset.
        textIface()->setSelection(0, 8, 15);
        QCOMPARE(textIface()->selectionCount(), 1);
        int start = -1;
        int end = -1;
        textIface()->selection(0, &start, &end);
        QCOMPARE(start, 8);
        QCOMPARE(end, 15);
        QCOMPARE(view_->selectedText(), u"foo_bar"_s);
        QCOMPARE(textIface()->cursorPosition(), 15);

        textIface()->addSelection(16, 19); // one selection only: it replaces the first
        textIface()->selection(0, &start, &end);
        QCOMPARE(start, 16);
        QCOMPARE(end, 19);
        textIface()->setSelection(0, 19, 16); // backwards: the caret at its start
        QCOMPARE(view_->caret(), 16);
        QCOMPARE(view_->anchor(), 19);

        // Removing the selection collapses it to the caret at 16, not to the anchor at 19.
        textIface()->removeSelection(0);
        QCOMPARE(textIface()->selectionCount(), 0);
        QCOMPARE(textIface()->cursorPosition(), 16);
    }

    // Extents on the screen and hit tests agree, and scrolling brings a far line into view.
    void geometry()
    {
        // Each offset is the first unit of a visible character: line starts, the pair, a letter
        // within a word and the last bracket. The centre of its rectangle must lead back to the
        // same offset, so a hit test that rounded to the next character would fail.
        for (const int offset : {0, 1, 3, 8, 12, 29}) {
            const QRect rect = textIface()->characterRect(offset);
            QVERIFY2(rect.width() > 0 && rect.height() > 0, qPrintable(QString::number(offset)));
            QCOMPARE(textIface()->offsetAtPoint(rect.center()), offset);
        }
        // The interface works in screen coordinates, so the viewport is mapped to them before it
        // is compared. A point outside it has no offset and gives -1.
        const QRect area(view_->viewport()->mapToGlobal(QPoint(0, 0)), view_->viewport()->size());
        QVERIFY(area.contains(textIface()->characterRect(0)));
        QCOMPARE(textIface()->offsetAtPoint(area.bottomRight() + QPoint(5, 5)), -1);
        // Offset 31 is past the end position 30 and has no rectangle.
        QVERIFY(!textIface()->characterRect(31).isValid());

        QString lines;
        for (int i = 0; i < 300; ++i)
            lines += u"line %1\r\n"_s.arg(i, 3, 10, QChar(u'0'));
        show(lines);
        const int far = int(lines.indexOf(u"line 250"));
        QVERIFY(!area.contains(textIface()->characterRect(far)));
        textIface()->scrollToSubstring(far, far + 8);
        QVERIFY(area.contains(textIface()->characterRect(far)));
        QCOMPARE(view_->caret(), 0); // scrolling leaves the caret where it was
        QCOMPARE(textIface()->offsetAtPoint(textIface()->characterRect(far).center()), far);
    }

    void units_data()
    {
        QTest::addColumn<int>("boundary");
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        // Turns the enums into ints, so the columns need no registered types, and units() casts
        // the boundary back. A row with an empty text and -1, -1 stands for a unit that does not
        // exist.
        const auto row = [](const char* name, QAccessible::TextBoundaryType boundary, Which which,
                            int offset, const QString& expected, int start, int end) {
            QTest::newRow(name) << int(boundary) << int(which) << offset << expected << start
                                << end;
        };
        const QString pair = u"\U0001F600"_s;
        row("char at a", QAccessible::CharBoundary, At, 0, u"a"_s, 0, 1);
        row("char at the pair", QAccessible::CharBoundary, At, 1, pair, 1, 3);
        row("char inside the pair", QAccessible::CharBoundary, At, 2, pair, 1, 3);
        row("char at CR LF", QAccessible::CharBoundary, At, 4, u"\r\n"_s, 4, 6);
        row("char before b", QAccessible::CharBoundary, Before, 3, pair, 1, 3);
        row("char after b", QAccessible::CharBoundary, After, 3, u"\r\n"_s, 4, 6);
        row("char before the start", QAccessible::CharBoundary, Before, 0, {}, -1, -1);
        // The end position is a valid place for a character but holds none, so it gives an empty
        // unit at 30, 30. This differs from -1, -1, which the row after the last character
        // expects.
        row("char at the end", QAccessible::CharBoundary, At, 30, u""_s, 30, 30);
        // An offset of -1 means the end of the text, so the character before it is the one at 29.
        row("char before the end", QAccessible::CharBoundary, Before, -1, u")"_s, 29, 30);
        row("char after the last", QAccessible::CharBoundary, After, 29, {}, -1, -1);
        // A word takes the spaces or the break that follow it, so words cover the text without
        // gaps. Here a, the pair, b and CR LF make one unit from 0 to 6, and the empty line's
        // break is a unit by itself.
        row("word with its break", QAccessible::WordBoundary, At, 1, u"a\U0001F600b\r\n"_s, 0, 6);
        row("word of the empty line", QAccessible::WordBoundary, At, 7, u"\r\n"_s, 6, 8);
        row("word with underscore", QAccessible::WordBoundary, At, 11, u"foo_bar"_s, 8, 15);
        row("separator alone", QAccessible::WordBoundary, At, 15, u"."_s, 15, 16);
        row("word with its spaces", QAccessible::WordBoundary, At, 20, u"baz  "_s, 16, 21);
        // Offset 27 is the space after the comma at 26. Separators also take the space behind
        // them, so the unit starts before the offset asked for.
        row("separators then space", QAccessible::WordBoundary, At, 27, u", "_s, 26, 28);
        row("word before qux", QAccessible::WordBoundary, Before, 22, u"baz  "_s, 16, 21);
        row("word after foo_bar", QAccessible::WordBoundary, After, 8, u"."_s, 15, 16);
        row("word across lines", QAccessible::WordBoundary, Before, 8, u"\r\n"_s, 6, 8);
        // At the end position a word query gives the last word, unlike a character query, which
        // gives an empty unit there.
        row("word at the end", QAccessible::WordBoundary, At, 30, u")"_s, 29, 30);
        row("line with its break", QAccessible::LineBoundary, At, 2, u"a\U0001F600b\r\n"_s, 0, 6);
        row("line inside CR LF", QAccessible::LineBoundary, At, 5, u"a\U0001F600b\r\n"_s, 0, 6);
        row("empty line", QAccessible::LineBoundary, At, 6, u"\r\n"_s, 6, 8);
        row("line before", QAccessible::LineBoundary, Before, 9, u"\r\n"_s, 6, 8);
        row("line after", QAccessible::LineBoundary, After, 0, u"\r\n"_s, 6, 8);
        row("line at the end", QAccessible::LineBoundary, At, 30, kSample.mid(8), 8, 30);
        row("no line after the last", QAccessible::LineBoundary, After, 8, {}, -1, -1);
        row("no line before the first", QAccessible::LineBoundary, Before, 3, {}, -1, -1);
        // Sentences and paragraphs are answered with lines, so both rows expect the same ranges as
        // a line query at that offset would give.
        row("sentence is the line", QAccessible::SentenceBoundary, At, 12, kSample.mid(8), 8, 30);
        row("paragraph is the line", QAccessible::ParagraphBoundary, Before, 12, u"\r\n"_s, 6, 8);
        row("no boundary: all", QAccessible::NoBoundary, At, 12, kSample, 0, 30);
        row("nothing before all", QAccessible::NoBoundary, Before, 12, {}, -1, -1);
        row("offset out of range", QAccessible::WordBoundary, At, 31, {}, -1, -1);
        row("-2 is the caret", QAccessible::CharBoundary, At, -2, u"a"_s, 0, 1);
    }
    void units()
    {
        QFETCH(int, boundary);
        QFETCH(int, which);
        QFETCH(int, offset);
        QFETCH(QString, expected);
        QFETCH(int, start);
        QFETCH(int, end);
        const auto type = QAccessible::TextBoundaryType(boundary);
        // The start value differs from every expected result, -1 included, so a call that left its
        // outputs unwritten would be noticed.
        int gotStart = -5;
        int gotEnd = -5;
        const QString got =
            which == Before  ? textIface()->textBeforeOffset(offset, type, &gotStart, &gotEnd)
            : which == After ? textIface()->textAfterOffset(offset, type, &gotStart, &gotEnd)
                             : textIface()->textAtOffset(offset, type, &gotStart, &gotEnd);
        QCOMPARE(got, expected);
        QCOMPARE(gotStart, start);
        QCOMPARE(gotEnd, end);
    }

    // Pieces of a long line tile it: each ends where the next begins, and none splits a pair.
    void longLinePiecesTile()
    {
        // With a piece of 8, x fills 0 to 6, the pair is at 7 and 8, and y follows to 20, so the
        // line has 21 units. The pieces are then 0 to 9, 9 to 16 and 16 to 23, the last one with
        // its break. The real size comes from kUnitPiece, so the test follows when that changes.
        const qsizetype piece = text::kUnitPiece;
        // A pair straddles the first cut; the line is two and a half pieces long.
        QString line = QString(piece - 1, u'x') + u"\U0001F600"_s;
        line += QString(piece * 3 / 2, u'y');
        show(line + u"\r\n"_s + QString(40, u'z'));
        int start = -1;
        int end = -1;
        QVERIFY(textIface()->textAtOffset(0, QAccessible::LineBoundary, &start, &end).size() ==
                piece + 1);
        QCOMPARE(start, 0);
        QCOMPARE(end, int(piece + 1));
        int nextStart = -1;
        int nextEnd = -1;
        textIface()->textAfterOffset(0, QAccessible::LineBoundary, &nextStart, &nextEnd);
        QCOMPARE(nextStart, end);
        // Cuts lie at multiples of the piece size. The first moved one unit to keep the pair
        // whole, yet the second stays at twice the size, so the pieces do not drift.
        QCOMPARE(nextEnd, int(2 * piece));
        textIface()->textAtOffset(int(piece), QAccessible::LineBoundary, &start, &end);
        QCOMPARE(start, 0); // inside the pair: the piece that holds it whole
        // The offset is that of the CR just after the line's text. The break belongs to the last
        // piece, which is why its end is two units beyond the line.
        const QString last =
            textIface()->textAtOffset(int(line.size()), QAccessible::LineBoundary, &start, &end);
        QCOMPARE(start, int(2 * piece));
        QCOMPARE(end, int(line.size() + 2));
        QVERIFY(last.endsWith(u"y\r\n"_s));
        // A word is also held within its piece: the y run goes on beyond the second cut, but the
        // unit covers only piece + 1 to 2 * piece, which is piece - 1 units.
        QCOMPARE(textIface()->textAtOffset(int(piece + 5), QAccessible::WordBoundary, &start, &end),
                 QString(piece - 1, u'y'));
    }

    void attributes_data()
    {
        QTest::addColumn<qreal>("points");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QString>("size");
        QTest::newRow("points") << 10.0 << 0 << false << u"10pt"_s;
        QTest::newRow("fractional points") << 10.5 << 0 << true << u"10.5pt"_s;
        // Sizes are reported in points, so pixels are converted by 72 / 96: 15 pixels give 11.25
        // and 16 give 12 without a decimal part. A pixel value of 0 makes the test set the point
        // size instead.
        QTest::newRow("pixels at 96 dpi") << 0.0 << 15 << false << u"11.25pt"_s;
        QTest::newRow("pixels, whole points") << 0.0 << 16 << false << u"12pt"_s;
    }
    void attributes()
    {
        QFETCH(qreal, points);
        QFETCH(int, pixels);
        QFETCH(bool, bold);
        QFETCH(QString, size);
        // The expected point sizes hold only at 96 dpi, so another resolution fails here and not
        // in a puzzling size comparison.
        QCOMPARE(view_->logicalDpiY(), 96);
        // The semicolon would end the attribute early if it were not escaped. The value expected
        // below keeps the quotes and the backslash, since parseAttributes() does not remove them.
        QFont font(u"Deja;Vu"_s);
        if (pixels > 0)
            font.setPixelSize(pixels);
        else
            font.setPointSizeF(points);
        font.setBold(bold);
        view_->setFont(font);
        QPalette palette = view_->palette();
        // All six colour components differ, so exchanged channels or an exchanged text and
        // background would show.
        palette.setColor(QPalette::Text, QColor(1, 2, 3));
        palette.setColor(QPalette::Base, QColor(40, 50, 60));
        view_->setPalette(palette);

        int start = -1;
        int end = -1;
        const auto attributes = parseAttributes(textIface()->attributes(10, &start, &end));
        QCOMPARE(start, 8); // one run per line, its break included
        QCOMPARE(end, 30);
        QCOMPARE(attributes.value(u"font-size"_s), size);
        QCOMPARE(attributes.value(u"font-family"_s), u"\"Deja\\;Vu\""_s);
        QCOMPARE(attributes.value(u"font-weight"_s), bold ? u"700"_s : u"400"_s);
        QCOMPARE(attributes.value(u"font-style"_s), u"normal"_s);
        QCOMPARE(attributes.value(u"color"_s), u"rgb(1,2,3)"_s);
        QCOMPARE(attributes.value(u"background-color"_s), u"rgb(40,50,60)"_s);

        textIface()->attributes(5, &start, &end);
        QCOMPARE(start, 0);
        QCOMPARE(end, 6);
        textIface()->attributes(-1, &start, &end); // the end: the last character's run
        QCOMPARE(start, 8);
        // Past the end there is no run: the result is empty and start is set to -1 instead of
        // keeping the 8 from the call before.
        QVERIFY(textIface()->attributes(31, &start, &end).isEmpty());
        QCOMPARE(start, -1);
    }

    void edits_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("insert") << u"insert"_s << 3 << 3 << u"XY"_s
                                << u"a\U0001F600XYb\r\n\r\nfoo_bar.baz  qux(1, 2)"_s;
        QTest::newRow("insert LF") << u"insert"_s << 30 << 30 << u"\n!"_s << kSample + u"\r\n!"_s;
        // For an insertion, -1 means the end of the text, and for a deletion it stands for the end
        // of the range, as in the row that deletes from 8.
        QTest::newRow("insert at -1") << u"insert"_s << -1 << -1 << u"!"_s << kSample + u'!';
        QTest::newRow("delete the pair")
            << u"delete"_s << 1 << 3 << QString() << u"ab\r\n\r\nfoo_bar.baz  qux(1, 2)"_s;
        QTest::newRow("delete to -1") << u"delete"_s << 8 << -1 << QString() << kSample.left(8);
        QTest::newRow("replace a word")
            << u"replace"_s << 8 << 15 << u"w"_s << u"a\U0001F600b\r\n\r\nw.baz  qux(1, 2)"_s;
        QTest::newRow("replace all") << u"replace"_s << 0 << 30 << u"new"_s << u"new"_s;
    }
    void edits()
    {
        QFETCH(QString, op);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QAccessibleEditableTextInterface* editable = iface_->editableTextInterface();
        if (op == u"insert")
            editable->insertText(start, text);
        else if (op == u"delete")
            editable->deleteText(start, end);
        else
            editable->replaceText(start, end, text);
        QCOMPARE(view_->store().text(), expected);
        QVERIFY(view_->document().canUndo());
        // A single undo must bring back kSample, so each operation has to be one undo step, a
        // replacement included, although it both removes and inserts.
        view_->undo();
        QCOMPARE(view_->store().text(), kSample);
    }

    void value()
    {
        QAccessibleValueInterface* value = iface_->valueInterface();
        QCOMPARE(value->currentValue().toString(), kSample);
        QCOMPARE(iface_->text(QAccessible::Value), kSample);
        // Setting the value goes through the undoable edit path and not through a load, so the
        // undo below can restore the sample.
        value->setCurrentValue(u"other"_s);
        QCOMPARE(view_->store().text(), u"other"_s);
        view_->undo();
        QCOMPARE(view_->store().text(), kSample);
        show(QString(70000, u'v')); // too long to hand over as one value
        // The interface is asked for anew because value belonged to the view that show() has just
        // replaced. A text over the limit yields an invalid variant, not a shortened text that a
        // client could take for the whole.
        QVERIFY(!iface_->valueInterface()->currentValue().isValid());
    }

    void changeEvents_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("removed");
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<int>("caret");
        QTest::newRow("typed") << u"type"_s << int(QAccessible::TextInserted) << 3 << QString()
                               << u"x"_s << 4;
        QTest::newRow("deleted") << u"delete"_s << int(QAccessible::TextRemoved) << 1
                                 << u"\U0001F600"_s << QString() << 1;
        QTest::newRow("typed over a selection")
            << u"replace"_s << int(QAccessible::TextUpdated) << 8 << u"foo_bar"_s << u"w"_s << 9;
        // Undoing puts the caret behind the restored word, at 8 + 7 = 15, not where the selection
        // began.
        QTest::newRow("undone") << u"undo"_s << int(QAccessible::TextUpdated) << 8 << u"w"_s
                                << u"foo_bar"_s << 15;
        QTest::newRow("loaded") << u"load"_s << int(QAccessible::TextUpdated) << 0 << kSample
                                << u"fresh"_s << 0;
    }
    void changeEvents()
    {
        QFETCH(QString, action);
        QFETCH(int, type);
        QFETCH(int, position);
        QFETCH(QString, removed);
        QFETCH(QString, inserted);
        QFETCH(int, caret);
        REQUIRE_LISTENER();
        if (action == u"type") {
            view_->setSelection(3, 3);
            // Placing the caret at 3 may itself be reported, so those events are dropped before
            // the typing that is under test.
            heard.clear();
            view_->insertText(u"x");
        } else if (action == u"delete") {
            // replaceRange() takes a position and a length, unlike the start and end of the
            // accessibility interface: 1 and 2 remove the pair at units 1 and 2.
            view_->replaceRange(1, 2, {});
        } else if (action == u"replace" || action == u"undo") {
            view_->setSelection(8, 15);
            const std::vector<Heard> selection = heardOf(QAccessible::TextSelectionChanged);
            QCOMPARE(selection.size(), std::size_t(1));
            QCOMPARE(selection[0].position, 8);
            QCOMPARE(selection[0].inserted, u"15"_s);
            view_->insertText(u"w");
            if (action == u"undo") {
                // Without this, the update from typing w would stand before the one from undo and
                // the comparison would find two.
                heard.clear();
                view_->undo();
            }
        } else {
            view_->document().setStore(text::TextStore(u"fresh"));
        }
        const std::vector<Heard> expected{{QAccessible::Event(type), position, removed, inserted}};
        QCOMPARE(describe(heardTextChanges()), describe(expected));
        QCOMPARE(textIface()->cursorPosition(), caret);
        if (action != u"load") { // a load puts the caret at 0, where it may already be
            const std::vector<Heard> moves = heardOf(QAccessible::TextCaretMoved);
            QVERIFY(!moves.empty());
            // One edit may report the caret more than once, so only the last position has to
            // match.
            QCOMPARE(moves.back().position, caret);
        }
    }

    void silentWhenNoClientListens()
    {
        REQUIRE_LISTENER();
        setScreenReader(false);
        // These edits turn the start into x, a, the pair and b, which are 5 units, and replace
        // them with y. The list is checked only after the reader is back on, so events that were
        // merely delayed until then would be found as well.
        view_->insertText(u"x");
        view_->setSelection(0, 5);
        view_->replaceRange(0, 5, u"y");
        setScreenReader(true);
        QVERIFY(heard.empty());
        // A bridge that still held text from before the silent edits would report the wrong
        // characters here. Only the removal of y at 0 may come.
        view_->replaceRange(0, 1, {}); // nothing held over from the silent edits
        const std::vector<Heard> expected{{QAccessible::TextRemoved, 0, u"y"_s, {}}};
        QCOMPARE(describe(heardTextChanges()), describe(expected));
    }

    // A keystroke at the end of a 10 M-unit line reports the typed character and nothing more;
    // a load reports no more than the limit.
    void longLineKeystroke()
    {
        REQUIRE_LISTENER();
        const qsizetype size = 10'000'000;
        show(QString(size, u'a'));
        // Old and new text have no unit in common, so the whole line counts as changed and both
        // sides of the single event are cut to the limit.
        view_->document().setStore(text::TextStore(QString(size, u'b')));
        const std::vector<Heard> load = heardTextChanges();
        QCOMPARE(load.size(), std::size_t(1));
        QCOMPARE(load[0].removed.size(), text::TextAccessEvents::kTextLimit);
        QCOMPARE(load[0].inserted.size(), text::TextAccessEvents::kTextLimit);

        view_->setSelection(size, size);
        heard.clear();
        view_->insertText(u"z");
        std::vector<Heard> expected{{QAccessible::TextInserted, int(size), {}, u"z"_s}};
        QCOMPARE(describe(heardTextChanges()), describe(expected));
        heard.clear();
        view_->replaceRange(size, 1, {});
        expected = {{QAccessible::TextRemoved, int(size), u"z"_s, {}}};
        QCOMPARE(describe(heardTextChanges()), describe(expected));

        int start = -1;
        int end = -1;
        // The unit at the end is the last piece of the line, so its end is the text's end while
        // its size stays within kUnitPiece. The query without a boundary, which gives a short text
        // whole, is held to the same bound.
        const QString line = textIface()->textAtOffset(-1, QAccessible::LineBoundary, &start, &end);
        QCOMPARE(end, int(size));
        QVERIFY(line.size() <= text::kUnitPiece);
        QVERIFY(textIface()
                    ->textAtOffset(int(size / 2), QAccessible::NoBoundary, &start, &end)
                    .size() <= text::kUnitPiece);
    }
};

// The view is a widget and needs an application with a window system, which this macro creates.
QTEST_MAIN(TestTextAccess)
#include "test_textaccess.moc"
