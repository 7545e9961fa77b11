// Small-file input and output of the scene formats (projects, intrinsics).
//
// - read_regular_file: regular files only (a directory, FIFO or device is
//   refused without being read, a FIFO without blocking), at most `limit`
//   bytes (refused before reading, and reading stops should the file grow).
// - write_file_atomically: the text goes into a temporary file in the target's
//   folder, is flushed to disk and renamed over the target, so readers see the
//   old file or the new one, never a part. A replaced file keeps its
//   permissions; a new one gets 0666 minus the umask.
// Failures throw TavrinError(type, prefix + "'" + path + "' " + reason).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tavrin::io {

std::string read_regular_file(const std::filesystem::path& path, std::uint64_t limit,
                              const std::string& type, const std::string& prefix);

void write_file_atomically(const std::filesystem::path& path, const std::string& text,
                           const std::string& type, const std::string& prefix);

}  // namespace tavrin::io
