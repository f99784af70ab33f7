// Long loads and saves: the progress box after its delay and never before, Cancel leaving
// everything as it was, failures shown after the box, pipes, and the memory a text may take.
#include "slowsource.h"
#include "storelines.h"
#include "testfile.h"
#include "text/textview.h"
#include "vcl/core/capacity.h"
#include "vcl/jobrunner.h"
#include "vcl/menus.h"
#include "vcl/progressbox.h"
#include "vcl/stdctrls.h"
#include "vcltest.h"

#include <QAccessible>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <clocale>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#if __has_include(<qpa/qwindowsysteminterface.h>)
#include <qpa/qwindowsysteminterface.h>
// Marks that Qt's platform headers are there; without them windowSystemCloseBehindTheBoxWaits
// skips itself, for it cannot send the close.
#define SCRIVLET_HAVE_QPA 1
#endif

using namespace vcl;
using namespace Qt::StringLiterals;

// Lets Qt Test carry these two types as columns of a data table.
Q_DECLARE_METATYPE(vcl::TEncodingKind)
Q_DECLARE_METATYPE(TSlowSource::TPlan)

namespace {

// A plain line list that runs its loads and saves as the text area's does.
class TRunnerLines : public TStoreLines {
protected:
    // Hands the job to TJobRunner, so a save of plain lines gets the progress box and Cancel
    // without a memo or its widget.
    void RunJob(const QString& fileName, const std::function<void(TJobToken&)>& job) override
    {
        TJobRunner::Run(fileName, job);
    }
};

// A progress box may exist while hidden, so visibility is part of the search; null means that none
// is on screen.
TProgressBox* VisibleBox()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = dynamic_cast<TProgressBox*>(w); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// Looks for the progress box every 10 ms while an action runs: when it first shows, and what it
// says then.
struct TBoxWatch {
    // -1 until the box is first seen. The look comes every 10 ms, so the value may be late by
    // about that much but not early.
    qint64 shownAfterMs = -1;
    QStringList labels;

    // Runs `action`, and `whileShown` at every look while the box is up; raises what `action` does.
    void Run(const std::function<void()>& action,
             const std::function<void(TProgressBox&)>& whileShown = {})
    {
        QElapsedTimer clock;
        clock.start();
        QTimer poll;
        poll.setInterval(10);
        // The action has to run an event loop for these ticks to come, as a job's wait does. Timer
        // and connection are local, so they also end when the action raises.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            TProgressBox* box = VisibleBox();
            if (!box)
                return;
            if (shownAfterMs < 0) {
                shownAfterMs = clock.elapsed();
                for (const QLabel* label : box->findChildren<QLabel*>())
                    labels << label->text();
            }
            // Called again and again until the box goes, so the callback must stand repetition;
            // ClickCancel does by passing over a disabled button.
            if (whileShown)
                whileShown(*box);
        });
        poll.start();
        action();
    }
};

void ClickCancel(TProgressBox& box)
{
    if (box.CancelButton()->isEnabled())
        QTest::mouseClick(box.CancelButton(), Qt::LeftButton);
}

// The failure `action` raises: its class name and message, or nothing.
std::pair<QString, QString> FailureOf(const std::function<void()>& action)
{
    // Only the program's own Exception is caught; anything else goes on to the caller. A pair of
    // empty strings stands for success, which the tests compare with QString().
    try {
        action();
    } catch (const Exception& e) {
        return {QString::fromLatin1(e.ClassName()), e.Message()};
    }
    return {};
}

// Describes a source that delivers `bytes` in pieces of `piece` bytes, intervalMs apart. With
// `sized` false the total stays unknown, as for a pipe, and `failWith` is an errno to end in.
TSlowSource::TPlan Plan(QByteArray bytes, qsizetype piece, int intervalMs, bool sized = true,
                        std::optional<int> failWith = {})
{
    return {std::move(bytes), piece, intervalMs, sized, failWith};
}

} // namespace

// The load tests put a slow source in the file's place, run the load under TBoxWatch or FailureOf,
// and then check that the memo holds either the new text or exactly the old one. Hooks and limits
// are process-wide, so cleanup takes them back after each test, and init starts each with a new
// directory.
class TestJobRunner : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;

    QString Path(const QString& name) const { return dir_->filePath(name); }

    // Loads from now on read `plan` instead of the file they name.
    static void UseSource(const TSlowSource::TPlan& plan)
    {
        // The plan is captured by value and each open makes a fresh source from it, so a test can
        // load the same plan twice. The hook stays in force until cleanup removes it.
        TFileSource::SetOpenerForTesting(
            [plan](const QString&) { return std::make_unique<TSlowSource>(plan); });
    }

    // A memo holding "old text" from a UTF-8 file, "X" typed after it, the caret at 3.
    void PrepareMemo(TMemo& memo)
    {
        // This load goes through the same opener as the others, so it has to run before UseSource.
        // The three bytes in front are the UTF-8 mark that sets the encoding; "old text" is 8
        // units long, so 8 is its end.
        memo.Lines().LoadFromFile(WriteSampleFile(Path(u"old.txt"_s), "\xEF\xBB\xBFold text"));
        memo.SetSelection(8, 0);
        QTest::keyClicks(memo.Widget(), u"X"_s);
        memo.SetSelection(3, 0);
    }

private slots:
    void initTestCase()
    {
        // The system's error descriptions below are the untranslated ones.
        std::setlocale(LC_MESSAGES, "C");
    }

    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    void cleanup()
    {
        // Runs after a failed test too, so no hook or limit reaches the next one.
        TFileSource::SetOpenerForTesting({});
        TMemoryCapacity::SetLimitForTesting(std::nullopt);
        TMemoryCapacity::SetUnitLimitForTesting(std::nullopt);
    }

    void tokenCancelAndCommitExcludeEachOther()
    {
        TJobToken cancelled;
        // Cancel returns whether the cancel holds. After it Commit raises EAbort; in the second
        // half the Commit comes first and makes Cancel return false.
        QVERIFY(cancelled.Cancel());
        QVERIFY(cancelled.Cancel()); // asking twice is still a cancel
        QCOMPARE(FailureOf([&] { cancelled.Commit(); }).first, u"EAbort"_s);
        QCOMPARE(FailureOf([&] { cancelled.CheckCancelled(); }).first, u"EAbort"_s);

        TJobToken committed;
        committed.Commit();
        QVERIFY(!committed.Cancel());
        QVERIFY(!committed.Cancelled());
        committed.CheckCancelled(); // raises nothing
        QVERIFY(committed.Committed());
    }

    void bytesText_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("text");
        // The units are decimal, 1 MB being 1,000,000 bytes, with one digit after the point. Plain
        // bytes get no such digit.
        QTest::newRow("total known")
            << qint64{3'500'000} << qint64{10'000'000} << u"3.5 MB of 10.0 MB"_s;
        // A total of -1 means unknown and drops the "of" part.
        QTest::newRow("no total") << qint64{3} << qint64{-1} << u"3 bytes"_s;
        QTest::newRow("nothing yet") << qint64{0} << qint64{1'000} << u"0 bytes of 1.0 kB"_s;
    }

    void bytesText()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(QString, text);
        QCOMPARE(TProgressBox::BytesText(done, total), text);
    }

    void boxAppearsOnlyAfterTheDelay_data()
    {
        QTest::addColumn<int>("pieces");
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<bool>("shown");
        // 4 pieces at 20 ms take about 80 ms and end before the delay; 12 at 80 ms take about 960
        // ms and outlast it.
        QTest::newRow("short load") << 4 << 20 << false;
        QTest::newRow("long load") << 12 << 80 << true;
    }

    void boxAppearsOnlyAfterTheDelay()
    {
        QFETCH(int, pieces);
        QFETCH(int, intervalMs);
        QFETCH(bool, shown);
        UseSource(Plan(QByteArray(pieces * 4, 'a'), 4, intervalMs));
        TMemo memo(nullptr);
        TBoxWatch watch;
        watch.Run([&] { memo.Lines().LoadFromFile(Path(u"slow.txt"_s)); });
        QCOMPARE(memo.Lines().Text(), QString(pieces * 4, u'a'));
        QVERIFY(!VisibleBox()); // gone the moment the load ended
        if (!shown) {
            QCOMPARE(watch.shownAfterMs, -1);
            return;
        }
        QVERIFY2(watch.shownAfterMs >= TJobRunner::ShowDelayMs(),
                 qPrintable(QString::number(watch.shownAfterMs)));
        QVERIFY(watch.labels.contains(u"slow.txt"_s));
        // With 12 pieces of 4 bytes the total is 48; the count in front is left open, as it
        // depends on when the box was first seen.
        QVERIFY2(watch.labels.filter(u" bytes of 48 bytes"_s).size() == 1,
                 qPrintable(watch.labels.join(u'|')));
    }

    void inputIsHeldBackWhileLoading()
    {
        // Six bytes, one every 60 ms, keep the load going for roughly 360 ms, so the keys sent
        // after 100 ms fall into it.
        UseSource(Plan("loaded", 1, 60));
        TMemo memo(nullptr);
        QTest::keyClicks(memo.Widget(), u"typed"_s);
        QString duringLoad;
        QTimer::singleShot(100, [&] {
            QTest::keyClicks(memo.Widget(), u"zz"_s);
            QTest::keyClick(memo.Widget(), Qt::Key_Backspace);
            duringLoad = memo.Lines().Text();
        });
        memo.Lines().LoadFromFile(Path(u"loaded.txt"_s));
        QCOMPARE(duringLoad, u"typed"_s);
        QCOMPARE(memo.Lines().Text(), u"loaded"_s);
    }

    void accessibleEditsWaitForTheJob_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("load") << false;
        QTest::newRow("save") << true;
    }

    void accessibleEditsWaitForTheJob()
    {
        // A screen reader's edits come through no input event, so the input blocker does not
        // see them: the text area itself refuses them until the job has ended.
        QFETCH(bool, save);
        TMemo memo(nullptr);
        auto* view = qobject_cast<text::TextView*>(memo.Widget());
        QVERIFY(view);
        // 16 << 20 is 16,777,216 letters, enough to keep the encoding busy while the edits are
        // tried; for a load the slow source gives that time.
        const QString text = save ? QString(16 << 20, u'ж') : u"typed"_s;
        // Set straight into the document, this text leaves nothing to undo. The canUndo check
        // further down therefore shows that no edit got through, not even one that was taken back.
        view->document().setStore(text::TextStore(text));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
        QVERIFY(iface && iface->editableTextInterface());
        int tries = 0;
        QStringList seen;
        QTimer edits;
        // With 0 the timer fires at every turn of the event loop, so even a quick save meets some
        // tries; the load lasts long enough for 50 ms steps.
        edits.setInterval(save ? 0 : 50);
        QObject::connect(&edits, &QTimer::timeout, [&] {
            ++tries;
            iface->editableTextInterface()->insertText(0, u"zz"_s);
            iface->editableTextInterface()->deleteText(0, 2);
            iface->editableTextInterface()->replaceText(1, 3, u"r"_s);
            iface->setText(QAccessible::Value, u"value"_s);
            seen << memo.Lines().Text().left(8);
        });
        edits.start();
        const QString target = Path(u"saved.txt"_s);
        if (save) {
            memo.Lines().SetCodePage(TCodePage("CP1251"));
            memo.Lines().SaveToFile(target);
        } else {
            UseSource(Plan("loaded", 1, 60));
            memo.Lines().LoadFromFile(Path(u"loaded.txt"_s));
        }
        edits.stop();
        QVERIFY(tries > 0);
        // Every try must have seen the first 8 characters unchanged: with 3 tries in the load row
        // the list is "typed" three times.
        QCOMPARE(seen, QStringList(tries, text.left(8)));
        QVERIFY(!view->document().canUndo());
        if (save) {
            QVERIFY(memo.Lines().Text() == text);
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // CP1251 has one byte for this letter, E6, so the file holds as many bytes as the text
            // has letters.
            QVERIFY(file.readAll() == QByteArray(16 << 20, '\xE6'));
        } else {
            QCOMPARE(memo.Lines().Text(), u"loaded"_s);
        }
        // The text area takes edits again.
        iface->editableTextInterface()->insertText(0, u"z"_s);
        QVERIFY(memo.Lines().Text().startsWith(u'z'));
    }

    void cancelLeavesEverythingAsItWas()
    {
        TMemo memo(nullptr);
        PrepareMemo(memo);
        // 40 pieces at 50 ms make a load of two seconds, well past the delay of the box, so there
        // is a Cancel button to click.
        UseSource(Plan(QByteArray(4000, 'n'), 100, 50));
        const auto seen = CaptureModalBox([&] {
            // Guard catches the EAbort of the cancel and shows nothing; the second run below goes
            // without Guard, so the same exception becomes visible.
            Application->Guard([&] {
                TBoxWatch().Run([&] { memo.Lines().LoadFromFile(Path(u"new.txt"_s)); },
                                ClickCancel);
            });
        });
        QVERIFY(!seen.shown); // a cancel is no failure
        QCOMPARE(memo.Lines().Text(), u"old textX"_s);
        QCOMPARE(memo.SelStart(), 3);
        // The undo list is part of what a cancel must keep, besides the text, the caret and the
        // encoding.
        QVERIFY(memo.CanUndo());
        QCOMPARE(memo.Lines().Encoding(), TEncodingKind::UTF8);
        // And what the command saw was the silent failure.
        const auto failure = FailureOf([&] {
            TBoxWatch().Run([&] { memo.Lines().LoadFromFile(Path(u"new.txt"_s)); }, ClickCancel);
        });
        QCOMPARE(failure.first, u"EAbort"_s);
    }

    void cancelIsRefusedPastThePointOfNoReturn()
    {
        bool finished = false;
        QList<bool> cancelEnabled;
        TBoxWatch watch;
        watch.Run(
            [&] {
                TJobRunner::Run(Path(u"kept.txt"_s), [&](TJobToken& token) {
                    // From here a cancel is refused. The job then sleeps on its own thread for 800
                    // ms, so that the box comes up while the window's thread keeps polling.
                    token.Commit();
                    QThread::msleep(800);
                    token.CheckCancelled(); // raises nothing once committed
                    finished = true;
                });
            },
            [&](TProgressBox& box) {
                cancelEnabled << box.CancelButton()->isEnabled();
                // Escape is the second way to cancel, tried besides the disabled button; neither
                // may stop the job.
                QTest::keyClick(&box, Qt::Key_Escape);
            });
        QVERIFY(watch.shownAfterMs >= 0);
        QVERIFY(finished);
        QVERIFY(!cancelEnabled.isEmpty());
        QVERIFY(!cancelEnabled.contains(true));
    }

    void failureAfterTheBoxShowsTheExactMessage_data()
    {
        QTest::addColumn<TSlowSource::TPlan>("plan");
        QTest::addColumn<QString>("text");
        QTest::addColumn<TEncodingKind>("encoding");
        // The path is known only in the test, so %1 stands for it here. Twelve bytes at 50 ms
        // bring up the box before the error ends the load.
        QTest::newRow("read error")
            << Plan("abcdefghijkl", 1, 50, true, EIO)
            << u"Cannot open file \"%1\". Input/output error."_s << TEncodingKind::UTF8;
        // FF occurs nowhere in UTF-8. The mark in front settles the encoding, so the last byte is
        // a decoding failure.
        QTest::newRow("not UTF-8")
            << Plan("\xEF\xBB\xBFok ok ok \xFF", 1, 50)
            << u"No mapping for the Unicode character exists in the target multi-byte code "
               "page."_s
            << TEncodingKind::UTF8;
        QTest::newRow("pipe not UTF-8")
            << Plan("\xEF\xBB\xBFok ok ok \xC0", 1, 50, false)
            << u"No mapping for the Unicode character exists in the target multi-byte code "
               "page."_s
            << TEncodingKind::UTF8;
    }

    void failureAfterTheBoxShowsTheExactMessage()
    {
        QFETCH(TSlowSource::TPlan, plan);
        QFETCH(QString, text);
        QFETCH(TEncodingKind, encoding);
        TMemo memo(nullptr);
        PrepareMemo(memo);
        UseSource(plan);
        TBoxWatch watch;
        bool boxGone = false;
        // The second function looks for the progress box when the message is captured: the box
        // must have gone by then, not stand beside the message.
        const auto seen = CaptureModalBox(
            [&] {
                Application->Guard(
                    [&] { watch.Run([&] { memo.Lines().LoadFromFile(Path(u"bad.txt"_s)); }); });
            },
            [&] { boxGone = !VisibleBox(); });
        QVERIFY(watch.shownAfterMs >= 0);
        QVERIFY(seen.shown);
        QVERIFY(boxGone);
        QCOMPARE(seen.text, text.contains(u"%1"_s) ? text.arg(Path(u"bad.txt"_s)) : text);
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(memo.Lines().Text(), u"old textX"_s);
        QCOMPARE(memo.Lines().Encoding(), encoding);
    }

    void fifoWithAnIdleWriterIsCancelled()
    {
        const QString fifo = Path(u"fifo"_s);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        std::atomic<bool> done{false};
        std::thread writer([&] {
            // Opening for writing blocks until somebody opens the pipe for reading, so this needs
            // a thread of its own.
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
            if (fd < 0)
                return;
            if (::write(fd, "abc", 3) == 3) {
                // Keeps the pipe open without writing more: the reader gets neither data nor an
                // end of file and would wait on without the cancel.
                while (!done.load())
                    QThread::msleep(10);
            }
            ::close(fd);
        });
        TMemo memo(nullptr);
        PrepareMemo(memo);
        QElapsedTimer clock;
        clock.start();
        QString bytesSeen;
        const auto failure = FailureOf([&] {
            TBoxWatch().Run([&] { memo.Lines().LoadFromFile(fifo); },
                            [&](TProgressBox& box) {
                                const QString expected = TProgressBox::BytesText(3, -1);
                                for (const QLabel* label : box.findChildren<QLabel*>()) {
                                    if (label->text() == expected)
                                        bytesSeen = expected;
                                }
                                // Cancel once the bytes read show, or after a while in any case.
                                if (!bytesSeen.isEmpty() || clock.elapsed() > 3000)
                                    ClickCancel(box);
                            });
        });
        // Must come before the join, or the writer would never leave its loop.
        done.store(true);
        // Should the load have ended without opening the pipe, this lets the writer's open end.
        const int unblock =
            ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writer.join();
        // Closed after the join, because the read end has to exist while the writer may still be
        // waiting in its open.
        if (unblock >= 0)
            ::close(unblock);
        QCOMPARE(failure.first, u"EAbort"_s);
        QCOMPARE(bytesSeen, u"3 bytes"_s);
        QCOMPARE(memo.Lines().Text(), u"old textX"_s);
        QCOMPARE(memo.Lines().Encoding(), TEncodingKind::UTF8);
    }

    void capacityFailure_data()
    {
        QTest::addColumn<TSlowSource::TPlan>("plan"); // none: /dev/zero itself
        QTest::addColumn<TEncodingKind>("encoding");
        // 8 M units of U+6161, 24 MiB of UTF-8 in the store: more than the 10 MiB of room below.
        const QByteArray big = "\xFE\xFF" + QByteArray(16 << 20, 'a');
        // This source knows its size and the next does not, so the limit has to hold both when the
        // total is known and when the text simply grows.
        QTest::newRow("file larger than the room")
            << Plan(big, 1 << 20, 0) << TEncodingKind::UTF16BE;
        QTest::newRow("pipe that goes on")
            << Plan(big, 1 << 20, 0, false) << TEncodingKind::UTF16BE;
        // The empty plan means that no slow source is set and the device itself is read. It has no
        // end, so the limit is what stops the load.
        QTest::newRow("/dev/zero") << TSlowSource::TPlan{} << TEncodingKind::SystemCodePage;
    }

    void capacityFailure()
    {
        QFETCH(TSlowSource::TPlan, plan);
        QFETCH(TEncodingKind, encoding);
        TMemo memo(nullptr);
        PrepareMemo(memo);
        // Set after PrepareMemo, so the small text is loaded under the ordinary limit. 10 << 20 is
        // 10,485,760 bytes.
        TMemoryCapacity::SetLimitForTesting(qint64{10} << 20);
        if (!plan.bytes.isEmpty())
            UseSource(plan);
        const auto failure = FailureOf([&] {
            memo.Lines().LoadFromFile(plan.bytes.isEmpty() ? u"/dev/zero"_s : Path(u"big.txt"_s));
        });
        QCOMPARE(failure.first, u"EInvalidOperation"_s);
        QCOMPARE(failure.second, u"Text exceeds memo capacity"_s);
        QCOMPARE(memo.Lines().Text(), u"old textX"_s);
        QCOMPARE(memo.Lines().Encoding(), encoding); // switched, as for any failure after reading
    }

    void unitLimit_data()
    {
        // A text as long as the memo can hold loads and keeps its selection across a wrap
        // switch; one unit more is refused before the text is handed over. The limit stands in
        // for the 2^31 - 1 units that offsets of the platform's interfaces reach.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("fits");
        // Five characters with the line end, 200 times, make exactly the 1000 units set as limit
        // in the test.
        const QByteArray lines = QByteArray("abc\r\n").repeated(200);
        QTest::newRow("at the limit") << lines << true;
        QTest::newRow("one over") << lines + "x" << false;
        // The length 2 keeps the zero byte, which a plain literal would lose. The mark in front is
        // no text: 1001 units remain, one too many.
        QTest::newRow("one over in UTF-16")
            << QByteArray("\xFF\xFE") + QByteArray("x\0", 2).repeated(1001) << false;
    }

    void unitLimit()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, fits);
        TMemoryCapacity::SetUnitLimitForTesting(1000);
        TMemo memo(nullptr);
        PrepareMemo(memo);
        const QString path = WriteSampleFile(Path(u"limit.txt"_s), bytes);
        const auto failure = FailureOf([&] { memo.Lines().LoadFromFile(path); });
        if (!fits) {
            QCOMPARE(failure.first, u"EInvalidOperation"_s);
            QCOMPARE(failure.second, u"Text exceeds memo capacity"_s);
            QCOMPARE(memo.Lines().Text(), u"old textX"_s);
            return;
        }
        QCOMPARE(failure.first, QString());
        QCOMPARE(memo.Lines().Text().size(), 1000);
        // Selects the last "abc\r\n"; the switch of the scroll bars changes the wrapping and must
        // leave this selection alone.
        memo.SetSelection(995, 5);
        memo.SetScrollBars(TScrollStyle::ssVertical);
        QCOMPARE(memo.SelStart(), 995);
        QCOMPARE(memo.SelLength(), 5);
        // Typing at the limit adds nothing, as in a full edit control; a removal still works.
        QTest::keyClicks(memo.Widget(), u"yz"_s);
        // The two letters replace the five selected ones: 1000 - 5 + 2 = 997. Of the next four
        // letters three fit, so "d" is dropped.
        QCOMPARE(memo.Lines().Text().size(), 995 + 2);
        QTest::keyClicks(memo.Widget(), u"abcd"_s);
        QCOMPARE(memo.Lines().Text().size(), 1000);
        QCOMPARE(memo.Lines().Text().right(5), u"yzabc"_s);
        QTest::keyClick(memo.Widget(), Qt::Key_Backspace);
        QCOMPARE(memo.Lines().Text().right(4), u"yzab"_s);
    }

    void capacityFromTheSystem_data()
    {
        QTest::addColumn<QString>("cgroup");    // the process's groups
        QTest::addColumn<QStringList>("files"); // path=content under the group root
        QTest::addColumn<qint64>("available");
        // MemAvailable counts, not MemTotal: 4000 kB are 4,096,000 bytes.
        QTest::newRow("meminfo only") << QString() << QStringList{} << qint64{4000 * 1024};
        // 3,000,000 allowed less 1,000,000 in use leaves 2,000,000, below the 4,096,000 of
        // meminfo; the smaller figure wins.
        QTest::newRow("v2 limit lower")
            << u"0::/app/job\n"_s
            << QStringList{u"app/job/memory.max=3000000"_s, u"app/job/memory.current=1000000"_s}
            << qint64{2'000'000};
        // "max" sets no limit, so the group above decides: 1,000,000 - 400,000 = 600,000.
        QTest::newRow("v2 parent limit")
            << u"0::/app/job\n"_s
            << QStringList{u"app/job/memory.max=max"_s, u"app/job/memory.current=100"_s,
                           u"app/memory.max=1000000"_s, u"app/memory.current=400000"_s}
            << qint64{600'000};
        QTest::newRow("v2 limit higher")
            << u"0::/\n"_s << QStringList{u"memory.max=90000000000"_s, u"memory.current=1"_s}
            << qint64{4000 * 1024};
        // The line of the memory controller is the one that counts, and it leads to /box:
        // 2,000,000 - 500,000 = 1,500,000. The huge limit at the root does not change that.
        QTest::newRow("v1 limit")
            << u"5:cpu:/\n4:memory:/box\n"_s
            << QStringList{u"memory/box/memory.limit_in_bytes=2000000"_s,
                           u"memory/box/memory.usage_in_bytes=500000"_s,
                           u"memory/memory.limit_in_bytes=9223372036854771712"_s}
            << qint64{1'500'000};
        // 1000 - 5000 would be negative; the result stops at 0.
        QTest::newRow("over the limit")
            << u"0::/full\n"_s
            << QStringList{u"full/memory.max=1000"_s, u"full/memory.current=5000"_s} << qint64{0};
    }

    void capacityFromTheSystem()
    {
        QFETCH(QString, cgroup);
        QFETCH(QStringList, files);
        QFETCH(qint64, available);
        const QString proc = Path(u"proc"_s);
        const QString groups = Path(u"cgroup"_s);
        QVERIFY(QDir().mkpath(proc + u"/self"_s));
        WriteSampleFile(proc + u"/meminfo"_s, "MemTotal: 8000 kB\nMemAvailable:    4000 kB\n");
        WriteSampleFile(proc + u"/self/cgroup"_s, cgroup.toUtf8());
        for (const QString& file : files) {
            const QString path = groups + u'/' + file.section(u'=', 0, 0);
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            WriteSampleFile(path, file.section(u'=', 1).toUtf8() + '\n');
        }
        QCOMPARE(TMemoryCapacity::FromSystem(proc, groups), available);
    }

    void saveCancelledLeavesTheTarget()
    {
        // Enough to encode that a cancel as the box shows comes long before the save's end.
        TRunnerLines lines;
        lines.SetCodePage(TCodePage("CP1251"));
        lines.SetText(QString(64 << 20, u'ж'));
        const QString target = WriteSampleFile(Path(u"target.txt"_s), "original");
        const int delay = TJobRunner::ShowDelayMs();
        // With no delay the box is up at once and the cancel comes early. The guard puts the old
        // value back even when a QCOMPARE returns in between.
        TJobRunner::SetShowDelayMs(0);
        const auto restore = qScopeGuard([delay] { TJobRunner::SetShowDelayMs(delay); });
        QElapsedTimer clock;
        clock.start();
        const auto failure =
            FailureOf([&] { TBoxWatch().Run([&] { lines.SaveToFile(target); }, ClickCancel); });
        QCOMPARE(failure.first, u"EAbort"_s);
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("original"));
        // A temporary file left behind by the cancelled save would show up here, hidden or not.
        QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{u"target.txt"_s});
    }

    void saveInPlaceCannotBeCancelledOnceItWrites()
    {
        // A second link keeps the target from being replaced: it is written in place.
        TRunnerLines lines;
        lines.SetCodePage(TCodePage("CP1251"));
        lines.SetText(QString(64 << 20, u'ж'));
        const QString target = WriteSampleFile(Path(u"linked.txt"_s), "original");
        const QString other = Path(u"other.txt"_s);
        QCOMPARE(
            ::link(QFile::encodeName(target).constData(), QFile::encodeName(other).constData()), 0);
        const int delay = TJobRunner::ShowDelayMs();
        TJobRunner::SetShowDelayMs(0);
        const auto restore = qScopeGuard([delay] { TJobRunner::SetShowDelayMs(delay); });
        int escapesWhileWriting = 0;
        bool cancelShownWhileWriting = true;
        const auto failure = FailureOf([&] {
            TBoxWatch().Run([&] { lines.SaveToFile(target); },
                            [&](TProgressBox& box) {
                                // 8 is the length of "original"; another size shows that the save
                                // has begun to write.
                                if (QFileInfo(target).size() == 8)
                                    return; // still counting: the old bytes are untouched
                                // The box follows the token on its next refresh.
                                cancelShownWhileWriting = box.CancelButton()->isEnabled();
                                ++escapesWhileWriting;
                                QTest::keyClick(&box, Qt::Key_Escape);
                            });
        });
        QCOMPARE(failure.first, QString()); // the Escapes changed nothing: the save finished
        QVERIFY(escapesWhileWriting > 0);
        // The value is that of the last look: an earlier one may still have found the button
        // enabled until the box was refreshed.
        QVERIFY(!cancelShownWhileWriting);
        // Both names lead to the same file, so the new size under the other name proves the
        // writing in place: one byte per letter, 67,108,864.
        QCOMPARE(QFileInfo(other).size(), qint64(64) << 20);
    }

    // Nothing starts inside a job's wait: a menu item's action (as a screen reader's "Press"
    // triggers it) is refused, and a window's close is carried out once the job has ended.
    void duringAJobMenuActionsAreRefusedAndClosesWait()
    {
        TMenuItem item(nullptr);
        int clicks = 0;
        item.OnClick = [&](TObject*) { ++clicks; };
        QWidget window;
        window.show();
        // Atomic because the window's thread sets it and the job's thread reads it.
        std::atomic<bool> release{false};
        bool busySeen = false;
        bool openDuringJob = false;
        QTimer poke;
        poke.setSingleShot(true);
        QObject::connect(&poke, &QTimer::timeout, [&] {
            busySeen = TJobRunner::Busy();
            item.Click();
            window.close();
            openDuringJob = window.isVisible();
            // Released last, so the click and the close both happen while the job is running.
            release.store(true);
        });
        poke.start(50);
        TJobRunner::Run(u"held"_s, [&](TJobToken&) {
            while (!release.load())
                QThread::msleep(5);
        });
        QVERIFY(busySeen);
        QCOMPARE(clicks, 0);
        QVERIFY(openDuringJob);
        QVERIFY(!window.isVisible()); // closed once the job ended
        QVERIFY(!TJobRunner::Busy());
        item.Click();
        QCOMPARE(clicks, 1);
    }

    // A compositor's or window manager's close reaches the program as the window system's close
    // of the window behind the job's box; it is carried out once the job has ended, not dropped.
    void windowSystemCloseBehindTheBoxWaits()
    {
#ifdef SCRIVLET_HAVE_QPA
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const int delay = TJobRunner::ShowDelayMs();
        TJobRunner::SetShowDelayMs(0);
        const auto restore = qScopeGuard([delay] { TJobRunner::SetShowDelayMs(delay); });
        std::atomic<bool> release{false};
        bool boxShown = false;
        bool openDuringJob = false;
        QTimer poke;
        QObject::connect(&poke, &QTimer::timeout, [&] {
            const QWidgetList shown = QApplication::topLevelWidgets();
            if (std::none_of(shown.begin(), shown.end(), [&](QWidget* w) {
                    return w != &window && w->isVisible() && qobject_cast<QDialog*>(w);
                }))
                return; // the box is not up yet
            // Stopped first, so the close is sent once.
            poke.stop();
            boxShown = true;
            // Synchronous delivery has the close handled before the call returns, so the next line
            // already sees its effect.
            QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
                window.windowHandle());
            openDuringJob = window.isVisible();
            release.store(true);
        });
        poke.start(10);
        TJobRunner::Run(u"held"_s, [&](TJobToken&) {
            // Gives up after 2000 * 5 ms, ten seconds, so a box that never shows ends in a failed
            // check instead of a hang.
            for (int i = 0; i < 2000 && !release.load(); ++i)
                QThread::msleep(5);
        });
        QVERIFY(boxShown);
        QVERIFY(openDuringJob);
        QVERIFY(!window.isVisible());
#else
        QSKIP("Qt's platform headers are not installed: no window-system close can be sent");
#endif
    }
};

SCRIVLET_TEST_MAIN(TestJobRunner)
#include "test_jobrunner.moc"
