// The application title, the error box and the fatal start-up box.
#include "vcl/core/sysutils.h"
#include "vcl/forms.h"
#include "vcl/messagebox.h"
#include "vcl/msgdlg.h"
#include "vcl/stylenotfoundbox.h"
#include "vcltest.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMainWindow>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace vcl;
using namespace Qt::StringLiterals;

// Tests how a program path becomes a title and how an exception becomes box text, first as plain
// strings, then through boxes opened on screen. A slot whose name ends in _data fills the rows
// that Qt Test feeds one at a time to the slot of the same name without it. The path rows share
// the link that initTestCase makes in links_. The tests that open boxes run the failing call
// inside CaptureModalBox, whose timer reads the box and presses Esc while that call is still
// waiting for it.
class TestApplication : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots and skips them if it fails, so the path rows
    // can count on the link being there.
    void initTestCase()
    {
        QVERIFY(links_.isValid());
        // A link named like a copy: the title comes from the name the program was started by.
        QVERIFY(
            QFile::link(QCoreApplication::applicationFilePath(), links_.filePath(u"TEXT.Tool"_s)));
    }

    // Qt is handed the program name alone, so none of its options reaches it (this test is also
    // registered with a test function's name on the command line).
    void qtSeesOnlyTheProgramName()
    {
        QCOMPARE(QCoreApplication::arguments().size(), 1);
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    }

    void startedExePath_data()
    {
        QTest::addColumn<QString>("argv0");
        QTest::addColumn<QString>("searchPath");
        QTest::addColumn<QString>("found");
        const QString dir = links_.path();
        const QString link = links_.filePath(u"TEXT.Tool"_s);
        // The answer is the link itself, not the file it points to: following it would lose the
        // name that the title is made from.
        QTest::newRow("absolute link") << link << QString() << link;
        QTest::newRow("relative link") << u"./TEXT.Tool"_s << QString() << link;
        // The first folder in the list does not exist, so the search has to go on to the second.
        QTest::newRow("bare name in PATH") << u"TEXT.Tool"_s << (u"/nonexistent:"_s + dir) << link;
        QTest::newRow("bare name not in PATH") << u"TEXT.Tool"_s << u"/nonexistent"_s << QString();
        QTest::newRow("missing file") << (dir + u"/gone"_s) << QString() << QString();
        // A path that exists is not enough: a folder gives an empty answer, just as a missing file
        // does.
        QTest::newRow("folder") << dir << QString() << QString();
        QTest::newRow("none") << QString() << QString() << QString();
    }
    void startedExePath()
    {
        QFETCH(QString, argv0);
        QFETCH(QString, searchPath);
        QFETCH(QString, found);
        const QByteArray savedPath = qgetenv("PATH");
        const QString savedDir = QDir::currentPath();
        // The relative row resolves against this folder, which is why "./TEXT.Tool" must come back
        // as the link's full path.
        QDir::setCurrent(links_.path());
        if (!searchPath.isEmpty())
            qputenv("PATH", searchPath.toLocal8Bit());
        const QString path = StartedExePath(argv0);
        // PATH and the current folder are put back before the first comparison, because a failing
        // QCOMPARE leaves the function at once and later tests would run with the changed ones.
        qputenv("PATH", savedPath);
        QDir::setCurrent(savedDir);
        QCOMPARE(path, found);
        if (!found.isEmpty())
            QCOMPARE(TitleFromExeName(path), u"Text"_s);
    }

    // The rows fix the rule: take the name after the last slash or backslash, cut it at its first
    // dot, keep the first letter and lower the rest. C:\Apps\TEXT.Tool.exe gives TEXT.Tool.exe,
    // then TEXT, then Text. A name that begins with a dot has nothing before it, so its title is
    // empty.
    void title_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("shipped") << u"/usr/bin/Scrivlet"_s << u"Scrivlet"_s;
        QTest::newRow("copy with two dots") << u"/tmp/x/TEXT.Tool"_s << u"Text"_s;
        QTest::newRow("windows path") << u"C:\\Apps\\TEXT.Tool.exe"_s << u"Text"_s;
        QTest::newRow("first kept lower") << u"/opt/scrivLET"_s << u"scrivlet"_s;
        QTest::newRow("cyrillic lowered") << u"/opt/ШТРИХ.exe"_s << u"Штрих"_s;
        QTest::newRow("dot first") << u"/opt/.hidden"_s << u""_s;
    }
    void title()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(TitleFromExeName(path), title);
    }

    void errorBoxText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("overflow") << u"Integer overflow"_s << u"Integer overflow."_s;
        QTest::newRow("capacity") << u"Text exceeds memo capacity"_s
                                  << u"Text exceeds memo capacity."_s;
        QTest::newRow("full stop") << u"Done."_s << u"Done."_s;
        // After these endings no full stop is added, white space and line breaks included.
        for (const QString& end :
             {u"!"_s, u")"_s, u"'"_s, u"-"_s, u","_s, u" "_s, u"\r\n"_s, u"\""_s})
            QTest::newRow(qPrintable(u"kept " + end)) << (u"x" + end) << (u"x" + end);
        // These endings do get one, even the question mark: "x?" is shown as "x?.".
        for (const QString& end : {u"?"_s, u":"_s, u";"_s, u"7"_s, u"я"_s, u"/"_s})
            QTest::newRow(qPrintable(u"dotted " + end)) << (u"x" + end) << (u"x" + end + u".");
        // An empty message stays empty instead of turning into a lone full stop.
        QTest::newRow("empty") << QString() << QString();
    }
    void errorBoxText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ErrorBoxText(Exception(message)), shown);
    }

    // The innermost message stands for the whole chain when it has text, so "outer" and "middle"
    // do not appear.
    void errorBoxTextWithInnerFailures()
    {
        auto innermost = std::make_shared<EOSError>(u"Access denied"_s);
        auto middle = std::make_shared<EFOpenError>(u"middle"_s, innermost);
        QCOMPARE(ErrorBoxText(EInvalidOperation(u"outer"_s, middle)), u"Access denied."_s);
        // An empty innermost message leaves the joined chain, empty parts skipped at the start.
        auto empty = std::make_shared<EOSError>(QString());
        auto named = std::make_shared<EFOpenError>(u"inner"_s, empty);
        // The outer message is empty and adds neither text nor a line break. "inner" follows, then
        // a break and the empty innermost message. The result ends in a line break, so it gets no
        // full stop.
        QCOMPARE(ErrorBoxText(Exception(QString(), named)), u"inner\r\n"_s);
    }

    void fatalBoxText()
    {
        const QString text =
            FatalBoxText("ECustomStyleException", u"Scrivlet"_s, u"Unable to load style 'LIGHT'"_s);
        QVERIFY2(text.startsWith(u"Exception ECustomStyleException in module Scrivlet at "_s),
                 qPrintable(text));
        QVERIFY(text.endsWith(u".\r\nUnable to load style 'LIGHT'.\r\n"_s));
        const QString address = text.section(u" at "_s, 1).left(8);
        QVERIFY2(address.size() == 8 &&
                     QRegularExpression(u"^[0-9A-F]{8}$"_s).match(address).hasMatch(),
                 qPrintable(address));
        // The address must not depend on the message: a second call with another text gives the
        // same eight digits.
        QCOMPARE(FatalBoxText("ECustomStyleException", u"Scrivlet"_s, u"x"_s)
                     .section(u" at "_s, 1)
                     .left(8),
                 address);
        // This box tests for "." itself: other endings get one, a full stop does not.
        QVERIFY(FatalBoxText("Exception", u"m"_s, u"Fine!"_s).endsWith(u"Fine!.\r\n"_s));
        QVERIFY(FatalBoxText("Exception", u"m"_s, u"Fine."_s).endsWith(u"\r\nFine.\r\n"_s));
        // The full stop here closes the address line. The empty message after it gets none and
        // leaves an empty line.
        QVERIFY(FatalBoxText("Exception", u"m"_s, QString()).endsWith(u".\r\n\r\n"_s));
    }

    // A failing command shows the box captioned with the title, and the focus comes back.
    void failureShowsBoxAndFocusReturns()
    {
        QMainWindow window;
        auto* edit = new QLineEdit(&window);
        window.setCentralWidget(edit);
        window.show();
        window.activateWindow();
        edit->setFocus();
        // Qt reports no focus widget while the application has no active window, so the window
        // must be active before the failure is raised.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        bool after = false;
        const TSeenBox box = CaptureModalBox([&] {
            Application->Guard([] { throw EIntOverflow(QString::fromUtf16(msg::IntOverflow)); });
            after = true;
        });
        // Guard has to swallow the exception and return; if it let it through, this flag would
        // stay false.
        QVERIFY(after);
        QVERIFY(box.shown);
        QCOMPARE(box.title, Application->Title());
        QCOMPARE(box.text, u"Integer overflow."_s);
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons.size(), 1);
        // The focus comes back through window events that may arrive after the box has closed, so
        // this waits for it instead of comparing once.
        QTRY_COMPARE(QApplication::focusWidget(), edit);
    }

    // Every box the program opens shows its text as written and has room for its caption.
    void boxesShowPlainTextAndWholeCaption_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        // The tags would vanish from the shown text if a box took it as rich text.
        const QString path = u"/tmp/a<br>b<i>c"_s;
        QTest::newRow("error box") << 0 << path + u'.';
        QTest::newRow("fatal start-up box") << 1 << path + u'.';
        QTest::newRow("message") << 2 << path;
        QTest::newRow("style not found") << 3 << path;
    }
    void boxesShowPlainTextAndWholeCaption()
    {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        const QString path = u"/tmp/a<br>b<i>c"_s;
        // A static local needs no capture, so the lambda given to RunEntry can convert to a plain
        // function pointer. It outlives a row, hence the fresh assignment below.
        static QString failure;
        failure = path;
        const TSeenBox box = CaptureModalBox([&] {
            switch (kind) {
            case 0:
                Application->Guard([&] { throw EFOpenError(path); });
                break;
            case 1:
                QCOMPARE(RunEntry([] { throw EFOpenError(failure); }), 1);
                break;
            case 2:
                ShowMessagePos(path, -1, -1);
                break;
            default:
                TStyleNotFoundBox::Execute(path);
            }
        });
        QVERIFY(box.shown);
        // The fatal box puts its address line before the message, so the text is searched, not
        // compared whole.
        QVERIFY2(box.text.contains(shown), qPrintable(box.text));
        QCOMPARE(box.format, Qt::PlainText);
        QVERIFY2(box.size.width() >= TMessageBox::CaptionWidth(box.title),
                 qPrintable(
                     u"%1 < %2"_s.arg(box.size.width()).arg(TMessageBox::CaptionWidth(box.title))));
    }

    // The caption's room grows with the caption and counts the title bar's icon and buttons.
    void captionWidth()
    {
        const QFontMetrics metrics(QFontDatabase::systemFont(QFontDatabase::TitleFont));
        const int shortWidth = TMessageBox::CaptionWidth(u"Scrivlet"_s);
        QVERIFY(shortWidth >= metrics.horizontalAdvance(u"Scrivlet"_s) + 4 * metrics.height());
        QVERIFY(TMessageBox::CaptionWidth(u"Scrivlet Scrivlet"_s) > shortWidth);
    }

    // Should a message box open after all, the timer in CaptureModalBox closes it, so the test
    // fails instead of hanging.
    void abortIsSilent()
    {
        const TSeenBox box =
            CaptureModalBox([] { Application->Guard([] { throw EAbort(u"never shown"_s); }); });
        QVERIFY(!box.shown);
    }

private:
    // Holds the link for the whole run and removes the folder when the test object is destroyed.
    QTemporaryDir links_;
};

SCRIVLET_TEST_MAIN(TestApplication)
#include "test_application.moc"
