/*
 * Checks two conversions around packed shortcut numbers: ShortCutToText turns a number into menu
 * text, and ShortCutOf turns a Qt key event into a number. A number holds a key code in its low
 * byte and modifier bits above it: 0x2000 for Shift, 0x4000 for Ctrl, 0x8000 for Alt. So 16463 is
 * 0x404F, Ctrl with 'O'. Qt Test fills a table from a _data slot, then runs the slot of the same
 * name once per row. Numbers such as 16463 and 8219 appear in both tables, which ties the two
 * directions together.
 */
#include "vcl/shortcuts.h"

#include <QKeyEvent>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace vcl;

class TestShortCuts : public QObject {
    Q_OBJECT
private slots:
    void shortCutToText_data();
    void shortCutToText();
    void shortCutOf_data();
    void shortCutOf();
};

void TestShortCuts::shortCutToText_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");

    // The values stored in the menu.
    QTest::newRow("N5 16463") << 16463 << u"Ctrl+O"_s;
    QTest::newRow("N6 16467") << 16467 << u"Ctrl+S"_s;
    QTest::newRow("N8 8219") << 8219 << u"Shift+Esc"_s;
    QTest::newRow("N3 112") << 112 << u"F1"_s;
    QTest::newRow("N10 16461") << 16461 << u"Ctrl+M"_s;
    QTest::newRow("N12 123") << 123 << u"F12"_s;
    QTest::newRow("N13 122") << 122 << u"F11"_s;
    QTest::newRow("none") << 0 << QString();
    // The value is 0x6000 with a low byte of 0: with no key to name, the text must be empty, not a
    // dangling "Ctrl+Shift+".
    QTest::newRow("modifiers without key") << int(scCtrl | scShift) << QString();

    // Or-ing the bits gives 0xE02E whatever order they are written in, so the order in the text is
    // ShortCutToText's own.
    QTest::newRow("all modifiers, fixed order")
        << int(scShift | scAlt | scCtrl | 0x2E) << u"Ctrl+Alt+Shift+Del"_s;
    QTest::newRow("Alt+Shift") << int(scAlt | scShift | 'Z') << u"Alt+Shift+Z"_s;
    QTest::newRow("F24") << 0x87 << u"F24"_s;
    QTest::newRow("digit") << int(scCtrl | '0') << u"Ctrl+0"_s;
    QTest::newRow("BkSp") << 0x08 << u"BkSp"_s;
    QTest::newRow("Tab") << 0x09 << u"Tab"_s;
    QTest::newRow("Enter") << 0x0D << u"Enter"_s;
    QTest::newRow("Space") << 0x20 << u"Space"_s;
    QTest::newRow("PgUp") << 0x21 << u"PgUp"_s;
    QTest::newRow("PgDn") << 0x22 << u"PgDn"_s;
    QTest::newRow("End") << 0x23 << u"End"_s;
    QTest::newRow("Home") << 0x24 << u"Home"_s;
    QTest::newRow("Left") << 0x25 << u"Left"_s;
    QTest::newRow("Up") << 0x26 << u"Up"_s;
    QTest::newRow("Right") << 0x27 << u"Right"_s;
    QTest::newRow("Down") << 0x28 << u"Down"_s;
    QTest::newRow("Ins") << 0x2D << u"Ins"_s;
    QTest::newRow("numpad digit") << 0x65 << u"Num 5"_s;
    QTest::newRow("numpad operator") << int(scCtrl | 0x6B) << u"Ctrl+Num +"_s;
    QTest::newRow("punctuation key") << int(scCtrl | 0xBA) << u"Ctrl+;"_s;
}

void TestShortCuts::shortCutToText()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    QCOMPARE(ShortCutToText(static_cast<TShortCut>(value)), text);
}

void TestShortCuts::shortCutOf_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("mods");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("scanCode");
    // An expected value of 0 means that the event yields no shortcut at all.
    QTest::addColumn<int>("expected");

    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;

    QTest::newRow("Ctrl+O") << int(Qt::Key_O) << ctrl << u"\x0f"_s << 0 << 16463;
    QTest::newRow("Ctrl+Shift+O is not Ctrl+O")
        << int(Qt::Key_O) << (ctrl | shift) << QString() << 0 << 0x604F;
    QTest::newRow("Alt+O") << int(Qt::Key_O) << alt << u"o"_s << 0 << 0x804F;
    QTest::newRow("Ctrl+S") << int(Qt::Key_S) << ctrl << QString() << 0 << 16467;
    QTest::newRow("Ctrl+M") << int(Qt::Key_M) << ctrl << QString() << 0 << 16461;
    QTest::newRow("Shift+Esc") << int(Qt::Key_Escape) << shift << QString() << 0 << 8219;
    QTest::newRow("Esc") << int(Qt::Key_Escape) << none << u"\x1b"_s << 0 << 27;
    QTest::newRow("F1") << int(Qt::Key_F1) << none << QString() << 0 << 112;
    QTest::newRow("F11") << int(Qt::Key_F11) << none << QString() << 0 << 122;
    QTest::newRow("F12") << int(Qt::Key_F12) << none << QString() << 0 << 123;
    QTest::newRow("F24") << int(Qt::Key_F24) << none << QString() << 0 << 0x87;
    QTest::newRow("Meta is ignored")
        << int(Qt::Key_F1) << Qt::KeyboardModifiers(Qt::MetaModifier) << QString() << 0 << 112;
    // Qt sends Key_Backtab for Shift+Tab, so it has to map back to the Tab code: 0x2000 | 0x09 =
    // 0x2009.
    QTest::newRow("Shift+Tab arrives as Backtab")
        << int(Qt::Key_Backtab) << shift << QString() << 0 << 0x2009;
    QTest::newRow("Return") << int(Qt::Key_Return) << none << u"\r"_s << 0 << 0x0D;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                  << u"\r"_s << 0 << 0x0D;
    QTest::newRow("keypad digit") << int(Qt::Key_5) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                  << u"5"_s << 0 << 0x65;
    // This row and "main minus" share the Qt key and the text. KeypadModifier alone selects 0x6D
    // over 0xBD, and adds no bit of its own to the result.
    QTest::newRow("keypad minus") << int(Qt::Key_Minus) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                  << u"-"_s << 0 << 0x6D;
    QTest::newRow("main minus") << int(Qt::Key_Minus) << none << u"-"_s << 0 << 0xBD;
    QTest::newRow("Ctrl+Del") << int(Qt::Key_Delete) << ctrl << QString() << 0 << 0x402E;

    // Russian layout: Qt usually reports the Latin key while Ctrl is held ...
    QTest::newRow("Ctrl+Щ reported as Key_O") << int(Qt::Key_O) << ctrl << u"щ"_s << 32 << 16463;
    // ... and when it reports the Cyrillic letter, the key's position decides.
    QTest::newRow("Ctrl+Щ by position") << int(u'Щ') << ctrl << u"щ"_s << 32 << 16463;
    QTest::newRow("Ctrl+Ь by position") << int(u'Ь') << ctrl << u"ь"_s << 58 << 16461;
    // A scan code of 0 gives no position to fall back on, so a letter outside the Latin keys must
    // produce nothing.
    QTest::newRow("Cyrillic without position") << int(u'Щ') << ctrl << u"щ"_s << 0 << 0;
    // A Latin key code is trusted over the position (AZERTY: A where US has Q).
    QTest::newRow("Latin key beats position")
        << int(Qt::Key_A) << ctrl << QString() << 24 << 0x4041;
    // The position supplies the digit: '1' is 0x31, and with Shift 0x2031. Key_Exclam itself is
    // 0x21, the code that the text table calls PgUp, so it must not pass through as a key code.
    QTest::newRow("Shift+1 types !") << int(Qt::Key_Exclam) << shift << u"!"_s << 10 << 0x2031;
    QTest::newRow("layout-specific Latin letter")
        << int(Qt::Key_Adiaeresis) << ctrl << u"ä"_s << 48 << 0;

    // A modifier pressed by itself must give 0 even with a position and its own modifier bit set;
    // otherwise Ctrl alone would become 0x4000.
    QTest::newRow("Ctrl alone") << int(Qt::Key_Control) << ctrl << QString() << 37 << 0;
    QTest::newRow("Shift alone") << int(Qt::Key_Shift) << shift << QString() << 50 << 0;
    QTest::newRow("Alt alone") << int(Qt::Key_Alt) << alt << QString() << 64 << 0;
    QTest::newRow("AltGr alone") << int(Qt::Key_AltGr) << none << QString() << 108 << 0;
    QTest::newRow("Meta alone") << int(Qt::Key_Meta) << Qt::KeyboardModifiers(Qt::MetaModifier)
                                << QString() << 133 << 0;
    QTest::newRow("unknown key") << int(Qt::Key_unknown) << ctrl << QString() << 0 << 0;
}

void TestShortCuts::shortCutOf()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, mods);
    QFETCH(QString, text);
    QFETCH(int, scanCode);
    QFETCH(int, expected);
    // The two zeros are the native virtual key and native modifiers, so the scan code is the one
    // native hint the conversion receives.
    const QKeyEvent event(QEvent::KeyPress, key, mods, static_cast<quint32>(scanCode), 0, 0, text);
    QCOMPARE(int(ShortCutOf(event)), expected);
    // The low byte of a shortcut is its virtual key: 0x604F & 0xFF = 0x4F. Rows expecting 0 make
    // no claim about VirtualKeyOf.
    if (expected != 0)
        QCOMPARE(int(VirtualKeyOf(event)), expected & 0xFF);
}

// No display is needed, because the key events are built by hand and passed straight to the
// functions.
QTEST_GUILESS_MAIN(TestShortCuts)
#include "test_shortcuts.moc"
