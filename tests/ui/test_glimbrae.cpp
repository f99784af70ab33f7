// The main window as built from its description: members, menu tree, shortcut routing.
#include "text/textview.h"
#include "ui/glimbrae.h"
#include "vcltest.h"

#include <QAccessible>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

using namespace vcl;
using namespace Qt::StringLiterals;

namespace {

// Gives null if the memo's widget is of another type; callers use the result unchecked. Works only
// after initTestCase() has created the form.
text::TextView* Editor()
{
    return qobject_cast<text::TextView*>(Form1->Memo1->Widget());
}

// Returns the drop-down at this place on the bar, with its items built, without showing it. Index
// 1 is a plain command with no drop-down, so only 0 and 2 are valid here.
QMenu* DropDown(int index)
{
    QMenu* menu = Form1->Window()->menuBar()->actions().at(index)->menu();
    Q_ASSERT(menu);
    // Building happens as the drop-down opens.
    emit menu->aboutToShow();
    return menu;
}

} // namespace

// Checks the one main window that initTestCase() creates and all the tests share. Qt Test runs the
// slots in the order they are declared, and that order matters: startState() needs an untouched
// form, and menuTree() needs every item still unchecked. Tests of routing swap the menu handlers
// for counters with CountClicks(), send the key or action, and put the handlers back with
// RestoreHandlers() before they compare, because a failed comparison returns from the test at
// once.
class TestGlimbrae : public QObject {
    Q_OBJECT

    std::map<QString, int> clicks_;
    // The real handlers while the counters stand in for them; empty otherwise.
    std::map<TMenuItem*, TNotifyEvent> saved_;

    // The same ten items that menuTree_data() lists. An item left out would keep its real handler
    // during routing tests and its clicks would go uncounted.
    std::vector<TMenuItem*> AllItems() const
    {
        return {Form1->N1, Form1->N5, Form1->N6,  Form1->N7,  Form1->N8,
                Form1->N3, Form1->N9, Form1->N10, Form1->N12, Form1->N13};
    }

    // Replaces every handler by a counter, so routing is seen without its effects.
    void CountClicks()
    {
        // Cleared here and not in RestoreHandlers(), so the counts can still be read once the
        // handlers are back.
        clicks_.clear();
        for (TMenuItem* item : AllItems()) {
            // A second call without RestoreHandlers() between would save the counters as if they
            // were the real handlers, and those would be lost.
            saved_[item] = item->OnClick;
            // The real handlers would disturb the run: F1 opens a modal message and Shift+Esc ends
            // the application. Reading the count of an item that never fired adds a 0 to the map,
            // so no lookup needs a check.
            item->OnClick = [this, item](TObject*) { ++clicks_[item->Name()]; };
        }
    }
    void RestoreHandlers()
    {
        for (auto& [item, handler] : saved_)
            item->OnClick = handler;
        saved_.clear();
    }

private slots:
    void initTestCase()
    {
        Application->CreateForm(Form1);
        Form1->Show();
        // Focus and shortcuts depend on an active window. If this fails, Qt Test runs none of the
        // other tests.
        QVERIFY(QTest::qWaitForWindowActive(Form1->Window()));
    }

    void startState()
    {
        QCOMPARE(Form1->Caption(), u"Штрихоль"_s);
        QCOMPARE(Form1->ClientWidth(), 927);
        QCOMPARE(Form1->ClientHeight(), 672);
        QCOMPARE(Form1->Font().Name(), u"Segoe UI"_s);
        QCOMPARE(Form1->Font().Height(), -12);
        // A negative height is in pixels: 12 pixels at 96 dpi are 12 * 72 / 96 = 9 points.
        QCOMPARE(Form1->Font().Size(), 9);
        QVERIFY(Form1->Memo1->ParentFont());
        QCOMPARE(Form1->Memo1->Font().Height(), -12);
        QCOMPARE(Form1->Memo1->ScrollBars(), TScrollStyle::ssBoth);
        QVERIFY(!Editor()->wrap());
        QCOMPARE(Editor()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(!Form1->N10->Checked());
        // Focus arrives with the window's activation, through the event loop, so it is waited for.
        QTRY_VERIFY(Form1->Memo1->Focused());
        QCOMPARE(Form1->Memo1->Lines().Text(), QString());
        QCOMPARE(Application->MainForm(), Form1);
    }

    // All stored sizes are at 96 dpi; the font follows the monitor's density, never below 96.
    void pixelDensity()
    {
        // Gives 0 when the variable is unset or not a number, and then 96 is expected.
        const int fromEnv = qEnvironmentVariableIntValue("SCRIVLET_EXPECT_PPI");
        const int expected = fromEnv > 0 ? fromEnv : 96;
        QCOMPARE(Form1->PixelsPerInch(), expected);
        // At 144 dpi this is -12 * 144 / 96 = -18, while the size in points stays 9.
        QCOMPARE(Form1->Font().Height(), MulDiv(-12, expected, 96));
        QCOMPARE(Form1->Font().Size(), 9);
        QCOMPARE(Form1->Memo1->Font().Height(), Form1->Font().Height());
        // Qt lays out at 96 dpi and scales to the device.
        QCOMPARE(Form1->ClientWidth(), 927);
        QCOMPARE(Form1->ClientHeight(), 672);
    }

    void menuTree_data()
    {
        // A row with an empty parent is an item on the bar itself. A shortcut is the key's code
        // plus 16384 for Ctrl or 8192 for Shift: N5 has 16384 + 79, the code of the letter O,
        // which menuAsShown() finds displayed as Ctrl+O.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("shortCut");
        QTest::addColumn<QString>("parent");
        QTest::newRow("N1") << u"N1"_s << u"Филе"_s << 0 << QString();
        QTest::newRow("N5") << u"N5"_s << u"опен филе"_s << 16463 << u"N1"_s;
        QTest::newRow("N6") << u"N6"_s << u"сейв филе"_s << 16467 << u"N1"_s;
        QTest::newRow("N7") << u"N7"_s << u"-"_s << 0 << u"N1"_s;
        QTest::newRow("N8") << u"N8"_s << u"бесплатные робуксы"_s << 8219 << u"N1"_s;
        QTest::newRow("N3") << u"N3"_s << u"ляляля"_s << 112 << QString();
        QTest::newRow("N9") << u"N9"_s << u"&kzkzkz"_s << 0 << QString();
        QTest::newRow("N10") << u"N10"_s << u"переноска"_s << 16461 << u"N9"_s;
        QTest::newRow("N12") << u"N12"_s << u"плюс"_s << 123 << u"N9"_s;
        QTest::newRow("N13") << u"N13"_s << u"минус"_s << 122 << u"N9"_s;
    }
    void menuTree()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(int, shortCut);
        QFETCH(QString, parent);
        auto* item = dynamic_cast<TMenuItem*>(Form1->FindComponent(name));
        QVERIFY(item);
        QCOMPARE(item->Caption(), caption);
        // The braces compile only while the shortcut's type fits an int without narrowing.
        QCOMPARE(int{item->ShortCut()}, shortCut);
        // Items on the bar have the menu's root item as their parent; it is reported as an empty
        // name to match the table.
        QCOMPARE(item->Parent() == &Form1->MainMenu1->Items() ? QString() : item->Parent()->Name(),
                 parent);
        QCOMPARE(item->Hint(), name == u"N8"
                                   ? u"если нажать, то на америку сбросят ядерную боеголовку"_s
                                   : QString());
        QVERIFY(!item->Checked());
    }

    void menuAsShown()
    {
        // Turns actions into comparable texts. A separator that exists but is hidden reads
        // differently from a visible one, so a lost dividing line shows up in the comparison.
        const auto texts = [](const QList<QAction*>& actions) {
            QStringList list;
            for (const QAction* a : actions)
                list << (a->isSeparator() ? (a->isVisible() ? u"---"_s : u"(hidden)"_s)
                                          : a->text());
            return list;
        };
        // Items on the bar show no shortcut text; only "kzkzkz" has an access key.
        QCOMPARE(texts(Form1->Window()->menuBar()->actions()),
                 (QStringList{u"Филе"_s, u"ляляля"_s, u"&kzkzkz"_s}));
        // The part after the tab is only text, which Qt's menus draw in the shortcut column.
        QCOMPARE(texts(DropDown(0)->actions()),
                 (QStringList{u"опен филе\tCtrl+O"_s, u"сейв филе\tCtrl+S"_s, u"---"_s,
                              u"бесплатные робуксы\tShift+Esc"_s}));
        QCOMPARE(texts(DropDown(2)->actions()),
                 (QStringList{u"переноска\tCtrl+M"_s, u"плюс\tF12"_s, u"минус\tF11"_s}));
        QVERIFY(!Form1->Window()->menuBar()->actions().at(1)->menu());
        // Nothing Qt would match on its own.
        for (QAction* a : DropDown(0)->actions() + DropDown(2)->actions())
            QVERIFY(a->shortcut().isEmpty());
    }

    void menuItemsForScreenReaders()
    {
        // A screen reader gets the caption as the item's name and the shortcut as its key
        // binding, each on its own, as for any menu whose shortcuts the toolkit knows.
        QMenu* file = DropDown(0);
        file->popup(QPoint(0, 0));
        QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(file);
        QVERIFY(menu);
        QStringList names;
        QStringList keys;
        for (int i = 0; i < menu->childCount(); ++i) {
            QAccessibleInterface* item = menu->child(i);
            QVERIFY(item);
            QCOMPARE(item->parent(), menu);
            // Parent and index have to agree with the walk downwards, since a screen reader also
            // moves from an item to its neighbours.
            QCOMPARE(menu->indexOfChild(item), i);
            if (item->role() == QAccessible::Separator)
                continue;
            QCOMPARE(item->role(), QAccessible::MenuItem);
            names << item->text(QAccessible::Name);
            QAccessibleActionInterface* action = item->actionInterface();
            QVERIFY(action);
            QVERIFY(action->actionNames().contains(QAccessibleActionInterface::pressAction()));
            // Joined, so that a second binding for an item would show up as a difference below.
            keys << action->keyBindingsForAction(QAccessibleActionInterface::pressAction())
                        .join(u'|');
            QCOMPARE(item->text(QAccessible::Accelerator), keys.back());
        }
        file->close();
        QCOMPARE(names, (QStringList{u"опен филе"_s, u"сейв филе"_s, u"бесплатные робуксы"_s}));
        QCOMPARE(keys, (QStringList{u"Ctrl+O"_s, u"Ctrl+S"_s, u"Shift+Esc"_s}));
        // Pressing the item runs its command, as a click does.
        CountClicks();
        // The first item of this drop-down is N10. It is pressed without the menu being open.
        QAccessibleInterface* wrap = QAccessible::queryAccessibleInterface(DropDown(2))->child(0);
        // The handler has to run within this call, as the counters are removed on the next line.
        wrap->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        RestoreHandlers();
        QCOMPARE(clicks_[u"N10"_s], 1);
    }

    void hintFollowsHighlight()
    {
        QMenu* file = DropDown(0);
        // Index 3 is N8, the one item with a hint; the separator counts as index 2. The signals
        // are emitted by hand, so no menu has to be open.
        emit file->actions().at(3)->hovered();
        QCOMPARE(Application->Hint(), u"если нажать, то на америку сбросят ядерную боеголовку"_s);
        emit file->actions().at(0)->hovered();
        QCOMPARE(Application->Hint(), QString());
        // Sets the hint again, so that closing the menu has something to clear.
        emit file->actions().at(3)->hovered();
        emit file->aboutToHide();
        QCOMPARE(Application->Hint(), QString());
    }

    void barItemRunsAtOnce()
    {
        CountClicks();
        // Index 1 is N3, which has no drop-down, so triggering it is the command itself.
        Form1->Window()->menuBar()->actions().at(1)->trigger();
        RestoreHandlers();
        QCOMPARE(clicks_[u"N3"_s], 1);
    }

    void routing_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        // An empty name means that no item may run. Those rows add a modifier to a real shortcut
        // or take one away: Shift+Esc runs N8, but Esc alone does not.
        QTest::addColumn<QString>("fired");
        QTest::newRow("Ctrl+O") << int(Qt::Key_O) << int(Qt::ControlModifier) << u"N5"_s;
        QTest::newRow("Ctrl+S") << int(Qt::Key_S) << int(Qt::ControlModifier) << u"N6"_s;
        QTest::newRow("Shift+Esc") << int(Qt::Key_Escape) << int(Qt::ShiftModifier) << u"N8"_s;
        QTest::newRow("F1") << int(Qt::Key_F1) << 0 << u"N3"_s;
        QTest::newRow("Ctrl+M") << int(Qt::Key_M) << int(Qt::ControlModifier) << u"N10"_s;
        QTest::newRow("F12") << int(Qt::Key_F12) << 0 << u"N12"_s;
        QTest::newRow("F11") << int(Qt::Key_F11) << 0 << u"N13"_s;
        QTest::newRow("Ctrl+Shift+O")
            << int(Qt::Key_O) << int(Qt::ControlModifier | Qt::ShiftModifier) << QString();
        QTest::newRow("Esc") << int(Qt::Key_Escape) << 0 << QString();
        QTest::newRow("Alt+O") << int(Qt::Key_O) << int(Qt::AltModifier) << QString();
        QTest::newRow("Ctrl+Alt+M")
            << int(Qt::Key_M) << int(Qt::ControlModifier | Qt::AltModifier) << QString();
        QTest::newRow("Shift+F1") << int(Qt::Key_F1) << int(Qt::ShiftModifier) << QString();
        QTest::newRow("AltGr+Ctrl+M")
            << int(Qt::Key_M) << int(Qt::ControlModifier | Qt::GroupSwitchModifier) << QString();
    }
    void routing()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, fired);
        // Starts empty, so that any character the key types is seen below.
        Form1->Memo1->Clear();
        CountClicks();
        QTest::keyClick(Editor(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        RestoreHandlers();
        int total = 0;
        // Summed over all items, so a key that also ran a second item would fail. It has to come
        // before the lookup of the expected item, though a 0 added there would not change the sum.
        for (const auto& [name, count] : clicks_)
            total += count;
        QCOMPARE(total, fired.isEmpty() ? 0 : 1);
        if (!fired.isEmpty()) {
            QCOMPARE(clicks_[fired], 1);
            QCOMPARE(Form1->Memo1->Lines().Text(), QString()); // consumed: nothing typed
        }
    }

    // An AltGr pressed here and released where this window could not see it leaves no
    // shortcut dead: the application was inactive meanwhile.
    void altGrReleasedElsewhere()
    {
        CountClicks();
        QKeyEvent altGr(QEvent::KeyPress, Qt::Key_AltGr, Qt::NoModifier);
        QApplication::sendEvent(Editor(), &altGr);
        // This one carries the AltGr modifier, so no shortcut may run.
        QTest::keyClick(Editor(), Qt::Key_F12, Qt::GroupSwitchModifier);
        const int whileHeld = clicks_[u"N12"_s];
        // The release of AltGr is deliberately never sent. Going inactive and back has to be
        // enough to forget the held key.
        QApplicationStateChangeEvent away(Qt::ApplicationInactive);
        QApplication::sendEvent(qApp, &away);
        QApplicationStateChangeEvent back(Qt::ApplicationActive);
        QApplication::sendEvent(qApp, &back);
        QTest::keyClick(Editor(), Qt::Key_F12);
        RestoreHandlers();
        // Together the two checks show that the first F12 was ignored and that only the second one
        // counted.
        QCOMPARE(whileHeld, 0);
        QCOMPARE(clicks_[u"N12"_s], 1);
    }

    // Some platforms (Wayland) mark only the AltGr key itself with its modifier, not the keys
    // pressed while it is held: no shortcut runs between its press and its release.
    void altGrMarksOnlyItself_data()
    {
        // Shortcuts without a modifier, with Shift and with Ctrl, since the held AltGr has to
        // block each kind.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("item");
        QTest::newRow("F1") << int(Qt::Key_F1) << 0 << u"N3"_s;
        QTest::newRow("F12") << int(Qt::Key_F12) << 0 << u"N12"_s;
        QTest::newRow("Shift+Esc") << int(Qt::Key_Escape) << int(Qt::ShiftModifier) << u"N8"_s;
        QTest::newRow("Ctrl+M") << int(Qt::Key_M) << int(Qt::ControlModifier) << u"N10"_s;
    }
    void altGrMarksOnlyItself()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, item);
        CountClicks();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_AltGr, Qt::GroupSwitchModifier);
        QApplication::sendEvent(Editor(), &press);
        // Sent without any mark of AltGr, so only a remembered press can hold the shortcut back.
        QTest::keyClick(Editor(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        const int whileHeld = clicks_[item];
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_AltGr, Qt::GroupSwitchModifier);
        QApplication::sendEvent(Editor(), &release);
        // The same key again after the release: the block has to end with it.
        QTest::keyClick(Editor(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        RestoreHandlers();
        QCOMPARE(whileHeld, 0);
        QCOMPARE(clicks_[item], 1);
    }

    // Each activation gives the keyboard to the text area, also from a menu bar that kept it.
    void activationFocusesTheTextArea()
    {
        QMenuBar* bar = Form1->Window()->menuBar();
        // The worst case: without a rule of its own, the window would give the focus back to the
        // bar when it is activated again.
        bar->setFocus(Qt::MenuBarFocusReason);
        QVERIFY(bar->hasFocus());
        // A second window to take the activation away. It closes when the test returns.
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(!Form1->Memo1->Focused());
        Form1->Window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1->Window()));
        QTRY_VERIFY(Form1->Memo1->Focused());
        QVERIFY(!bar->hasFocus());
        // Typed into whatever holds the focus and not into Editor(), so the text arrives only if
        // the keyboard really is with the text area.
        TypeText(QApplication::focusWidget(), u"я"_s);
        QCOMPARE(Form1->Memo1->Lines().Text(), u"я"_s);
        Form1->Memo1->Clear();
    }

    void plainKeysStillEdit()
    {
        QTRY_VERIFY(Form1->Memo1->Focused());
        Form1->Memo1->Clear();
        QTest::keyClicks(Editor(), u"ab"_s);
        QTest::keyClick(Editor(), Qt::Key_Return);
        QTest::keyClick(Editor(), Qt::Key_Tab);
        // Tab and Shift+Tab add no character and must not move the focus either, as the two checks
        // at the end show.
        QTest::keyClick(Editor(), Qt::Key_Backtab, Qt::ShiftModifier);
        TypeText(Editor(), u"в"_s);
        QCOMPARE(Form1->Memo1->Lines().Text(), u"ab\r\nв"_s);
        QVERIFY(Form1->Memo1->Focused());
    }

    // Alt or Super with a letter or digit that is no access key types nothing, as the
    // platform's edit control does; the plain key still types.
    void modifiedLettersTypeNothing_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("typed");
        // The plain key first, to show that this way of typing works; otherwise the empty results
        // below would prove nothing.
        QTest::newRow("o") << int(Qt::Key_O) << 0 << u"o"_s;
        QTest::newRow("Alt+O") << int(Qt::Key_O) << int(Qt::AltModifier) << QString();
        QTest::newRow("Alt+Shift+O")
            << int(Qt::Key_O) << int(Qt::AltModifier | Qt::ShiftModifier) << QString();
        QTest::newRow("Alt+1") << int(Qt::Key_1) << int(Qt::AltModifier) << QString();
        QTest::newRow("Super+O") << int(Qt::Key_O) << int(Qt::MetaModifier) << QString();
        QTest::newRow("Super+1") << int(Qt::Key_1) << int(Qt::MetaModifier) << QString();
    }
    void modifiedLettersTypeNothing()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, typed);
        Form1->Memo1->Clear();
        QTest::keyClick(Editor(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(Form1->Memo1->Lines().Text(), typed);
    }

    void shortcutsRestWhileModal()
    {
        CountClicks();
        QMessageBox box(QMessageBox::NoIcon, u"t"_s, u"m"_s, QMessageBox::Ok, Form1->Window());
        // exec() returns only when the box closes, so the keys are sent from a timer that fires
        // inside its event loop. Without accept() the test would hang there.
        QTimer::singleShot(0, &box, [&] {
            QTest::keyClick(Editor(), Qt::Key_F1);
            QTest::keyClick(Editor(), Qt::Key_M, Qt::ControlModifier);
            box.accept();
        });
        box.exec();
        RestoreHandlers();
        QCOMPARE(clicks_[u"N3"_s] + clicks_[u"N10"_s], 0);
    }

    void failingShortcutIsStillConsumed()
    {
        Form1->Memo1->Clear();
        // A single handler is swapped here, so it is kept locally and put back before the checks.
        TNotifyEvent saved = Form1->N12->OnClick;
        Form1->N12->OnClick = [](TObject*) { throw EWriteError(u"Stream write error"_s); };
        const TSeenBox box = CaptureModalBox([] { QTest::keyClick(Editor(), Qt::Key_F12); });
        Form1->N12->OnClick = saved;
        QVERIFY(box.shown);
        // The box shows the exception's message with a full stop added: "Stream write error"
        // becomes "Stream write error."
        QCOMPARE(box.text, u"Stream write error."_s);
        QCOMPARE(Form1->Memo1->Lines().Text(), QString());
    }
    // Last: the offscreen platform does not activate a window shown again.
    void showEmptiesTheTextArea()
    {
        QTest::keyClicks(Editor(), u"abc"_s);
        // Holds only if the text area was empty before, as failingShortcutIsStillConsumed() leaves
        // it.
        QCOMPARE(Form1->Memo1->Lines().Text(), u"abc"_s);
        Form1->Window()->hide();
        Form1->Show();
        QCOMPARE(Form1->Memo1->Lines().Text(), QString());
    }
};

SCRIVLET_TEST_MAIN(TestGlimbrae)
#include "test_glimbrae.moc"
