// Opening input files (regular files only, size limit) and the escaping of
// error messages.
#include <doctest/doctest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/input_file.hpp"
#include "tavrin/error.hpp"

namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "tavrin-input-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string error_of(const fs::path& path) {
    try {
        tavrin::io::InputFile in(path, "test", "input ");
        in.read_all();
    } catch (const tavrin::TavrinError& e) {
        CHECK(std::string(e.what()).find(e.message) != std::string::npos);
        return e.message;
    }
    return "";
}

}  // namespace

TEST_CASE("messages escape NUL and every byte that is not UTF-8") {
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"plain text", "plain text"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\xa4\x96", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\xa4\x96"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\xff", "\\xff"},
        {"x\xc3", "x\\xc3"},                  // sequence cut short
        {"\xc0\xaf", "\\xc0\\xaf"},           // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // beyond U+10FFFF
        {"\x80z", "\\x80z"},                  // continuation without lead
    };
    for (const auto& c : cases) {
        CAPTURE(c.escaped);
        CHECK(tavrin::escape_invalid_utf8(c.text) == c.escaped);
        const tavrin::TavrinError error("test", c.text);
        CHECK(error.message == c.escaped);
        CHECK(std::string(error.what()) == "\n[tavrin.exception.test]\n\t" + c.escaped + "\n");
    }
}

TEST_CASE("only regular files are opened, a FIFO without blocking") {
    TempDir dir;
    const fs::path fifo = dir.path / "fifo";
    REQUIRE(::mkfifo(fifo.c_str(), 0600) == 0);
    const fs::path link = dir.path / "link";
    write(dir.path / "target", "text");
    fs::create_symlink(dir.path / "target", link);
    const struct {
        fs::path path;
        std::string message;
    } cases[] = {
        {fifo, "input '" + fifo.string() + "' is not a regular file: it is a FIFO"},
        {dir.path, "input '" + dir.path.string() + "' is not a regular file: it is a directory"},
        {"/dev/zero", "input '/dev/zero' is not a regular file: it is a character device"},
        {dir.path / "missing", "input '" + (dir.path / "missing").string() +
                                   "' does not exist: No such file or directory"},
        {dir.path / "target" / "x", "input '" + (dir.path / "target" / "x").string() +
                                        "' does not exist: Not a directory"},
    };
    for (const auto& c : cases) {
        CHECK(error_of(c.path) == c.message);
    }
    tavrin::io::InputFile in(link, "test", "input ");
    CHECK(in.read_all() == "text");
}

TEST_CASE("the size limit and its setting") {
    TempDir dir;
    const fs::path file = dir.path / "big";
    write(file, std::string(100, 'x'));
    CHECK(tavrin::io::input_file_limit() == tavrin::io::default_input_file_limit);
    ::setenv("TAVRIN_MAX_INPUT_FILE_SIZE", "99", 1);
    CHECK(error_of(file) == "input '" + file.string() +
                                "' is too large to read: 100 bytes, more than the limit of 99 "
                                "(TAVRIN_MAX_INPUT_FILE_SIZE sets another limit)");
    ::setenv("TAVRIN_MAX_INPUT_FILE_SIZE", "100", 1);
    CHECK(error_of(file) == "");
    for (const char* bad : {"", "-1", "1e9", "12 ", "99999999999999999999999"}) {
        ::setenv("TAVRIN_MAX_INPUT_FILE_SIZE", bad, 1);
        CHECK_THROWS_WITH_AS(tavrin::io::input_file_limit(),
                             doctest::Contains("is not a whole number of bytes"),
                             tavrin::TavrinError);
    }
    ::unsetenv("TAVRIN_MAX_INPUT_FILE_SIZE");
}

TEST_CASE("lines are read one by one, the last without a line break") {
    TempDir dir;
    const struct {
        std::string text;
        std::vector<std::string> expected;
    } cases[] = {
        {"", {}},
        {"a\nbc\n", {"a", "bc"}},
        {"a\n\nlast", {"a", "", "last"}},
        {std::string(200000, 'y') + "\nz", {std::string(200000, 'y'), "z"}},
    };
    for (const auto& c : cases) {
        write(dir.path / "lines", c.text);
        tavrin::io::InputFile in(dir.path / "lines", "test", "input ");
        std::vector<std::string> lines;
        std::string line;
        while (in.read_line(line)) lines.push_back(line);
        CHECK(lines == c.expected);
    }
}
