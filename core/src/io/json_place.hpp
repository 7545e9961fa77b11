// Reading typed values out of a parsed JSON document, naming the place of a
// bad one.
//
// A JsonPlace is a value of the document together with its JSON pointer
// ("/robots/0/name", "" for the document itself), as in the scene objects'
// JSON readers. Every accessor checks the type it reads and throws through the
// document's fail function with that place: "at /x: expected a number". parse_json limits nesting depth so that no input can exhaust the
// stack, and reports syntax errors with their byte offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavrin::io {

using Json = nlohmann::json;

//! Throws the reader's error for `message`; never returns.
using JsonFail = std::function<void(const std::string& message)>;

//! Deepest nesting of arrays and objects that parse_json accepts.
inline constexpr int max_json_depth = 64;

//! Parses `text`; a syntax error or deeper nesting goes to `fail`.
Json parse_json(const std::string& text, const JsonFail& fail);

class JsonPlace {
public:
    JsonPlace(const Json& value, std::string path, const JsonFail& fail)
        : value_(&value), path_(std::move(path)), fail_(&fail) {}

    const Json& json() const { return *value_; }
    const std::string& path() const { return path_; }

    [[noreturn]] void fail(const std::string& what) const;

    //! Requires an object; `key` must be present.
    JsonPlace at(const char* key) const;
    //! Requires an object; empty when `key` is absent (a null counts as absent).
    std::optional<JsonPlace> find(const char* key) const;
    //! Requires an array.
    std::vector<JsonPlace> items() const;
    //! Requires an object; fails naming the first key not in `known`.
    void only_keys(std::initializer_list<const char*> known) const;

    double number() const;  //!< finite
    float number_float() const;  //!< finite and within single precision
    std::uint64_t unsigned_integer() const;
    std::string string() const;
    bool boolean() const;
    std::vector<double> numbers() const;
    std::vector<std::string> strings() const;

    bool is_object() const { return value_->is_object(); }

private:
    const Json* value_;
    std::string path_;
    const JsonFail* fail_;
};

}  // namespace tavrin::io
