// What a job running off the user-interface thread shares with the window waiting for it: how far
// it has come, whether the user asked it to stop, and whether it may still stop.
#pragma once

#include <QtGlobal>
#include <atomic>

namespace vcl {

class TJobToken {
public:
    // Bytes of the whole work, -1 while unknown.
    void SetTotal(qint64 bytes) noexcept { total_.store(bytes, std::memory_order_relaxed); }
    qint64 Total() const noexcept { return total_.load(std::memory_order_relaxed); }
    void Advance(qint64 bytes) noexcept { done_.fetch_add(bytes, std::memory_order_relaxed); }
    qint64 Done() const noexcept { return done_.load(std::memory_order_relaxed); }

    // From the window: asks the job to stop. False once the job has passed its point of no return.
    bool Cancel() noexcept;
    bool Cancelled() const noexcept { return state_.load() == Stopping; }
    // From the job: raises EAbort once Cancel was asked.
    void CheckCancelled() const;
    // From the job: from here on it finishes whatever is asked. Raises EAbort if Cancel came first.
    void Commit();
    bool Committed() const noexcept { return state_.load() == Finishing; }

private:
    enum State { Running, Stopping, Finishing };
    std::atomic<qint64> total_{-1};
    std::atomic<qint64> done_{0};
    std::atomic<int> state_{Running};
};

} // namespace vcl
