// A small pull reader of XML text for the documents the library reads (robot
// descriptions, package manifests, COLLADA meshes).
//
// - Non-recursive: elements nested deeper than `max_depth` are an error, so
//   no document can exhaust the stack, and no DOM is built: the caller keeps
//   what it needs.
// - Reads elements, attributes and text; skips the declaration, processing
//   instructions, comments and a document type declaration (whose entities
//   are never expanded). A CDATA section is a Text event of its raw content. Attribute values and text are decoded on request:
//   the five predefined entities and character references.
// - Well-formedness that matters for reading: matching end tags, quoted
//   attribute values, no attribute twice, exactly one root element.
// - Every error is an XmlError with the byte offset at fault; `line_of`
//   turns it into a line number for messages.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::io {

struct XmlError : std::runtime_error {
    XmlError(std::size_t offset_, const std::string& what) : std::runtime_error(what), offset(offset_) {}
    std::size_t offset;
};

//! Decodes entity and character references of raw attribute or text content.
std::string xml_decode(std::string_view raw, std::size_t offset);

//! Line (1-based) of a byte offset of `text`.
std::size_t line_of(std::string_view text, std::size_t offset);

class XmlReader {
public:
    enum class Kind { Start, End, Text, Done };
    struct Attribute {
        std::string_view name;
        std::string_view raw;  //!< undecoded value
        std::size_t offset;
    };

    //! Reads `text` from `start` (an element's '<' to read only that element,
    //! or 0 for a whole document).
    XmlReader(std::string_view text, std::size_t max_depth, std::size_t start = 0);

    //! The next event. Start: name(), attributes(), depth() is the element's
    //! (1 for the root); an empty element gives Start then End. End: name()
    //! and depth() of the closed element. Text: raw_text(). Done: the end of
    //! the document (or of the element the reader started at).
    Kind next();

    std::string_view name() const { return name_; }
    std::size_t depth() const { return depth_; }
    std::size_t offset() const { return offset_; }  //!< of the current event's first byte
    const std::vector<Attribute>& attributes() const { return attributes_; }
    std::string_view raw_text() const { return text_; }

    //! Decoded value of an attribute of the current start tag.
    std::optional<std::string> attribute(std::string_view name) const;
    //! Raw value; empty optional when absent.
    std::optional<std::string_view> raw_attribute(std::string_view name) const;

private:
    [[noreturn]] void fail(std::size_t at, const std::string& what) const;
    void skip_past(std::string_view terminator, const char* what);
    void read_start_tag();
    void read_end_tag();

    std::string_view doc_;
    std::size_t max_depth_;
    std::size_t pos_;
    bool single_element_;
    bool seen_root_{false};
    bool pending_end_{false};
    std::vector<std::string_view> stack_;
    std::string_view name_, text_;
    std::size_t depth_{0}, offset_{0};
    std::vector<Attribute> attributes_;
};

}  // namespace tavrin::io
