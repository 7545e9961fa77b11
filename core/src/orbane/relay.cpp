// The relay between the Orbane application and library clients.
//
// The application connects to any path but "/library", library clients to
// "/library". Every library message goes to every application connection and
// every application message to every library client, with its opcode, asking
// for compression below 16384 bytes. Library clients are only admitted while an
// application connection is open and get an "orbane-open"/"orbane-close"
// notice with the number of application connections on every change.
//
// The pid-file directory and the idle rule (end after 600 s without library
// activity) come from the caller.
// Settings: TAVRIN_ORBANE_PORT (default 8768), TAVRIN_ORBANE_HOST (default
// 127.0.0.1; set it to e.g. 0.0.0.0 to accept other machines).
// Choices: a pid file name that holds anything but a regular file (a symbolic
// link, a FIFO, a directory) means "cannot write" and is never read; the pid
// file is written as a new file and renamed into place once the port is ours,
// so a second daemon that finds the port taken leaves the first one's pid in
// place; a failed listen returns 1; while the relay runs the process is named
// "orbane" (restored on return), so the guard knows a daemon however it was
// started; the caller's stop check runs on the loop five times a second.
#include "tavrin/orbane/relay.hpp"

#include "tavrin/orbane/idle_watchdog.hpp"
#include "tavrin/orbane/transport.hpp"

#include "tavrin/logger.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_set>
#include <vector>

namespace tavrin::orbane {

namespace {

constexpr int kDefaultPort = 8768;
constexpr const char* kDefaultHost = "127.0.0.1";
constexpr std::size_t kCompressBelow = 16384;
constexpr auto kSignalCheckPeriod = std::chrono::milliseconds(200);

using Watchdog = IdleWatchdog<std::chrono::steady_clock>;

struct RelayState {
    Watchdog watchdog{std::chrono::steady_clock::now()};
    std::mutex mutex;
    std::unordered_set<WebSocket*> orbane_connections;
    std::unordered_set<WebSocket*> library_clients;
    bool close_automatically = false;
};

std::string notice(const char* key, std::size_t connections) {
    return std::string("{\"key\": \"") + key + "\", \"connections\": " + std::to_string(connections) + "}";
}

//! Notices are state, not traffic: they reach a receiver whatever its backlog.
void tell(const std::unordered_set<WebSocket*>& receivers, const std::string& text) {
    for (WebSocket* receiver : receivers) receiver->send_always(text, Opcode::Text);
}

void relay(const std::unordered_set<WebSocket*>& receivers, std::string_view message, Opcode opcode) {
    const bool compress = message.size() < kCompressBelow;
    for (WebSocket* receiver : receivers) receiver->send(message, opcode, compress);
}

//! Reads a whole small regular file; false for anything else (a symbolic
//! link, a FIFO, a device, a directory), which is never read. Opening does
//! not block.
bool read_file(const std::filesystem::path& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    char buffer[4096];
    out.clear();
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() >= 64 * 1024) break;
    }
    ::close(fd);
    return true;
}

//! The pid file is written as a new file beside it and renamed into place, so
//! a hard link at its name never has the linked file changed.
class PidFile {
public:
    explicit PidFile(std::filesystem::path path) : path_(std::move(path)) {}
    PidFile(const PidFile&) = delete;
    PidFile& operator=(const PidFile&) = delete;
    ~PidFile() { abandon(); }

    //! False when the name holds something other than a regular file or no
    //! file can be made in its directory.
    bool prepare() {
        struct stat info {};
        if (::lstat(path_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return false;
        const std::filesystem::path folder = path_.has_parent_path() ? path_.parent_path() : ".";
        temp_ = (folder / ".orbane.pid.XXXXXX").string();
        fd_ = ::mkstemp(temp_.data());
        if (fd_ < 0) return false;
        ::fchmod(fd_, 0644);
        return true;
    }

    //! Writes our pid and puts the file in place (failures are not fatal).
    void commit() {
        if (fd_ < 0) return;
        const std::string pid = std::to_string(::getpid());
        [[maybe_unused]] const ssize_t written = ::write(fd_, pid.data(), pid.size());
        ::close(fd_);
        fd_ = -1;
        if (::rename(temp_.c_str(), path_.c_str()) != 0) ::unlink(temp_.c_str());
    }

    void abandon() {
        if (fd_ < 0) return;
        ::close(fd_);
        fd_ = -1;
        ::unlink(temp_.c_str());
    }

private:
    std::filesystem::path path_;
    std::string temp_;
    int fd_ = -1;
};

//! While it lives the process's short command name (what the live-daemon
//! test of another daemon reads from the process table) is "orbane", however
//! the process was started; the old name comes back afterwards.
class ProcessName {
public:
    ProcessName() {
        std::string old;
        if (!read_file(kCommFile, old)) return;
        while (!old.empty() && old.back() == '\n') old.pop_back();
        if (!write_name("orbane")) return;
        old_ = std::move(old);
        changed_ = true;
    }
    ProcessName(const ProcessName&) = delete;
    ProcessName& operator=(const ProcessName&) = delete;
    ~ProcessName() {
        if (changed_) write_name(old_);
    }

private:
    // The thread group leader's name, whichever thread runs the relay.
    static constexpr const char* kCommFile = "/proc/self/comm";

    static bool write_name(const std::string& name) {
        const int fd = ::open(kCommFile, O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const ssize_t written = ::write(fd, name.data(), name.size());
        ::close(fd);
        return written == static_cast<ssize_t>(name.size());
    }

    std::string old_;
    bool changed_ = false;
};

//! Linux process table: the short command name and state of /proc/<pid>.
bool process_name_if_alive(int pid, std::string& name) {
    if (pid <= 0) return false;
    std::string status;
    if (!read_file("/proc/" + std::to_string(pid) + "/status", status)) return false;
    std::istringstream lines(status);
    std::string line;
    bool have_name = false;
    while (std::getline(lines, line)) {
        if (line.rfind("Name:", 0) == 0) {
            name = line.substr(line.find_first_not_of(" \t", 5) == std::string::npos
                                   ? line.size()
                                   : line.find_first_not_of(" \t", 5));
            have_name = true;
        } else if (line.rfind("State:", 0) == 0) {
            const auto at = line.find_first_not_of(" \t", 6);
            const char state = at == std::string::npos ? '?' : line[at];
            if (state == 'Z' || state == 'X') return false;  // zombie or dead
        }
    }
    return have_name;
}

//! A pid file naming a live process whose name holds "orbane".
bool live_daemon(const std::filesystem::path& pid_path) {
    std::string text;
    if (!read_file(pid_path, text)) return false;
    std::istringstream in(text);
    std::int32_t pid = 0;
    if (!(in >> pid)) return false;
    std::string name;
    return process_name_if_alive(pid, name) && name.find("orbane") != std::string::npos;
}

int port_from_environment() {
    const char* value = std::getenv("TAVRIN_ORBANE_PORT");
    if (value == nullptr) return kDefaultPort;
    errno = 0;
    char* end = nullptr;
    const long long port = std::strtoll(value, &end, 10);
    if (end == value || errno == ERANGE || port < INT32_MIN || port > INT32_MAX) return kDefaultPort;
    return static_cast<int>(port);
}

std::string host_from_environment() {
    const char* value = std::getenv("TAVRIN_ORBANE_HOST");
    return (value != nullptr && *value != '\0') ? value : kDefaultHost;
}

WebSocketSettings relay_settings() {
    WebSocketSettings settings;
    settings.compression = true;
    settings.max_payload_length = 10 * 1024 * 1024;
    settings.idle_timeout = std::chrono::seconds(120);
    settings.max_backpressure = 65536;
    settings.send_pings_automatically = true;
    return settings;
}

}  // namespace

int run_relay(const std::filesystem::path& pid_directory, bool close_automatically,
              const std::function<bool()>& should_stop) {
    const std::filesystem::path pid_path = pid_directory / "orbane.pid";

    if (live_daemon(pid_path)) return 1;
    // Made now, put in place once the port is ours.
    PidFile pid_file(pid_path);
    if (!pid_file.prepare()) return 1;

    const int port = port_from_environment();
    RelayState state;
    state.close_automatically = close_automatically;

    Server server;
    server.head("/ping", [](HttpResponse& response) {
        response.status = "200 OK";
        response.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    });
    constexpr std::size_t library_route = 0;
    constexpr std::size_t orbane_route = 1;
    server.ws("/library", {relay_settings(),
                           [&state](WebSocket& ws) {
                               state.watchdog.touch(std::chrono::steady_clock::now());
                               if (state.orbane_connections.empty()) {
                                   ws.close();
                                   return;
                               }
                               std::lock_guard<std::mutex> lock(state.mutex);
                               state.library_clients.insert(&ws);
                           },
                           [&state](WebSocket&, std::string_view message, Opcode opcode) {
                               state.watchdog.touch(std::chrono::steady_clock::now());
                               relay(state.orbane_connections, message, opcode);
                           },
                           [&state](WebSocket& ws) {
                               std::lock_guard<std::mutex> lock(state.mutex);
                               state.library_clients.erase(&ws);
                           }});
    server.ws("/*", {relay_settings(),
                     [&state](WebSocket& ws) {
                         std::lock_guard<std::mutex> lock(state.mutex);
                         state.orbane_connections.insert(&ws);
                         const std::string text = notice("orbane-open", state.orbane_connections.size());
                         tell(state.library_clients, text);
                     },
                     [&state](WebSocket&, std::string_view message, Opcode opcode) {
                         relay(state.library_clients, message, opcode);
                     },
                     [&state](WebSocket& ws) {
                         std::lock_guard<std::mutex> lock(state.mutex);
                         state.orbane_connections.erase(&ws);
                         const std::string text = notice("orbane-close", state.orbane_connections.size());
                         tell(state.library_clients, text);
                     }});

    if (!server.listen(host_from_environment(), port)) {
        pid_file.abandon();
        tavrin::log_error("orbane", "Could not open port for server. Is it already running?");
        return 1;
    }
    pid_file.commit();
    const ProcessName name;

    auto close_all = [&server] {
        server.close_http();
        server.close_websockets(library_route);
        server.close_websockets(orbane_route);
    };
    bool stopped = false;
    server.every(kSignalCheckPeriod, [&] {
        if (!stopped && should_stop && should_stop()) {
            stopped = true;
            close_all();
        }
    });

    std::thread watchdog([&state, &server, &close_all] {
        state.watchdog.run(state.close_automatically, [&server, &close_all] { server.defer(close_all); });
    });
    server.run();
    state.watchdog.stop();
    watchdog.join();
    return 0;
}

}  // namespace tavrin::orbane
