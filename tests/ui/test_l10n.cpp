// The program's windows on desktops of other languages: what Qt draws follows the locale, the
// texts the program quotes never do. A process takes its locale once, at start, so each row runs
// this program again under the row's locale ("--probe"); that copy reports what it saw as JSON.
#include "text/textview.h"
#include "ui/glimbrae.h"
#include "vcl/themes.h"
#include "vcltest.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <clocale>
#include <cstdio>
#include <memory>

using namespace vcl;
using namespace Qt::StringLiterals;

namespace {

// --- the probe: runs under the row's locale --------------------------------------------------

QStringList ActionTexts(const QList<QAction*>& actions)
{
    QStringList texts;
    for (const QAction* a : actions)
        if (!a->isSeparator())
            texts << a->text();
    return texts;
}

// Flattens one captured box into the three keys that both test slots read back in the parent
// process, so a key renamed here has to change there too.
QJsonObject Seen(const TSeenBox& box)
{
    return {{u"title"_s, box.title},
            {u"text"_s, box.text},
            {u"buttons"_s, QJsonArray::fromStringList(box.buttons)}};
}

// Runs `command`; the file dialog it opens is recorded and cancelled.
QJsonObject SeenFileDialog(const std::function<void()>& command)
{
    QJsonObject seen;
    QTimer poll;
    poll.setInterval(10);
    // The command blocks in the dialog's own event loop, so this timer is what gets control while
    // the dialog is up. If no file dialog opens, the record stays empty and the title comparisons
    // fail.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !seen.isEmpty())
            return;
        // These are the object names Qt gives the widgets inside its own dialog. A widget that is
        // not found is reported as an empty text rather than dereferenced.
        const auto* buttons = dialog->findChild<QDialogButtonBox*>(u"buttonBox"_s);
        const QPushButton* cancel = buttons ? buttons->button(QDialogButtonBox::Cancel) : nullptr;
        const auto* types = dialog->findChild<QComboBox*>(u"fileTypeCombo"_s);
        seen = {{u"title"_s, dialog->windowTitle()},
                {u"cancel"_s, cancel ? cancel->text() : QString()},
                {u"type"_s, types ? types->currentText() : QString()}};
        dialog->reject();
    });
    poll.start();
    command();
    return seen;
}

int Probe(int& argc, char** argv)
{
    TApplication application(argc, argv);
    QJsonObject seen;
    // A null argument asks for the current locale without changing it. When a locale cannot be
    // loaded the C library stays with the old one, which RunProbe detects by comparing this name
    // with the one it asked for.
    seen[u"glibcLocale"_s] = QString::fromLocal8Bit(std::setlocale(LC_MESSAGES, nullptr));
    seen[u"styleNotFound"_s] =
        Seen(CaptureModalBox([] { TStyleManager::TrySetStyle(u"Windows11 Light"_s, true); }));
    // With a style active the file dialogs are Qt's own widgets, which SeenFileDialog depends on
    // to find a QFileDialog and its parts.
    TStyleManager::TrySetStyle(u"Windows10 Dark"_s, true);
    Application->CreateForm(Form1);
    Form1->Show();

    QMenuBar* bar = Form1->Window()->menuBar();
    QMenu* file = bar->actions().at(0)->menu();
    emit file->aboutToShow(); // the drop-down fills itself as it opens
    seen[u"caption"_s] = Form1->Window()->windowTitle();
    seen[u"menuBar"_s] = QJsonArray::fromStringList(ActionTexts(bar->actions()));
    seen[u"fileMenu"_s] = QJsonArray::fromStringList(ActionTexts(file->actions()));

    seen[u"open"_s] = SeenFileDialog([] { Form1->N5Click(Form1); });
    seen[u"save"_s] = SeenFileDialog([] { Form1->N6Click(Form1); });
    seen[u"message"_s] = Seen(CaptureModalBox([] { Form1->N3Click(Form1); }));
    const QString missing =
        QDir(QCoreApplication::applicationDirPath()).filePath(u"no such file.txt"_s);
    // The path travels in the report because the parent has to put it into the expected message
    // word for word.
    seen[u"missing"_s] = missing;
    seen[u"error"_s] = Seen(CaptureModalBox(
        [&] { Application->Guard([&] { Form1->Memo1->Lines().LoadFromFile(missing); }); }));
    const std::unique_ptr<QMenu> context(
        qobject_cast<text::TextView*>(Form1->Memo1->Widget())->createStandardContextMenu());
    seen[u"contextMenu"_s] = QJsonArray::fromStringList(ActionTexts(context->actions()));
    // Looks the caption up in the context of Qt's own text control. Without a translation the
    // source text comes back, so the C.UTF-8 row sees "&Undo" itself.
    seen[u"undoCaption"_s] = QCoreApplication::translate("QWidgetTextControl", "&Undo");
    // An exception that leaves the entry function ends in the fatal box. It is thrown without a
    // full stop, and quotedTextsStayAsQuoted expects the box to show one.
    seen[u"fatal"_s] = Seen(CaptureModalBox(
        [] { RunEntry([] { throw ECustomStyleException(u"Unable to load style 'LIGHT'"_s); }); }));

    // Standard output has to carry the JSON alone, for the parent parses all of it. JSON escapes
    // control characters, so no zero byte can cut the text short in fputs.
    std::fputs(QJsonDocument(seen).toJson(QJsonDocument::Compact).constData(), stdout);
    return 0;
}

// --- the test: one probe per locale ----------------------------------------------------------

QStringList Strings(const QJsonValue& value)
{
    // Undoes fromStringList. A missing key or a value that is no array gives an empty list, which
    // then differs from the expected texts.
    QStringList list;
    for (const QJsonValue& v : value.toArray())
        list << v.toString();
    return list;
}

} // namespace

// Checks each locale's report from two sides with one table of rows: init puts the report into
// seen_ before a slot runs, so the slots themselves only compare stored values.
class TestL10n : public QObject {
    Q_OBJECT

    QMap<QString, QJsonObject> seen_; // by locale
    QString current_;                 // the current row's locale

    // Why the row's locale cannot be had here; empty when it can.
    static QString SkipReason(const QString& locale);
    // Runs the probe under `locale` once, into seen_; returns what went wrong.
    QString RunProbe(const QString& locale, const QString& catalogue);

private slots:
    // Every row starts from the probe's report for its locale.
    void init();
    void systemWindowsFollowTheLanguage_data();
    void systemWindowsFollowTheLanguage();
    // Qt Test finds a slot's table by the name with _data, so the forwarding gives this test the
    // same rows. Its init needs the locale and catalogue columns even though the test itself
    // fetches none.
    void quotedTextsStayAsQuoted_data() { systemWindowsFollowTheLanguage_data(); }
    void quotedTextsStayAsQuoted();
};

QString TestL10n::SkipReason(const QString& locale)
{
    const QString localePath = qEnvironmentVariable("SCRIVLET_LOCPATH");
    if (localePath.isEmpty())
        return u"SCRIVLET_LOCPATH is not set: run through ctest, which builds the locales"_s;
    // With SCRIVLET_LOCPATH=/l the ru_RU.UTF-8 row looks for /l/ru_RU.UTF-8/LC_MESSAGES. A locale
    // that was not compiled has no such directory, and its row is skipped, not failed.
    if (!QFileInfo::exists(localePath + u'/' + locale + u"/LC_MESSAGES"_s))
        return u"localedef could not build %1 (see the output of the test l10n_locales)"_s.arg(
            locale);
    return {};
}

void TestL10n::init()
{
    // Qt Test calls init once per row with the row's data in place, so the columns can be fetched
    // here. A skip or a failure in init also keeps the slot itself from running.
    QFETCH(QString, locale);
    QFETCH(QString, catalogue);
    current_ = locale;
    if (const QString why = SkipReason(locale); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString failure = RunProbe(locale, catalogue);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

QString TestL10n::RunProbe(const QString& locale, const QString& catalogue)
{
    // The English row has no catalogue and passes. For the others a missing file is named here,
    // before the windows would turn up in English and fail less clearly.
    if (!catalogue.isEmpty() &&
        !QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + u'/' + catalogue))
        return catalogue + u" is missing: install qt6-translations-l10n"_s;
    // Two slots over four locales call this eight times, but a probe that succeeds runs once. The
    // early returns inside this block store nothing, so the next row of that locale tries again.
    if (!seen_.contains(locale)) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // keys() hands out a copy, so the loop may remove entries. LANGUAGE has to go because
        // gettext ranks it above LC_ALL when choosing messages.
        for (const QString& name : env.keys())
            if (name == u"LANGUAGE" || name.startsWith(u"LC_"))
                env.remove(name);
        env.insert(u"LANG"_s, locale);
        env.insert(u"LC_ALL"_s, locale);
        env.insert(u"LOCPATH"_s, qEnvironmentVariable("SCRIVLET_LOCPATH"));
        QProcess probe;
        probe.setProcessEnvironment(env);
        // Warnings of the probe go straight to this test's error output and stay out of the JSON
        // read from standard output.
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QCoreApplication::applicationFilePath(), {u"--probe"_s});
        // Also false when the program could not be started at all. The second wait collects the
        // killed child before the QProcess goes out of scope.
        if (!probe.waitForFinished(60000)) {
            probe.kill();
            probe.waitForFinished();
            return u"the probe under %1 did not finish"_s.arg(locale);
        }
        if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            return u"the probe under %1 failed"_s.arg(locale);
        // Output that is no JSON object becomes an empty one here; the locale check below then
        // fails with an empty name.
        seen_[locale] = QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
    }
    const QString taken = seen_[locale][u"glibcLocale"_s].toString();
    if (taken != locale)
        return u"the C library took the locale %1, not %2"_s.arg(taken, locale);
    return {};
}

void TestL10n::systemWindowsFollowTheLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("catalogue"); // Qt's qtbase file for it; none for English
    QTest::addColumn<QString>("openTitle");
    QTest::addColumn<QString>("saveTitle");
    QTest::addColumn<QString>("cancel");
    QTest::addColumn<QString>("ok");
    QTest::addColumn<QString>("undo");
    QTest::addColumn<QString>("noSuchFile"); // glibc's description of ENOENT
    QTest::newRow("C.UTF-8") << u"C.UTF-8"_s << QString() << u"Open"_s << u"Save As"_s
                             << u"Cancel"_s << u"OK"_s << u"&Undo"_s
                             << u"No such file or directory"_s;
    QTest::newRow("ru_RU.UTF-8") << u"ru_RU.UTF-8"_s << u"qtbase_ru.qm"_s << u"Открыть"_s
                                 << u"Сохранить как"_s << u"Отмена"_s << u"OK"_s
                                 << u"&Отменить действие"_s << u"Нет такого файла или каталога"_s;
    QTest::newRow("de_DE.UTF-8") << u"de_DE.UTF-8"_s << u"qtbase_de.qm"_s << u"Öffnen"_s
                                 << u"Speichern unter"_s << u"Abbrechen"_s << u"OK"_s
                                 << u"&Rückgängig"_s << u"Datei oder Verzeichnis nicht gefunden"_s;
    // A language whose "OK" differs: the boxes that take Qt's button show it, the message does not.
    QTest::newRow("zh_CN.UTF-8") << u"zh_CN.UTF-8"_s << u"qtbase_zh_CN.qm"_s << u"打开"_s
                                 << u"另存为"_s << u"取消"_s << u"确定"_s << u"撤消(&U)"_s
                                 << u"没有那个文件或目录"_s;
}

void TestL10n::systemWindowsFollowTheLanguage()
{
    // The const reference picks the reading operator[], which yields an undefined value for a
    // missing key and does not insert it.
    const QJsonObject& seen = seen_[current_];
    QFETCH(QString, openTitle);
    QFETCH(QString, saveTitle);
    QFETCH(QString, cancel);
    QFETCH(QString, ok);
    QFETCH(QString, undo);
    QFETCH(QString, noSuchFile);

    const QJsonObject open = seen[u"open"_s].toObject();
    const QJsonObject save = seen[u"save"_s].toObject();
    QCOMPARE(open[u"title"_s].toString(), openTitle);
    QCOMPARE(save[u"title"_s].toString(), saveTitle);
    QCOMPARE(open[u"cancel"_s].toString(), cancel);
    QCOMPARE(save[u"cancel"_s].toString(), cancel);

    // The error boxes: Qt's button, the program's message with the system's description.
    const QJsonObject error = seen[u"error"_s].toObject();
    QCOMPARE(Strings(error[u"buttons"_s]), QStringList{ok});
    QCOMPARE(error[u"text"_s].toString(),
             u"Cannot open file \"%1\". %2."_s.arg(seen[u"missing"_s].toString(), noSuchFile));
    QCOMPARE(Strings(seen[u"fatal"_s].toObject()[u"buttons"_s]), QStringList{ok});

    // The text area's context menu, and the caption a text area of its own would look up.
    const QStringList context = Strings(seen[u"contextMenu"_s]);
    QVERIFY(!context.isEmpty());
    // A menu text may carry its shortcut after a tab: "&Undo\tCtrl+Z" is cut to "&Undo".
    QCOMPARE(context.first().section(u'\t', 0, 0), undo);
    QCOMPARE(seen[u"undoCaption"_s].toString(), undo);
}

void TestL10n::quotedTextsStayAsQuoted()
{
    const QJsonObject& seen = seen_[current_];
    QCOMPARE(seen[u"caption"_s].toString(), u"Штрихоль"_s);
    QCOMPARE(Strings(seen[u"menuBar"_s]), (QStringList{u"Филе"_s, u"ляляля"_s, u"&kzkzkz"_s}));
    QCOMPARE(Strings(seen[u"fileMenu"_s]),
             (QStringList{u"опен филе\tCtrl+O"_s, u"сейв филе\tCtrl+S"_s,
                          u"бесплатные робуксы\tShift+Esc"_s}));
    QCOMPARE(seen[u"save"_s].toObject()[u"type"_s].toString(), u"текчтовое филе"_s);

    const QJsonObject message = seen[u"message"_s].toObject();
    QCOMPARE(message[u"text"_s].toString(), u"сабака ням ням"_s);
    QCOMPARE(Strings(message[u"buttons"_s]), QStringList{u"OK"_s});

    const QJsonObject fatal = seen[u"fatal"_s].toObject();
    QCOMPARE(fatal[u"title"_s].toString(), u"Application Error"_s);
    // What follows "at " is left open, so the beginning and the end of the text are compared
    // separately.
    QVERIFY2(fatal[u"text"_s].toString().startsWith(
                 u"Exception ECustomStyleException in module test_l10n at "_s),
             qPrintable(fatal[u"text"_s].toString()));
    QVERIFY(fatal[u"text"_s].toString().endsWith(u"\r\nUnable to load style 'LIGHT'.\r\n"_s));

    const QJsonObject notFound = seen[u"styleNotFound"_s].toObject();
    QCOMPARE(notFound[u"title"_s].toString(), u"Error"_s);
    QCOMPARE(notFound[u"text"_s].toString(), u"Style 'Windows11 Light' not found"_s);
    QCOMPARE(Strings(notFound[u"buttons"_s]), QStringList{u"&Close"_s});
}

int main(int argc, char** argv)
{
    // Matches only when --probe is the sole argument; other command lines go on to Qt Test.
    if (argc == 2 && qstrcmp(argv[1], "--probe") == 0)
        return Probe(argc, argv);
    QCoreApplication application(argc, argv);
    TestL10n test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_l10n.moc"
