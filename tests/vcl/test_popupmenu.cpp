/*
 * Drives popup menus with synthetic key events and checks how typed letters select or run entries.
 * Each test builds a menu, opens it, types into it and then looks at which actions fired, which
 * entry is active and whether the menu is still visible. The menu must be open before keys are
 * sent, and running an entry closes it, so a test that types on afterwards opens it again.
 */
#include "vcl/popupmenu.h"

#include <QAction>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace vcl;

namespace {

// QTest::keyClicks passes characters through Latin-1, so Cyrillic is typed key by key here.
void Type(QWidget* widget, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    for (const QChar c : text) {
        // The key code is the upper-case code point while the text keeps its case: "м" (U+043C) is
        // sent as key 0x41C with the text "м".
        const auto key = static_cast<Qt::Key>(c.toUpper().unicode());
        QTest::sendKeyEvent(QTest::Click, widget, key, QString(c), mods);
    }
}

// Owns the menu; the actions belong to it, so the raw pointers stay valid only as long as the menu
// lives.
struct Level {
    std::unique_ptr<TPopupMenuWidget> menu;
    // Indexes match the constructor's list, separators included, so an entry after a separator is
    // not shifted down.
    QList<QAction*> items;
    // Captions with the shortcut column after a tab; "-" is a separator.
    explicit Level(const QStringList& texts) : menu(std::make_unique<TPopupMenuWidget>(u"m"_s))
    {
        for (const QString& text : texts)
            items.append(text == u"-"_s ? menu->addSeparator() : menu->addAction(text));
    }
    void open()
    {
        // popup() returns at once, where exec() would block before the test could send a key.
        menu->popup(QPoint(40, 40));
        QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
    }
};

} // namespace

class TestPopupMenu : public QObject {
    Q_OBJECT
private slots:
    void singleCandidateRuns_data();
    void singleCandidateRuns();
    void severalCandidatesCycle();
    void accessKeyWinsOverFirstLetter();
    void nonCandidatesAreIgnored();
    void closesTheWholeChain();
};

void TestPopupMenu::singleCandidateRuns_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("expected");

    const QStringList file = {u"опен филе\tCtrl+O"_s, u"сейв филе\tCtrl+S"_s, u"-"_s,
                              u"бесплатные робуксы\tShift+Esc"_s};
    const QStringList kz = {u"переноска\tCtrl+M"_s, u"плюс\tF12"_s, u"минус\tF11"_s};
    QTest::newRow("м runs минус") << kz << u"м"_s << 2;
    QTest::newRow("М with Shift runs минус") << kz << u"М"_s << 2;
    QTest::newRow("о runs опен филе") << file << u"о"_s << 0;
    // The separator holds index 2, which makes the fourth text index 3.
    QTest::newRow("б runs бесплатные робуксы") << file << u"б"_s << 3;
    // The shortcut text after the tab is not part of the caption.
    QTest::newRow("shortcut column is not matched")
        << QStringList{u"Alpha\tCtrl+B"_s, u"Beta"_s} << u"b"_s << 1;
}

void TestPopupMenu::singleCandidateRuns()
{
    QFETCH(QStringList, texts);
    QFETCH(QString, typed);
    QFETCH(int, expected);

    Level level(texts);
    QList<int> triggered;
    // Starts as true so that the check below also fails if no action runs. The handler overwrites
    // it with the visibility at the moment of the trigger, which shows whether the menu was hidden
    // before the action ran.
    bool visibleWhenRun = true;
    for (int i = 0; i < level.items.size(); ++i) {
        connect(level.items.at(i), &QAction::triggered, level.menu.get(), [&, i] {
            triggered.append(i);
            visibleWhenRun = level.menu->isVisible();
        });
    }
    level.open();
    const Qt::KeyboardModifiers mods = typed.at(0).isUpper() ? Qt::ShiftModifier : Qt::NoModifier;
    Type(level.menu.get(), typed, mods);

    // Comparing the whole list catches a wrong entry as well as one that runs twice.
    QCOMPARE(triggered, QList<int>{expected});
    QVERIFY(!visibleWhenRun);
    QVERIFY(!level.menu->isVisible());
}

void TestPopupMenu::severalCandidatesCycle()
{
    Level level({u"переноска\tCtrl+M"_s, u"плюс\tF12"_s, u"минус\tF11"_s});
    QSignalSpy spy(level.menu.get(), &QMenu::triggered);
    level.open();

    Type(level.menu.get(), u"п"_s);
    QCOMPARE(level.menu->activeAction(), level.items.at(0));
    Type(level.menu.get(), u"п"_s);
    QCOMPARE(level.menu->activeAction(), level.items.at(1));
    Type(level.menu.get(), u"п"_s);
    QCOMPARE(level.menu->activeAction(), level.items.at(0));

    // Starting from a non-candidate, the next candidate after it is taken, wrapping.
    level.menu->setActiveAction(level.items.at(2));
    Type(level.menu.get(), u"п"_s);
    QCOMPARE(level.menu->activeAction(), level.items.at(0));

    // With two candidates, typing only moves the active entry: nothing has run and the menu stays
    // open.
    QCOMPARE(spy.count(), 0);
    QVERIFY(level.menu->isVisible());
}

void TestPopupMenu::accessKeyWinsOverFirstLetter()
{
    // "s" is the access key of "Ex&sit"; first-letter selection would pick "Save" instead.
    Level level({u"Save"_s, u"Ex&sit"_s, u"Print"_s});
    QSignalSpy spy(level.menu.get(), &QMenu::triggered);
    level.open();
    Type(level.menu.get(), u"s"_s);
    QCOMPARE(spy.count(), 1);
    // The count alone would not tell the two rules apart, since "Save" is the only caption
    // beginning with "s" and would also run once.
    QCOMPARE(spy.at(0).at(0).value<QAction*>(), level.items.at(1));
}

void TestPopupMenu::nonCandidatesAreIgnored()
{
    Level level({u"плюс"_s, u"-"_s, u"минус"_s, u"пауза"_s, u"мусор"_s});
    level.items.at(3)->setEnabled(false);
    level.items.at(4)->setVisible(false);
    QSignalSpy spy(level.menu.get(), &QMenu::triggered);
    level.open();

    Type(level.menu.get(), u"ж"_s);                      // begins nothing
    Type(level.menu.get(), u"-"_s);                      // the separator is no candidate
    // Without the modifier this letter would run "плюс", its only enabled candidate, and the count
    // below would be 1.
    Type(level.menu.get(), u"п"_s, Qt::ControlModifier); // a combination, not typing
    QCOMPARE(spy.count(), 0);
    QVERIFY(level.menu->isVisible());

    // Hidden "мусор" and disabled "пауза" leave one candidate each, which runs at once.
    Type(level.menu.get(), u"м"_s);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<QAction*>(), level.items.at(2));
    // Running "минус" closed the menu. The spy keeps its earlier entry, so the next run is number
    // 2, at index 1.
    level.open();
    Type(level.menu.get(), u"п"_s);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).value<QAction*>(), level.items.at(0));
}

void TestPopupMenu::closesTheWholeChain()
{
    TPopupMenuWidget top(u"top"_s);
    // The parent deletes the submenu, so it needs no owner here.
    auto* sub = new TPopupMenuWidget(u"sub"_s, &top);
    sub->addAction(u"плюс"_s);
    QAction* minus = sub->addAction(u"минус\tF11"_s);
    QAction* subEntry = top.addMenu(sub);
    QSignalSpy spy(minus, &QAction::triggered);

    top.popup(QPoint(40, 40));
    QVERIFY(QTest::qWaitForWindowExposed(&top));
    top.setActiveAction(subEntry);
    // Opens the submenu from its active entry by keyboard; the wait that follows allows for it
    // appearing late.
    QTest::keyClick(&top, Qt::Key_Right);
    QTRY_VERIFY(sub->isVisible());

    Type(sub, u"м"_s);
    QCOMPARE(spy.count(), 1);
    QVERIFY(!sub->isVisible());
    // The letter went to the submenu alone, yet its parent menu has to close too.
    QVERIFY(!top.isVisible());
}

QTEST_MAIN(TestPopupMenu)
#include "test_popupmenu.moc"
