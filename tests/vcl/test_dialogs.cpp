// The file dialogs, driven through Qt's own dialog: settings, what is handed back, placement.
#include "vcl/dialogs.h"
#include "vcl/themes.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace vcl;
using namespace Qt::StringLiterals;

namespace {

// A component whose dialogs belong to a shown main window.
class TWindowOwner : public TComponent {
public:
    TWindowOwner() : TComponent(nullptr)
    {
        window.resize(400, 300);
        window.show();
    }
    // The method is const although callers get a window to parent dialogs to, so the cast gives
    // the member back as writable.
    QWidget* OwnerWindow() const override { return const_cast<QMainWindow*>(&window); }
    QMainWindow window;
};

// The defaults describe a run in which nothing opened. `opened` tells a cancelled dialog from one
// that never came up, since both leave `result` false.
struct TDialogRun {
    bool result = false;
    bool opened = false;
    QString unexpectedBox; // a question the dialog should not have asked
};

// Runs Execute; `act` gets the open dialog and ends it, by keys or otherwise.
TDialogRun RunDialog(TOpenDialog& dialog, const std::function<void(QFileDialog*)>& act)
{
    TDialogRun run;
    QTimer poll;
    poll.setInterval(10);
    // Execute blocks in a modal event loop, so the checks and key strokes have to come from this
    // timer.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // A question box on top is the active modal widget. It is noted and rejected so that the
        // file dialog below gets control again.
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            run.unexpectedBox = box->text();
            box->reject();
            return;
        }
        auto* fileDialog = qobject_cast<QFileDialog*>(modal);
        if (!fileDialog || run.opened)
            return;
        // Set before `act`, which may process events itself (TypeAndConfirm waits for the window):
        // a tick arriving then must not run it again.
        run.opened = true;
        act(fileDialog);
    });
    poll.start();
    // A dialog that never closes would hang the test: give up after a while.
    QTimer::singleShot(10000, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            d->reject();
    });
    run.result = dialog.Execute();
    return run;
}

QLineEdit* NameBox(QFileDialog* dialog)
{
    return dialog->findChild<QLineEdit*>(u"fileNameEdit"_s);
}

// A failed QVERIFY leaves only this function, so the dialog then stays open until RunDialog's ten
// seconds are over and it is rejected.
void TypeAndConfirm(QFileDialog* dialog, const QString& text)
{
    QLineEdit* box = NameBox(dialog);
    QVERIFY(box);
    dialog->activateWindow();
    // Focus inside the dialog takes effect only once its window is active, hence the wait before
    // the keys are sent.
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    box->setFocus();
    // A dialog with an earlier choice opens with that name in the box; the typed text has to
    // replace it, not extend it.
    box->clear();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

} // namespace

// The tests share one temporary directory and one main window, both made before the first of them.
// They run in the order of their declaration, which matters for the last one.
class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void filtersTranslate_data();
    void filtersTranslate();
    void settings_data();
    void settings();
    void typedMissingNameIsHandedBack();
    void cancelChangesNothing();
    void saveTakesAnExistingFileWithoutAQuestion();
    void saveAddsNoSuffix();
    void nameBoxHoldsTheLastChoice();
    void longPathsWork();
    void placedOnTheOwnersScreen();
    // Has to stay last: it resets the style that initTestCase set, and the tests above need that
    // style to get Qt's own dialog with widgets they can find.
    void platformDialogWithoutATheme();

private:
    QTemporaryDir dir_;
    std::unique_ptr<TWindowOwner> owner_;
};

void TestDialogs::initTestCase()
{
    QVERIFY(dir_.isValid());
    QVERIFY(TStyleManager::TrySetStyle(u"Windows10 Dark"_s, false));
    owner_ = std::make_unique<TWindowOwner>();
}

void TestDialogs::cleanupTestCase()
{
    owner_.reset();
}

void TestDialogs::filtersTranslate_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("nameFilters");
    QTest::newRow("none") << QString() << QStringList();
    QTest::newRow("the save dialog's")
        << u"текчтовое филе|*.txt"_s << QStringList{u"текчтовое филе (*.txt)"_s};
    // The parts between the bars are read in pairs of description and pattern list, and semicolons
    // become spaces: "Text|*.txt;*.log" gives "Text (*.txt *.log)".
    QTest::newRow("several patterns and types")
        << u"Text|*.txt;*.log|All|*.*"_s << QStringList{u"Text (*.txt *.log)"_s, u"All (*.*)"_s};
    // A description without a partner forms no pair and yields no filter at all, not a filter
    // without pattern.
    QTest::newRow("description without pattern") << u"Text"_s << QStringList();
}

void TestDialogs::filtersTranslate()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, nameFilters);
    QCOMPARE(NameFiltersFromFilter(filter), nameFilters);
}

void TestDialogs::settings_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("open") << false;
    QTest::newRow("save") << true;
}

void TestDialogs::settings()
{
    QFETCH(bool, save);
    std::unique_ptr<TOpenDialog> dialog(save ? new TSaveDialog(owner_.get())
                                             : new TOpenDialog(owner_.get()));
    if (save)
        dialog->SetFilter(u"текчтовое филе|*.txt"_s);

    const TDialogRun run = RunDialog(*dialog, [&](QFileDialog* d) {
        // A check that fails returns from the lambda before the reject at its end; RunDialog's
        // time limit then closes the dialog.
        QCOMPARE(d->acceptMode(), save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // The open dialog too accepts any name, existing or not; typedMissingNameIsHandedBack
        // relies on it.
        QCOMPARE(d->fileMode(), QFileDialog::AnyFile);
        QVERIFY(d->testOption(QFileDialog::DontUseNativeDialog));
        QVERIFY(d->testOption(QFileDialog::DontConfirmOverwrite));
        QVERIFY(d->defaultSuffix().isEmpty());
        QVERIFY(d->isSizeGripEnabled());
        QVERIFY(d->isModal());
        QCOMPARE(d->parentWidget(), &owner_->window);
        auto* types = d->findChild<QComboBox*>(u"fileTypeCombo"_s);
        QVERIFY(types);
        if (save) {
            // One type, shown by its description alone, and selected.
            QCOMPARE(types->count(), 1);
            QCOMPARE(types->currentText(), u"текчтовое филе"_s);
        } else {
            // Without a filter Qt may offer its own "All Files (*)", which counts here as no
            // filter.
            QVERIFY(types->count() <= 1);
            QVERIFY(d->nameFilters().isEmpty() ||
                    d->nameFilters() == QStringList{u"All Files (*)"_s});
        }
        d->reject();
    });
    QVERIFY(run.opened);
    QVERIFY(!run.result);
}

void TestDialogs::typedMissingNameIsHandedBack()
{
    TOpenDialog dialog(owner_.get());
    const QString missing = QDir(dir_.path()).filePath(u"not there.txt"_s);
    const TDialogRun run = RunDialog(dialog, [&](QFileDialog* d) { TypeAndConfirm(d, missing); });
    QVERIFY(run.result);
    QVERIFY(run.unexpectedBox.isEmpty());
    QCOMPARE(dialog.FileName(), missing);
}

void TestDialogs::cancelChangesNothing()
{
    for (bool save : {false, true}) {
        std::unique_ptr<TOpenDialog> dialog(save ? new TSaveDialog(owner_.get())
                                                 : new TOpenDialog(owner_.get()));
        const QString before = QDir(dir_.path()).filePath(u"before.txt"_s);
        dialog->SetFileName(before);
        const TDialogRun run =
            RunDialog(*dialog, [](QFileDialog* d) { QTest::keyClick(d, Qt::Key_Escape); });
        QVERIFY(run.opened);
        QVERIFY(!run.result);
        QCOMPARE(dialog->FileName(), before);
    }
}

void TestDialogs::saveTakesAnExistingFileWithoutAQuestion()
{
    const QString existing = QDir(dir_.path()).filePath(u"report.txt"_s);
    QFile f(existing);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    TSaveDialog dialog(owner_.get());
    dialog.SetFilter(u"текчтовое филе|*.txt"_s);
    const TDialogRun run = RunDialog(dialog, [&](QFileDialog* d) { TypeAndConfirm(d, existing); });
    QVERIFY(run.result);
    QCOMPARE(run.unexpectedBox, QString());
    QCOMPARE(dialog.FileName(), existing);
}

void TestDialogs::saveAddsNoSuffix()
{
    TSaveDialog dialog(owner_.get());
    dialog.SetFilter(u"текчтовое филе|*.txt"_s);
    // The name does not match the filter's *.txt and is still expected back without ".txt" added.
    const QString typed = QDir(dir_.path()).filePath(u"notes"_s);
    const TDialogRun run = RunDialog(dialog, [&](QFileDialog* d) { TypeAndConfirm(d, typed); });
    QVERIFY(run.result);
    QCOMPARE(dialog.FileName(), typed);
}

void TestDialogs::nameBoxHoldsTheLastChoice()
{
    for (bool save : {false, true}) {
        std::unique_ptr<TOpenDialog> dialog(save ? new TSaveDialog(owner_.get())
                                                 : new TOpenDialog(owner_.get()));
        const QString chosen = QDir(dir_.path()).filePath(save ? u"saved as"_s : u"opened.txt"_s);
        RunDialog(*dialog, [&](QFileDialog* d) { TypeAndConfirm(d, chosen); });
        QCOMPARE(dialog->FileName(), chosen);

        // Shown again: the name box holds the last choice, and Enter takes it as it is.
        QString shown;
        const TDialogRun again = RunDialog(*dialog, [&](QFileDialog* d) {
            shown = NameBox(d)->text();
            QTest::keyClick(NameBox(d), Qt::Key_Return);
        });
        // The box is expected to hold the whole path, not the bare file name.
        QCOMPARE(shown, chosen);
        QVERIFY(again.result);
        QCOMPARE(dialog->FileName(), chosen);
    }
}

void TestDialogs::longPathsWork()
{
    QString folder = dir_.path();
    // Adds five folders with names of 60 letters: 5 * 61 = 305 characters, past the 259 tested
    // below, while no single name comes near the 255 bytes a Linux file name may have.
    for (int i = 0; i < 5; ++i)
        folder += u'/' + QString(60, QChar(u'k' + i));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + u"/a name beyond the classic limit.txt"_s;
    QVERIFY(path.size() > 259);
    for (bool save : {false, true}) {
        std::unique_ptr<TOpenDialog> dialog(save ? new TSaveDialog(owner_.get())
                                                 : new TOpenDialog(owner_.get()));
        const TDialogRun run = RunDialog(*dialog, [&](QFileDialog* d) { TypeAndConfirm(d, path); });
        QVERIFY(run.result);
        QCOMPARE(dialog->FileName(), path);
    }
}

void TestDialogs::placedOnTheOwnersScreen()
{
    TOpenDialog dialog(owner_.get());
    QRect frame;
    QRect area;
    RunDialog(dialog, [&](QFileDialog* d) {
        frame = d->frameGeometry();
        area = owner_->window.screen()->availableGeometry();
        d->reject();
    });
    QVERIFY(frame.isValid());
    const int spare = area.height() - frame.height();
    QVERIFY2(spare > 0, "the dialog should fit the screen");
    QCOMPARE(frame.left() - area.left(), (area.width() - frame.width()) / 2);
    // A third of the spare height goes above the dialog and two thirds below. With 1080 available
    // and a frame of 480, 600 is spare and the top sits at 200; sideways the space is split
    // evenly.
    QCOMPARE(frame.top() - area.top(), spare / 3);
}

void TestDialogs::platformDialogWithoutATheme()
{
    // With no style active the dialog is left to the platform, seen here by the absent
    // DontUseNativeDialog option.
    TStyleManager::ResetForTesting();
    QVERIFY(!TStyleManager::IsCustomStyleActive());
    TOpenDialog dialog(owner_.get());
    bool native = false;
    RunDialog(dialog, [&](QFileDialog* d) {
        native = !d->testOption(QFileDialog::DontUseNativeDialog);
        d->reject();
    });
    QVERIFY(native);
}

QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
