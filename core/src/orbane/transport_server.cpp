// Server side of the Orbane transport: listening, accepting, the HTTP phase of
// a connection (routes, opening handshake) and the timers of the loop.
#include "transport_impl.hpp"

#include <boost/beast/core/detail/base64.hpp>
#include <boost/beast/core/detail/sha1.hpp>
#include <boost/beast/http/rfc7230.hpp>

#include <charconv>
#include <cstdlib>

#include "tavrin/error.hpp"
#include "tavrin/logger.hpp"

namespace tavrin::orbane {

namespace {

// Also the fallback when the environment holds no usable value. The result sets the parser's
// header limit and, with 4096 bytes added, the capacity of each connection's HTTP buffer.
constexpr std::size_t kDefaultHeaderSize = 4096;

//! UWS_HTTP_MAX_HEADERS_SIZE: a whole number of bytes from 1 to 2^32 - 1
//! (surrounding blanks allowed). Anything else keeps the default, with one
//! warning line.
std::size_t header_size_from_environment() {
    const char* value = std::getenv("UWS_HTTP_MAX_HEADERS_SIZE");
    if (value == nullptr) return kDefaultHeaderSize;
    std::string_view text(value);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    std::uint32_t size = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
    // The whole trimmed text must be digits that fit 32 bits: " 8192 " gives 8192, while "8k"
    // stops before the k, "4294967296" overflows and "0" parses but is refused, so these three
    // keep the default.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || size == 0) {
        tavrin::log_warn("orbane", "UWS_HTTP_MAX_HEADERS_SIZE='" + escape_invalid_utf8(value) +
                                       "' is not a header size from 1 to 4294967295 bytes; using " +
                                       std::to_string(kDefaultHeaderSize));
        return kDefaultHeaderSize;
    }
    return size;
}

// HTTP connections that have not completed a request within this time close.
constexpr auto kHttpIdleTimeout = std::chrono::seconds(10);
// A connection that sent its close frame gets this long to take it.
constexpr auto kClosingTimeout = std::chrono::seconds(4);

// These canned answers have static storage, which answer_and_close() relies on: it starts an
// asynchronous write straight from the view without copying. Each one announces Connection: close
// because the socket is shut down afterwards.
constexpr std::string_view kNotFound =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kBadRequest =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kUpgradeRequired =
    "HTTP/1.1 426 Upgrade Required\r\nSec-WebSocket-Version: 13\r\nContent-Length: 0\r\n"
    "Connection: close\r\n\r\n";
constexpr std::string_view kHeadersTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Folds ASCII letters only, independent of the locale, which is what HTTP tokens and header names
// need. Bytes outside A-Z compare exactly.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Matches whole list elements, not substrings, so "keep-alive, Upgrade" holds the token "upgrade"
// but "upgrade-later" does not.
bool has_token(std::string_view list, std::string_view token) {
    for (auto const& item : http::token_list{boost::beast::string_view(list.data(), list.size())}) {
        if (iequals(std::string_view(item.data(), item.size()), token)) return true;
    }
    return false;
}

// Builds the Sec-WebSocket-Accept value of RFC 6455: SHA-1 over the key text as sent, not its
// decoded bytes, followed by the protocol's fixed GUID, then base64. The 20 byte digest becomes 28
// characters.
std::string accept_key(std::string_view key) {
    static constexpr std::string_view guid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    namespace detail = boost::beast::detail;
    detail::sha1_context context;
    detail::init(context);
    detail::update(context, key.data(), key.size());
    detail::update(context, guid.data(), guid.size());
    std::array<unsigned char, detail::sha1_context::digest_size> digest{};
    detail::finish(context, digest.data());
    std::string out(detail::base64::encoded_size(digest.size()), '\0');
    // encode() returns the number of characters it wrote, and the string is cut to that length.
    out.resize(detail::base64::encode(out.data(), digest.data(), digest.size()));
    return out;
}

// Accepts the first permessage-deflate offer we can serve: no context
// takeover in either direction and our window of 15 bits.
bool deflate_offered(std::string_view extensions) {
    for (auto const& ext : http::ext_list{boost::beast::string_view(extensions.data(), extensions.size())}) {
        if (!iequals(std::string_view(ext.first.data(), ext.first.size()), "permessage-deflate")) continue;
        // Each offer is judged on its own, so a client can list a fallback. With
        // "permessage-deflate; server_max_window_bits=10, permessage-deflate" the first offer is
        // refused for its window and the second is accepted.
        bool usable = true;
        for (auto const& param : ext.second) {
            std::string_view name(param.first.data(), param.first.size());
            std::string_view value(param.second.data(), param.second.size());
            // None of these three can rule an offer out. Both no-takeover modes are what upgrade()
            // answers with anyway, and client_max_window_bits merely permits a limit on the
            // client's window that the answer does not use.
            if (iequals(name, "server_no_context_takeover") || iequals(name, "client_no_context_takeover") ||
                iequals(name, "client_max_window_bits")) {
                continue;
            }
            if (iequals(name, "server_max_window_bits") && value == "15") continue;
            // An unknown parameter, or a server window other than 15, spoils this offer only; the
            // outer loop goes on to the next.
            usable = false;
        }
        if (usable) return true;
    }
    return false;
}

}  // namespace

// The environment is read once, on the first call, and the value then stays fixed for the process.
// The parser limit and the buffer capacity therefore agree on every connection.
std::size_t max_http_header_size() {
    static const std::size_t size = header_size_from_environment();
    return size;
}

// ---------------------------------------------------------------------------
// Server

Server::Impl::Impl() : io(1), sweep_timer(io), accept_retry(io) {}

Route* Server::Impl::route_for(std::string_view path) {
    Route* catch_all = nullptr;
    for (auto& route : routes) {
        if (route->pattern == path) return route.get();
        if (route->pattern == "/*" && catch_all == nullptr) catch_all = route.get();
    }
    return catch_all;
}

// Exact paths only, there is no catch-all here. The pointer refers into the heads vector, so it
// must not be kept across a later head() call.
const Server::Impl::HeadRoute* Server::Impl::head_for(std::string_view path) const {
    for (auto const& head : heads) {
        if (head.path == path) return &head;
    }
    return nullptr;
}

// Keeps one accept outstanding: each completed accept starts the next, and a failed one hands over
// to the retry timer. Without an acceptor the chain ends.
void Server::Impl::accept() {
    if (!acceptor) return;
    acceptor->async_accept([this](boost::system::error_code ec, tcp::socket socket) {
        if (!acceptor) return;  // closed meanwhile
        if (ec) {
            if (ec == asio::error::operation_aborted) return;
            // Out of descriptors or a similar passing fault: try again shortly
            // instead of spinning.
            accept_retry.expires_after(std::chrono::milliseconds(50));
            // close_acceptor() cancels this wait, and accept() checks the acceptor again, so a
            // retry cannot revive a listener that was closed during the 50 ms.
            accept_retry.async_wait([this](boost::system::error_code wait_ec) {
                if (!wait_ec) accept();
            });
            return;
        }
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        auto connection = std::make_shared<Connection>(*this, std::move(socket));
        // The map owns the connection and makes it count in sockets(). It has to be held by a
        // shared_ptr before start_http(), because the read handler takes shared_from_this().
        connections.emplace(connection.get(), connection);
        connection->start_http();
        accept();
    });
}

// Runs a task over and over with a one-shot timer. The next wait starts after the task returns, so
// a slow task delays its next turn instead of overlapping. The captured reference stays valid
// because tasks is a std::list, whose elements do not move when others are added.
void Server::Impl::arm(Task& task) {
    task.timer.expires_after(task.period);
    task.timer.async_wait([this, &task](boost::system::error_code ec) {
        // Cancelling does not recall a handler that is already queued with success, so the socket
        // count is checked as well as the error.
        if (ec || sockets() == 0) return;
        task.fn();
        // The task itself may have closed the last socket; arming again would then keep the loop
        // alive for nothing.
        if (sockets() != 0) arm(task);
    });
}

// Checks the connections about once a second, so the timeouts in check_idle() are met with roughly
// a second of slack.
void Server::Impl::arm_sweep() {
    sweep_timer.expires_after(std::chrono::seconds(1));
    sweep_timer.async_wait([this](boost::system::error_code ec) {
        if (ec || sockets() == 0) return;
        sweep();
        if (sockets() != 0) arm_sweep();
    });
}

void Server::Impl::sweep() {
    const auto now = Clock::now();
    // Walks a copy because a check can end a connection and forget() erases from the map, which
    // would invalidate the iteration. The shared pointers also keep each connection alive until
    // its check has returned.
    std::vector<std::shared_ptr<Connection>> all;
    all.reserve(connections.size());
    for (auto& [raw, connection] : connections) all.push_back(connection);
    for (auto& connection : all) connection->check_idle(now);
}

void Server::Impl::forget(Connection* connection) {
    connections.erase(connection);
    stop_timers_when_empty();
}

// io.run() returns only when no work is outstanding, and a pending timer is work. Once neither an
// acceptor nor a connection is left, cancelling every timer is what lets Server::run() end.
void Server::Impl::stop_timers_when_empty() {
    if (sockets() != 0) return;
    sweep_timer.cancel();
    accept_retry.cancel();
    for (auto& task : tasks) task.timer.cancel();
}

// Can be called repeatedly. The acceptor is reset before stop_timers_when_empty() because
// sockets() counts it; in the other order the timers would keep running when no connection is
// open.
void Server::Impl::close_acceptor() {
    if (!acceptor) return;
    boost::system::error_code ignored;
    acceptor->close(ignored);
    acceptor.reset();
    accept_retry.cancel();
    stop_timers_when_empty();
}

Server::Server() : impl_(std::make_unique<Impl>()) {
    max_http_header_size();  // read (and warned about) when the first server is made
}

Server::~Server() { impl_->close_acceptor(); }

Server& Server::head(std::string path, std::function<void(HttpResponse&)> handler) {
    impl_->heads.push_back({std::move(path), std::move(handler)});
    return *this;
}

// Registration order matters to callers: close_websockets() takes the index of the route, so the
// relay's first ws() call is 0 and its second is 1. Routes are held by pointer, so the Route* a
// connection keeps survives growth of the vector.
Server& Server::ws(std::string pattern, WebSocketBehavior behavior) {
    auto route = std::make_unique<Route>();
    route->pattern = std::move(pattern);
    route->behavior = std::move(behavior);
    impl_->routes.push_back(std::move(route));
    return *this;
}

// Binds the first resolved address that opens, binds and listens, and moves on to the next when
// one fails. Returns false for a port outside 0 to 65535, a host that does not resolve, or a
// server that already listens. Connections are accepted once run() starts.
bool Server::listen(const std::string& host, int port) {
    if (port < 0 || port > 65535 || impl_->acceptor) return false;
    boost::system::error_code ec;
    tcp::resolver resolver(impl_->io);
    auto results = resolver.resolve(host, std::to_string(port),
                                    tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec) return false;
    for (auto const& entry : results) {
        tcp::acceptor acceptor(impl_->io);
        const auto endpoint = entry.endpoint();
        acceptor.open(endpoint.protocol(), ec);
        if (ec) continue;
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        acceptor.bind(endpoint, ec);
        if (ec) continue;
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) continue;
        // Asks the socket for its port instead of using the argument: with port 0 the system picks
        // a free one, and port() must report that.
        impl_->bound_port = acceptor.local_endpoint(ec).port();
        impl_->acceptor.emplace(std::move(acceptor));
        return true;
    }
    return false;
}

int Server::port() const { return impl_->acceptor ? impl_->bound_port : 0; }

// Before run() the task is only stored and run() arms it; during run() it is armed here. The first
// call comes one full period later, not at once.
void Server::every(std::chrono::milliseconds period, std::function<void()> task) {
    impl_->tasks.emplace_back(impl_->io, period, std::move(task));
    if (impl_->running && impl_->sockets() != 0) impl_->arm(impl_->tasks.back());
}

// Blocks until the last socket is gone and the posted work is done. If nothing listens, no accept
// or timer is started, and only work that was already queued gets handled.
void Server::run() {
    impl_->running = true;
    if (impl_->sockets() != 0) {
        impl_->accept();
        impl_->arm_sweep();
        for (auto& task : impl_->tasks) impl_->arm(task);
    }
    impl_->io.run();
    impl_->running = false;
}

// Can be called from another thread, since asio::post is thread-safe; the task runs on the thread
// inside run(). The relay's watchdog thread uses this to close sockets on the loop.
void Server::defer(std::function<void()> task) { asio::post(impl_->io, std::move(task)); }

void Server::close_http() {
    // Closing the listener first means no new connection can arrive after the list below is
    // collected.
    impl_->close_acceptor();
    // Collected before closing, as a close can remove entries from the map being walked.
    std::vector<std::shared_ptr<Connection>> http_connections;
    for (auto& [raw, connection] : impl_->connections) {
        if (connection->is_http()) http_connections.push_back(connection);
    }
    for (auto& connection : http_connections) connection->close();
}

void Server::close_websockets(std::size_t route) {
    if (route >= impl_->routes.size()) return;
    // Open members and those still sending their close frame alike.
    const Route* target = impl_->routes[route].get();
    std::vector<std::shared_ptr<Connection>> members;
    for (auto& [raw, connection] : impl_->connections) {
        if (connection->route() == target) members.push_back(connection);
    }
    for (auto& member : members) member->close();
}

// ---------------------------------------------------------------------------
// Connection, HTTP phase

Connection::Connection(Server::Impl& server, tcp::socket socket)
    : server_(server), socket_(std::move(socket)), last_received_(Clock::now()),
      http_buffer_(max_http_header_size() + 4096) {}

void Connection::start_http() { read_request(); }

void Connection::read_request() {
    // A Beast parser handles a single message, so every request on a kept-alive connection gets a
    // new one. http_buffer_ is kept, with any bytes already received after the previous request.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(max_http_header_size()));
    parser_->body_limit(0);
    http::async_read_header(socket_, http_buffer_, *parser_,
                            [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                                // The handler holds the connection alive, so it can still run
                                // after the connection was closed in the meantime; it must then
                                // leave the socket alone.
                                if (self->state_ != State::Http) return;
                                if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
                                    self->answer_and_close(kHeadersTooLarge);
                                } else if (ec == asio::error::eof || ec == asio::error::connection_reset ||
                                           ec == asio::error::operation_aborted) {
                                    // The peer has gone or the read was cancelled, so there is
                                    // nobody to answer.
                                    self->destroy();
                                } else if (ec) {
                                    self->answer_and_close(kBadRequest);
                                } else {
                                    // Renewed only by a complete header, so a client that sends
                                    // its header bytes slowly does not extend the 10 seconds.
                                    self->last_received_ = Clock::now();
                                    self->on_request();
                                }
                            });
}

void Connection::on_request() {
    auto const& request = parser_->get();
    std::string_view target(request.target().data(), request.target().size());
    // The query takes no part in routing: "/library?x=1" becomes "/library". Without a '?' find()
    // gives npos and the whole target stays.
    const std::string_view path = target.substr(0, target.find('?'));

    // A missing header yields an empty view, so the comparisons below simply fail. The views point
    // into the parser's request and are valid only until parser_ is replaced or reset.
    auto field = [&](http::field name) {
        auto it = request.find(name);
        return it == request.end() ? std::string_view{} : std::string_view(it->value().data(), it->value().size());
    };
    const std::string_view key = field(http::field::sec_websocket_key);
    // The loose test that the client means to open a WebSocket; is_upgrade adds the strict
    // handshake rules. The gap between the two is what gets a 400 or 426 instead of a 404.
    const bool wants_upgrade =
        request.method() == http::verb::get && iequals(field(http::field::upgrade), "websocket");
    // A key is 16 bytes in base64, hence 24 characters; only its length is checked.
    const bool is_upgrade = request.method() == http::verb::get && request.version() == 11 &&
                            wants_upgrade && has_token(field(http::field::connection), "upgrade") &&
                            key.size() == 24 && field(http::field::sec_websocket_version) == "13";
    if (wants_upgrade && !is_upgrade && server_.route_for(path) != nullptr) {
        // A WebSocket handshake that cannot be accepted: a version other than
        // ours is told the one we speak, anything else is a bad request.
        const bool other_version = request.version() == 11 &&
                                   request.find(http::field::sec_websocket_version) != request.end() &&
                                   field(http::field::sec_websocket_version) != "13";
        answer_and_close(other_version ? kUpgradeRequired : kBadRequest);
        return;
    }
    if (is_upgrade) {
        if (Route* route = server_.route_for(path)) {
            const bool deflate = route->behavior.settings.compression &&
                                 deflate_offered(field(http::field::sec_websocket_extensions));
            // The key is copied out of the request because upgrade() resets the parser. Nothing
            // here may touch request or its views after this call, so the function returns at
            // once.
            upgrade(*route, std::string(key), deflate);
            return;
        }
    } else if (request.method() == http::verb::head) {
        if (const auto* head = server_.head_for(path)) {
            HttpResponse response;
            head->handler(response);
            std::string text = "HTTP/1.1 " + response.status + "\r\n";
            for (auto const& [name, value] : response.headers) text += name + ": " + value + "\r\n";
            // A HEAD answer carries the length of the body but not the body itself. The relay's
            // "/ping" leaves the body empty and so sends Content-Length: 0.
            text += "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n";
            const bool keep = request.keep_alive();
            // The write finishes after this function has returned, so the handler shares ownership
            // of the text until then.
            auto buffer = std::make_shared<std::string>(std::move(text));
            asio::async_write(socket_, asio::buffer(*buffer),
                              [self = shared_from_this(), buffer, keep](boost::system::error_code ec, std::size_t) {
                                  if (self->state_ != State::Http) return;
                                  if (ec || !keep) {
                                      boost::system::error_code ignored;
                                      self->socket_.shutdown(tcp::socket::shutdown_both, ignored);
                                      self->destroy();
                                  } else {
                                      self->read_request();
                                  }
                              });
            return;
        }
    }
    answer_and_close(kNotFound);
}

// The caller's bytes must outlive the write, as with the constants above. The connection stays in
// the Http state meanwhile, so the idle sweep still covers a peer that does not read.
void Connection::answer_and_close(std::string_view response) {
    asio::async_write(socket_, asio::buffer(response.data(), response.size()),
                      [self = shared_from_this()](boost::system::error_code, std::size_t) {
                          if (self->state_ != State::Http) return;
                          boost::system::error_code ignored;
                          self->socket_.shutdown(tcp::socket::shutdown_both, ignored);
                          self->destroy();
                      });
}

void Connection::upgrade(Route& route, const std::string& key, bool deflate) {
    std::string response =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        accept_key(key) + "\r\n";
    if (deflate) {
        // Both directions give up context takeover because SharedDeflate resets its streams for
        // every message and is shared by all connections.
        response += "Sec-WebSocket-Extensions: permessage-deflate; server_no_context_takeover; "
                    "client_no_context_takeover\r\n";
    }
    response += "\r\n";

    // Frames that came with the handshake stay for the frame reader.
    const auto leftover = http_buffer_.data();
    // The frame buffer starts at 16 KiB or more if the leftover needs it. With 100 leftover bytes
    // it has 16384 bytes and in_end_ is 100. The copy must come before http_buffer_ is replaced,
    // since leftover points into it.
    in_.resize(std::max<std::size_t>(16 * 1024, leftover.size()));
    asio::buffer_copy(asio::buffer(in_), leftover);
    in_end_ = leftover.size();
    http_buffer_ = boost::beast::flat_buffer();
    parser_.reset();

    // The answer goes out before the open handler runs, so that a connection
    // the handler closes at once still sees a completed handshake.
    boost::system::error_code ec;
    // Non-blocking, so that a full send buffer cannot stall the loop that serves every connection.
    socket_.non_blocking(true, ec);
    std::size_t written = 0;
    if (!ec) written = socket_.write_some(asio::buffer(response), ec);
    if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
        destroy();
        return;
    }
    // Whatever the socket did not take is queued ahead of any frame: with 100 of 129 bytes
    // written, the last 29 go first. After would_block written is 0 and the whole answer is
    // queued.
    pending_.assign(response, written, std::string::npos);

    route_ = &route;
    deflate_ = deflate;
    state_ = State::Open;
    last_received_ = Clock::now();
    route.members.insert(this);
    if (!pending_.empty()) schedule_flush();

    // Keeps the object alive if the open handler or the frame reader ends the connection and the
    // server drops its own reference.
    auto self = shared_from_this();
    if (route.behavior.open) route.behavior.open(*this);
    // The open handler may have closed the connection, as the relay does to a library client when
    // no application is connected; frames that came early are then not read.
    if (state_ != State::Open) return;
    // No new bytes are added, because in_end_ already counts the leftover. Without this call,
    // frames sent along with the handshake would wait until more data came.
    on_read(0);
}

void Connection::check_idle(Clock::time_point now) {
    switch (state_) {
        case State::Http:
            if (now - last_received_ >= kHttpIdleTimeout) close();
            break;
        case State::Open: {
            auto const& settings = route_->behavior.settings;
            // A timeout of zero turns off both the idle close and the automatic ping.
            if (settings.idle_timeout.count() == 0) break;
            const auto idle = now - last_received_;
            if (idle >= settings.idle_timeout) {
                close();
            } else if (settings.send_pings_automatically && !ping_sent_ && idle >= settings.idle_timeout / 2) {
                ping_sent_ = true;
                append_frame(0x9, false, {});
                schedule_flush();
            }
            break;
        }
        case State::Closing:
            // Measured from closing_since_, not from the last data received, so a peer that keeps
            // sending cannot hold a closing connection open.
            if (now - closing_since_ >= kClosingTimeout) destroy();
            break;
        case State::Closed:
            break;
    }
}

}  // namespace tavrin::orbane
