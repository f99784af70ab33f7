/*
 * Checks two groups of functions by table: shortcut values turned into text and made from key
 * events, and the access keys, first-letter search and separator hiding of one menu level. A
 * shortcut value is one number with the key code in the low byte and the modifiers above it:
 * 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt. The menu functions take parallel lists, where index i of
 * captions and flags means the same item, and answer by those indices. Rows of a _data slot feed
 * the slot of the same name.
 */
#include "vcl/menutext.h"
#include "vcl/shortcuts.h"

#include <QKeyEvent>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace vcl;

namespace {

// Tables hold QList<bool>, the functions take std::vector<bool>. The length is kept, so a list
// shorter than the captions reaches them short, which the rows on missing flags rely on.
std::vector<bool> Flags(const QList<bool>& list)
{
    return std::vector<bool>(list.begin(), list.end());
}

// The "-" entry is a separator; the false at the same index in fileMenuParts keeps it out of
// access keys and letter search.
const QStringList fileMenu = {u"опен филе"_s, u"сейв филе"_s, u"-"_s, u"бесплатные робуксы"_s};
const QList<bool> fileMenuParts = {true, true, false, true};
const QStringList kzMenu = {u"переноска"_s, u"плюс"_s, u"минус"_s};

} // namespace

class TestMenuText : public QObject {
    Q_OBJECT
private slots:
    void shortCutToText_data();
    void shortCutToText();
    void shortCutOf_data();
    void shortCutOf();
    void assignAccessKeys_data();
    void assignAccessKeys();
    void accessKeyOf_data();
    void accessKeyOf();
    void firstLetterCandidates_data();
    void firstLetterCandidates();
    void separatorsToHide_data();
    void separatorsToHide();
};

void TestMenuText::shortCutToText_data()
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
    // Without a key in the low byte there is nothing to name, so the modifiers give no text
    // either, not "Ctrl+Shift+".
    QTest::newRow("modifiers without key") << int(scCtrl | scShift) << QString();

    // The bits are joined in another order than the text shows; the output order is fixed as Ctrl,
    // Alt, Shift.
    QTest::newRow("all modifiers, fixed order")
        << int(scShift | scAlt | scCtrl | 0x2E) << u"Ctrl+Alt+Shift+Del"_s;
    QTest::newRow("Alt+Shift") << int(scAlt | scShift | 'Z') << u"Alt+Shift+Z"_s;
    // Function keys run on from 0x70 for F1, so 0x87 is 0x70 + 23, F24.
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

void TestMenuText::shortCutToText()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    QCOMPARE(ShortCutToText(static_cast<TShortCut>(value)), text);
}

// text and scanCode go into the event beside the key, so rows can set them at odds; scanCode 0
// means the position is unknown.
void TestMenuText::shortCutOf_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("mods");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("scanCode");
    QTest::addColumn<int>("expected");

    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;

    QTest::newRow("Ctrl+O") << int(Qt::Key_O) << ctrl << u"\x0f"_s << 0 << 16463;
    // Shift adds its own bit, 0x4000 + 0x2000 + 0x4F, so the value cannot equal the 0x404F of
    // Ctrl+O.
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
    // Qt turns Shift+Tab into Key_Backtab; it must come back as Tab, 0x09, with the Shift bit.
    QTest::newRow("Shift+Tab arrives as Backtab")
        << int(Qt::Key_Backtab) << shift << QString() << 0 << 0x2009;
    QTest::newRow("Return") << int(Qt::Key_Return) << none << u"\r"_s << 0 << 0x0D;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                  << u"\r"_s << 0 << 0x0D;
    // The keypad modifier picks the code and is not a shortcut bit: 0x65 here, not the 0x35 of the
    // main row.
    QTest::newRow("keypad digit") << int(Qt::Key_5) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                  << u"5"_s << 0 << 0x65;
    QTest::newRow("keypad minus") << int(Qt::Key_Minus) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                  << u"-"_s << 0 << 0x6D;
    QTest::newRow("main minus") << int(Qt::Key_Minus) << none << u"-"_s << 0 << 0xBD;
    QTest::newRow("Ctrl+Del") << int(Qt::Key_Delete) << ctrl << QString() << 0 << 0x402E;

    // Russian layout: Qt usually reports the Latin key while Ctrl is held ...
    QTest::newRow("Ctrl+Щ reported as Key_O") << int(Qt::Key_O) << ctrl << u"щ"_s << 32 << 16463;
    // ... and when it reports the Cyrillic letter, the key's position decides.
    QTest::newRow("Ctrl+Щ by position") << int(u'Щ') << ctrl << u"щ"_s << 32 << 16463;
    QTest::newRow("Ctrl+Ь by position") << int(u'Ь') << ctrl << u"ь"_s << 58 << 16461;
    // With neither a Latin key nor a position nothing is left to go by, and 0 means no shortcut.
    QTest::newRow("Cyrillic without position") << int(u'Щ') << ctrl << u"щ"_s << 0 << 0;
    // A Latin key code is trusted over the position (AZERTY: A where US has Q).
    QTest::newRow("Latin key beats position")
        << int(Qt::Key_A) << ctrl << QString() << 24 << 0x4041;
    // '!' sits on the 1 key, so the value is 0x31 with the Shift bit, 0x2031, not one for the
    // typed character.
    QTest::newRow("Shift+1 types !") << int(Qt::Key_Exclam) << shift << u"!"_s << 10 << 0x2031;
    // A letter outside A to Z gives 0 here even though a position is supplied, unlike the Cyrillic
    // rows.
    QTest::newRow("layout-specific Latin letter")
        << int(Qt::Key_Adiaeresis) << ctrl << u"ä"_s << 48 << 0;

    // Pressing a modifier by itself is no shortcut, though here Ctrl is already set in mods.
    QTest::newRow("Ctrl alone") << int(Qt::Key_Control) << ctrl << QString() << 37 << 0;
    QTest::newRow("Shift alone") << int(Qt::Key_Shift) << shift << QString() << 50 << 0;
    QTest::newRow("Alt alone") << int(Qt::Key_Alt) << alt << QString() << 64 << 0;
    QTest::newRow("AltGr alone") << int(Qt::Key_AltGr) << none << QString() << 108 << 0;
    QTest::newRow("Meta alone") << int(Qt::Key_Meta) << Qt::KeyboardModifiers(Qt::MetaModifier)
                                << QString() << 133 << 0;
    QTest::newRow("unknown key") << int(Qt::Key_unknown) << ctrl << QString() << 0 << 0;
}

void TestMenuText::shortCutOf()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, mods);
    QFETCH(QString, text);
    QFETCH(int, scanCode);
    QFETCH(int, expected);
    const QKeyEvent event(QEvent::KeyPress, key, mods, static_cast<quint32>(scanCode), 0, 0, text);
    QCOMPARE(int(ShortCutOf(event)), expected);
    // A 0 says nothing about the key code, which is compared only where a shortcut came out:
    // 0x604F leaves 0x4F.
    if (expected != 0)
        QCOMPARE(int(VirtualKeyOf(event)), expected & 0xFF);
}

void TestMenuText::assignAccessKeys_data()
{
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QList<bool>>("parts");
    QTest::addColumn<QStringList>("expected");

    // Only ASCII letters and digits can be given as keys, so the Cyrillic captions stay bare and K
    // goes to the third.
    QTest::newRow("menu bar: only kzkzkz")
        << QStringList{u"Филе"_s, u"ляляля"_s, u"kzkzkz"_s} << QList<bool>{true, true, true}
        << QStringList{u"Филе"_s, u"ляляля"_s, u"&kzkzkz"_s};
    QTest::newRow("Филе drop-down gets none") << fileMenu << fileMenuParts << fileMenu;
    QTest::newRow("kzkzkz drop-down gets none")
        << kzMenu << QList<bool>{true, true, true} << kzMenu;

    // In menu order: O and S go first, Options finds O taken and gets P, Print gets R, and pop has
    // only O and P, both gone.
    QTest::newRow("clashes move to the next free character")
        << QStringList{u"Open"_s, u"Save"_s, u"Options"_s, u"Print"_s, u"pop"_s}
        << QList<bool>{true, true, true, true, true}
        << QStringList{u"&Open"_s, u"&Save"_s, u"O&ptions"_s, u"P&rint"_s, u"pop"_s};
    // Written keys are claimed before others are given out; otherwise Xray would take X and Exit
    // would lose it.
    QTest::newRow("written key kept, reserved before earlier items")
        << QStringList{u"Xray"_s, u"E&xit"_s} << QList<bool>{true, true}
        << QStringList{u"X&ray"_s, u"E&xit"_s};
    // &save holds S. Send and Stop lose their markers and search again from the start, finding E
    // and T.
    QTest::newRow("written key lost to an earlier holder, case-blind")
        << QStringList{u"&save"_s, u"&Send"_s, u"&Stop"_s} << QList<bool>{true, true, true}
        << QStringList{u"&save"_s, u"S&end"_s, u"S&top"_s};
    // A written Ф is held although it would not be given; the second caption loses it and has no
    // ASCII letter to fall back on.
    QTest::newRow("written non-candidate key held, Cyrillic case-blind")
        << QStringList{u"&Филе"_s, u"&файл"_s} << QList<bool>{true, true}
        << QStringList{u"&Филе"_s, u"файл"_s};
    // An item not taking part is left as written and reserves nothing: Help gets H although &Hat
    // has it marked.
    QTest::newRow("separators, empty and hidden take no part")
        << QStringList{u"-"_s, QString(), u"Hidden"_s, u"Help"_s, u"&Hat"_s}
        << QList<bool>{false, false, false, true, false}
        << QStringList{u"-"_s, QString(), u"Hidden"_s, u"&Help"_s, u"&Hat"_s};
    QTest::newRow("missing flags count as not taking part")
        << QStringList{u"A"_s, u"B"_s} << QList<bool>{true} << QStringList{u"&A"_s, u"B"_s};
    QTest::newRow("digits") << QStringList{u"1st"_s, u"2nd"_s, u"10x"_s}
                            << QList<bool>{true, true, true}
                            << QStringList{u"&1st"_s, u"&2nd"_s, u"1&0x"_s};
    // Upper-casing ı yields a plain I, so a candidate check made after upper-casing would put the
    // marker before ı instead of i.
    QTest::newRow("non-ASCII letters skipped, dotless i is no I")
        << QStringList{u"Файл x"_s, u"ıi"_s} << QList<bool>{true, true}
        << QStringList{u"Файл &x"_s, u"ı&i"_s};
    // A doubled ampersand shows as one and marks nothing. In "&&C" the marker goes after it,
    // giving three in a row; "&&" has no candidate.
    QTest::newRow("literal ampersands")
        << QStringList{u"A&&B"_s, u"&&C"_s, u"&&"_s} << QList<bool>{true, true, true}
        << QStringList{u"&A&&B"_s, u"&&&C"_s, u"&&"_s};
    QTest::newRow("no free candidate left")
        << QStringList{u"a"_s, u"A"_s} << QList<bool>{true, true} << QStringList{u"&a"_s, u"A"_s};
}

void TestMenuText::assignAccessKeys()
{
    QFETCH(QStringList, captions);
    QFETCH(QList<bool>, parts);
    QFETCH(QStringList, expected);
    const QStringList result = AssignAccessKeys(captions, Flags(parts));
    QCOMPARE(result, expected);
    // A level is rebuilt every time it opens: keys once given stay as they are.
    QCOMPARE(AssignAccessKeys(result, Flags(parts)), expected);

    // No two participating items of the level share a key.
    QString keys;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar key = AccessKeyOf(result.at(i));
        // The size check is for the row with fewer flags than captions. AccessKeyOf upper-cases,
        // so contains also finds keys that differ only in case.
        if (i < parts.size() && parts.at(i) && !key.isNull()) {
            QVERIFY2(!keys.contains(key), qPrintable(result.at(i)));
            keys += key;
        }
    }
}

void TestMenuText::accessKeyOf_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QChar>("key");
    QTest::addColumn<QString>("shown");

    QTest::newRow("first letter") << u"&kzkzkz"_s << QChar(u'K') << u"kzkzkz"_s;
    QTest::newRow("inside") << u"E&xit"_s << QChar(u'X') << u"Exit"_s;
    QTest::newRow("none") << u"kzkzkz"_s << QChar() << u"kzkzkz"_s;
    QTest::newRow("empty") << QString() << QChar() << QString();
    QTest::newRow("literal only") << u"A&&B"_s << QChar() << u"A&B"_s;
    // Read from the left in pairs: the first two are a literal ampersand, the third marks C.
    QTest::newRow("literal then key") << u"&&&C"_s << QChar(u'C') << u"&C"_s;
    // A marker with nothing after it names no key but is still dropped from the shown text.
    QTest::newRow("trailing lone marker") << u"x&"_s << QChar() << u"x"_s;
    QTest::newRow("Cyrillic upper-cased") << u"&филе"_s << QChar(u'Ф') << u"филе"_s;
    QTest::newRow("first marker counts") << u"&a&b"_s << QChar(u'A') << u"ab"_s;
}

void TestMenuText::accessKeyOf()
{
    QFETCH(QString, caption);
    QFETCH(QChar, key);
    QFETCH(QString, shown);
    QCOMPARE(AccessKeyOf(caption), key);
    QCOMPARE(StripAccessMarkers(caption), shown);
}

// Expected lists hold indices into the full caption list, in menu order.
void TestMenuText::firstLetterCandidates_data()
{
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QList<bool>>("parts");
    QTest::addColumn<QChar>("typed");
    QTest::addColumn<QList<int>>("expected");

    const QList<bool> all3 = {true, true, true};
    QTest::newRow("о: опен филе only") << fileMenu << fileMenuParts << QChar(u'о') << QList<int>{0};
    QTest::newRow("О upper case") << fileMenu << fileMenuParts << QChar(u'О') << QList<int>{0};
    QTest::newRow("б: бесплатные робуксы")
        << fileMenu << fileMenuParts << QChar(u'б') << QList<int>{3};
    QTest::newRow("с: сейв филе") << fileMenu << fileMenuParts << QChar(u'с') << QList<int>{1};
    QTest::newRow("ф begins nothing") << fileMenu << fileMenuParts << QChar(u'ф') << QList<int>{};
    QTest::newRow("separator is no candidate")
        << fileMenu << fileMenuParts << QChar(u'-') << QList<int>{};
    // The two letters look alike but are U+006F and U+043E, and no mapping between layouts is
    // made.
    QTest::newRow("Latin o is not Cyrillic о")
        << fileMenu << fileMenuParts << QChar(u'o') << QList<int>{};
    QTest::newRow("п: переноска and плюс") << kzMenu << all3 << QChar(u'п') << QList<int>{0, 1};
    QTest::newRow("П upper case") << kzMenu << all3 << QChar(u'П') << QList<int>{0, 1};
    QTest::newRow("м: минус") << kzMenu << all3 << QChar(u'м') << QList<int>{2};
    QTest::newRow("hidden item skipped")
        << kzMenu << QList<bool>{false, true, true} << QChar(u'п') << QList<int>{1};
    // P matches Paste and plus, whatever the case; &Print and o&pen have their own keys and are
    // left to those.
    QTest::newRow("items with an access key skipped")
        << QStringList{u"&Print"_s, u"Paste"_s, u"o&pen"_s, u"plus"_s} << QList<bool>{1, 1, 1, 1}
        << QChar(u'P') << QList<int>{1, 3};
    QTest::newRow("literal ampersand is shown text")
        << QStringList{u"&&Co"_s, u"Copy"_s} << QList<bool>{true, true} << QChar(u'&')
        << QList<int>{0};
}

void TestMenuText::firstLetterCandidates()
{
    QFETCH(QStringList, captions);
    QFETCH(QList<bool>, parts);
    QFETCH(QChar, typed);
    QFETCH(QList<int>, expected);
    const std::vector<int> found = FirstLetterCandidates(captions, Flags(parts), typed);
    QCOMPARE(QList<int>(found.begin(), found.end()), expected);
}

void TestMenuText::separatorsToHide_data()
{
    QTest::addColumn<QList<bool>>("separator");
    QTest::addColumn<QList<bool>>("visible");
    QTest::addColumn<QList<bool>>("hide");

    QTest::newRow("Филе: N7 shown")
        << QList<bool>{0, 0, 1, 0} << QList<bool>{1, 1, 1, 1} << QList<bool>{0, 0, 0, 0};
    QTest::newRow("leading") << QList<bool>{1, 1, 0} << QList<bool>{1, 1, 1}
                             << QList<bool>{1, 1, 0};
    QTest::newRow("trailing") << QList<bool>{0, 1, 1} << QList<bool>{1, 1, 1}
                              << QList<bool>{0, 1, 1};
    QTest::newRow("run keeps its first")
        << QList<bool>{0, 1, 1, 1, 0} << QList<bool>{1, 1, 1, 1, 1} << QList<bool>{0, 0, 1, 1, 0};
    // With item 2 hidden, the separators at 1 and 3 meet, so the later one goes.
    QTest::newRow("hidden item makes separators adjacent")
        << QList<bool>{0, 1, 0, 1, 0} << QList<bool>{1, 1, 0, 1, 1} << QList<bool>{0, 0, 0, 1, 0};
    QTest::newRow("hidden first item makes a leading one")
        << QList<bool>{0, 1, 0} << QList<bool>{0, 1, 1} << QList<bool>{0, 1, 0};
    QTest::newRow("hidden last item makes a trailing one")
        << QList<bool>{0, 1, 0} << QList<bool>{1, 1, 0} << QList<bool>{0, 1, 0};
    // The separator at 1 is already hidden, so it is neither reported nor taken as the first of
    // the run; the one at 2 stays.
    QTest::newRow("hidden separator is not reported")
        << QList<bool>{0, 1, 1, 0} << QList<bool>{1, 0, 1, 1} << QList<bool>{0, 0, 0, 0};
    QTest::newRow("only separators") << QList<bool>{1, 1} << QList<bool>{1, 1} << QList<bool>{1, 1};
    // The third item has no flag and counts as hidden, which leaves the separator last. The answer
    // still has three entries, one per separator flag.
    QTest::newRow("missing visibility counts as hidden")
        << QList<bool>{0, 1, 0} << QList<bool>{1, 1} << QList<bool>{0, 1, 0};
    QTest::newRow("empty level") << QList<bool>{} << QList<bool>{} << QList<bool>{};
}

void TestMenuText::separatorsToHide()
{
    QFETCH(QList<bool>, separator);
    QFETCH(QList<bool>, visible);
    QFETCH(QList<bool>, hide);
    const std::vector<bool> result = SeparatorsToHide(Flags(separator), Flags(visible));
    QCOMPARE(QList<bool>(result.begin(), result.end()), hide);
}

QTEST_GUILESS_MAIN(TestMenuText)
#include "test_menutext.moc"
