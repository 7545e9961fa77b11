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
// Choices: the pid file is opened without following a symbolic link and is
// only overwritten once the port is ours, so a second daemon that finds the
// port taken leaves the first one's pid in place; a failed listen returns 1;
// the caller's stop check runs on the loop five times a second.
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

void relay(const std::unordered_set<WebSocket*>& receivers, std::string_view message, Opcode opcode) {
    const bool compress = message.size() < kCompressBelow;
    for (WebSocket* receiver : receivers) receiver->send(message, opcode, compress);
}

//! Reads a whole small file that is not a symbolic link.
bool read_file(const std::filesystem::path& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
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
    // Opened now, written once the port is ours.
    bool created = true;
    int pid_fd = ::open(pid_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (pid_fd < 0 && errno == EEXIST) {
        created = false;
        pid_fd = ::open(pid_path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (pid_fd < 0) return 1;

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
                         for (WebSocket* client : state.library_clients) client->send(text, Opcode::Text, false);
                     },
                     [&state](WebSocket&, std::string_view message, Opcode opcode) {
                         relay(state.library_clients, message, opcode);
                     },
                     [&state](WebSocket& ws) {
                         std::lock_guard<std::mutex> lock(state.mutex);
                         state.orbane_connections.erase(&ws);
                         const std::string text = notice("orbane-close", state.orbane_connections.size());
                         for (WebSocket* client : state.library_clients) client->send(text, Opcode::Text, false);
                     }});

    if (!server.listen(host_from_environment(), port)) {
        ::close(pid_fd);
        if (created) ::unlink(pid_path.c_str());
        tavrin::log_error("orbane", "Could not open port for server. Is it already running?");
        return 1;
    }
    // The port is ours: record our pid (a failed write is not fatal).
    {
        const std::string pid = std::to_string(::getpid());
        if (::ftruncate(pid_fd, 0) == 0) {
            [[maybe_unused]] const ssize_t written = ::write(pid_fd, pid.data(), pid.size());
        }
        ::close(pid_fd);
    }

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
