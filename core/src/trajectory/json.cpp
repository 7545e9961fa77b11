// JSON text and file form of a trajectory (format: docs/trajectory-json.md).
//
// Writing formats every double with std::to_chars (shortest text that reads
// back to the same bits). Reading first tries a direct reader for documents
// that hold only the known fields; it parses numbers with std::from_chars and
// hands strings to the JSON library. Anything else (unknown fields, escaped
// keys, malformed text) goes through the JSON library's event parser, which
// skips unknown fields without building them and gives the error messages.
// Both readers give the same values.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "tavrin/error.hpp"
#include "tavrin/trajectory.hpp"

#include "../io/input_file.hpp"

namespace tavrin {

namespace {

using Json = nlohmann::json;

// to_json writes this number and both readers accept no other. Text with version 2 makes the
// direct reader give up, and FieldReader::finish then throws the "unsupported" message.
constexpr int format_version = 1;

//! From this many numbers on, to_json formats on helper threads.
constexpr std::size_t parallel_values = 30000;

// Throws in every case, so a function that returns a value, such as FieldReader::parse_error, may
// end with a call to it.
[[noreturn]] void fail(const std::string& message) { throw TavrinError("trajectory", message); }

// ---------------------------------------------------------------------------
// Writing

//! Longest text put_number writes: 24 characters of std::to_chars and ".0".
constexpr std::size_t max_number_chars = 26;

//! Writes x at `at` (room for max_number_chars) and returns the end.
char* put_number(char* at, double x) {
    // The error code of to_chars can be ignored because the longest shortest form of a double,
    // such as -2.2250738585072014e-308, has exactly 24 characters. No terminating zero is written.
    char* end = std::to_chars(at, at + 24, x).ptr;
    // Keep numbers recognisable as floating point ("0.0", "-0.0", "2.0").
    for (const char* c = at; c != end; ++c) {
        // 1e+22 has its 'e' and stays as it is, while 2 becomes "2.0". The suffix also keeps the
        // sign of a negative zero: "-0" would be read back as the integer 0, "-0.0" would not.
        if (*c == '.' || *c == 'e' || *c == 'i' || *c == 'n') {
            return end;
        }
    }
    *end++ = '.';
    *end++ = '0';
    return end;
}

void put_number(std::string& out, double x) {
    char buffer[max_number_chars];
    out.append(buffer, put_number(buffer, x));
}

void put_string(std::string& out, const std::string& value, const char* field) {
    try {
        // dump() adds the quotes and the escapes. It throws on bytes that are not UTF-8, which
        // becomes a message naming the field.
        out += Json(value).dump();
    } catch (const Json::exception&) {
        fail("to_json: the trajectory's " + std::string(field) + " is not valid UTF-8 text");
    }
}

// Does no bounds check: the caller must have made room for two brackets plus max_number_chars + 1
// for each number, the extra one being the comma.
char* put_row(char* at, const std::vector<double>& row) {
    *at++ = '[';
    for (std::size_t j = 0; j < row.size(); ++j) {
        if (j > 0) {
            *at++ = ',';
        }
        at = put_number(at, row[j]);
    }
    *at++ = ']';
    return at;
}

//! Writes the numbers straight into `out`, sized for the longest text first.
void put_row(std::string& out, const std::vector<double>& row) {
    const std::size_t begin = out.size();
    // For the row {1, 2.5} this makes room for 2 + 2 * 27 = 56 characters; "[1.0,2.5]" uses 9, and
    // the second resize cuts off the rest.
    out.resize(begin + 2 + row.size() * (max_number_chars + 1));
    char* at = put_row(out.data() + begin, row);
    out.resize(static_cast<std::size_t>(at - out.data()));
}

void put_rows(std::string& out, const std::vector<std::vector<double>>& rows) {
    std::size_t room = 2;
    for (const auto& row : rows) {
        // Two brackets and a separating comma for each row, on top of its numbers. The 2 above is
        // for the outer brackets.
        room += 3 + row.size() * (max_number_chars + 1);
    }
    const std::size_t begin = out.size();
    out.resize(begin + room);
    char* at = out.data() + begin;
    *at++ = '[';
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            *at++ = ',';
        }
        at = put_row(at, rows[i]);
    }
    *at++ = ']';
    // `at` must still point into the buffer of `out` here, so nothing between the first resize and
    // this line may make the string grow.
    out.resize(static_cast<std::size_t>(at - out.data()));
}

// JSON has no text for infinity or NaN, so such values must be stopped before put_number would
// write "inf" or "nan". The operation name starts the message, since writing and reading share
// this check.
void check_finite(const Trajectory& t, const char* operation) {
    if (!std::isfinite(t.duration)) {
        fail(std::string(operation) + ": duration is not finite");
    }
    auto rows = [&](const std::vector<std::vector<double>>& list, const char* name) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            for (double x : list[i]) {
                if (!std::isfinite(x)) {
                    fail(std::string(operation) + ": " + name + "[" + std::to_string(i) +
                         "] holds a value that is not finite");
                }
            }
        }
    };
    rows(t.positions, "positions");
    rows(t.velocities, "velocities");
    rows(t.accelerations, "accelerations");
}

// ---------------------------------------------------------------------------
// Direct reader. Returns nullopt for anything it does not handle; the full
// parser then reads (or rejects) the text.

class DirectReader {
public:
    explicit DirectReader(std::string_view text) : c_(text.data()), end_(text.data() + text.size()) {}

    // Goes through the text once and gives up at the first surprise. A half-filled trajectory is
    // dropped then, and the full parser starts again from the beginning of the text.
    std::optional<Trajectory> read() {
        Trajectory t;
        unsigned seen = 0;
        skip_space();
        if (!eat('{')) {
            return std::nullopt;
        }
        skip_space();
        // An empty object lacks all the fields; the full reader turns that into a message about
        // "version".
        if (eat('}')) {
            return std::nullopt;
        }
        for (;;) {
            std::string_view key;
            if (!raw_key(key)) {
                return std::nullopt;
            }
            skip_space();
            if (!eat(':')) {
                return std::nullopt;
            }
            skip_space();
            const int field = field_of(key);
            // A repeated field is left to the full reader, which keeps the last value. Reading it
            // here would append a second array to the first.
            if (field < 0 || (seen & (1u << field))) {
                return std::nullopt;
            }
            seen |= 1u << field;
            bool ok = false;
            switch (field) {
                case 0: {
                    std::uint64_t version = 0;
                    ok = unsigned_integer(version) && version == format_version;
                    break;
                }
                case 1: ok = string(t.id); break;
                case 2: ok = string(t.motion); break;
                case 3: {
                    std::uint64_t dof = 0;
                    ok = unsigned_integer(dof);
                    t.degrees_of_freedom = dof;
                    break;
                }
                case 4: ok = number(t.duration); break;
                case 5: ok = numbers(t.times); break;
                case 6: ok = rows(t.positions); break;
                case 7: ok = rows(t.velocities); break;
                case 8: ok = rows(t.accelerations); break;
                default: break;
            }
            if (!ok) {
                return std::nullopt;
            }
            skip_space();
            if (eat('}')) {
                break;
            }
            if (!eat(',')) {
                return std::nullopt;
            }
            skip_space();
        }
        skip_space();
        // Only white space may follow the object, and all nine field bits must be set: (1 << 9) -
        // 1 = 511.
        if (c_ != end_ || seen != (1u << 9) - 1) {
            return std::nullopt;
        }
        return t;
    }

private:
    // The position in this list is the field's number: its bit in `seen` and its case in read(). A
    // new or moved name needs the same change there, and the count in the loop must follow.
    static int field_of(std::string_view key) {
        static constexpr std::string_view names[] = {
            "version", "id", "motion", "degrees_of_freedom", "duration",
            "times", "positions", "velocities", "accelerations"};
        for (int i = 0; i < 9; ++i) {
            if (key == names[i]) {
                return i;
            }
        }
        return -1;
    }

    void skip_space() {
        while (c_ != end_ && (*c_ == ' ' || *c_ == '\n' || *c_ == '\r' || *c_ == '\t')) {
            ++c_;
        }
    }

    bool eat(char ch) {
        if (c_ != end_ && *c_ == ch) {
            ++c_;
            return true;
        }
        return false;
    }

    bool raw_key(std::string_view& key) {
        if (!eat('"')) {
            return false;
        }
        const char* begin = c_;
        while (c_ != end_ && *c_ != '"') {
            if (*c_ == '\\' || static_cast<unsigned char>(*c_) < 0x20) {
                return false;
            }
            ++c_;
        }
        if (c_ == end_) {
            return false;
        }
        // The view points into the input text; nothing is copied.
        key = std::string_view(begin, static_cast<std::size_t>(c_ - begin));
        ++c_;
        return true;
    }

    bool string(std::string& value) {
        if (c_ == end_ || *c_ != '"') {
            return false;
        }
        const char* begin = c_++;
        while (c_ != end_ && *c_ != '"') {
            // Steps over the character after a backslash, so the inner quote of "a\"b" does not
            // end the string.
            if (*c_ == '\\') {
                ++c_;
                if (c_ == end_) {
                    return false;
                }
            }
            ++c_;
        }
        if (c_ == end_) {
            return false;
        }
        ++c_;
        // The JSON library checks escapes, control characters and UTF-8.
        try {
            // The span includes both quotes, which makes it a complete JSON document of its own.
            value = Json::parse(begin, c_).get<std::string>();
        } catch (const Json::exception&) {
            return false;
        }
        return true;
    }

    //! Span of a number as the JSON grammar has it; `integral` when it has
    //! neither fraction nor exponent.
    bool number_span(const char*& begin, bool& integral) {
        // The grammar is checked by hand because std::from_chars is more lenient: it takes "inf",
        // "nan", ".5" and "1.", none of which is JSON.
        begin = c_;
        integral = true;
        eat('-');
        if (c_ == end_) {
            return false;
        }
        if (*c_ == '0') {
            // Nothing may follow a leading zero but a fraction or an exponent. For "01" the span
            // ends after the 0, and the caller then fails on the 1 where it wants a comma or
            // bracket.
            ++c_;
        } else if (*c_ >= '1' && *c_ <= '9') {
            while (c_ != end_ && *c_ >= '0' && *c_ <= '9') {
                ++c_;
            }
        } else {
            return false;
        }
        if (c_ != end_ && *c_ == '.') {
            integral = false;
            ++c_;
            if (!digits()) {
                return false;
            }
        }
        if (c_ != end_ && (*c_ == 'e' || *c_ == 'E')) {
            integral = false;
            ++c_;
            if (c_ != end_ && (*c_ == '+' || *c_ == '-')) {
                ++c_;
            }
            if (!digits()) {
                return false;
            }
        }
        return true;
    }

    bool digits() {
        const char* begin = c_;
        while (c_ != end_ && *c_ >= '0' && *c_ <= '9') {
            ++c_;
        }
        return c_ != begin;
    }

    bool number(double& value) {
        const char* begin = nullptr;
        bool integral = false;
        if (!number_span(begin, integral)) {
            return false;
        }
        // A number out of range, such as 1e999, gives an error code here and so passes to the full
        // parser, which decides what to make of it.
        const auto result = std::from_chars(begin, c_, value);
        if (result.ec != std::errc() || result.ptr != c_) {
            return false;
        }
        if (integral && value == 0.0) {
            value = 0.0;  // "-0" is the integer 0, as the full parser reads it
        }
        return true;
    }

    bool unsigned_integer(std::uint64_t& value) {
        const char* begin = nullptr;
        bool integral = false;
        // "-0" is refused here too, though it is an integer; the full reader takes it as 0.
        if (!number_span(begin, integral) || !integral || *begin == '-') {
            return false;
        }
        const auto result = std::from_chars(begin, c_, value);
        return result.ec == std::errc() && result.ptr == c_;
    }

    bool numbers(std::vector<double>& values) {
        if (!eat('[')) {
            return false;
        }
        skip_space();
        if (eat(']')) {
            return true;
        }
        for (;;) {
            double x = 0.0;
            // A number must follow each comma, so "[1,]" fails here; the empty array was dealt
            // with before the loop.
            if (!number(x)) {
                return false;
            }
            values.push_back(x);
            skip_space();
            if (eat(']')) {
                return true;
            }
            if (!eat(',')) {
                return false;
            }
            skip_space();
        }
    }

    bool rows(std::vector<std::vector<double>>& values) {
        if (!eat('[')) {
            return false;
        }
        skip_space();
        if (eat(']')) {
            return true;
        }
        for (;;) {
            // Rows usually share one length: reserve it up front.
            const std::size_t expected = values.empty() ? 0 : values.back().size();
            values.emplace_back();
            values.back().reserve(expected);
            if (!numbers(values.back())) {
                return false;
            }
            skip_space();
            if (eat(']')) {
                return true;
            }
            if (!eat(',')) {
                return false;
            }
            skip_space();
        }
    }

    const char* c_;
    const char* end_;
};

// ---------------------------------------------------------------------------
// Full reader: the JSON library's event parser. It builds the known fields as
// their events arrive and skips every other value without building it, so a
// document's unknown fields cost no memory. Errors keep the order of the
// checks: text that is not JSON first, then the fields in their order, each
// with its first fault in document order. A field given twice counts once,
// the last time (as the JSON library reads objects).

class FieldReader {
public:
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // The JSON library calls these public methods in document order. Returning true tells it to go
    // on, even after a wrong value: faults are stored and reported by finish(), so that a syntax
    // error further on still comes first.
    bool null() { return value("null"); }
    bool boolean(bool) { return value("boolean"); }
    bool number_integer(Json::number_integer_t x) {
        // The decimal text goes along so that version and degrees_of_freedom are taken from the
        // exact integer and not from the rounded double.
        return number(static_cast<double>(x), std::to_string(x), true, x >= 0);
    }
    bool number_unsigned(Json::number_unsigned_t x) {
        return number(static_cast<double>(x), std::to_string(x), true, true);
    }
    bool number_float(Json::number_float_t x, const string_t&) { return number(x, "", false, false); }
    bool string(string_t& text) {
        if (skip_ > 0) return true;
        // Only "id" and "motion" directly in the top object take text. The library lets the
        // handler move from the string.
        if (level_ == 1 && (field_ == 1 || field_ == 2)) {
            (field_ == 1 ? trajectory_.id : trajectory_.motion) = std::move(text);
            return true;
        }
        return value("string");
    }
    bool binary(binary_t&) { return value("binary"); }
    bool start_object(std::size_t) {
        // Inside a skipped value only the depth is counted: each opening adds one, each end takes
        // one off, and at 0 normal reading resumes.
        if (skip_ > 0) {
            ++skip_;
            return true;
        }
        if (level_ == 0 && !started_) {
            started_ = true;
            is_object_ = true;
            level_ = 1;
            return true;
        }
        return container("object");
    }
    bool key(string_t& name) {
        if (skip_ > 0) return true;
        // Unknown names give -1, which makes mismatch() skip the value without recording a fault.
        field_ = field_of(name);
        if (field_ >= 0) restart(field_);
        return true;
    }
    bool end_object() {
        if (skip_ > 0) {
            --skip_;
            return true;
        }
        // Only the end of the trajectory object itself gets here, since any other object was
        // opened through container() and is counted in skip_.
        level_ = 0;
        return true;
    }
    bool start_array(std::size_t) {
        if (skip_ > 0) {
            ++skip_;
            return true;
        }
        // Fields 5 to 8 are the array fields. Of these, 6 to 8 also take arrays inside the array,
        // as rows; an array inside "times" goes to container() as a fault.
        if (level_ == 1 && field_ >= 5) {
            level_ = 2;
            index_ = 0;
            return true;
        }
        if (level_ == 2 && field_ >= 6) {
            level_ = 3;
            column_ = 0;
            // The row is added when its bracket opens, so an empty row [] is kept as a row without
            // values.
            rows(field_).emplace_back();
            return true;
        }
        return container("array");
    }
    bool end_array() {
        if (skip_ > 0) {
            --skip_;
            return true;
        }
        if (level_ == 3) {
            level_ = 2;
            ++index_;
        } else if (level_ == 2) {
            level_ = 1;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        // Throwing from here ends the parse at once, before finish() could report any field fault.
        fail(std::string("from_json: the text is not valid JSON: ") + e.what());
    }

    // Call once, after the whole text has been parsed: it moves the trajectory out of the reader.
    Trajectory finish() {
        if (!is_object_) {
            fail(std::string("from_json: a trajectory must be a JSON object, not ") + top_type_);
        }
        for (int f = 0; f < field_count; ++f) {
            if (!seen_[f]) {
                fail(std::string("from_json: the trajectory JSON lacks the field \"") + names[f] + "\"");
            }
            // Must come before the version test: when "version" had the wrong type, version_ is
            // empty or holds the value of an earlier duplicate.
            if (!errors_[f].empty()) fail(errors_[f]);
            // Field 0 is judged before the others are looked at, so a document of another version
            // is reported as such and not as one that lacks fields.
            if (f == 0 && version_ != std::to_string(format_version)) {
                fail("from_json: unsupported trajectory format version " + version_ +
                     " (this library reads version " + std::to_string(format_version) + ")");
            }
        }
        return std::move(trajectory_);
    }

private:
    static constexpr int field_count = 9;
    static constexpr const char* names[field_count] = {
        "version", "id", "motion", "degrees_of_freedom", "duration",
        "times", "positions", "velocities", "accelerations"};

    static int field_of(std::string_view name) {
        for (int f = 0; f < field_count; ++f) {
            if (name == names[f]) return f;
        }
        return -1;
    }

    std::vector<std::vector<double>>& rows(int f) {
        return f == 6 ? trajectory_.positions : f == 7 ? trajectory_.velocities : trajectory_.accelerations;
    }

    // Makes the last of several equal keys count: the earlier value and its fault are both
    // forgotten. Fields missing from the switch hold single values that the next event overwrites.
    void restart(int f) {
        seen_[f] = true;
        errors_[f].clear();
        switch (f) {
            case 1: trajectory_.id.clear(); break;
            case 2: trajectory_.motion.clear(); break;
            case 5: trajectory_.times.clear(); break;
            case 6: case 7: case 8: rows(f).clear(); break;
            default: break;
        }
    }

    //! Name of the value at the current place, as the messages write it.
    std::string place() const {
        // Needs a known field_ and the counters as they stood at the fault. For
        // "positions":[[0],["a"]] the end of the first row made index_ 1 and the new row set
        // column_ to 0, which gives "positions[1][0]" in quotes.
        std::string name = std::string("\"") + names[field_];
        if (level_ >= 2) name += "[" + std::to_string(index_) + "]";
        if (level_ == 3) name += "[" + std::to_string(column_) + "]";
        return name + "\"";
    }

    //! Records the fault of the current field and skips the rest of its value
    //! (`opened`: the faulty value is a container that has just begun).
    bool fault(const std::string& message, bool opened) {
        if (errors_[field_].empty()) errors_[field_] = message;
        // Counts the ends still to come for this field. A string in a row (level 3) leaves 2, the
        // row and the outer array; an object there leaves 3, since its own end comes first.
        skip_ = (level_ - 1) + (opened ? 1 : 0);
        level_ = 1;
        switch (field_) {
            // Swapping with an empty vector gives the memory back, which clear() would not do.
            case 5: std::vector<double>().swap(trajectory_.times); break;
            case 6: case 7: case 8: std::vector<std::vector<double>>().swap(rows(field_)); break;
            default: break;
        }
        return true;
    }

    //! A value that the place does not take (or an unknown field's value).
    bool mismatch(const char* type, bool opened) {
        // At the top level the type is only noted for finish(), which rejects anything but an
        // object.
        if (level_ == 0) {
            started_ = true;
            top_type_ = type;
            skip_ = opened ? 1 : 0;
            return true;
        }
        if (field_ < 0) {
            skip_ = opened ? 1 : 0;
            return true;
        }
        std::string expected;
        if (level_ == 1) {
            switch (field_) {
                case 0: return fault("from_json: \"version\" must be an integer", opened);
                case 3: return fault("from_json: \"degrees_of_freedom\" must be a non-negative integer", opened);
                case 1: case 2: expected = "a string"; break;
                case 4: expected = "a number"; break;
                case 5: expected = "an array of numbers"; break;
                default: expected = "an array of arrays of numbers"; break;
            }
        } else {
            expected = level_ == 2 && field_ >= 6 ? "an array of numbers" : "a number";
        }
        // The message is built before fault() runs, because fault() sets level_ back to 1 and
        // place() would then lose the indices.
        return fault("from_json: " + place() + " must be " + expected + ", not " + type, opened);
    }

    bool value(const char* type) {
        if (skip_ > 0) return true;
        mismatch(type, false);
        step();
        return true;
    }

    bool container(const char* type) {
        const int level = level_;
        mismatch(type, true);
        if (level >= 2 && skip_ == 0) step();
        return true;
    }

    //! Moves past one item of the array at the current level.
    void step() {
        if (level_ == 2) ++index_;
        if (level_ == 3) ++column_;
    }

    bool number(double x, const std::string& text, bool integer, bool non_negative) {
        if (skip_ > 0) return true;
        if (level_ == 1) {
            switch (field_) {
                case 0:
                    if (!integer) return mismatch("number", false);
                    version_ = text;
                    return true;
                case 3:
                    if (!integer || !non_negative) return mismatch("number", false);
                    // Reached only with an integer that is not negative, so the text is plain
                    // digits. Floating-point events come with an empty text and are turned away
                    // above.
                    trajectory_.degrees_of_freedom = static_cast<std::size_t>(std::stoull(text));
                    return true;
                case 4:
                    trajectory_.duration = x;
                    return true;
                default:
                    return value("number");
            }
        }
        if (level_ == 2 && field_ == 5) {
            trajectory_.times.push_back(x);
            ++index_;
            return true;
        }
        if (level_ == 3) {
            rows(field_).back().push_back(x);
            ++column_;
            return true;
        }
        return value("number");
    }

    Trajectory trajectory_;
    bool seen_[field_count] = {};
    std::string errors_[field_count];
    std::string version_;
    bool started_ = false;
    bool is_object_ = false;
    const char* top_type_ = "null";
    int level_ = 0;       // 0 outside, 1 in the object, 2 in a field's array, 3 in a row
    int field_ = -1;      // field of the value being read; -1 for unknown fields
    int skip_ = 0;        // open containers of a value being skipped
    std::size_t index_ = 0;
    std::size_t column_ = 0;
};

Trajectory parse_full(const std::string& text) {
    FieldReader reader;
    // The result can be ignored: a syntax error has already thrown from parse_error, and the other
    // handlers return true.
    Json::sax_parse(text, &reader);
    return reader.finish();
}

// ---------------------------------------------------------------------------
// Files

std::string errno_text(int error) { return std::strerror(error); }

mode_t new_file_mode() {
    // The process umask, read without changing it.
    mode_t mask = 022;
    // umask() can only report the mask by setting a new one, which would affect files that other
    // threads create meanwhile. Where this file or its line is missing, 022 stands.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            // The 6 skips "Umask:"; strtoul passes over the white space and reads the digits as
            // octal.
            mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
            break;
        }
    }
    // With the mask 022 this gives 0644. The mask is applied by hand because fchmod ignores it.
    return 0666 & ~mask;
}

}  // namespace

std::string Trajectory::to_json() const {
    check("to_json");
    check_finite(*this, "to_json");
    std::string out;
    // One time and three values per degree of freedom for each sample. With 6 degrees of freedom
    // that is 19 per sample, so the threads come in from 1579 samples on.
    const std::size_t values = times.size() * (1 + 3 * degrees_of_freedom);
    // Only an estimate to avoid reallocations; the string still grows if the text needs more.
    out.reserve(256 + id.size() + motion.size() + values * 24);
    out += "{\"version\":";
    out += std::to_string(format_version);
    out += ",\"id\":";
    put_string(out, id, "id");
    out += ",\"motion\":";
    put_string(out, motion, "motion");
    out += ",\"degrees_of_freedom\":";
    out += std::to_string(degrees_of_freedom);
    out += ",\"duration\":";
    put_number(out, duration);
    out += ",\"times\":";
    put_row(out, times);
    // Formatting numbers dominates the time; long trajectories format their
    // velocities and accelerations on two helper threads.
    std::string velocity_text;
    std::string acceleration_text;
    if (values >= parallel_values && std::thread::hardware_concurrency() > 1) {
        // An exception that leaves a thread function ends the program, so each helper stores its
        // own for the calling thread. Each also writes to its own string, and the trajectory is
        // only read.
        std::exception_ptr velocity_error;
        std::exception_ptr acceleration_error;
        std::thread velocity_thread([&] {
            try {
                put_rows(velocity_text, velocities);
            } catch (...) {
                velocity_error = std::current_exception();
            }
        });
        std::thread acceleration_thread([&] {
            try {
                put_rows(acceleration_text, accelerations);
            } catch (...) {
                acceleration_error = std::current_exception();
            }
        });
        // Held back as well: unwinding past a thread that is not joined would end the program, and
        // the helpers still use local variables of this function.
        std::exception_ptr position_error;
        try {
            out += ",\"positions\":";
            put_rows(out, positions);
        } catch (...) {
            position_error = std::current_exception();
        }
        // Both joins must come before the texts and errors of the helpers are read.
        velocity_thread.join();
        acceleration_thread.join();
        for (const auto& error : {position_error, velocity_error, acceleration_error}) {
            if (error) {
                std::rethrow_exception(error);
            }
        }
    } else {
        out += ",\"positions\":";
        put_rows(out, positions);
        put_rows(velocity_text, velocities);
        put_rows(acceleration_text, accelerations);
    }
    out += ",\"velocities\":";
    out += velocity_text;
    out += ",\"accelerations\":";
    out += acceleration_text;
    out += '}';
    return out;
}

Trajectory Trajectory::from_json(const std::string& json) {
    // An empty result is no error yet: the full parser may still accept the text, for instance
    // when it has unknown fields. Both results go through the same checks below.
    std::optional<Trajectory> direct = DirectReader(json).read();
    Trajectory t = direct ? std::move(*direct) : parse_full(json);
    t.check("from_json");
    check_finite(t, "from_json");
    return t;
}

Trajectory Trajectory::from_json_file(const std::filesystem::path& file) {
    io::InputFile in(file, "trajectory", "from_json_file: ");
    const std::string text = in.read_all();
    try {
        return from_json(text);
    } catch (const TavrinError& e) {
        // Adds the path to faults in the content. Opening and reading happen outside the try
        // block, with their own prefix.
        fail("from_json_file '" + file.string() + "': " + e.message);
    }
}

void Trajectory::to_json_file(const std::filesystem::path& file) const {
    // Formatted before the disk is touched, so a trajectory that cannot be written leaves an
    // existing file as it was.
    const std::string text = to_json() + "\n";

    const std::filesystem::path name = file.filename();
    // A path such as "runs/" has an empty file name.
    if (name.empty() || name == "." || name == "..") {
        fail("to_json_file: '" + file.string() + "' does not name a file");
    }
    // The temporary file lies in the target's own folder, because rename() cannot move a file to
    // another file system. For "a.json" its pattern is ".a.json.tmp-XXXXXX".
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    std::string temp_name(1, '.');
    temp_name.append(name.string()).append(".tmp-XXXXXX");
    std::string temp = (folder / temp_name).string();
    // mkstemp replaces the six X in `temp` itself, so from here on that string holds the real
    // name, as unlink and rename need it.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        // Saved at once, since building the message may change errno.
        const int error = errno;
        fail("to_json_file: cannot write '" + file.string() + "': " + errno_text(error));
    }
    // For failures while fd is open: closes and removes the temporary file, then throws. errno is
    // passed by value, before close and unlink can change it.
    auto abandon = [&](const char* what, int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        fail(std::string("to_json_file: cannot ") + what + " '" + file.string() +
             "': " + errno_text(error));
    };
    // A replaced file keeps its permissions; a new one gets the usual 0666 & ~umask.
    struct stat old {};
    // Only a regular file passes on its mode. mkstemp creates files as 0600, so without the fchmod
    // below other users would lose access to a replaced file.
    const mode_t mode = ::stat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode)
                            ? (old.st_mode & 07777)
                            : new_file_mode();
    if (::fchmod(fd, mode) != 0) {
        abandon("write", errno);
    }
    const char* data = text.data();
    std::size_t left = text.size();
    // write() may take fewer bytes than asked, so the loop goes on from where it stopped; a call
    // interrupted by a signal is repeated.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            abandon("write", errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (::fsync(fd) != 0) {
        abandon("write", errno);
    }
    if (::close(fd) != 0) {
        // abandon() does not fit here, as it would close the descriptor a second time.
        const int error = errno;
        ::unlink(temp.c_str());
        fail("to_json_file: cannot write '" + file.string() + "': " + errno_text(error));
    }
    // Replaces the target in one step: another process that opens the path finds either the old
    // content or the complete new one.
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        fail("to_json_file: cannot replace '" + file.string() + "': " + errno_text(error));
    }
}

}  // namespace tavrin
