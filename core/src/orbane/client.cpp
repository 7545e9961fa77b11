// The client of the Orbane application: a WebSocket client of the relay's
// library route (message form: docs/orbane-actions.md).
//
// One read is always outstanding on the connection; its completion queues the
// message and starts the next. Every call first runs what has completed
// (without blocking), so notices and a closed connection are seen at the next
// call at the latest. Waits run the event loop until their condition holds or
// the timeout passes; nothing runs in the background.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <random>

#include "tavrin/environment.hpp"
#include "tavrin/error.hpp"
#include "tavrin/logger.hpp"
#include "tavrin/orbane.hpp"
#include "tavrin/path_command.hpp"
#include "tavrin/robot.hpp"
#include "tavrin/trajectory.hpp"

namespace tavrin {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t default_port = 8768;
constexpr const char* default_host = "127.0.0.1";
// Limit for one incoming message, 16,777,216 bytes. A larger one makes the read fail, which
// start_read treats as a closed connection.
constexpr std::size_t max_message = 16 * 1024 * 1024;
//! Samples per second of playback for trajectories sent to the application.
constexpr double playback_rate = 50.0;

// Falls back to the default when the variable is unset, has no leading number or does not fit 32
// bits. Text after the number is ignored, so "8800abc" gives 8800.
std::int32_t port_from_environment() {
    const char* value = std::getenv("TAVRIN_ORBANE_PORT");
    if (value == nullptr) return default_port;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise look like a failure.
    errno = 0;
    const long long port = std::strtoll(value, &end, 10);
    if (end == value || errno == ERANGE || port < INT32_MIN || port > INT32_MAX) return default_port;
    return static_cast<std::int32_t>(port);
}

// A variable that is set but empty counts as unset.
std::string host_from_environment() {
    const char* value = std::getenv("TAVRIN_ORBANE_HOST");
    return (value != nullptr && *value != '\0') ? value : default_host;
}

// Draws 64 random bits and writes them as 16 hex digits, with leading zeros kept; the 17th
// character is the terminator. get_from_action uses the id to tell its own answers from those for
// other clients.
std::string random_id() {
    std::random_device device;
    std::uniform_int_distribution<std::uint64_t> draw;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(draw(device)));
    return text;
}

// Turns seconds into a clock duration. Zero, negative values and NaN give zero, because NaN fails
// the comparison. The cap of one day keeps huge or infinite values from overflowing the clock's
// integer ticks.
Clock::duration seconds(double value) {
    if (!(value > 0.0)) return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::min(value, 86400.0)));
}

Json action_json(const Orbane::Action& action) {
    Json commands = Json::array();
    for (const auto& command : action.commands) {
        Json c = Json::object();
        // A command without data loses the key again below, while data that is JSON null stays as
        // "data": null. The receiver can thus tell the two apart.
        c["data"] = command.data ? *command.data : Json(nullptr);
        if (!command.data) c.erase("data");
        if (command.target) c["target"] = *command.target;
        commands.push_back(std::move(c));
    }
    return {{"key", action.key}, {"commands", std::move(commands)}};
}

// Event times are divided by speedup just like the trajectory times, so both stay in step: an
// event at 3 s with a speedup of 2 is sent as 1.5. The multimap's order, including that of equal
// times, is kept.
Json events_json(const Orbane::Events& events, double speedup) {
    Json out = Json::array();
    for (const auto& [time, action] : events) {
        if (!std::isfinite(time)) continue;  // never reached in playback time
        out.push_back({{"time", time / speedup}, {"action", action_json(action)}});
    }
    return out;
}

//! Positions at playback_rate in the application's time (trajectory time
//! divided by speedup), the last sample at the end exactly.
Json trajectory_json(const Trajectory& trajectory, const std::shared_ptr<Robot>& robot, double speedup) {
    Json times = Json::array();
    Json positions = Json::array();
    // An empty trajectory gives two empty arrays, since front and back need at least one time.
    if (!trajectory.empty()) {
        const double start = trajectory.times.front();
        const double span = trajectory.times.back() - start;
        const double playback = span / speedup;
        // Rounds up so the samples reach the end. A playback of 1.01 s gives 50.5, so 51 steps and
        // 52 samples, the last moved from 1.02 to 1.01. The small amount taken off keeps rounding
        // noise just above a whole number from adding a step.
        const auto steps = static_cast<std::size_t>(std::ceil(playback * playback_rate - 1e-9));
        std::vector<double> p, v, a;
        for (std::size_t k = 0; k <= steps; ++k) {
            const double t = std::min(static_cast<double>(k) / playback_rate, playback);
            // The sent times start at 0, while t * speedup plus start leads back to the
            // trajectory's own time. With zero steps the only sample is the start. Velocity and
            // acceleration are computed too but not sent.
            trajectory.at_time(start + (steps == 0 ? 0.0 : t * speedup), p, v, a);
            times.push_back(t);
            positions.push_back(p);
        }
    }
    Json out = {{"times", std::move(times)}, {"positions", std::move(positions)}};
    if (robot) out["target"] = robot->name;
    return out;
}


//! A path command as a playback trajectory of `duration` seconds: the joint
//! positions along its straight joint-space segments, at constant speed
//! along the path.
Json path_command_json(const PathCommand& command, double duration, const std::shared_ptr<Robot>& robot,
                       double speedup) {
    // Written as a negated comparison so that NaN is refused as well.
    if (!(duration > 0.0) || !std::isfinite(duration)) {
        throw TavrinError("orbane", "run_path_command: duration must be positive and finite");
    }
    // The corners are the start followed by each segment's goal, so segment i runs from corner i -
    // 1 to corner i.
    std::vector<std::vector<double>> corners{command.start};
    for (const auto& segment : *command.segments) {
        // The distance and interpolation loops index two corners with one joint index, so all
        // corners must have the same length.
        if (segment.goal.size() != command.start.size()) {
            throw TavrinError("orbane", "run_path_command: a segment goal's length differs from the start's");
        }
        corners.push_back(segment.goal);
    }
    // Holds the path length from the start to each corner, as the Euclidean distance in joint
    // space. Corners (0,0), (3,4) and (3,10) give 0, 5 and 11.
    std::vector<double> cumulative{0.0};
    for (std::size_t i = 1; i < corners.size(); ++i) {
        double squared = 0.0;
        for (std::size_t j = 0; j < corners[i].size(); ++j) {
            squared += (corners[i][j] - corners[i - 1][j]) * (corners[i][j] - corners[i - 1][j]);
        }
        cumulative.push_back(cumulative.back() + std::sqrt(squared));
    }
    const double playback = duration / speedup;
    const auto steps = static_cast<std::size_t>(std::ceil(playback * playback_rate - 1e-9));
    Json times = Json::array();
    Json positions = Json::array();
    // Index of the corner that ends the current segment. It only moves forward, because the path
    // length s never falls from one sample to the next.
    std::size_t segment = 1;
    for (std::size_t k = 0; k <= steps; ++k) {
        const double t = steps == 0 ? playback : std::min(static_cast<double>(k) / playback_rate, playback);
        // The share of time gives the same share of path length, hence the constant speed. With
        // the lengths 0, 5, 11 and a playback of 2 s, t = 1 gives s = 5.5. That lies in segment 2
        // with u = 0.5 / 6, so the position is (3, 4.5).
        const double s = cumulative.back() * (playback > 0.0 ? t / playback : 1.0);
        while (segment + 1 < corners.size() && cumulative[segment] < s) ++segment;
        // With no segments the only corner is the start, and every sample repeats it.
        std::vector<double> q = corners.back();
        if (corners.size() > 1) {
            const double span = cumulative[segment] - cumulative[segment - 1];
            // A segment of zero length would divide by zero, so it counts as finished and gives
            // its goal.
            const double u = span > 0.0 ? std::clamp((s - cumulative[segment - 1]) / span, 0.0, 1.0) : 1.0;
            for (std::size_t j = 0; j < q.size(); ++j) {
                q[j] = corners[segment - 1][j] + u * (corners[segment][j] - corners[segment - 1][j]);
            }
        }
        times.push_back(t);
        positions.push_back(std::move(q));
    }
    Json out = {{"times", std::move(times)}, {"positions", std::move(positions)}};
    if (robot) out["target"] = robot->name;
    return out;
}

}  // namespace

// The state of one connection: its event loop, its stream and the messages received. Handlers
// capture this, so the object must stay at one address while a read is outstanding. Orbane
// therefore holds it by pointer and makes a new one for each reconnect.
struct Orbane::Connection {
    // Declared before ws, which is built on it and must be destroyed first.
    asio::io_context io;
    websocket::stream<beast::tcp_stream> ws{io};
    beast::flat_buffer buffer;
    // Whole messages in order of arrival. They stay here until handle_notices or get_from_action
    // takes them out, or run_action trims the oldest.
    std::deque<std::string> inbox;
    // True from the end of the handshake until a read fails or close() runs.
    bool open = false;
    bool reading = false;

    // Queues one message per completed read and then starts the next. After an error no new read
    // starts, so open stays false until a reconnect.
    void start_read() {
        reading = true;
        ws.async_read(buffer, [this](beast::error_code ec, std::size_t) {
            reading = false;
            if (ec) {
                open = false;
                return;
            }
            inbox.push_back(beast::buffers_to_string(buffer.data()));
            // The read appends to the buffer, so without this the next message would arrive joined
            // to the old one.
            buffer.consume(buffer.size());
            start_read();
        });
    }

    //! Runs handlers that are ready, without blocking.
    void poll() {
        // An io_context that ran out of work stays stopped, and poll would then return at once
        // without running anything.
        io.restart();
        io.poll();
    }

    //! Runs the loop until `done()` or the deadline.
    template <typename Done>
    bool run_until(Clock::time_point deadline, Done&& done) {
        io.restart();
        // The condition is tested before the deadline, so one that already holds gives true even
        // when the time is up.
        while (!done()) {
            const auto now = Clock::now();
            if (now >= deadline) return false;
            // A result of 0 means either that the time passed or that no work is left. In the
            // second case the context has stopped and needs a restart before the next turn.
            if (io.run_one_for(deadline - now) == 0 && io.stopped()) io.restart();
        }
        return true;
    }

    // Closes the TCP socket directly, without the WebSocket closing handshake, so it also works on
    // a stream that never finished connecting.
    void close() {
        beast::error_code ignored;
        beast::get_lowest_layer(ws).socket().close(ignored);
        open = false;
        // Let the outstanding read finish with its error.
        io.restart();
        // Handlers started by send and reconnect refer to local variables of those methods.
        // Running the loop here lets them finish with an error while those variables still exist.
        io.run_for(std::chrono::milliseconds(50));
    }
};

// The timeout is kept for later writes and answers as well. A failed connect does not throw here;
// is_connected tells the result. Without auto_connect, connection_ stays null and calls treat that
// as not connected.
Orbane::Orbane(bool auto_sync, bool auto_connect, double timeout)
    : port(port_from_environment()), auto_sync_(auto_sync), timeout_(timeout), client_id_(random_id()) {
    if (auto_connect) reconnect(timeout);
}

Orbane::~Orbane() {
    if (connection_ && connection_->open) {
        beast::error_code ignored;
        // The overload with an error code is used because a destructor must not throw when the
        // close fails.
        connection_->ws.close(websocket::close_code::normal, ignored);
    }
}

// Drops the old connection with its queued messages, then connects over TCP and performs the
// WebSocket handshake. After a failure connection_ is a new object that is not open, so later
// sends return false.
bool Orbane::reconnect(double timeout) {
    std::lock_guard<std::mutex> lock(mutex_);
    timeout_ = timeout;
    if (connection_) connection_->close();
    connection_ = std::make_unique<Connection>();
    Connection& c = *connection_;
    // One deadline covers both the connect and the handshake, so a slow connect leaves less time
    // for the handshake.
    const auto deadline = Clock::now() + seconds(timeout);
    beast::error_code result = asio::error::would_block;
    bool done = false;

    tcp::resolver resolver(c.io);
    beast::error_code ec;
    const auto endpoints = resolver.resolve(host_from_environment(), std::to_string(port), ec);
    if (ec) return false;
    beast::get_lowest_layer(c.ws).expires_at(deadline);
    beast::get_lowest_layer(c.ws).async_connect(endpoints, [&](beast::error_code e, const tcp::endpoint&) {
        result = e;
        done = true;
    });
    if (!c.run_until(deadline, [&] { return done; }) || result) {
        c.close();
        return false;
    }
    // Compression is agreed during the handshake, so the option must be set before it. Without
    // context takeover each message is compressed on its own, independent of earlier ones.
    websocket::permessage_deflate deflate;
    deflate.client_enable = true;
    deflate.server_no_context_takeover = true;
    deflate.client_no_context_takeover = true;
    c.ws.set_option(deflate);
    c.ws.read_message_max(max_message);
    done = false;
    c.ws.async_handshake(host_from_environment(), "/library", [&](beast::error_code e) {
        result = e;
        done = true;
    });
    if (!c.run_until(deadline, [&] { return done; }) || result) {
        c.close();
        return false;
    }
    // The deadline set for connecting would otherwise also end the read that stays outstanding
    // from now on.
    beast::get_lowest_layer(c.ws).expires_never();
    c.ws.text(true);
    // Set before the first read starts, since a failing read must be able to set it back to false.
    c.open = true;
    c.start_read();
    // The relay closes a library client at once while no application is
    // connected: give that a moment to arrive.
    c.run_until(Clock::now() + std::chrono::milliseconds(20), [&] { return !c.open; });
    return c.open;
}

bool Orbane::is_connected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!connection_) return false;
    // Runs ready handlers first, so a close that has already arrived is seen in this answer.
    connection_->poll();
    return connection_->open;
}

// Writes one message and waits until it is written. It returns false when not connected or when
// the write fails or times out, and throws only if the message cannot be dumped, for example
// because of invalid UTF-8.
bool Orbane::send(const Json& message) const {
    // Called with mutex_ held.
    if (!connection_ || !connection_->open) return false;
    Connection& c = *connection_;
    c.poll();
    if (!c.open) return false;
    // The write reads straight from this string, so it must live until the handler has run.
    std::string text;
    try {
        text = message.dump();
    } catch (const nlohmann::json::exception& e) {
        throw TavrinError("orbane", std::string("message cannot be sent as JSON: ") + e.what());
    }
    bool done = false;
    beast::error_code result;
    c.ws.async_write(asio::buffer(text), [&](beast::error_code e, std::size_t) {
        result = e;
        done = true;
    });
    // At least 1 ms is allowed, so a timeout of zero or below can still send. After a late or
    // failed write the stream may hold part of a message, so the connection is closed rather than
    // used again.
    if (!c.run_until(Clock::now() + seconds(std::max(timeout_, 0.001)), [&] { return done; }) || result) {
        c.close();
        return false;
    }
    return true;
}

void Orbane::handle_notices() const {
    // Called with mutex_ held: notices of the relay among queued messages.
    if (!connection_) return;
    auto& inbox = connection_->inbox;
    for (auto it = inbox.begin(); it != inbox.end();) {
        // Parsing without exceptions gives a discarded value for bad text. That is not an object,
        // so the message stays queued like any other that is not a notice.
        Json message = Json::parse(*it, nullptr, false);
        if (message.is_object() && message.value("key", std::string()) == "orbane-open") {
            it = inbox.erase(it);
            resend_environments();
        } else {
            ++it;
        }
    }
}

// Sends without waiting for an answer: true means that the message was written, not that the
// action was carried out.
bool Orbane::run_action(const Action& action) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (connection_) {
        connection_->poll();
        handle_notices();
        // Unclaimed messages are not kept for ever.
        while (connection_->inbox.size() > 1024) connection_->inbox.pop_front();
    }
    return send({{"type", "action"}, {"action", action_json(action)}});
}

// Sends a request and waits for the answer carrying the same client id, request number and key.
// Unlike run_action it throws when not connected. The mutex is held during the whole wait, so
// other calls on this object wait too.
Json Orbane::get_from_action(const Action& action, const std::string& answer_key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint64_t request = next_request_++;
    if (connection_) {
        connection_->poll();
        // Must come before the clear below, or queued notices would be lost and the environments
        // not sent again.
        handle_notices();
        connection_->inbox.clear();
    }
    if (!send({{"type", "request"}, {"client", client_id_}, {"request", request}, {"action", action_json(action)}})) {
        throw TavrinError("orbane", action.key + ": not connected to Orbane");
    }
    Connection& c = *connection_;
    Json answer;
    bool dropped_warned = false;
    const bool found = c.run_until(Clock::now() + seconds(timeout_), [&] {
        while (!c.inbox.empty()) {
            std::string text = std::move(c.inbox.front());
            c.inbox.pop_front();
            Json message = Json::parse(text, nullptr, false);
            if (!message.is_object()) {
                if (!dropped_warned) {
                    log_warn("orbane", "Dropped a message from Orbane that is not a JSON object.");
                    dropped_warned = true;
                }
                continue;
            }
            const auto client = message.find("client");
            const auto id = message.find("request");
            // All three fields must match. If request 4 timed out and its answer arrives while
            // request 5 waits, the number differs and the message is dropped.
            if (client == message.end() || *client != client_id_ || id == message.end() || *id != request ||
                message.value("key", std::string()) != answer_key) {
                continue;
            }
            answer = std::move(message);
            return true;
        }
        // A closed connection ends the wait early. The answer is then still null, which the check
        // after the wait turns into the same error as a timeout.
        return !c.open;
    });
    if (!found || answer.is_null()) {
        throw TavrinError("orbane", action.key + ": no answer from Orbane within " + std::to_string(timeout_) + " s");
    }
    return answer;
}

bool Orbane::run_trajectories(const std::vector<std::pair<Trajectory, std::shared_ptr<Robot>>>& trajectories,
                              const Events& events, bool loop_forever) const {
    // A speedup that is zero, negative, NaN or infinite counts as 1, so the later divisions stay
    // valid.
    const double factor = speedup > 0.0 && std::isfinite(speedup) ? speedup : 1.0;
    Json list = Json::array();
    for (const auto& [trajectory, robot] : trajectories) list.push_back(trajectory_json(trajectory, robot, factor));
    std::lock_guard<std::mutex> lock(mutex_);
    if (connection_) {
        connection_->poll();
        // Environments are sent again before the run, so their obstacles come ahead of the
        // playback that may need them.
        handle_notices();
    }
    return send({{"type", "run"},
                 {"trajectories", std::move(list)},
                 {"events", events_json(events, factor)},
                 {"loop_forever", loop_forever}});
}

bool Orbane::run_path_command(const PathCommand& path_command, double duration, const Events& events,
                              bool loop_forever, std::shared_ptr<Robot> robot) const {
    const double factor = speedup > 0.0 && std::isfinite(speedup) ? speedup : 1.0;
    // The path is converted before the lock is taken and anything is sent, so a bad duration or
    // goal length throws without side effects.
    Json list = Json::array({path_command_json(path_command, duration, robot, factor)});
    std::lock_guard<std::mutex> lock(mutex_);
    if (connection_) {
        connection_->poll();
        handle_notices();
    }
    return send({{"type", "run"}, {"trajectories", std::move(list)}, {"events", events_json(events, factor)},
                 {"loop_forever", loop_forever}});
}

bool Orbane::run_trajectory(const Trajectory& trajectory, const Events& events, bool loop_forever,
                            std::shared_ptr<Robot> robot) const {
    return run_trajectories({{trajectory, std::move(robot)}}, events, loop_forever);
}

// Sends every obstacle of each environment that still exists. It calls send and not run_action,
// because mutex_ is already held and a std::mutex cannot be locked twice by one thread.
void Orbane::resend_environments() const {
    // Called with mutex_ held; the environments' locks are taken after ours,
    // never the other way round (they call run_action without theirs).
    for (const auto& weak : environments_) {
        // The shared pointer keeps the environment alive while its obstacles are sent.
        const auto environment = weak.lock();
        if (!environment) continue;
        for (const auto& obstacle : environment->get_obstacles()) {
            send({{"type", "action"}, {"action", action_json(Events::add_obstacle(*obstacle))}});
        }
    }
}

// Keeps only a weak reference, so attaching does not extend the environment's life. Expired
// entries are removed first, and attaching the same environment twice has no effect, so its
// obstacles are not sent twice. Nothing is sent here.
void Orbane::attach(const std::shared_ptr<Environment>& environment) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(environments_, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : environments_) {
        if (weak.lock() == environment) return;
    }
    environments_.push_back(environment);
}

// A run without trajectories: the event times are still divided by speedup, and the events play
// once.
bool Orbane::run_events(const Events& events) const { return run_trajectories({}, events, false); }

}  // namespace tavrin
