// Section "typometer": from a key pressed to its result on screen, through the real program in a
// private Xvfb. The key goes in through XTEST; the probe sleeps until the server reports drawing
// into a band of the window around the caret (DAMAGE), then reads the band back through MIT-SHM
// to see whether a pixel outside the caret's own cell changed, so the caret's blink never counts
// as the result. Xvfb has no compositor and no vertical sync: the figure is the program's own
// path from the key to the pixels.
//   scrivlet_bench typometer -- [--presses 200] [--sizes 100] [--cases empty,end,line,floor]
//                               [--exe PROGRAM] [--watch draw|poll] [--slowest N] [--each FILE]
// Cases: an empty text; the end of a text of each size (MB); the middle of a 10 MB line; the
// floor, a bare X client of the bench's own that answers a key with one rectangle: what the
// server, the machine and the probe cost with nothing of ours in between. Keys are pressed in
// pairs that undo each other (a letter and Backspace, Enter and Backspace, Up and Down), so every
// press meets the same state. Each case also reports the program's start-up to its first paint,
// and each opened text its open time and the program's peak memory; a text of many lines also
// Ctrl+End from its top.
// --watch poll reads the band again and again instead, as earlier figures were taken: that keeps
// the server and a core busy while the program draws, which lengthens the slow presses on a
// loaded machine. --slowest lists each key's slowest presses; --each writes every press to a CSV
// file: when it was sent (ms on the steady clock, to be read against a system trace), how long it
// took, how often the band was read meanwhile.
#include "bench.h"
#include "children.h"
#include "measure.h"
#include "xprobe.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <tuple>

namespace {

using namespace Qt::StringLiterals;
using bench::TPixels;
using bench::TXProbe;
namespace ks = bench::keysym;

const QString MainTitle = u"Штрихоль"_s;

// Milliseconds on the steady clock, which a system-wide trace of the run can be read against.
double Now()
{
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <typename Probe>
auto WaitFor(Probe probe, double timeoutMs, const char* what)
{
    const double end = Now() + timeoutMs;
    for (;;) {
        if (auto value = probe())
            return value;
        if (Now() > end)
            throw std::runtime_error(std::string("timed out waiting for ") + what);
        QThread::msleep(5);
    }
}

// Whether `a` and `b` (same rectangle) differ in a pixel outside `ignore` (window coordinates).
bool Differs(const TPixels& a, const TPixels& b, const QRect& ignore = {})
{
    const QRect& r = a.rect;
    for (int y = 0; y < r.height(); ++y) {
        const std::uint32_t* pa = a.data.data() + std::size_t(y) * r.width();
        const std::uint32_t* pb = b.data.data() + std::size_t(y) * r.width();
        if (std::equal(pa, pa + r.width(), pb))
            continue;
        for (int x = 0; x < r.width(); ++x)
            if (pa[x] != pb[x] && !ignore.contains(r.x() + x, r.y() + y))
                return true;
    }
    return false;
}

// The bounding rectangle of the pixels where `a` and `b` differ.
QRect Changed(const TPixels& a, const TPixels& b)
{
    QRect box;
    const QRect& r = a.rect;
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x)
            if (a.data[std::size_t(y) * r.width() + x] != b.data[std::size_t(y) * r.width() + x])
                box |= QRect(r.x() + x, r.y() + y, 1, 1);
    return box;
}

// How a press's result is waited for: by sleeping until the server reports drawing into the
// band, then reading it; or by reading the band again and again, which keeps the server and a
// core busy while the program draws.
enum class TWatch { Drawing, Polling };

// One editor process in the private display, its main window focused.
class TEditor {
public:
    TEditor(const QStringList& argv, const QString& title, const QString& display,
            const QString& folder, TXProbe& probe, TWatch watch)
        : probe_(probe), watch_(watch)
    {
        QDir(folder).mkpath(u"home"_s);
        const QString home = folder + u"/home"_s;
        QStringList env{u"PATH="_s + qEnvironmentVariable("PATH", u"/usr/bin:/bin"_s),
                        u"DISPLAY="_s + display,
                        u"QT_QPA_PLATFORM=xcb"_s,
                        u"HOME="_s + home,
                        u"XDG_RUNTIME_DIR="_s + home,
                        u"XDG_CONFIG_HOME="_s + home + u"/.config"_s,
                        u"XDG_CACHE_HOME="_s + home + u"/.cache"_s,
                        u"LANG=C.UTF-8"_s,
                        u"LC_ALL=C.UTF-8"_s,
                        u"NO_AT_BRIDGE=1"_s};
        const double spawned = Now();
        app_ = std::make_unique<bench::TChild>(argv, env, home, folder + u"/app.log"_s);
        main_ = *WaitFor(
            [&]() -> std::optional<std::uint32_t> {
                if (!app_->Alive())
                    throw std::runtime_error("the program ended at start (see app.log)");
                // Any program's window: the display is ours alone, and a profiler may stand
                // between the process started and the one that shows the window.
                for (const std::uint32_t w : probe_.Windows(0))
                    if (probe_.Title(w) == title)
                        return w;
                return std::nullopt;
            },
            20000, "the main window");
        pid_ = probe_.Pid(main_);
        const QRect frame = probe_.Geometry(main_);
        whole_ = QRect(QPoint(0, 0), frame.size());
        // Started once the window shows more than its background: the menu's captions.
        TPixels first;
        WaitFor(
            [&] {
                probe_.Grab(main_, whole_, first);
                return std::any_of(first.data.begin(), first.data.end(),
                                   [&](std::uint32_t p) { return p != first.data.front(); });
            },
            20000, "the main window's first paint");
        startUp_ = Now() - spawned;
        // The pointer out of the way, so that no hover effect paints.
        probe_.MovePointer(frame.right() + 40, frame.bottom() + 40);
        probe_.Focus(main_);
        Settle();
    }

    std::uint32_t Main() const noexcept { return main_; }
    // Milliseconds from the program's start to its window's first paint.
    double StartUp() const noexcept { return startUp_; }
    const QRect& Whole() const noexcept { return whole_; }
    TXProbe& Probe() noexcept { return probe_; }

    // Waits until the window has not changed for `quietMs`.
    void Settle(double quietMs = 40, std::uint32_t window = 0)
    {
        window = window ? window : main_;
        const QRect all(QPoint(0, 0), probe_.Geometry(window).size());
        TPixels last;
        TPixels now;
        probe_.Grab(window, all, last);
        double since = Now();
        const double end = since + 10000;
        while (Now() - since < quietMs) {
            if (Now() > end)
                throw std::runtime_error("the window did not come to rest");
            QThread::usleep(2000);
            probe_.Grab(window, all, now);
            if (Differs(now, last)) {
                std::swap(now, last);
                since = Now();
            }
        }
    }

    // Taps a key with modifiers and waits for the window to come to rest.
    void Tap(std::uint32_t sym, std::initializer_list<std::uint32_t> modifiers = {})
    {
        // A box that came and went (the load's progress) may have taken the focus with it.
        if (probe_.FocusedWindow() != main_)
            probe_.Focus(main_);
        probe_.Tap(sym, modifiers);
        probe_.Flush();
        QThread::msleep(20);
        Settle();
    }

    // Opens `path` with Ctrl+O and the file dialog; returns the milliseconds from the dialog's
    // Return to the text on screen, polled every few milliseconds.
    double Open(const QString& path)
    {
        // The first rows of the text area: empty before, the text's first lines after. The menu
        // bar above them greys out while the load holds the window.
        const QRect top = QRect(8, 24, 400, 30) & whole_;
        TPixels before;
        probe_.Grab(main_, top, before);
        probe_.Tap('o', {ks::ControlL});
        probe_.Flush();
        const std::uint32_t dialog = *WaitFor(
            [&]() -> std::optional<std::uint32_t> {
                for (const std::uint32_t w : probe_.Windows(pid_))
                    if (w != main_)
                        return w;
                return std::nullopt;
            },
            10000, "the file dialog");
        probe_.Focus(dialog);
        Settle(100, dialog);
        probe_.Tap('a', {ks::ControlL});
        probe_.Type(path, 2);
        probe_.Tap(ks::Return);
        const double start = Now();
        probe_.Flush();
        // Loaded once the dialog and any progress box are gone and the text has changed the view.
        TPixels now;
        double shown = 0;
        WaitFor(
            [&] {
                if (probe_.Windows(pid_) != QList<std::uint32_t>{main_})
                    return false;
                probe_.Grab(main_, top, now);
                shown = Now();
                return Changed(before, now).width() > 20;
            },
            120000, "the text to be shown");
        probe_.Focus(main_);
        Settle(200);
        return shown - start;
    }

    // The program's peak resident memory so far, in MB.
    double PeakMb() const
    {
        QFile status(u"/proc/%1/status"_s.arg(pid_));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').front().toDouble() / 1024;
        return 0;
    }

    // The caret's cell: the pixels that change while nothing happens, watched for more than
    // one blink period.
    QRect FindCaret()
    {
        // A late repaint (a scroll bar learning a width) may fall into the watch: watch again.
        for (int attempt = 1;; ++attempt) {
            try {
                return WatchCaret();
            } catch (const std::runtime_error&) {
                if (attempt == 3)
                    throw;
                probe_.Focus(main_);
            }
        }
    }

    QRect WatchCaret()
    {
        TPixels first;
        TPixels now;
        probe_.Grab(main_, whole_, first);
        QRect box;
        const double end = Now() + 1300;
        while (Now() < end) {
            QThread::msleep(25);
            probe_.Grab(main_, whole_, now);
            box |= Changed(first, now);
        }
        if (box.isEmpty() || box.width() > 8)
            throw std::runtime_error(QStringLiteral("no caret blinking alone in the window (changes "
                                                    "in %1,%2 %3x%4)")
                                         .arg(box.x())
                                         .arg(box.y())
                                         .arg(box.width())
                                         .arg(box.height())
                                         .toStdString());
        return box.adjusted(-2, -2, 2, 2);
    }

    // One press: when it was sent and how many milliseconds later a pixel changed, and how many
    // times the band was read until then.
    struct TPress {
        double at = 0;
        double ms = 0;
        int reads = 0;
    };

    // Presses `sym` and waits until a pixel changes outside `caret`, in a band from the row above
    // the caret to the row below it.
    TPress Press(std::uint32_t sym, const QRect& caret)
    {
        const int row = caret.height();
        const QRect band = QRect(0, caret.top() - row, whole_.width(), 3 * row) & whole_;
        return PressIn(sym, {}, band, caret);
    }

    // The same for a chord that may change any part of the window.
    double PressChord(std::uint32_t sym, std::initializer_list<std::uint32_t> modifiers,
                      const QRect& caret)
    {
        return PressIn(sym, modifiers, whole_, caret).ms;
    }

private:
    TPress PressIn(std::uint32_t sym, std::initializer_list<std::uint32_t> modifiers,
                   const QRect& band, const QRect& caret)
    {
        constexpr double timeout = 10000;
        probe_.Grab(main_, band, before_);
        if (watch_ == TWatch::Drawing)
            probe_.WatchDrawing(main_);
        probe_.Tap(sym, modifiers);
        const double start = Now();
        probe_.Flush();
        for (int reads = 1;; ++reads) {
            double t = Now();
            if (watch_ == TWatch::Drawing) {
                // The band is read once the server has drawn into it outside the caret; the
                // result counts from when that was heard.
                for (;;) {
                    const std::optional<QRect> drawn =
                        probe_.NextDrawing(std::max(0.0, timeout - (Now() - start)));
                    if (!drawn)
                        throw std::runtime_error("a key press showed nothing");
                    if (drawn->intersects(band) && !caret.contains(*drawn))
                        break;
                }
                t = Now();
            }
            probe_.Grab(main_, band, now_);
            if (watch_ == TWatch::Polling)
                t = Now();
            if (Differs(before_, now_, caret))
                return {start, t - start, reads};
            if (t - start > timeout)
                throw std::runtime_error("a key press showed nothing");
        }
    }

    TXProbe& probe_;
    TWatch watch_;
    std::unique_ptr<bench::TChild> app_;
    double startUp_ = 0;
    std::uint32_t main_ = 0;
    qint64 pid_ = 0;
    QRect whole_;
    TPixels before_;
    TPixels now_;
};

struct TFigures {
    QList<double> times;
    QList<TEditor::TPress> presses;
    int recalibrations = 0;
};

// A key measured with its undoing partner: first the key (timed when `timeFirst`), then the
// partner (timed when `timeSecond`). `setup` keys go before the first pair.
struct TKeyPair {
    QString firstName;
    std::uint32_t first;
    bool timeFirst;
    QString secondName;
    std::uint32_t second;
    bool timeSecond;
    std::vector<std::uint32_t> setup;
};

void MeasurePairs(TEditor& editor, const TKeyPair& pair, int presses,
                  std::map<QString, TFigures>& figures)
{
    for (const std::uint32_t k : pair.setup)
        editor.Tap(k);
    QRect before = editor.FindCaret();
    editor.Tap(pair.first);
    QRect after = editor.FindCaret();
    editor.Tap(pair.second);
    TPixels rest;
    TPixels now;
    editor.Probe().Grab(editor.Main(), editor.Whole(), rest);
    for (int i = 0; i < presses; ++i) {
        const TEditor::TPress a = editor.Press(pair.first, before);
        editor.Settle();
        const TEditor::TPress b = editor.Press(pair.second, after);
        editor.Settle();
        for (const auto& [timed, name, press] :
             {std::tuple(pair.timeFirst, pair.firstName, a),
              std::tuple(pair.timeSecond, pair.secondName, b)}) {
            if (!timed)
                continue;
            figures[name].times << press.ms;
            figures[name].presses << press;
        }
        // A pair that did not bring the window back (a scroll that stays) moves the caret: find
        // both cells again.
        editor.Probe().Grab(editor.Main(), editor.Whole(), now);
        if (Differs(rest, now, before)) {
            before = editor.FindCaret();
            editor.Tap(pair.first);
            after = editor.FindCaret();
            editor.Tap(pair.second);
            editor.Probe().Grab(editor.Main(), editor.Whole(), rest);
            ++figures[pair.timeFirst ? pair.firstName : pair.secondName].recalibrations;
        }
    }
}

double Quantile(QList<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[std::min<qsizetype>(v.size() - 1, qsizetype(q * v.size()))];
}

// Where the per-press figures go besides the table.
struct TDetail {
    int slowest = 0;
    std::unique_ptr<QFile> each;
};

void PrintDetail(const QString& label, const QString& key,
                 const QList<TEditor::TPress>& presses, TDetail& detail)
{
    if (detail.each)
        for (qsizetype i = 0; i < presses.size(); ++i)
            detail.each->write(u"%1,%2,%3,%4,%5,%6\n"_s.arg(label, key)
                                   .arg(i)
                                   .arg(presses[i].at, 0, 'f', 3)
                                   .arg(presses[i].ms, 0, 'f', 3)
                                   .arg(presses[i].reads)
                                   .toUtf8());
    if (detail.slowest <= 0 || presses.isEmpty())
        return;
    // With the probe's reads of the band meanwhile: a slow read would show as few of them.
    QList<qsizetype> order(presses.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](qsizetype a, qsizetype b) { return presses[a].ms > presses[b].ms; });
    order.resize(std::min<qsizetype>(detail.slowest, order.size()));
    QStringList slow;
    for (const qsizetype i : order)
        slow << u"#%1 %2 (%3 reads)"_s.arg(i).arg(presses[i].ms, 0, 'f', 2).arg(presses[i].reads);
    bench::Print(u"    slowest: "_s + slow.join(u", "_s));
}

void PrintFigures(const QString& label, const std::map<QString, TFigures>& figures,
                  TDetail& detail)
{
    for (const QString& key :
         {u"letter"_s, u"Backspace"_s, u"Enter"_s, u"Down"_s, u"Ctrl+End"_s}) {
        const auto it = figures.find(key);
        if (it == figures.end())
            continue;
        const QList<double>& t = it->second.times;
        QString line = u"%1 %2 "_s.arg(label, -28).arg(key, -10) +
                       bench::Figure(Quantile(t, 0.5), 7, 2) + u' ' +
                       bench::Figure(Quantile(t, 0.95), 7, 2) + u' ' +
                       bench::Figure(*std::max_element(t.begin(), t.end()), 7, 2) + u' ' +
                       bench::Figure(double(t.size()), 6);
        if (it->second.recalibrations)
            line += u"  (caret found again %1 times)"_s.arg(it->second.recalibrations);
        bench::Print(line);
        PrintDetail(label, key, it->second.presses, detail);
    }
}

// A file of `mb` MB of lines, ending without a break; or a short line, a line of about 10 MB
// of words in two halves, and a short line: joining the halves puts the caret in its middle.
void WriteSplitLine(const QString& path)
{
    QString half = bench::MakeText(5'000'000, false);
    half.replace(u"\r\n"_s, u" "_s);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    const QByteArray bytes = half.toUtf8();
    f.write("\xEF\xBB\xBF" "a short line\r\n");
    f.write(bytes);
    f.write("\r\n");
    f.write(bytes);
    f.write("\r\nanother short line\r\n");
}

void Run(const QStringList& args)
{
    int presses = 200;
    QList<int> sizes{100};
    QStringList cases{u"empty"_s, u"end"_s, u"line"_s};
    QString exe = QStringLiteral(SCRIVLET_EXE);
    TDetail detail;
    TWatch watch = TWatch::Drawing;
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == u"--presses")
            presses = std::max(1, args[i + 1].toInt());
        else if (args[i] == u"--exe")
            exe = args[i + 1];
        else if (args[i] == u"--watch")
            watch = args[i + 1] == u"poll" ? TWatch::Polling : TWatch::Drawing;
        else if (args[i] == u"--slowest")
            detail.slowest = args[i + 1].toInt();
        else if (args[i] == u"--each") {
            detail.each = std::make_unique<QFile>(args[i + 1]);
            if (!detail.each->open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw std::runtime_error("cannot write " + args[i + 1].toStdString());
            detail.each->write("case,key,press,sent ms,ms,reads\n");
        } else if (args[i] == u"--cases")
            cases = args[i + 1].split(u',');
        else if (args[i] == u"--sizes") {
            sizes.clear();
            for (const QString& s : args[i + 1].split(u','))
                sizes << s.toInt();
        }
    }
    if (QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty())
        throw std::runtime_error("Xvfb is not installed");
    QTemporaryDir folder(QDir::tempPath() + u"/scrivlet-typometer-XXXXXX"_s);
    if (!folder.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    bench::TPrivateX x(folder.filePath(u"xvfb.log"_s), u"1600x1200x24"_s);
    TXProbe probe(x.Display());
    bench::Print(u"%1 in Xvfb %2 (no compositor, no vsync); %3 presses a key; ms from the XTEST "
                 u"press to the first changed pixel outside the caret"_s.arg(exe, x.Display())
                     .arg(presses));
    bench::Print(u"%1 %2 %3 %4 %5 %6"_s.arg(u"case"_s, -28)
                     .arg(u"key"_s, -10)
                     .arg(u"median"_s, 7)
                     .arg(u"p95"_s, 7)
                     .arg(u"max"_s, 7)
                     .arg(u"n"_s, 6));

    const TKeyPair letter{u"letter"_s, 'm', true, u"Backspace"_s, ks::BackSpace, true, {}};
    const TKeyPair enter{u"Enter"_s, ks::Return, true, u"Backspace"_s, ks::BackSpace, false, {}};
    using TFigureMap = std::map<QString, TFigures>;
    const auto runProgram = [&](const QStringList& argv, const QString& title,
                                const QString& label,
                                const std::function<void(TEditor&, TFigureMap&)>& prepare,
                                const std::vector<TKeyPair>& pairs) {
        const QString home = folder.filePath(u"run-"_s + QString::number(Now(), 'f', 0));
        TEditor editor(argv, title, x.Display(), home, probe, watch);
        bench::Print(u"%1: window drawn %2 ms after the program's start"_s.arg(label)
                         .arg(editor.StartUp(), 0, 'f', 0));
        TFigureMap figures;
        prepare(editor, figures);
        for (const TKeyPair& pair : pairs)
            MeasurePairs(editor, pair, presses, figures);
        PrintFigures(label, figures, detail);
    };
    const auto run = [&](const QString& label,
                         const std::function<void(TEditor&, TFigureMap&)>& prepare,
                         const std::vector<TKeyPair>& pairs) {
        runProgram({exe}, MainTitle, label, prepare, pairs);
    };
    const auto open = [](TEditor& e, const QString& label, const QString& path) {
        const double ms = e.Open(path);
        bench::Print(u"%1: opened and drawn %2 ms after the dialog's Return; peak resident %3 MB"_s
                         .arg(label)
                         .arg(ms, 0, 'f', 0)
                         .arg(e.PeakMb(), 0, 'f', 0));
    };

    if (cases.contains(u"floor"_s)) {
        const QString title = u"typometer floor"_s;
        runProgram({QStringLiteral(SCRIVLET_FLOOR_EXE), title}, title, u"floor (bare X client)"_s,
                   [](TEditor&, TFigureMap&) {}, {letter});
    }
    // Empty: Down needs a row above to come back from, so one break is typed before it.
    if (cases.contains(u"empty"_s))
        run(u"empty text"_s, [](TEditor&, TFigureMap&) {},
            {letter, enter, {u"Up"_s, ks::Up, false, u"Down"_s, ks::Down, true, {ks::Return}}});
    for (const int mb : cases.contains(u"end"_s) ? sizes : QList<int>{}) {
        const QString path = folder.filePath(u"lines.txt"_s);
        bench::WriteSample(path, mb, false);
        const QString label = u"end of %1 MB"_s.arg(mb);
        run(label,
            [&](TEditor& e, TFigureMap& figures) {
                open(e, label, path);
                // Ctrl+End from the top, timed, and Ctrl+Home back, untimed.
                const QRect top = e.FindCaret();
                e.Tap(ks::End, {ks::ControlL});
                const QRect end = e.FindCaret();
                e.Tap(ks::Home, {ks::ControlL});
                for (int i = 0; i < std::min(presses, 20); ++i) {
                    figures[u"Ctrl+End"_s].times << e.PressChord(ks::End, {ks::ControlL}, top);
                    e.Settle();
                    e.PressChord(ks::Home, {ks::ControlL}, end);
                    e.Settle();
                }
                e.Tap(ks::End, {ks::ControlL});
            },
            {letter, enter, {u"Up"_s, ks::Up, false, u"Down"_s, ks::Down, true, {}}});
        QFile::remove(path);
    }
    if (!cases.contains(u"line"_s))
        return;
    const QString path = folder.filePath(u"line.txt"_s);
    WriteSplitLine(path);
    const QString label = u"middle of a 10 MB line"_s;
    run(label,
        [&](TEditor& e, TFigureMap&) {
            open(e, label, path);
            e.Tap(ks::Home, {ks::ControlL});
            e.Tap(ks::Down);
            e.Tap(ks::End);
            e.Tap(ks::Delete);
        },
        {letter, enter, {u"Up"_s, ks::Up, false, u"Down"_s, ks::Down, true, {}}});
}

[[maybe_unused]] const bool registered = bench::RegisterSection(
    "typometer", "key press to pixels through the real window in a private Xvfb", Run);

} // namespace
