// SIGTERM and SIGHUP, which a log-out, a shutdown or a closed terminal send, turned into a call
// on the user-interface thread. The handler itself only writes a byte to a pipe; a socket notifier
// reads it in whichever event loop runs, a nested one included.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace vcl {

class TEndSignals : public QObject {
public:
    // Calls `onEnd` for each such signal while it lives. One at a time per process.
    explicit TEndSignals(std::function<void()> onEnd);
    ~TEndSignals() override;
    TEndSignals(const TEndSignals&) = delete;
    TEndSignals& operator=(const TEndSignals&) = delete;

private:
    std::function<void()> onEnd_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace vcl
