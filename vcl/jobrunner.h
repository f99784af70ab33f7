// Runs a load or a save off the user-interface thread while the window waits for it as a modal
// box would: no input reaches it, but it repaints. A job that lasts shows the progress box.
#pragma once

#include "vcl/core/jobtoken.h"

#include <QString>
#include <functional>

namespace vcl {

class TJobRunner {
public:
    using TJob = std::function<void(TJobToken& token)>;

    // Runs `job` on a worker thread and returns when it has ended. Once it has run ShowDelayMs,
    // the progress box names `fileName` over the main window; it is gone before this returns, so
    // a failure of the job, raised again here, is shown after it. A cancelled job ends in EAbort.
    // Called on the thread of the widget application.
    static void Run(const QString& fileName, const TJob& job);

    static int ShowDelayMs() noexcept;
    // For tests and benchmarks.
    static void SetShowDelayMs(int ms) noexcept;
};

} // namespace vcl
