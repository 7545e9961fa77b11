// Inner parts of the Orbane transport, shared by its two translation units.
// Included only by core/src/orbane/transport_*.cpp: it pulls in Boost.Asio and zlib.
#pragma once

#include "tavrin/orbane/transport.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <zlib.h>

#include <array>
#include <list>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace tavrin::orbane {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

class Connection;

//! A WebSocket route and the connections it holds (its socket context).
struct Route {
    std::string pattern;
    WebSocketBehavior behavior;
    std::unordered_set<Connection*> members;
};

//! permessage-deflate without context takeover: one raw-deflate stream and one
//! raw-inflate stream, reset for every message, shared by all connections.
class SharedDeflate {
public:
    SharedDeflate();
    ~SharedDeflate();
    SharedDeflate(const SharedDeflate&) = delete;
    SharedDeflate& operator=(const SharedDeflate&) = delete;

    //! The compressed form of `message`, or nullptr when it does not shrink.
    //! Stays valid until the next call. Repeated calls with the same bytes (a
    //! broadcast) reuse the last result.
    const std::string* compress(std::string_view message);
    //! Inflates one message; false on corrupt data or when the result would
    //! exceed `limit` bytes.
    bool inflate(std::string_view compressed, std::size_t limit, std::string& out);

private:
    z_stream deflater_{};
    z_stream inflater_{};
    bool deflate_ready_ = false;
    bool inflate_ready_ = false;
    std::string last_input_;
    std::string last_output_;
    bool last_shrunk_ = false;
    bool last_valid_ = false;
};

struct Server::Impl {
    Impl();

    struct HeadRoute {
        std::string path;
        std::function<void(HttpResponse&)> handler;
    };
    struct Task {
        Task(asio::io_context& io, std::chrono::milliseconds p, std::function<void()> f)
            : timer(io), period(p), fn(std::move(f)) {}
        asio::steady_timer timer;
        std::chrono::milliseconds period;
        std::function<void()> fn;
    };

    asio::io_context io;
    std::optional<tcp::acceptor> acceptor;
    int bound_port = 0;
    std::vector<HeadRoute> heads;
    std::vector<std::unique_ptr<Route>> routes;
    std::unordered_map<Connection*, std::shared_ptr<Connection>> connections;
    std::list<Task> tasks;
    asio::steady_timer sweep_timer;
    asio::steady_timer accept_retry;
    SharedDeflate deflate;
    bool running = false;

    std::size_t sockets() const { return connections.size() + (acceptor ? 1 : 0); }
    Route* route_for(std::string_view path);
    const HeadRoute* head_for(std::string_view path) const;

    void accept();
    void arm(Task& task);
    void arm_sweep();
    void sweep();
    //! Drops a closed connection; ends the timers with the last socket.
    void forget(Connection* connection);
    void stop_timers_when_empty();
    void close_acceptor();
};

class Connection final : public WebSocket, public std::enable_shared_from_this<Connection> {
public:
    Connection(Server::Impl& server, tcp::socket socket);

    // WebSocket
    SendStatus send(std::string_view message, Opcode opcode, bool compress) override;
    SendStatus send_always(std::string_view message, Opcode opcode) override;
    void close() override;
    std::size_t buffered_amount() const override { return pending_.size() + writing_.size(); }

    void start_http();
    //! Called by the idle sweep.
    void check_idle(Clock::time_point now);
    bool is_http() const { return state_ == State::Http; }
    //! The route after the upgrade (kept while the close frame goes out).
    const Route* route() const { return route_; }

private:
    enum class State { Http, Open, Closing, Closed };

    // HTTP phase (transport_server.cpp)
    void read_request();
    void on_request();
    void upgrade(Route& route, const std::string& key, bool deflate);
    void answer_and_close(std::string_view response);

    // WebSocket phase (transport_websocket.cpp)
    void read_frames();
    void on_read(std::size_t bytes);
    bool parse_frame();
    bool on_data_frame(unsigned opcode, bool fin, bool compressed, char* payload, std::size_t length);
    bool on_control_frame(unsigned opcode, char* payload, std::size_t length);
    bool deliver(std::string_view message, Opcode opcode);
    void append_frame(unsigned opcode, bool compressed, std::string_view payload);
    void end(std::uint16_t code);
    void leave_route();
    void destroy();
    void schedule_flush();
    void flush();
    //! Writes queued bytes at once when no write is in flight (non-blocking).
    void write_now();

    Server::Impl& server_;
    tcp::socket socket_;
    State state_ = State::Http;
    Clock::time_point last_received_;
    Clock::time_point closing_since_{};
    bool ping_sent_ = false;

    // HTTP
    boost::beast::flat_buffer http_buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;

    // WebSocket
    Route* route_ = nullptr;
    bool deflate_ = false;
    std::vector<char> in_;
    std::size_t in_begin_ = 0;
    std::size_t in_end_ = 0;
    bool fragmented_ = false;
    unsigned fragment_opcode_ = 0;
    bool fragment_compressed_ = false;
    std::string fragments_;
    std::string inflated_;

    std::string pending_;
    std::string writing_;
    bool write_in_flight_ = false;
    bool flush_scheduled_ = false;
    bool close_after_write_ = false;
};

//! Strict UTF-8 check (no overlongs, no surrogates, nothing above U+10FFFF).
bool valid_utf8(std::string_view text);

}  // namespace tavrin::orbane
