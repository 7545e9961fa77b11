// Writing the scene formats' files (intrinsics).
//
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

void write_file_atomically(const std::filesystem::path& path, const std::string& text,
                           const std::string& type, const std::string& prefix);

}  // namespace tavrin::io
