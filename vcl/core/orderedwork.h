// Work done on a few threads of their own, its results taken in order.
#pragma once

#include "text/store/textstore.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace vcl {

// Work items done on a few threads of their own, each with a snapshot of the text and a scratch
// state it keeps from one item to the next, and their results taken in the order the items came,
// on the thread that adds them. At most `window` items are in hand (queued, under way, or done
// and not yet taken), so that memory does not grow with the work. A failure is raised where its
// item's result is taken. Dropping it stops the threads after their current item, so none
// outlives what it reads, whatever is thrown meanwhile.
template <typename TItem, typename TResult, typename TScratch> class TOrderedWork {
public:
    using TWork = std::function<TResult(const text::TextStore&, TScratch&, TItem)>;

    TOrderedWork(const text::TextStore& text, int threads, int window, TWork work)
        : work_(std::move(work)), slots_(std::size_t(window))
    {
        threads_.reserve(std::size_t(threads));
        try {
            for (int i = 0; i < threads; ++i)
                threads_.emplace_back([this, text = text.snapshot()] { Run(text); });
        } catch (...) {
            Stop();
            throw;
        }
    }
    ~TOrderedWork() { Stop(); }
    TOrderedWork(const TOrderedWork&) = delete;
    TOrderedWork& operator=(const TOrderedWork&) = delete;

    bool Full() const noexcept { return added_ - taken_ == slots_.size(); }
    bool Empty() const noexcept { return added_ == taken_; }

    void Add(TItem item)
    {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back({added_++, std::move(item)});
        }
        queued_.notify_one();
    }

    TResult TakeOldest()
    {
        std::unique_lock lock(mutex_);
        TSlot& slot = slots_[taken_ % slots_.size()];
        done_.wait(lock, [&] { return slot.result || slot.failure; });
        ++taken_;
        const std::exception_ptr failure = std::exchange(slot.failure, nullptr);
        std::optional<TResult> result = std::exchange(slot.result, std::nullopt);
        lock.unlock();
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*result);
    }

private:
    struct TSlot {
        std::optional<TResult> result;
        std::exception_ptr failure;
    };

    void Run(const text::TextStore& text)
    {
        TScratch scratch;
        std::unique_lock lock(mutex_);
        for (;;) {
            queued_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_)
                return;
            auto [index, item] = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            std::optional<TResult> result;
            std::exception_ptr failure;
            try {
                result.emplace(work_(text, scratch, std::move(item)));
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            TSlot& slot = slots_[index % slots_.size()];
            slot.result = std::move(result);
            slot.failure = failure;
            done_.notify_all();
        }
    }

    void Stop() noexcept
    {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        queued_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }

    const TWork work_;
    std::mutex mutex_;
    std::condition_variable queued_; // an item came, or the threads are to stop
    std::condition_variable done_;   // an item's result is in its slot
    std::deque<std::pair<std::size_t, TItem>> queue_;
    std::vector<TSlot> slots_;
    std::size_t added_ = 0; // items added, on the thread that adds and takes them
    std::size_t taken_ = 0;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

} // namespace vcl
