/*
 * Replaces a file by way of a temporary one beside it: create, set the mode, write, fsync, close,
 * rename, in that order. The target's name is not touched before the rename, and each failure
 * after the temporary file exists unlinks it before throwing.
 */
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

void write_file_atomically(const std::filesystem::path& path, const std::string& text,
                           const std::string& type, const std::string& prefix) {
    const std::filesystem::path name = path.filename();
    // A path such as "out/" has an empty filename and would leave nothing to rename onto.
    if (name.empty() || name == "." || name == "..") {
        fail(type, prefix, path, "does not name a file");
    }
    // The temporary file shares the target's folder because rename cannot cross file systems. A
    // bare "a.json" becomes "./.a.json.tmp-XXXXXX", whose X's mkstemp fills in.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::string temp_name(1, '.');
    temp_name.append(name.string()).append(".tmp-XXXXXX");
    std::string temp = (folder / temp_name).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        fail(type, prefix, path, "cannot be written: " + errno_text(errno));
    }
    // The error code comes in as an argument because close and unlink may overwrite errno.
    auto abandon = [&](const char* what, int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        fail(type, prefix, path, std::string("cannot be ") + what + ": " + errno_text(error));
    };
    struct stat old {};
    // mkstemp creates the file readable by its owner alone, so the mode has to be set explicitly.
    const mode_t mode = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)
                            ? (old.st_mode & 07777)
                            : new_file_mode();
    if (::fchmod(fd, mode) != 0) abandon("written", errno);
    const char* data = text.data();
    std::size_t left = text.size();
    // write may accept only part of the data, so the loop moves on by what was taken.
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
    // A failed close is handled without abandon, which would close the descriptor a second time.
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
