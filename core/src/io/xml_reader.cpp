/*
 * Reads XML as a stream of events: each call of next() moves through the text to the next start
 * tag, text, end tag or the end of the document. Names, attribute values and text are views into
 * the input, which must outlive the reader, and entities stay undecoded until attribute() or
 * xml_decode is called. A stack of open names checks that tags match, limits nesting and supplies
 * the end event of a self-closing tag. Errors are thrown as XmlError with a byte offset, which
 * line_of can turn into a line number.
 */
#include "xml_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace tavrin::io {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Defined by what ends a name, so it is wider than XML's own rule: digits in front and bytes
// outside ASCII are accepted. NUL is excluded.
bool is_name_char(char c) {
    return !is_space(c) && c != '/' && c != '>' && c != '=' && c != '<' && c != '"' && c != '\'' && c != '\0';
}

// Does no checks of its own; xml_decode has already ruled out surrogates and values above
// 0x10FFFF. 0x20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// `offset` is where `raw` starts in the document, so errors give a position in the document and
// not in the fragment.
std::string xml_decode(std::string_view raw, std::size_t offset) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out += raw[i];
            continue;
        }
        const std::size_t end = raw.find(';', i);
        // The limit keeps a stray '&' from pairing with a ';' far away. It leaves up to 11
        // characters between the two; "#x10FFFF" needs 8.
        if (end == std::string_view::npos || end - i > 12) throw XmlError(offset + i, "unterminated entity reference");
        const std::string_view ref = raw.substr(i + 1, end - i - 1);
        if (ref == "lt") out += '<';
        else if (ref == "gt") out += '>';
        else if (ref == "amp") out += '&';
        else if (ref == "quot") out += '"';
        else if (ref == "apos") out += '\'';
        else if (ref.size() >= 2 && ref[0] == '#') {
            // Only a lowercase x marks hexadecimal. "&#X41;" is parsed as decimal and fails on the
            // X.
            const bool hex = ref[1] == 'x';
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            std::uint32_t cp = 0;
            const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            // The whole reference must be digits: for "12a" from_chars stops at the a, so p falls
            // short of the end.
            if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size() || cp == 0 || cp > 0x10FFFF ||
                (cp >= 0xD800 && cp <= 0xDFFF)) {
                throw XmlError(offset + i, "invalid character reference");
            }
            append_utf8(out, cp);
        } else {
            throw XmlError(offset + i, "unknown entity '&" + std::string(ref) + ";'");
        }
        // Continues after the ';', so decoded output is not scanned again: "&amp;lt;" gives
        // "&lt;", not "<".
        i = end;
    }
    return out;
}

// Lines count from 1, and an offset past the end is clamped. A newline at the offset itself isn't
// counted, so it belongs to the line it ends.
std::size_t line_of(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// A start other than 0 selects reading one element: next() reports Done once that element closes,
// and ignores what follows. The start should be the '<' of a start tag, which is what
// read_start_tag stores in offset_. The byte order mark is skipped only when reading from the
// beginning.
XmlReader::XmlReader(std::string_view text, std::size_t max_depth, std::size_t start)
    : doc_(text), max_depth_(max_depth), pos_(start), single_element_(start != 0) {
    if (!single_element_ && doc_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

void XmlReader::fail(std::size_t at, const std::string& what) const { throw XmlError(at, what); }

// Leaves pos_ just after the terminator. On failure the error points to where the search began.
void XmlReader::skip_past(std::string_view terminator, const char* what) {
    const std::size_t end = doc_.find(terminator, pos_);
    if (end == std::string_view::npos) fail(pos_, std::string("unterminated ") + what);
    pos_ = end + terminator.size();
}

// Attributes stay until the next start tag clears them, so read them at the Start event, before
// calling next() again.
std::optional<std::string_view> XmlReader::raw_attribute(std::string_view name) const {
    for (const Attribute& a : attributes_) {
        if (a.name == name) return a.raw;
    }
    return std::nullopt;
}

std::optional<std::string> XmlReader::attribute(std::string_view name) const {
    for (const Attribute& a : attributes_) {
        // Values without '&' are copied directly. Decoding happens only on request, so a bad
        // entity in an attribute is reported only if that attribute is asked for.
        if (a.name == name) return a.raw.find('&') == std::string_view::npos ? std::string(a.raw) : xml_decode(a.raw, a.offset);
    }
    return std::nullopt;
}

void XmlReader::read_start_tag() {
    offset_ = pos_;
    ++pos_;  // '<'
    const std::size_t name_start = pos_;
    while (pos_ < doc_.size() && is_name_char(doc_[pos_])) ++pos_;
    if (pos_ == name_start) fail(offset_, "a tag without a name");
    name_ = doc_.substr(name_start, pos_ - name_start);
    attributes_.clear();
    for (;;) {
        // Remembered to see whether any white space was skipped: <a x="1"y="2"> fails at the y,
        // while '>' and '/' may follow a value directly.
        const std::size_t before = pos_;
        while (pos_ < doc_.size() && is_space(doc_[pos_])) ++pos_;
        if (pos_ >= doc_.size()) fail(offset_, "unterminated tag <" + std::string(name_) + ">");
        if (doc_[pos_] == '>') {
            ++pos_;
            break;
        }
        if (doc_[pos_] == '/') {
            if (pos_ + 1 >= doc_.size() || doc_[pos_ + 1] != '>') fail(pos_, "'/' inside a tag");
            pos_ += 2;
            // <a/> counts as a start and an end. The name is still pushed on the stack below, and
            // the next call of next() reports the End without reading text.
            pending_end_ = true;
            break;
        }
        if (pos_ == before) fail(pos_, "attributes must be separated by white space");
        const std::size_t a_start = pos_;
        while (pos_ < doc_.size() && is_name_char(doc_[pos_])) ++pos_;
        if (pos_ == a_start) fail(pos_, "unexpected character in tag <" + std::string(name_) + ">");
        const std::string_view a_name = doc_.substr(a_start, pos_ - a_start);
        while (pos_ < doc_.size() && is_space(doc_[pos_])) ++pos_;
        if (pos_ >= doc_.size() || doc_[pos_] != '=') fail(pos_, "attribute '" + std::string(a_name) + "' has no value");
        ++pos_;
        while (pos_ < doc_.size() && is_space(doc_[pos_])) ++pos_;
        if (pos_ >= doc_.size() || (doc_[pos_] != '"' && doc_[pos_] != '\'')) {
            fail(pos_, "value of attribute '" + std::string(a_name) + "' is not quoted");
        }
        const char quote = doc_[pos_++];
        const std::size_t v_start = pos_;
        // Looks for the same quote that opened the value, so the other kind may appear inside it.
        const std::size_t v_end = doc_.find(quote, pos_);
        if (v_end == std::string_view::npos) fail(v_start, "unterminated value of attribute '" + std::string(a_name) + "'");
        const std::string_view value = doc_.substr(v_start, v_end - v_start);
        if (value.find('<') != std::string_view::npos) fail(v_start, "'<' in the value of attribute '" + std::string(a_name) + "'");
        pos_ = v_end + 1;
        for (const Attribute& a : attributes_) {
            if (a.name == a_name) fail(a_start, "attribute '" + std::string(a_name) + "' given twice");
        }
        attributes_.push_back({a_name, value, v_start});
    }
    if (stack_.empty()) {
        if (seen_root_) fail(offset_, "a second root element <" + std::string(name_) + ">");
        seen_root_ = true;
    }
    // Checked before the push, so exactly max_depth_ levels are allowed.
    if (stack_.size() >= max_depth_) {
        fail(offset_, "elements nested deeper than " + std::to_string(max_depth_) + " levels");
    }
    stack_.push_back(name_);
    // Taken after the push, which makes the root depth 1.
    depth_ = stack_.size();
}

void XmlReader::read_end_tag() {
    offset_ = pos_;
    pos_ += 2;  // "</"
    const std::size_t name_start = pos_;
    while (pos_ < doc_.size() && is_name_char(doc_[pos_])) ++pos_;
    const std::string_view name = doc_.substr(name_start, pos_ - name_start);
    while (pos_ < doc_.size() && is_space(doc_[pos_])) ++pos_;
    if (pos_ >= doc_.size() || doc_[pos_] != '>') fail(offset_, "malformed end tag");
    ++pos_;
    if (stack_.empty()) fail(offset_, "end tag </" + std::string(name) + "> without a start tag");
    if (stack_.back() != name) {
        fail(offset_, "end tag </" + std::string(name) + "> does not match <" + std::string(stack_.back()) + ">");
    }
    name_ = name;
    // Taken before the pop, so an element's End reports the same depth as its Start.
    depth_ = stack_.size();
    stack_.pop_back();
}

XmlReader::Kind XmlReader::next() {
    // Has to come before anything else: the stack still holds the self-closed element, and reading
    // on would treat what follows as its content.
    if (pending_end_) {
        pending_end_ = false;
        depth_ = stack_.size();
        name_ = stack_.back();
        stack_.pop_back();
        return Kind::End;
    }
    for (;;) {
        if (single_element_ && seen_root_ && stack_.empty()) return Kind::Done;
        if (pos_ >= doc_.size()) {
            if (!stack_.empty()) fail(doc_.size(), "element <" + std::string(stack_.back()) + "> is not closed");
            if (!seen_root_) fail(doc_.size(), "no root element");
            return Kind::Done;
        }
        if (doc_[pos_] != '<') {
            const std::size_t start = pos_;
            // When no '<' follows, find returns npos and min turns it into the end of the text.
            const std::size_t end = std::min(doc_.find('<', pos_), doc_.size());
            pos_ = end;
            const std::string_view text = doc_.substr(start, end - start);
            if (stack_.empty()) {
                // NUL bytes after the document end it, as for C strings.
                const auto blank = [this](char c) { return is_space(c) || (seen_root_ && c == '\0'); };
                if (!std::all_of(text.begin(), text.end(), blank)) fail(start, "text outside the root element");
                continue;
            }
            // Text can arrive in pieces, since comments and CDATA split it: "a<!--x-->b" gives two
            // Text events. A caller that wants the full content must join them.
            offset_ = start;
            text_ = text;
            return Kind::Text;
        }
        const std::string_view rest = doc_.substr(pos_);
        if (rest.starts_with("<?")) {
            skip_past("?>", "processing instruction");
        } else if (rest.starts_with("<!--")) {
            skip_past("-->", "comment");
        } else if (rest.starts_with("<![CDATA[")) {
            if (stack_.empty()) fail(pos_, "CDATA outside the root element");
            const std::size_t start = pos_ + 9;
            // Moves past the nine characters of "<![CDATA[" so that the search covers only the
            // content. Afterwards pos_ is behind "]]>", hence the 3 taken off below.
            pos_ = start;
            skip_past("]]>", "CDATA section");
            offset_ = start;
            text_ = doc_.substr(start, pos_ - 3 - start);  // raw: no references in CDATA
            return Kind::Text;
        } else if (rest.starts_with("<!DOCTYPE")) {
            if (seen_root_) fail(pos_, "document type declaration inside the document");
            // Skip to the closing '>', past an internal subset in brackets.
            std::size_t i = pos_ + 9;
            // A '>' ends the declaration only outside quotes and brackets. In <!DOCTYPE a
            // [<!ENTITY b "c">]> the first '>' is at bracket level 1 and is passed over. The
            // subset is skipped, so entities declared there stay unknown to xml_decode.
            int brackets = 0;
            char quote = 0;
            for (; i < doc_.size(); ++i) {
                const char c = doc_[i];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '[') {
                    ++brackets;
                } else if (c == ']') {
                    --brackets;
                } else if (c == '>' && brackets <= 0) {
                    break;
                }
            }
            if (i >= doc_.size()) fail(pos_, "unterminated document type declaration");
            pos_ = i + 1;
        } else if (rest.starts_with("</")) {
            read_end_tag();
            return Kind::End;
        } else {
            read_start_tag();
            return Kind::Start;
        }
    }
}

}  // namespace tavrin::io
