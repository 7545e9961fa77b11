#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tavrin/error.hpp"

namespace tavrin::io {

namespace {

[[noreturn]] void fail(const std::string& type, const std::string& prefix,
                       const std::filesystem::path& path, const std::string& reason) {
    throw TavrinError(type, prefix + "'" + path.string() + "' " + reason);
}

std::string errno_text(int error) { return std::strerror(error); }

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

mode_t new_file_mode() {
    mode_t mask = 022;  // the process umask, read without changing it
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
            break;
        }
    }
    return 0666 & ~mask;
}

}  // namespace

std::string read_regular_file(const std::filesystem::path& path, std::uint64_t limit,
                              const std::string& type, const std::string& prefix) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        fail(type, prefix, path, "cannot be opened: " + errno_text(errno));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        fail(type, prefix, path, "cannot be read: " + errno_text(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        fail(type, prefix, path, std::string("is not a regular file: it is ") + kind_of(info.st_mode));
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > limit) {
        fail(type, prefix, path,
             "is too large: " + std::to_string(size) + " bytes, the limit is " + std::to_string(limit));
    }
    std::string text;
    text.reserve(static_cast<std::size_t>(size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail(type, prefix, path, "cannot be read: " + errno_text(errno));
        }
        if (got == 0) break;
        if (text.size() + static_cast<std::size_t>(got) > limit) {
            fail(type, prefix, path, "is too large: it grew past the limit of " + std::to_string(limit) + " bytes");
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

void write_file_atomically(const std::filesystem::path& path, const std::string& text,
                           const std::string& type, const std::string& prefix) {
    const std::filesystem::path name = path.filename();
    if (name.empty() || name == "." || name == "..") {
        fail(type, prefix, path, "does not name a file");
    }
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::string temp_name(1, '.');
    temp_name.append(name.string()).append(".tmp-XXXXXX");
    std::string temp = (folder / temp_name).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        fail(type, prefix, path, "cannot be written: " + errno_text(errno));
    }
    auto abandon = [&](const char* what, int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        fail(type, prefix, path, std::string("cannot be ") + what + ": " + errno_text(error));
    };
    struct stat old {};
    const mode_t mode = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)
                            ? (old.st_mode & 07777)
                            : new_file_mode();
    if (::fchmod(fd, mode) != 0) abandon("written", errno);
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            abandon("written", errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::fsync(fd) != 0) abandon("written", errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        fail(type, prefix, path, "cannot be written: " + errno_text(error));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        fail(type, prefix, path, "cannot be replaced: " + errno_text(error));
    }
}

}  // namespace tavrin::io
