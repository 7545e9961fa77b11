// Planning in the background: a small pool of worker threads owned by the
// library, started on first use and joined at process exit.
#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>

#include "tavrin/error.hpp"
#include "async.hpp"
#include "termination.hpp"

namespace tavrin {

namespace planning {

namespace {

std::atomic<bool> stopping{false};

class WorkerPool {
public:
    static WorkerPool& instance() {
        static WorkerPool pool;
        return pool;
    }

    void submit(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            if (workers_.empty()) start();
            queue_.push_back(std::move(task));
        }
        wake_.notify_one();
    }

    ~WorkerPool() {
        stopping.store(true);
        {
            std::lock_guard lock(mutex_);
            // Requests that have not started are dropped: their futures hold
            // a broken promise.
            queue_.clear();
        }
        wake_.notify_all();
        for (auto& worker : workers_) worker.join();
    }

private:
    WorkerPool() = default;

    void start() {
        const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
        for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { work(); });
    }

    void work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping.load() || !queue_.empty(); });
                if (queue_.empty()) return;
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> workers_;
};

}  // namespace

bool shutting_down() { return stopping.load(std::memory_order_relaxed); }

}  // namespace planning

void run_in_background(std::function<void()> task) { planning::WorkerPool::instance().submit(std::move(task)); }

}  // namespace tavrin
