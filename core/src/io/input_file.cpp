/*
 * Opens a regular file under a size limit and hands out its bytes raw, whole or by line. The
 * constructor settles the file's kind and size before any content is read; afterwards read_raw is
 * the one place that calls read(2), counts bytes against the limit and notes the end of the file.
 * read_line fills a shared buffer in chunks, and read and read_all take what it left there first,
 * so the three can be mixed without losing or repeating bytes.
 */
#include "input_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tavrin/error.hpp"

namespace tavrin::io {

namespace {

constexpr std::size_t chunk_size = std::size_t{1} << 16;

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "no regular file";
}

}  // namespace

// from_chars accepts no sign, blank or suffix and reports overflow, and the end check catches
// trailing text: "256M" stops at the M and throws. A setting of 0 is valid and admits only empty
// files.
std::uint64_t input_file_limit() {
    const char* setting = std::getenv("TAVRIN_MAX_INPUT_FILE_SIZE");
    if (setting == nullptr) return default_input_file_limit;
    const std::string_view text(setting);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        throw TavrinError("file", "TAVRIN_MAX_INPUT_FILE_SIZE='" + std::string(text) +
                                      "' is not a whole number of bytes");
    }
    return value;
}

// The limit is taken from the environment once per object, so a later change does not affect a
// file that is already open.
InputFile::InputFile(const std::filesystem::path& path, std::string type, std::string prefix)
    : path_(path), type_(std::move(type)), prefix_(std::move(prefix)), limit_(input_file_limit()) {
    struct stat info {};
    // The kind is looked up by path first, since merely opening a device can have side effects.
    if (::stat(path_.c_str(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            fail(std::string("does not exist: ") + std::strerror(error));
        }
        fail(std::string("cannot be opened: ") + std::strerror(error));
    }
    if (!S_ISREG(info.st_mode)) {
        fail(std::string("is not a regular file: it is ") + kind_of(info.st_mode));
    }
    // Non-blocking, so that a FIFO put in place after the check cannot hang
    // the open; the descriptor is checked again below.
    do {
        fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        const int error = errno;
        fail(std::string("cannot be opened: ") + std::strerror(error));
    }
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        const mode_t mode = info.st_mode;
        ::close(fd_);
        // A constructor that throws never reaches the destructor, so the descriptor is closed by
        // hand before fail.
        fd_ = -1;
        fail(std::string("is not a regular file: it is ") + kind_of(mode));
    }
    // O_NONBLOCK was wanted for the open alone and is cleared before reading starts.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    size_ = static_cast<std::uint64_t>(info.st_size);
    // A file of exactly the limit is accepted; one byte more is refused.
    if (size_ > limit_) {
        ::close(fd_);
        fd_ = -1;
        fail("is too large to read: " + std::to_string(size_) + " bytes, more than the limit of " +
             std::to_string(limit_) + " (TAVRIN_MAX_INPUT_FILE_SIZE sets another limit)");
    }
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

void InputFile::fail(const std::string& reason) const {
    throw TavrinError(type_, prefix_ + "'" + path_.string() + "' " + reason);
}

// Buffered bytes come out first and are not topped up from the file, so a result below count does
// not mean the end: with 10 bytes buffered, a request for 100 returns 10. Only 0, for a nonzero
// count, marks the end.
std::size_t InputFile::read(char* data, std::size_t count) {
    if (buffer_pos_ < buffer_.size()) {
        const std::size_t n = std::min(count, buffer_.size() - buffer_pos_);
        std::memcpy(data, buffer_.data() + buffer_pos_, n);
        buffer_pos_ += n;
        return n;
    }
    return read_raw(data, count);
}

std::size_t InputFile::read_raw(char* data, std::size_t count) {
    // The end is remembered, so bytes appended to the file later are not picked up. A zero count
    // returns before read(2), whose 0 would be mistaken for the end.
    if (at_end_ || count == 0) return 0;
    for (;;) {
        const ssize_t got = ::read(fd_, data, count);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            fail(std::string("cannot be read: ") + std::strerror(error));
        }
        if (got == 0) {
            at_end_ = true;
            return 0;
        }
        consumed_ += static_cast<std::uint64_t>(got);
        // The size check at open cannot see later growth, so the running total is tested after
        // each read.
        if (consumed_ > limit_) {
            fail("grew past the limit of " + std::to_string(limit_) +
                 " bytes while it was read (TAVRIN_MAX_INPUT_FILE_SIZE sets another limit)");
        }
        return static_cast<std::size_t>(got);
    }
}

std::string InputFile::read_all() {
    std::string text(buffer_.substr(buffer_pos_));
    buffer_.clear();
    buffer_pos_ = 0;
    // One read past the size seen at open tells whether the file ended there.
    text.reserve(static_cast<std::size_t>(std::min(size_, limit_)) + 1);
    for (;;) {
        // The string is full when the file outgrew its size at open, so room for another chunk is
        // added; a zero room would make read_raw return 0 and cut the text short.
        if (text.capacity() == text.size()) text.reserve(text.size() + chunk_size);
        const std::size_t room = text.capacity() - text.size();
        const std::size_t old = text.size();
        text.resize(text.capacity());
        const std::size_t got = read_raw(text.data() + old, room);
        // The string was stretched to its capacity to serve as the read target and is now cut back
        // to the bytes that arrived.
        text.resize(old + got);
        if (got == 0) return text;
    }
}

// For "ab\ncd" the calls give "ab", then "cd", then false. An empty line still returns true, and a
// '\r' before the newline stays in the line.
bool InputFile::read_line(std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
        if (buffer_pos_ == buffer_.size()) {
            buffer_.resize(chunk_size);
            buffer_pos_ = 0;
            const std::size_t got = at_end_ ? 0 : read_raw(buffer_.data(), chunk_size);
            buffer_.resize(got);
            // Nothing more can be read: true if this call already collected an unterminated last
            // line, false if it found no bytes.
            if (got == 0) return any;
        }
        any = true;
        const char* begin = buffer_.data() + buffer_pos_;
        const std::size_t left = buffer_.size() - buffer_pos_;
        const void* newline = std::memchr(begin, '\n', left);
        if (newline != nullptr) {
            const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(newline) - begin);
            line.append(begin, n);
            buffer_pos_ += n + 1;
            return true;
        }
        // No newline in this chunk, so its rest is kept and the loop fetches the next one; a line
        // may span many chunks.
        line.append(begin, left);
        buffer_pos_ = buffer_.size();
    }
}

}  // namespace tavrin::io
