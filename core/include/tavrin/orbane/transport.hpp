// WebSocket and HTTP server transport of the Orbane link.
//
// A small server on one event loop (the thread that calls run()): HEAD routes,
// WebSocket routes matched by exact path plus one catch-all "/*", and a plain
// "404 Not Found" for every other HTTP request. WebSocket connections speak
// RFC 6455 with permessage-deflate (no context takeover either way, one
// compressor and one decompressor shared by every connection of the server).
// Sends are queued per connection and written in batches; a receiver whose
// unsent backlog is beyond its route's max_backpressure drops further messages
// and pongs and stays connected; send_always() queues regardless. A message
// buffer grows with the bytes that arrive, whatever a frame header announces. Silence for idle_timeout closes a connection; with
// automatic pings a ping goes out at half the timeout, so a live peer's pong
// keeps it open. HTTP request headers are limited to UWS_HTTP_MAX_HEADERS_SIZE
// bytes (default 4096, read when the first server is made; a value that is not
// a number from 1 to 2^32 - 1 keeps the default and logs a warning). A
// WebSocket handshake that cannot be accepted answers 400, or 426 for another
// protocol version.
//
// Only defer() may be called from another thread; everything else belongs to
// the loop thread. Nothing of the networking library leaks out of this header.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::orbane {

enum class Opcode : std::uint8_t { Text = 1, Binary = 2 };

enum class SendStatus {
    Sent,          //!< queued, backlog within the limit
    Backpressure,  //!< queued, backlog now beyond the limit
    Dropped,       //!< not queued: backlog already beyond the limit, or closing
};

//! One open WebSocket connection. Its address is its identity; it stays valid
//! until the route's close handler for it has returned.
class WebSocket {
public:
    //! Queues a message; `compress` asks for compression when the peer agreed
    //! to it (small messages that do not shrink go uncompressed).
    virtual SendStatus send(std::string_view message, Opcode opcode, bool compress) = 0;
    //! Queues a small message, uncompressed, whatever the backlog: state the
    //! receiver must not miss. A receiver whose backlog is beyond 16 times the
    //! limit is closed instead (close code 1008) and Dropped returned.
    virtual SendStatus send_always(std::string_view message, Opcode opcode) = 0;
    //! Closes at once, without a close frame; the close handler runs before
    //! this returns. Nothing happens when already closed or closing.
    virtual void close() = 0;
    //! Bytes queued and not yet handed to the operating system.
    virtual std::size_t buffered_amount() const = 0;

protected:
    WebSocket() = default;
    ~WebSocket() = default;
};

struct WebSocketSettings {
    bool compression = true;
    std::size_t max_payload_length = 16 * 1024;
    std::chrono::seconds idle_timeout{120};
    std::size_t max_backpressure = 64 * 1024;
    bool send_pings_automatically = true;
};

struct WebSocketBehavior {
    WebSocketSettings settings;
    std::function<void(WebSocket&)> open;
    std::function<void(WebSocket&, std::string_view, Opcode)> message;
    std::function<void(WebSocket&)> close;
};

struct HttpResponse {
    std::string status = "200 OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

//! The request header size limit read from UWS_HTTP_MAX_HEADERS_SIZE.
std::size_t max_http_header_size();

class Server {
public:
    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    //! HEAD route on an exact path.
    Server& head(std::string path, std::function<void(HttpResponse&)> handler);
    //! WebSocket route on an exact path, or on every other path for "/*".
    //! Routes are numbered from 0 in the order they are added.
    Server& ws(std::string pattern, WebSocketBehavior behavior);
    //! Opens the listen socket; false (nothing opened) when the host does not
    //! resolve, the port is outside 0..65535 or binding fails.
    bool listen(const std::string& host, int port);
    //! The bound port after a successful listen(), else 0.
    int port() const;
    //! Calls `task` on the loop every `period` while any socket is open.
    void every(std::chrono::milliseconds period, std::function<void()> task);
    //! Runs the loop on the calling thread until no socket is left.
    void run();
    //! Hands `task` to the loop thread; safe from any thread.
    void defer(std::function<void()> task);
    //! Closes the listen socket and every HTTP connection not upgraded.
    void close_http();
    //! Closes every connection of WebSocket route `route`, also one still
    //! sending its close frame (close handlers run for the open ones).
    void close_websockets(std::size_t route);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavrin::orbane
