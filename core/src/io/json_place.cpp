/*
 * Parses JSON text under a nesting limit and reads typed values from it, with errors that say
 * where in the document they arose. Each JsonPlace pairs a value with its path; at, find and items
 * step down and extend that path, and the typed getters check the kind before converting. Failures
 * go to the caller's JsonFail, which has to throw: the code after it relies on not being reached,
 * and abort stops the program should it return.
 */
#include "json_place.hpp"

#include <cmath>
#include <limits>

namespace tavrin::io {

namespace {

const char* type_name(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::object: return "an object";
        case Json::value_t::array: return "an array";
        case Json::value_t::string: return "a string";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return "a number";
        default: return "a value of another kind";
    }
}

}  // namespace

Json parse_json(const std::string& text, const JsonFail& fail) {
    bool too_deep = false;
    // The root container has depth 0, so a maximum of 2 would admit [[1]] and refuse [[[1]]] at
    // its third bracket. The callback throws because returning false would only drop the value and
    // let parsing go on.
    Json::parser_callback_t limit = [&](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start ||
             event == Json::parse_event_t::array_start) &&
            depth >= max_json_depth) {
            too_deep = true;
            throw std::length_error("nesting");
        }
        return true;
    };
    try {
        return Json::parse(text, limit);
    } catch (const std::length_error&) {
        // The flag tells the callback's own length_error from one raised elsewhere, which is
        // passed on unchanged. Only the nesting case reaches the fail after the handlers.
        if (!too_deep) throw;
    } catch (const Json::parse_error& e) {
        fail("is not valid JSON: syntax error at byte " + std::to_string(e.byte));
    } catch (const Json::exception& e) {
        // A number beyond the range of a double, for one.
        std::string what = e.what();
        // The library's messages open with a bracketed identifier ending in "] ", which is cut off
        // so that only the description remains.
        const auto end = what.find("] ");
        fail("is not valid JSON: " + (end == std::string::npos ? what : what.substr(end + 2)));
    }
    fail("nests arrays and objects deeper than " + std::to_string(max_json_depth) + " levels");
    std::abort();  // fail never returns
}

void JsonPlace::fail(const std::string& what) const {
    (*fail_)("at " + (path_.empty() ? std::string("the document root") : path_) + ": " + what);
    std::abort();  // fail never returns
}

// A field that is present but null is returned like any other, and the getter used on it then
// reports the null. Asking the place "/camera" for "width" gives "/camera/width".
JsonPlace JsonPlace::at(const char* key) const {
    if (!value_->is_object()) fail(std::string("expected an object, found ") + type_name(*value_));
    auto it = value_->find(key);
    if (it == value_->end()) fail(std::string("missing field \"") + key + "\"");
    return JsonPlace(*it, path_ + "/" + key, *fail_);
}

std::optional<JsonPlace> JsonPlace::find(const char* key) const {
    if (!value_->is_object()) fail(std::string("expected an object, found ") + type_name(*value_));
    auto it = value_->find(key);
    // Here null counts as absent, unlike in at, so optional fields may be left out or written as
    // null.
    if (it == value_->end() || it->is_null()) return std::nullopt;
    return JsonPlace(*it, path_ + "/" + key, *fail_);
}

std::vector<JsonPlace> JsonPlace::items() const {
    if (!value_->is_array()) fail(std::string("expected an array, found ") + type_name(*value_));
    std::vector<JsonPlace> out;
    out.reserve(value_->size());
    for (std::size_t i = 0; i < value_->size(); ++i) {
        // The index becomes a path step, so an error in the third element of "/poses" is reported
        // at "/poses/2".
        out.emplace_back((*value_)[i], path_ + "/" + std::to_string(i), *fail_);
    }
    return out;
}

// Turns a misspelled optional field into an error, where find alone would treat it as absent.
// Known fields that are missing pass.
void JsonPlace::only_keys(std::initializer_list<const char*> known) const {
    if (!value_->is_object()) fail(std::string("expected an object, found ") + type_name(*value_));
    for (auto it = value_->begin(); it != value_->end(); ++it) {
        bool found = false;
        for (const char* k : known) found = found || it.key() == k;
        if (!found) {
            // The key is quoted as JSON so that any bytes in it stay readable.
            fail("unknown field " + Json(it.key()).dump(-1, ' ', true, Json::error_handler_t::replace));
        }
    }
}

// Integers are accepted too, but those beyond 2^53 may be rounded: 9007199254740993 comes back as
// 9007199254740992.
double JsonPlace::number() const {
    if (!value_->is_number()) fail(std::string("expected a number, found ") + type_name(*value_));
    const double x = value_->get<double>();
    if (!std::isfinite(x)) fail("expected a finite number");
    return x;
}

float JsonPlace::number_float() const {
    const double x = number();
    // The range is tested in double precision before the cast, whose result is undefined for
    // values a float cannot hold. 1e39 fails here, while 1e-50 passes and becomes 0.
    if (std::fabs(x) > std::numeric_limits<float>::max()) fail("number out of single-precision range");
    return static_cast<float>(x);
}

std::uint64_t JsonPlace::unsigned_integer() const {
    // The unsigned test has to come first, since is_number_integer is true for unsigned values as
    // well. Parsed input such as -1 gets to the second test, and 3.0 is refused as a float despite
    // its whole value.
    if (value_->is_number_unsigned()) return value_->get<std::uint64_t>();
    if (value_->is_number_integer()) fail("expected a non-negative integer");
    if (value_->is_number_float()) fail("expected a non-negative integer, found a fractional number");
    fail(std::string("expected a non-negative integer, found ") + type_name(*value_));
}

std::string JsonPlace::string() const {
    if (!value_->is_string()) fail(std::string("expected a string, found ") + type_name(*value_));
    return value_->get<std::string>();
}

// Nothing is converted: 0, 1 and "true" are all refused.
bool JsonPlace::boolean() const {
    if (!value_->is_boolean()) fail(std::string("expected a boolean, found ") + type_name(*value_));
    return value_->get<bool>();
}

std::vector<double> JsonPlace::numbers() const {
    std::vector<double> out;
    // Each element is read through its own place, so a bad one is reported with its index. An
    // empty array gives an empty vector.
    for (const JsonPlace& item : items()) out.push_back(item.number());
    return out;
}

std::vector<std::string> JsonPlace::strings() const {
    std::vector<std::string> out;
    for (const JsonPlace& item : items()) out.push_back(item.string());
    return out;
}

}  // namespace tavrin::io
