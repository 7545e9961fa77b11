// Opening the files that the library reads: trajectories, meshes, robot
// descriptions, projects, camera intrinsics. Every loader opens its file
// through InputFile instead of std::ifstream or open(2):
//
//   io::InputFile in(path, "urdf", "URDF file ");
//   const std::string text = in.read_all();          // or in.read_line(line)
//
// - Only regular files (symbolic links to them included) are read. A
//   directory, FIFO, device or socket is refused without being read, and a
//   FIFO without blocking on it.
// - A file larger than input_file_limit() bytes is refused before it is read
//   (and reading stops should it grow past the limit). The limit is 256 MiB;
//   the environment variable TAVRIN_MAX_INPUT_FILE_SIZE (a number of bytes)
//   sets another one.
// - Every failure is a TavrinError of the given type whose message is
//   `prefix + "'" + path + "' " + reason`, for example
//   "URDF file '/tmp/x' is not a regular file: it is a FIFO". Bytes of the
//   path that are not UTF-8 come out escaped (TavrinError escapes every
//   message, see tavrin/error.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace tavrin::io {

inline constexpr std::uint64_t default_input_file_limit = std::uint64_t{256} << 20;

//! Largest file that InputFile reads, in bytes: TAVRIN_MAX_INPUT_FILE_SIZE when
//! it is set, else default_input_file_limit. A setting that is not a whole
//! number of bytes throws TavrinError("file", ...).
std::uint64_t input_file_limit();

class InputFile {
public:
    //! Opens `path`; `type` and `prefix` shape the error messages (see above).
    InputFile(const std::filesystem::path& path, std::string type, std::string prefix);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    //! Size of the file when it was opened.
    std::uint64_t size() const { return size_; }

    //! Reads up to `count` bytes into `data`; 0 at the end of the file.
    std::size_t read(char* data, std::size_t count);
    //! The rest of the file.
    std::string read_all();
    //! The next line without its '\n' (a last line without one included);
    //! false once the file is read to its end. Keeps no more than the line.
    bool read_line(std::string& line);

    //! Throws the TavrinError that names this file: prefix 'path' reason.
    [[noreturn]] void fail(const std::string& reason) const;

private:
    std::size_t read_raw(char* data, std::size_t count);

    std::filesystem::path path_;
    std::string type_;
    std::string prefix_;
    int fd_{-1};
    std::uint64_t size_{0};
    std::uint64_t limit_{0};
    std::uint64_t consumed_{0};
    std::string buffer_;
    std::size_t buffer_pos_{0};
    bool at_end_{false};
};

}  // namespace tavrin::io
