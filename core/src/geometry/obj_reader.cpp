#include "obj_reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "tavrin/error.hpp"
#include "../io/input_file.hpp"

namespace tavrin::detail {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

std::string quote(std::string_view text) {
    std::string quoted(1, '\'');
    quoted.append(text);
    quoted.push_back('\'');
    return quoted;
}

//! Walks the blank-separated tokens of a statement one at a time, so a long
//! line is never split into a list.
class Tokens {
public:
    explicit Tokens(std::string_view text) : text_(text) {}
    bool next(std::string_view& token) {
        while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !is_space(text_[pos_])) ++pos_;
        token = text_.substr(start, pos_ - start);
        return pos_ > start;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

class Reader {
public:
    Reader(const std::string& source, std::optional<float> scale)
        : source_(source), scale_(scale ? static_cast<double>(*scale) : 1.0) {
        if (!std::isfinite(scale_)) {
            throw TavrinError("mesh", source_ + ": scale " + std::to_string(scale_) +
                                          " is not a finite number");
        }
    }

    //! One physical line, without its line break.
    void line(std::string_view line) {
        // A byte-order mark would otherwise hide the first statement.
        if (line_number_ == 0 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        ++line_number_;
        if (joined_.empty() && !continued_) line_ = line_number_;
        while (!line.empty() && is_space(line.back())) line.remove_suffix(1);
        // A trailing backslash joins the next line to this statement.
        const bool more = !line.empty() && line.back() == '\\';
        if (more) line.remove_suffix(1);
        if (!more && !continued_) {
            statement(line);
            return;
        }
        joined_.append(line);
        if (more) {
            joined_.push_back(' ');
            continued_ = true;
            return;
        }
        continued_ = false;
        statement(joined_);
        joined_.clear();
        if (joined_.capacity() > (std::size_t{1} << 20)) std::string().swap(joined_);
    }

    std::vector<Convex> finish() {
        if (continued_) {
            continued_ = false;
            statement(joined_);
        }
        finish_group();
        return std::move(result_);
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw TavrinError("mesh", source_ + ":" + std::to_string(line_) + ": " + what);
    }

    static std::string_view unsigned_part(std::string_view token) {
        if (!token.empty() && token.front() == '+') token.remove_prefix(1);
        return token;
    }

    double number(std::string_view token) const {
        const std::string_view digits = unsigned_part(token);
        double value = 0.0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
            fail(quote(token) + " is not a number");
        }
        if (!std::isfinite(value)) fail(quote(token) + " is not a finite number");
        return value;
    }

    long long integer(std::string_view token) const {
        const std::string_view digits = unsigned_part(token);
        long long value = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
            fail(quote(token) + " is not a vertex index");
        }
        return value;
    }

    void statement(std::string_view text) {
        const std::size_t hash = text.find('#');
        if (hash != std::string_view::npos) text = text.substr(0, hash);
        Tokens tokens(text);
        std::string_view keyword;
        if (!tokens.next(keyword)) return;
        if (keyword == "v") {
            vertex(tokens);
        } else if (keyword == "f") {
            face(tokens);
        } else if (keyword == "o" || keyword == "g") {
            finish_group();
        }
        // Texture coordinates, normals, materials, smoothing groups, lines,
        // points and free-form statements carry no collision geometry.
    }

    void vertex(Tokens& tokens) {
        // x y z, optionally followed by a weight or by a vertex colour.
        std::string_view values[8];
        std::size_t count = 0;
        std::string_view token;
        while (tokens.next(token)) {
            if (count == 7) fail("a vertex has at most seven values");
            values[count++] = token;
        }
        if (count < 3) fail("a vertex needs three coordinates");
        Convex::Vertex v;
        for (std::size_t i = 0; i < count; ++i) {
            const double value = number(values[i]);
            if (i < 3) v[static_cast<Eigen::Index>(i)] = value * scale_;
        }
        if (!v.allFinite()) fail("the scaled vertex is not finite");
        vertices_.push_back(v);
    }

    std::size_t corner(std::string_view token) const {
        // v, v/vt, v//vn or v/vt/vn; only the vertex index matters here.
        const std::size_t slash = token.find('/');
        const std::string_view index = token.substr(0, slash);
        if (slash != std::string_view::npos) {
            std::string_view rest = token.substr(slash + 1);
            const std::size_t second = rest.find('/');
            const std::string_view texture = rest.substr(0, second);
            if (!texture.empty()) integer(texture);
            if (second != std::string_view::npos) {
                const std::string_view normal = rest.substr(second + 1);
                if (normal.find('/') != std::string_view::npos || normal.empty()) {
                    fail(quote(token) + " is no face corner");
                }
                integer(normal);
            } else if (texture.empty()) {
                fail(quote(token) + " is no face corner");
            }
        }
        const long long value = integer(index);
        const auto count = static_cast<long long>(vertices_.size());
        if (value == 0) fail("vertex index 0 is invalid (indices start at 1)");
        if (value > count || (value < 0 && value < -count)) {
            fail("face names vertex " + std::string(index) + ", but only " +
                 std::to_string(count) + " vertices are defined");
        }
        return static_cast<std::size_t>(value > 0 ? value - 1 : count + value);
    }

    void face(Tokens& tokens) {
        {
            Tokens ahead = tokens;
            std::string_view token;
            std::size_t corners = 0;
            while (corners < 3 && ahead.next(token)) ++corners;
            if (corners < 3) fail("a face needs at least three corners");
        }
        // Triangulated as a fan from the first corner as the corners are read.
        // A polygon names each vertex once: a corner that repeats a vertex of
        // the face adds no triangle, so a face's triangles never outnumber its
        // vertices, however long its line.
        face_corners_.clear();
        face_set_.clear();
        std::size_t first = 0;
        std::size_t previous = 0;
        std::string_view token;
        while (tokens.next(token)) {
            const std::size_t global = corner(token);
            const auto [it, added] = local_index_.try_emplace(global, group_vertices_.size());
            if (added) group_vertices_.push_back(vertices_[global]);
            const std::size_t local = it->second;
            const bool repeated = !first_in_face(local);
            const std::size_t count = face_corners_.size() + face_set_.size();
            if (count == 1) first = local;
            if (count >= 3 && !repeated && previous != first) {
                group_triangles_.push_back(Convex::Triangle{{first, previous, local}});
            }
            if (!repeated || count == 1) previous = local;
        }
    }

    //! Records `local` as a corner of the current face; false when the face
    //! already has it. Small faces are scanned, long ones hashed.
    bool first_in_face(std::size_t local) {
        constexpr std::size_t scanned = 16;
        if (face_set_.empty()) {
            for (const std::size_t c : face_corners_) {
                if (c == local) return false;
            }
            if (face_corners_.size() < scanned) {
                face_corners_.push_back(local);
                return true;
            }
            face_set_.insert(face_corners_.begin(), face_corners_.end());
            face_corners_.clear();
        }
        return face_set_.insert(local).second;
    }

    void finish_group() {
        if (!group_triangles_.empty()) {
            result_.emplace_back(std::move(group_vertices_), std::move(group_triangles_));
        }
        group_vertices_.clear();
        group_triangles_.clear();
        local_index_.clear();
    }

    const std::string& source_;
    double scale_;
    std::size_t line_{0};
    std::size_t line_number_{0};
    std::string joined_;
    bool continued_{false};
    std::vector<Convex::Vertex> vertices_;
    std::vector<Convex::Vertex> group_vertices_;
    std::vector<Convex::Triangle> group_triangles_;
    std::unordered_map<std::size_t, std::size_t> local_index_;
    std::vector<std::size_t> face_corners_;
    std::unordered_set<std::size_t> face_set_;
    std::vector<Convex> result_;
};

}  // namespace

std::vector<Convex> parse_obj(std::string_view text, const std::string& source,
                              std::optional<float> scale) {
    Reader reader(source, scale);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        reader.line(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return reader.finish();
}

std::vector<Convex> read_obj(io::InputFile& file, std::optional<float> scale) {
    const std::string source = file.path().string();
    Reader reader(source, scale);
    std::string line;
    while (file.read_line(line)) reader.line(line);
    return reader.finish();
}

}  // namespace tavrin::detail
