// WebSocket phase of a connection: frame reading and writing, the shared
// permessage-deflate streams, closing.
#include "transport_impl.hpp"

#include <cstring>

namespace tavrin::orbane {

namespace {

// Opcodes as RFC 6455 defines them. Bit 0x8 marks a control frame, which parse_frame tests
// directly.
constexpr unsigned kContinuation = 0x0;
constexpr unsigned kClose = 0x8;
constexpr unsigned kPing = 0x9;
constexpr unsigned kPong = 0xA;

constexpr std::uint16_t kProtocolError = 1002;
constexpr std::uint16_t kPolicyViolation = 1008;
// send_always closes a receiver whose backlog passes this many times the limit.
constexpr std::size_t kAlwaysLimitFactor = 16;
constexpr std::uint16_t kInvalidData = 1007;
constexpr std::uint16_t kTooBig = 1009;

constexpr std::size_t kReadChunk = 16 * 1024;
// Buffers that a large message has grown past this are given back once it is handled, so one big
// message doesn't pin its memory for the life of the connection.
constexpr std::size_t kKeptCapacity = 1024 * 1024;

// XORs the payload in place, eight bytes at a time, with the four-byte key laid out twice. The
// wide loop stops at a multiple of 8, so key[i & 3] stays in step for the rest: of 13 bytes, 0 to
// 7 go in one chunk and 8 to 12 start again at key[0]. The memcpy calls allow any alignment of
// data.
void unmask(char* data, std::size_t size, const unsigned char key[4]) {
    std::uint64_t wide;
    unsigned char pattern[8] = {key[0], key[1], key[2], key[3], key[0], key[1], key[2], key[3]};
    std::memcpy(&wide, pattern, 8);
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, data + i, 8);
        chunk ^= wide;
        std::memcpy(data + i, &chunk, 8);
    }
    for (; i < size; ++i) data[i] = static_cast<char>(data[i] ^ key[i & 3]);
}

}  // namespace

// Strict check: overlong forms, surrogates, code points above 0x10FFFF and cut-off sequences all
// fail. Empty text passes.
bool valid_utf8(std::string_view text) {
    auto const* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Runs of ASCII, eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t chunk;
            std::memcpy(&chunk, s + i, 8);
            // A set high bit means a non-ASCII byte somewhere in the chunk. i stays at the chunk's
            // start, and the code below steps to that byte one at a time.
            if (chunk & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= n) break;
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t code;
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
        } else {
            // Stray continuation bytes (0x80 to 0xBF) and 0xF8 to 0xFF can't start a character.
            return false;
        }
        if (i + length > n) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            code = (code << 6) | (s[i + k] & 0x3F);
        }
        // The bit patterns alone would admit these: C0 80 decodes to 0, an overlong form; ED A0 80
        // to 0xD800, a surrogate; F4 90 80 80 to 0x110000, past the end of Unicode.
        if ((length == 2 && code < 0x80) || (length == 3 && code < 0x800) || (length == 4 && code < 0x10000) ||
            code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// ---------------------------------------------------------------------------
// SharedDeflate

SharedDeflate::SharedDeflate() {
    // Negative window bits select raw deflate with a 32 KiB window and no zlib header or checksum,
    // as permessage-deflate requires. The ready flags let the destructor end only those streams
    // that were set up.
    deflate_ready_ = deflateInit2(&deflater_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    inflate_ready_ = inflateInit2(&inflater_, -15) == Z_OK;
}

SharedDeflate::~SharedDeflate() {
    if (deflate_ready_) deflateEnd(&deflater_);
    if (inflate_ready_) inflateEnd(&inflater_);
}

// Returns the compressed form, or null when the message should go out as it is: no stream, a zlib
// error, or no gain in size. The result points to last_output_ and holds until the next call with
// a different message. The last input is remembered, so sending one message to many connections in
// a row compresses it once.
const std::string* SharedDeflate::compress(std::string_view message) {
    if (!deflate_ready_) return nullptr;
    if (last_valid_ && message.size() == last_input_.size() &&
        std::memcmp(message.data(), last_input_.data(), message.size()) == 0) {
        return last_shrunk_ ? &last_output_ : nullptr;
    }
    // The stream is shared between connections, so no message may refer back to an earlier one
    // that its receiver might not have seen.
    deflateReset(&deflater_);
    last_output_.resize(deflateBound(&deflater_, message.size()) + 16);
    deflater_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(message.data()));
    deflater_.avail_in = static_cast<uInt>(message.size());
    std::size_t produced = 0;
    int rc = Z_OK;
    // A full output buffer may hide flush bytes still to come, so the loop goes round again with
    // more room. If nothing was left after all, deflate reports Z_BUF_ERROR, which is accepted
    // below.
    do {
        if (produced == last_output_.size()) last_output_.resize(last_output_.size() * 2);
        deflater_.next_out = reinterpret_cast<Bytef*>(last_output_.data() + produced);
        deflater_.avail_out = static_cast<uInt>(last_output_.size() - produced);
        rc = deflate(&deflater_, Z_SYNC_FLUSH);
        produced = last_output_.size() - deflater_.avail_out;
    } while (rc == Z_OK && (deflater_.avail_in != 0 || deflater_.avail_out == 0));
    // Stored before the error check, so that a message that failed is answered with null next time
    // without another try.
    last_input_.assign(message.data(), message.size());
    last_valid_ = true;
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
        last_shrunk_ = false;
        return nullptr;
    }
    // The sync flush ends in an empty stored block, 00 00 ff ff, that the
    // extension leaves off the wire.
    if (produced >= 4 && std::memcmp(last_output_.data() + produced - 4, "\x00\x00\xff\xff", 4) == 0) produced -= 4;
    last_output_.resize(produced);
    last_shrunk_ = produced < message.size();
    return last_shrunk_ ? &last_output_ : nullptr;
}

// Inflates one whole message into out and fails on bad data or once the output passes limit. On
// the limit failure out is left larger than limit, which is how callers tell "too big" from
// "invalid". The overshoot is at most one chunk.
bool SharedDeflate::inflate(std::string_view compressed, std::size_t limit, std::string& out) {
    out.clear();
    if (!inflate_ready_) return false;
    inflateReset(&inflater_);
    // The sender leaves these four bytes off the wire. The second pass feeds them back so that
    // zlib can finish the last block.
    static const unsigned char tail[4] = {0x00, 0x00, 0xff, 0xff};
    for (int part = 0; part < 2; ++part) {
        inflater_.next_in = part == 0 ? reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()))
                                      : const_cast<Bytef*>(tail);
        inflater_.avail_in = static_cast<uInt>(part == 0 ? compressed.size() : 4);
        for (;;) {
            const std::size_t old = out.size();
            // Grows by 16 KiB at first, then by the current size, at most 1 MiB a step: 16, 32, 64
            // KiB and so on. Memory thus follows the real output and not a guess from the
            // compressed size.
            const std::size_t chunk = std::max<std::size_t>(16 * 1024, std::min<std::size_t>(old, 1 << 20));
            out.resize(old + chunk);
            inflater_.next_out = reinterpret_cast<Bytef*>(out.data() + old);
            inflater_.avail_out = static_cast<uInt>(chunk);
            const int rc = ::inflate(&inflater_, Z_SYNC_FLUSH);
            // Cut back to what was really produced; both the limit check and the next round's
            // write position depend on it.
            out.resize(old + chunk - inflater_.avail_out);
            if (out.size() > limit) return false;
            if (rc == Z_STREAM_END) return true;
            if (rc == Z_BUF_ERROR) break;  // no progress possible: input used up
            if (rc != Z_OK) return false;
            // Input used up with output room to spare means zlib holds nothing back. With the
            // output full there may be more, so the loop runs again.
            if (inflater_.avail_in == 0 && inflater_.avail_out != 0) break;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Connection, WebSocket phase

SendStatus Connection::send(std::string_view message, Opcode opcode, bool compress) {
    // The limit is tested before queuing, so one message may overshoot it. With a limit of 1000
    // and 990 buffered, a 100-byte message is still queued and reported as Backpressure; the next
    // one is Dropped unless the backlog shrinks. Dropped means nothing was queued, Backpressure
    // that it was.
    if (state_ != State::Open) return SendStatus::Dropped;
    const std::size_t limit = route_->behavior.settings.max_backpressure;
    if (buffered_amount() > limit) {
        // Only what the operating system has not taken counts as backlog:
        // hand over what this pass has queued before dropping.
        write_now();
        if (buffered_amount() > limit) return SendStatus::Dropped;
    }
    const std::string* compressed = nullptr;
    if (compress && deflate_ && !message.empty()) compressed = server_.deflate.compress(message);
    // The frame is copied into pending_, so the shared compressor output may be overwritten by the
    // next send.
    append_frame(static_cast<unsigned>(opcode), compressed != nullptr,
                 compressed != nullptr ? std::string_view(*compressed) : message);
    schedule_flush();
    return buffered_amount() > limit ? SendStatus::Backpressure : SendStatus::Sent;
}

// Queues past the normal limit, up to kAlwaysLimitFactor times it, and doesn't compress. With a
// limit of 64 KiB, a message is refused only once more than 1 MiB is waiting.
SendStatus Connection::send_always(std::string_view message, Opcode opcode) {
    if (state_ != State::Open) return SendStatus::Dropped;
    const std::size_t limit = route_->behavior.settings.max_backpressure;
    if (buffered_amount() > limit) write_now();
    // Further calls before the posted end() runs may post it again; end() acts only while the
    // connection is open, so the repeats do nothing.
    if (buffered_amount() > kAlwaysLimitFactor * limit) {
        // So far behind that it cannot be kept up to date: close it (the
        // peer learns from the close what it would have missed). Deferred, so
        // that no close handler runs inside the caller's send.
        asio::post(server_.io, [self = shared_from_this()] { self->end(kPolicyViolation); });
        return SendStatus::Dropped;
    }
    append_frame(static_cast<unsigned>(opcode), false, message);
    schedule_flush();
    return buffered_amount() > limit ? SendStatus::Backpressure : SendStatus::Sent;
}

// Writes one complete, unmasked frame to the end of pending_; a server must not mask. FIN is set
// on each frame, so outgoing messages are not fragmented. Callers must follow up with
// schedule_flush().
void Connection::append_frame(unsigned opcode, bool compressed, std::string_view payload) {
    char header[10];
    std::size_t size = 2;
    header[0] = static_cast<char>(0x80 | (compressed ? 0x40 : 0) | opcode);
    const std::uint64_t length = payload.size();
    // The length takes the shortest form, big-endian: up to 125 in the second byte, up to 65535 in
    // two extra bytes, beyond that in eight. A length of 300 becomes 126, 1, 44.
    if (length < 126) {
        header[1] = static_cast<char>(length);
    } else if (length <= 0xFFFF) {
        header[1] = 126;
        header[2] = static_cast<char>(length >> 8);
        header[3] = static_cast<char>(length);
        size = 4;
    } else {
        header[1] = 127;
        for (int i = 0; i < 8; ++i) header[2 + i] = static_cast<char>(length >> (56 - 8 * i));
        size = 10;
    }
    pending_.append(header, size);
    pending_.append(payload.data(), payload.size());
}

// Must not write while an async write is running, or these bytes could land in the middle of its
// frames. A partial write may cut a frame in two; the rest stays at the front of pending_, so the
// byte order holds.
void Connection::write_now() {
    if (write_in_flight_ || pending_.empty()) return;
    boost::system::error_code ec;
    const std::size_t written = socket_.write_some(asio::buffer(pending_), ec);
    // Errors and a full socket are left to the flush that is scheduled.
    if (!ec) pending_.erase(0, written);
}

// At most one flush is posted at a time. During a write none is needed, since its completion
// handler calls flush() itself.
void Connection::schedule_flush() {
    if (flush_scheduled_ || write_in_flight_ || state_ == State::Closed) return;
    flush_scheduled_ = true;
    // Deferred to the loop so that every send of the current batch of
    // handlers goes out in one write.
    asio::post(server_.io, [self = shared_from_this()] { self->flush(); });
}

void Connection::flush() {
    flush_scheduled_ = false;
    if (write_in_flight_ || state_ == State::Closed) return;
    if (pending_.empty()) {
        // All frames are out, the close frame last, so the sending side can be shut down and the
        // connection dropped.
        if (close_after_write_) {
            boost::system::error_code ignored;
            socket_.shutdown(tcp::socket::shutdown_send, ignored);
            destroy();
        }
        return;
    }
    // The buffer of an async write must not move or change, so new frames gather in pending_ while
    // writing_ goes out. writing_ is empty here, and the swap hands its capacity on to pending_.
    writing_.swap(pending_);
    write_in_flight_ = true;
    asio::async_write(socket_, asio::buffer(writing_),
                      [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                          self->write_in_flight_ = false;
                          // destroy() ran while the write was under way; there is nothing left to
                          // do.
                          if (self->state_ == State::Closed) return;
                          if (ec) {
                              self->close();
                              return;
                          }
                          self->writing_.clear();
                          if (self->writing_.capacity() > kKeptCapacity) std::string().swap(self->writing_);
                          self->flush();
                      });
}

void Connection::read_frames() {
    // on_read moves unread bytes to the front, so a full buffer means a partial frame fills it. It
    // starts at 16 KiB and doubles: 16, 32, 64 KiB.
    if (in_end_ == in_.size()) in_.resize(std::max(kReadChunk, 2 * in_.size()));
    socket_.async_read_some(asio::buffer(in_.data() + in_end_, in_.size() - in_end_),
                            [self = shared_from_this()](boost::system::error_code ec, std::size_t bytes) {
                                if (self->state_ == State::Closed) return;
                                if (ec) {
                                    self->close();
                                    return;
                                }
                                self->on_read(bytes);
                            });
}

// Takes in new bytes, handles each complete frame, then starts the next read. With bytes at 0 it
// only parses what in_ already holds and leaves the receive time and ping flag alone.
void Connection::on_read(std::size_t bytes) {
    auto self = shared_from_this();  // handlers may close this connection
    if (bytes != 0) {
        in_end_ += bytes;
        last_received_ = Clock::now();
        ping_sent_ = false;
    }
    while (state_ == State::Open && parse_frame()) {
    }
    // No new read is started once closing has begun, so later input from the peer is not parsed.
    if (state_ != State::Open) return;
    // Keep the unread tail at the front of the buffer.
    if (in_begin_ == in_end_) {
        in_begin_ = in_end_ = 0;
        if (in_.size() > kKeptCapacity) {
            in_.resize(kReadChunk);
            in_.shrink_to_fit();
        }
    } else if (in_begin_ != 0) {
        // The regions may overlap, hence memmove. With in_begin_ at 100 and in_end_ at 130, the 30
        // bytes move to offset 0 and in_end_ becomes 30.
        std::memmove(in_.data(), in_.data() + in_begin_, in_end_ - in_begin_);
        in_end_ -= in_begin_;
        in_begin_ = 0;
    }
    read_frames();
}

// Returns true when a frame was consumed and the next may be tried; false when bytes are missing
// or the connection is ending. A partial frame consumes nothing, so its header is parsed afresh
// after the next read.
bool Connection::parse_frame() {
    const std::size_t available = in_end_ - in_begin_;
    if (available < 2) return false;
    auto* frame = reinterpret_cast<unsigned char*>(in_.data() + in_begin_);
    const bool fin = frame[0] & 0x80;
    const bool rsv1 = frame[0] & 0x40;
    const unsigned opcode = frame[0] & 0x0F;
    const bool masked = frame[1] & 0x80;
    const unsigned length7 = frame[1] & 0x7F;
    // Everything the first two bytes tell is checked before waiting for more.
    const bool control = opcode & 0x8;
    const bool known = opcode <= 0x2 || (opcode >= kClose && opcode <= kPong);
    // A continuation needs a message in progress and a new data frame needs none. Control frames
    // may come between fragments.
    const bool data_order_ok = control || (opcode == kContinuation ? fragmented_ : !fragmented_);
    // Refused here: unmasked client frames, the reserved bits 0x30, and RSV1 without the extension
    // or on anything but a message's first frame. Control frames must be whole and at most 125
    // bytes.
    if (!masked || (frame[0] & 0x30) || !known || !data_order_ok ||
        (rsv1 && (!deflate_ || control || opcode == kContinuation)) || (control && (!fin || length7 > 125))) {
        end(kProtocolError);
        return false;
    }
    // Two fixed bytes, the extended length, then the four-byte mask key: 6, 8 or 14 bytes in
    // total.
    std::size_t header = 2 + (length7 == 126 ? 2 : length7 == 127 ? 8 : 0) + 4;
    if (available < header) return false;

    std::uint64_t length = length7;
    if (length7 == 126) {
        length = (std::uint64_t(frame[2]) << 8) | frame[3];
    } else if (length7 == 127) {
        length = 0;
        for (int i = 0; i < 8; ++i) length = (length << 8) | frame[2 + i];
    }
    // The payload limit holds for messages as delivered: a compressed message
    // is checked again once inflated, so its wire form may be a little larger
    // (deflate adds at most a few bytes per 16 KiB to data that does not shrink).
    const std::size_t max_payload = route_->behavior.settings.max_payload_length;
    const bool compressed_message = opcode == kContinuation ? fragment_compressed_ : rsv1;
    // For a max_payload of 65536 the compressed limit is 65536 + 1024 + 1024 = 67584 bytes.
    const std::uint64_t wire_limit =
        compressed_message ? max_payload + max_payload / 64 + 1024 : max_payload;
    const std::uint64_t so_far = (!control && opcode == kContinuation) ? fragments_.size() : 0;
    // length is tested alone first, because a 64-bit length near the maximum could make the sum
    // wrap round to a small number.
    if (length > wire_limit || so_far + length > wire_limit) {
        end(kTooBig);
        return false;
    }
    // The buffer grows with the bytes that arrive (read_frames), never ahead
    // of them on the header's word.
    const std::size_t total = header + static_cast<std::size_t>(length);
    if (available < total) return false;
    unsigned char key[4];
    std::memcpy(key, frame + header - 4, 4);
    char* payload = in_.data() + in_begin_ + header;
    unmask(payload, static_cast<std::size_t>(length), key);
    // Counted as consumed before the handlers run. payload still points into in_, which is not
    // moved or resized until on_read's loop is done.
    in_begin_ += total;
    const std::size_t size = static_cast<std::size_t>(length);
    return control ? on_control_frame(opcode, payload, size) : on_data_frame(opcode, fin, rsv1, payload, size);
}

bool Connection::on_data_frame(unsigned opcode, bool fin, bool compressed, char* payload, std::size_t length) {
    const std::size_t max_payload = route_->behavior.settings.max_payload_length;
    // A message in a single frame is delivered without passing through fragments_; uncompressed,
    // it goes straight from the read buffer.
    if (opcode != kContinuation && fin) {
        if (!compressed) return deliver({payload, length}, static_cast<Opcode>(opcode));
        if (!server_.deflate.inflate({payload, length}, max_payload, inflated_)) {
            end(inflated_.size() > max_payload ? kTooBig : kInvalidData);
            return false;
        }
        return deliver(inflated_, static_cast<Opcode>(opcode));
    }
    if (opcode != kContinuation) {
        fragmented_ = true;
        fragment_opcode_ = opcode;
        fragment_compressed_ = compressed;
        fragments_.assign(payload, length);
    } else {
        fragments_.append(payload, length);
    }
    if (!fin) return true;
    // Only the last fragment gets here. Compression spans the whole message, so the fragments are
    // joined before they are inflated.
    fragmented_ = false;
    bool go_on;
    if (fragment_compressed_) {
        if (!server_.deflate.inflate(fragments_, max_payload, inflated_)) {
            end(inflated_.size() > max_payload ? kTooBig : kInvalidData);
            return false;
        }
        go_on = deliver(inflated_, static_cast<Opcode>(fragment_opcode_));
    } else {
        go_on = deliver(fragments_, static_cast<Opcode>(fragment_opcode_));
    }
    // Cleared only after deliver(), since the handler's view may point into this buffer.
    fragments_.clear();
    if (fragments_.capacity() > kKeptCapacity) std::string().swap(fragments_);
    if (inflated_.capacity() > kKeptCapacity) std::string().swap(inflated_);
    return go_on;
}

// UTF-8 is checked on the whole message, as a character may be split between fragments. The view
// refers to a connection buffer that is reused, so a handler must copy what it wants to keep. The
// handler may also close the connection, hence the state test at the end.
bool Connection::deliver(std::string_view message, Opcode opcode) {
    if (opcode == Opcode::Text && !valid_utf8(message)) {
        end(kInvalidData);
        return false;
    }
    if (route_->behavior.message) route_->behavior.message(*this, message, opcode);
    return state_ == State::Open;
}

namespace {

//! Close codes a peer may send (RFC 6455 section 7.4 and the IANA registry):
//! 1005, 1006 and 1015 are never sent on the wire, 1004 is reserved.
bool valid_close_code(std::uint16_t code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
           (code >= 3000 && code <= 4999);
}

}  // namespace

// Answers a ping with its own payload and a close with a close. Returns false when reading must
// stop.
bool Connection::on_control_frame(unsigned opcode, char* payload, std::size_t length) {
    switch (opcode) {
        case kPing: {
            // A pong counts towards the backlog like any message: past the
            // limit it is dropped (a peer that pings without reading gets
            // answers again once it reads).
            const std::size_t limit = route_->behavior.settings.max_backpressure;
            if (buffered_amount() > limit) write_now();
            if (buffered_amount() > limit) return true;
            append_frame(kPong, false, {payload, length});
            schedule_flush();
            return true;
        }
        // Nothing to do: on_read has already noted the traffic and cleared ping_sent_.
        case kPong:
            return true;
        default: {  // close
            // A close without a status is answered without one; 0 stands for that in end().
            if (length == 0) {
                end(0);
                return false;
            }
            // A close body starts with a two-byte code, so a single byte is malformed.
            if (length == 1) {
                end(kProtocolError);
                return false;
            }
            // Big-endian: 03 E8 gives 1000. The unsigned casts keep bytes of 0x80 and above from
            // being sign-extended.
            const auto code = static_cast<std::uint16_t>((std::uint8_t(payload[0]) << 8) | std::uint8_t(payload[1]));
            if (!valid_close_code(code)) {
                end(kProtocolError);
            } else if (!valid_utf8({payload + 2, length - 2})) {
                end(kInvalidData);
            } else {
                // The peer's code is echoed, but not its reason text.
                end(code);
            }
            return false;
        }
    }
}

// Starts an orderly close: queues the close frame, leaves the route and lets flush() drop the
// socket once everything is written. The frame is queued before leave_route(), because that runs
// the close handler. Only the first call acts.
void Connection::end(std::uint16_t code) {
    if (state_ != State::Open) return;
    char payload[2] = {static_cast<char>(code >> 8), static_cast<char>(code)};
    append_frame(kClose, false, code == 0 ? std::string_view{} : std::string_view(payload, 2));
    close_after_write_ = true;
    closing_since_ = Clock::now();
    leave_route();
    schedule_flush();
}

// The state changes before the handler runs, so a send from inside it is dropped and a nested
// end() or close() can't run the handler twice. self keeps the object alive should the handler
// release the last outside reference.
void Connection::leave_route() {
    if (state_ != State::Open) return;
    auto self = shared_from_this();
    state_ = State::Closing;
    if (closing_since_ == Clock::time_point{}) closing_since_ = Clock::now();
    route_->members.erase(this);
    if (route_->behavior.close) route_->behavior.close(*this);
}

// Drops the connection at once, with no close frame and without writing what is queued.
void Connection::close() {
    if (state_ == State::Closed) return;
    auto self = shared_from_this();
    leave_route();
    destroy();
}

void Connection::destroy() {
    if (state_ == State::Closed) return;
    auto self = shared_from_this();
    // Does nothing if the route was already left; otherwise the close handler still runs before
    // the socket goes.
    leave_route();
    state_ = State::Closed;
    boost::system::error_code ignored;
    // Closing cancels outstanding reads and writes. Their handlers still run, find State::Closed
    // and return. writing_ is left alone, as a cancelled write may still refer to it.
    socket_.close(ignored);
    pending_.clear();
    // Comes last, since the server may drop its reference here; self holds the object until this
    // returns.
    server_.forget(this);
}

}  // namespace tavrin::orbane
