#include "tavrin/logger.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace tavrin {
namespace {

bool equals_ignoring_case(const char* value, std::size_t length, const char* keyword) {
    if (length != std::strlen(keyword)) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        char c = value[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != keyword[i]) {
            return false;
        }
    }
    return true;
}

struct LogColors {
    const char* error = "\x1b[1;31m";
    const char* warn = "\x1b[1;33m";
    const char* debug = "\x1b[37m";
    const char* reset = "\x1b[0m";
};

struct LogRecord {
    std::int32_t level;
    std::string text;
};

class ConsoleLogger {
public:
    ConsoleLogger() : running_(true), worker_([this] { run(); }) {}

    ~ConsoleLogger() { stop(); }

    void push(std::int32_t level, std::string text) {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(LogRecord{level, std::move(text)});
        condition_.notify_one();
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            running_.store(false, std::memory_order_release);
        }
        condition_.notify_one();
        if (worker_.joinable()) {
            worker_.join();
        }
    }

private:
    // Writes records until stopped and the queue is empty: records queued
    // before the stop are written out, never dropped.
    void run() {
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            condition_.wait(lock, [this] {
                return !queue_.empty() || !running_.load(std::memory_order_acquire);
            });
            if (queue_.empty()) {
                return;
            }
            LogRecord record = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            write(record);
        }
    }

    // The whole line (colour, text, reset, newline) goes out in one write, so
    // output of other threads or of Python never lands inside it. Whatever the
    // C stream holds is flushed first to keep the order of the two.
    void write(const LogRecord& record) {
        const char* prefix = record.level == Debug ? colors_.debug
                           : record.level == Warn  ? colors_.warn
                           : record.level == Error ? colors_.error
                                                   : nullptr;
        std::string line;
        line.reserve(record.text.size() + 16);
        if (prefix != nullptr) {
            line.append(prefix).append(record.text).append(colors_.reset);
        } else {
            line.append(record.text);
        }
        line.push_back('\n');
        flockfile(stdout);
        std::fflush(stdout);
        const int fd = fileno(stdout);
        const char* data = line.data();
        std::size_t left = line.size();
        while (left > 0) {
            const ssize_t n = ::write(fd, data, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        funlockfile(stdout);
    }

    LogColors colors_;
    std::atomic<bool> running_;
    std::deque<LogRecord> queue_;
    std::mutex mutex_;
    std::condition_variable condition_;
    std::thread worker_;  // last: started once every other member exists
};

const LogLevel threshold = log_level_from_environment(std::getenv("TAVRIN_LOG_LEVEL"));

// Built at load time; its destructor stops the worker at process exit.
ConsoleLogger console_logger;

void queue(std::int32_t level, const std::string& component, const std::string& message) {
    console_logger.push(level, "[tavrin." + component + "] " + message);
}

}  // namespace

LogLevel log_level_from_environment(const char* value) {
    if (value == nullptr) {
        return Warn;
    }
    const std::size_t length = std::strlen(value);
    if (equals_ignoring_case(value, length, "debug")) return Debug;
    if (equals_ignoring_case(value, length, "error")) return Error;
    if (equals_ignoring_case(value, length, "info")) return Info;
    return Warn;
}

LogLevel log_threshold() { return threshold; }

void log_debug(const std::string& component, const std::string& message) {
    if (threshold > Debug) return;
    queue(Debug, component, message);
}

void log_warn(const std::string& component, const std::string& message) {
    if (threshold > Warn) return;
    queue(Warn, component, message);
}

void log_error(const std::string& component, const std::string& message) {
    queue(Error, component, message);
}

}  // namespace tavrin
