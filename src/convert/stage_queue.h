#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace lumio {

// A bounded hand-over between two stages of a conversion: the producer waits while it is full,
// so a fast stage never runs more than `capacity` items ahead of a slow one. A side that had
// to wait is woken only when half the queue is there for it (or at the end), so two stages
// do not trade a wake-up per item: small items such as blocks of samples cost more in thread
// switches than in work otherwise.
template <class T>
class StageQueue {
public:
    explicit StageQueue(size_t capacity)
        : capacity_(capacity < 1 ? 1 : capacity), half_(capacity_ / 2 < 1 ? 1 : capacity_ / 2) {}

    // False when the queue was aborted; the item is then dropped.
    bool Push(T item) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (items_.size() >= capacity_) {
            notFull_.wait(lock, [this] { return aborted_ || items_.size() + half_ <= capacity_; });
        }
        if (aborted_) {
            return false;
        }
        items_.push_back(std::move(item));
        if (items_.size() >= half_) {
            notEmpty_.notify_one();
        }
        return true;
    }

    // The next item; nothing once the queue was closed and emptied, or at once when aborted.
    std::optional<T> Pop() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (items_.empty()) {
            notEmpty_.wait(lock, [this] { return aborted_ || closed_ || items_.size() >= half_; });
        }
        if (aborted_ || items_.empty()) {
            return std::nullopt;
        }
        std::optional<T> item(std::move(items_.front()));
        items_.pop_front();
        if (items_.size() + half_ <= capacity_) {
            notFull_.notify_one();
        }
        return item;
    }

    // No more items will come; the consumer still gets those already queued.
    void Close() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        notEmpty_.notify_all();
    }

    // Both sides give up: waiting calls return and queued items are released.
    void Abort() {
        std::deque<T> dropped;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            aborted_ = true;
            dropped.swap(items_);
            notEmpty_.notify_all();
            notFull_.notify_all();
        }
    }

    bool aborted() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return aborted_;
    }

private:
    const size_t capacity_;
    const size_t half_;
    mutable std::mutex mutex_;
    std::condition_variable notEmpty_;
    std::condition_variable notFull_;
    std::deque<T> items_;
    bool closed_ = false;
    bool aborted_ = false;
};

}  // namespace lumio
