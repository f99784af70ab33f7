#include "jobrunner.h"

#include "application.h"
#include "inputblocker.h"
#include "progressbox.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <exception>
#include <thread>

namespace vcl {

namespace {

std::atomic<int> g_showDelayMs{400};

} // namespace

int TJobRunner::ShowDelayMs() noexcept
{
    return g_showDelayMs.load();
}

void TJobRunner::SetShowDelayMs(int ms) noexcept
{
    g_showDelayMs.store(ms);
}

void TJobRunner::Run(const QString& fileName, const TJob& job)
{
    TJobToken token;
    const QPointer<QWidget> active = QApplication::activeWindow();
    std::exception_ptr failure;
    std::atomic<bool> ended{false};
    QEventLoop loop;
    {
        TInputBlocker blocker;
        TProgressBox box(fileName, token,
                         Application ? Application->BoxOwner() : QApplication::activeWindow());
        blocker.Allow(&box);
        QTimer appear;
        appear.setSingleShot(true);
        appear.setTimerType(Qt::PreciseTimer); // a coarse one may come 5 % early
        QObject::connect(&appear, &QTimer::timeout, &box, [&] {
            if (!ended.load())
                box.show();
        });
        appear.start(ShowDelayMs());

        std::thread worker([&] {
            try {
                job(token);
            } catch (...) {
                failure = std::current_exception();
            }
            ended.store(true);
            QMetaObject::invokeMethod(
                &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
        loop.exec();
        worker.join();
        // The box and the blocker go here, before any failure is shown.
    }
    // The window the box sat over takes the keys again, as after any modal box.
    if (active && !QApplication::activeWindow())
        active->activateWindow();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace vcl
